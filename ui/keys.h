// The main loop's key pre-translation as a decision: what PreTranslateKey
// does with one dequeued message, given the modifier state and where the
// focus is. The window code performs the action.
#pragma once

#include <cstdint>

enum KeyMsgKind { KM_OTHER, KM_KEYDOWN, KM_KEYUP, KM_SYSKEYDOWN, KM_SYSKEYUP };

struct KeyInput {
    KeyMsgKind kind;
    unsigned vk;     // virtual key of a key message
    uint32_t lParam; // key data (bit 30 previous state, bit 31 transition)
    int shiftOrCtrl; // Shift or Ctrl is down
    int altDown;     // Alt is down
    int altToggled;  // Alt's toggle bit
    int focusId;     // id of the focus window, 0 when none
    int parentId;    // id of its parent, 0 when none
};

struct KeyAction {
    int consumed;      // 1: the message goes no further
    int translate;     // 1: run the accelerators first (they do not consume)
    unsigned post;     // a command to post to the main window, or 0
    int scroll;        // a vertical scroll code for the chat pane, or -1
    int keyboardPress; // 1: a button was pressed from the keyboard
};

// Virtual keys the decision knows (the platform's values).
enum : unsigned {
    KV_RETURN = 0x0D,
    KV_SPACE = 0x20,
    KV_PRIOR = 0x21,
    KV_NEXT = 0x22,
    KV_UP = 0x26,
    KV_DOWN = 0x28,
    KV_F1 = 0x70,
    KV_F4 = 0x73,
    KV_F10 = 0x79,
    KV_F12 = 0x7B
};
// Scroll codes (the platform's SB_ values).
enum { KS_LINEUP = 0, KS_LINEDOWN = 1, KS_PAGEUP = 2, KS_PAGEDOWN = 3 };

KeyAction keyDecide(const KeyInput &in);
