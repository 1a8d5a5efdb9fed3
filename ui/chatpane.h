// The chat pane's history: every spoken, thought or whispered line and
// every system text, newest first, at most 250 entries, each wrapped to the
// pane's width without splitting a double-byte character; the whole
// history as text for outside applications; the scroll bookkeeping. The
// drawing itself (afChatPaint, CommListWndProc) is in chatpane_win.cpp.
#pragma once

#include "support/queue.h"

#include <cstdint>

#define CHAT_HISTORY_MAX 250
#define CHAT_MAX_LINES 50

// Entry types: 0 speech, 1 thought, 2 whisper, 3 to 5 other kinds (system
// texts, ...); other types are kept but have no display text.
enum { CHAT_TYPE_SPEECH = 0, CHAT_TYPE_THOUGHT = 1, CHAT_TYPE_WHISPER = 2, CHAT_TYPE_LAST = 5 };

struct ChatLine {
    uint16_t offset; // start in the display text
    uint16_t length; // bytes
    uint16_t width;  // pixels
};

struct ChatEntry {
    QueueElement links;
    uintptr_t key; // always 0
    char *name;
    uint16_t nameLength;
    char *text;
    uint16_t textLength;
    uint8_t foreground;
    uint8_t background;
    int16_t x;
    int16_t y;
    uint16_t type;
    uint16_t lineCount; // 0: not wrapped yet
    ChatLine lines[CHAT_MAX_LINES];
};

// Pixel width of the first length bytes of text.
typedef int (*ChatMeasureProc)(void *context, const char *text, int length);

// Makes the history (the pane's creation); frees it (its destruction).
void afChatInit(void);
void afChatFree(void);
// Writes the entry to the chat log and adds it to the history, then asks
// for a repaint. The first argument is not used; position holds x in its
// low and y in its high 16 bits.
void afAddChatEntry(int unused, const char *name, uint16_t nameLength, const char *text, uint16_t textLength,
                    uint8_t foreground, uint8_t background, uint32_t position, uint16_t type);
// Procedure asked to repaint the pane after an entry was added (the shell).
void afChatSetRepaintProc(void (*repaint)(void));
int afChatVisibleCount(void);
void afChatSetVisibleCount(int count);
int afChatEntryCount(void);
int afSetChatScroll(int offset);
int afChatScroll(void);
// The history, newest at the head; null before afChatInit.
Queue *afChatHistory(void);

// The display text of an entry: its text between the marks of its type
// ("…", (…), <…>, […]); 0 (nothing written) for a type without one.
// Writes at most size - 1 bytes and a terminator; returns the length.
int afChatDisplayText(const ChatEntry *entry, char *out, int size);
// Wraps one entry's display text to a pane width.
void afChatWrap(ChatEntry *entry, int width, ChatMeasureProc measure, void *context);
// Wraps every entry from the newest that has no lines yet, or all of them
// when the width differs from the last call's.
void afChatWrapAll(int width, ChatMeasureProc measure, void *context);

// Left edge of a balloon bw pixels wide for an entry whose speaker stands
// at x (already doubled at double size): speech, thought and type 5 are
// centred on the speaker and kept inside the pane; the others start at 0.
int afChatBalloonLeft(uint16_t type, int x, int bw, int paneWidth, int viewOffset);

// The scroll bar after a paint: count entries, shown of them drawn whole.
// When they differ the bar is enabled and, when its maximum is not count -
// shown, gets that maximum with the position moved by as much as the
// maximum moved (the same entries stay in view); otherwise it is disabled.
struct ChatScrollBar {
    int enabled;
    int maximum;
    int position;
};
void afChatUpdateScrollBar(ChatScrollBar *bar, int count, int shown);

// The whole history, oldest first, as "name: text\r\n" lines ("<system>"
// for an empty name; whispers left out) and a closing "\r\n"; a new text
// (free it), or null when there is no history.
char *afChatGetAllText(void);
