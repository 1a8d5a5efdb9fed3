// PreTranslateKey's decision (see keys.h).
#include "ui/keys.h"

#include "ui/ids.h"

namespace {

// F10 and keys pressed with Alt arrive as system key-downs, so the tests on F1..F12 must accept
// both kinds.
bool isKeyDown(const KeyInput &in) { return in.kind == KM_KEYDOWN || in.kind == KM_SYSKEYDOWN; }

bool isButtonId(int id) {
    return (id >= CMD_SPEAK && id <= CMD_ESP) || (id >= CMD_TOOL_FIRST && id <= CMD_TOOL_LAST);
}

// Step 8: Enter submits the chat line.
void enterSubmits(const KeyInput &in, KeyAction &a) {
    if (in.vk != KV_RETURN) return;
    if (in.kind == KM_KEYDOWN) {
        a.post = CMD_SUBMIT;
        a.consumed = 1;
    } else if (in.kind == KM_KEYUP) {
        // The key-up is swallowed as well, so the focused control sees neither half of a plain
        // Enter press.
        a.consumed = 1;
    }
}

} // namespace

KeyAction keyDecide(const KeyInput &in) {
    KeyAction a = {0, 0, 0, -1, 0};
    // An automatic repeat of F1..F12: previous state set, transition clear.
    if (isKeyDown(in) && in.vk >= KV_F1 && in.vk <= KV_F12 && (in.lParam & 0x40000000u) &&
        !(in.lParam & 0x80000000u)) {
        a.consumed = 1;
        return a;
    }
    if (in.kind == KM_SYSKEYDOWN && in.vk == KV_F10) {
        // Slots run two behind the key number: F10 is slot 8, giving 4888, or 4904 with Shift or
        // Ctrl; F4 below is slot 2.
        a.post = in.shiftOrCtrl ? CMD_EMOTICON0 + 8 : CMD_EXPRESSION0 + 8;
        a.consumed = 1;
        return a;
    }
    if (isKeyDown(in) && in.vk == KV_F4) {
        if (in.shiftOrCtrl) {
            a.post = CMD_EMOTICON0 + 2;
            a.consumed = 1;
            return a;
        }
        // Without Shift or Ctrl, Alt+F4 falls through unconsumed, which leaves the platform's
        // close key working.
        if (!in.altDown && !in.altToggled) {
            a.post = CMD_EXPRESSION0 + 2;
            a.consumed = 1;
            return a;
        }
    }
    a.translate = 1;
    if (in.focusId == ID_CHATINPUT) {
        if (in.kind == KM_KEYDOWN) {
            switch (in.vk) {
                case KV_PRIOR: a.scroll = KS_PAGEUP; break;
                case KV_NEXT: a.scroll = KS_PAGEDOWN; break;
                case KV_UP: a.scroll = KS_LINEUP; break;
                case KV_DOWN: a.scroll = KS_LINEDOWN; break;
            }
            // -1 means no scroll, since line up is code 0.
            if (a.scroll >= 0) {
                a.consumed = 1;
                return a;
            }
        }
        enterSubmits(in, a);
        return a;
    }
    // While the recipient box is typed in, the focus is on the edit field inside it, so the
    // parent's id is the one to test.
    if (in.parentId == ID_RECIPIENTS) {
        enterSubmits(in, a);
        return a;
    }
    if (isButtonId(in.focusId) && (in.vk == KV_RETURN || in.vk == KV_SPACE)) {
        if (in.kind == KM_KEYDOWN) {
            a.post = (unsigned)in.focusId;
            a.keyboardPress = 1;
            a.consumed = 1;
        } else if (in.kind == KM_KEYUP) {
            a.consumed = 1;
        }
    }
    return a;
}
