// The chat pane's history, line wrapping, scroll bookkeeping and the
// history as text.
#include "ui/chatpane.h"

#include "support/dbcs.h"
#include "support/text.h"
#include "support/trace.h"
#include "ui/chat.h"
#include "ui/chatlog.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds the chat history and prepares it for drawing. A new entry goes to the log, then as an
// owned copy to the head of the queue, where the oldest drops off past the limit, and a repaint is
// asked for. Wrapping happens later, when the painter supplies a width and a measuring procedure;
// it stores offsets into the display text, which is the entry's text between two marks and is
// rebuilt on demand. Scroll offset and visible count are kept here for the painter and the scroll
// bar, and afChatInit resets both.
Queue *s_history = nullptr;
// Number of newest entries the painter skips; 0 shows the latest line at the bottom.
int s_scroll = 0;
int s_visible = 0;
// Width of the last afChatWrapAll; -1 matches no real pane width, so the first call wraps all
// entries.
int s_lastWidth = -1;
void (*s_repaint)(void) = nullptr;

// Display texts are addressed by 16-bit offsets.
const size_t kDisplayMax = 0xFFFF;

const char kSystemName[] = "<system>";

void freeEntry(ChatEntry *entry) {
    // The entry must already be out of the queue, as its links are freed with it. Both strings are
    // its own copies.
    std::free(entry->name);
    std::free(entry->text);
    std::free(entry);
}

char *copyBytes(const char *bytes, size_t length) {
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (!copy) return nullptr;
    if (length) std::memcpy(copy, bytes, length);
    copy[length] = 0;
    return copy;
}

// The marks around the display text of a type, 0 when it has none.
bool marksOf(uint16_t type, char *open, char *close) {
    static const char kOpen[] = "\"(<[[[", kClose[] = "\")>]]]";
    // Also keeps the type inside the two mark tables, which have six characters each.
    if (type > CHAT_TYPE_LAST) return false;
    *open = kOpen[type];
    *close = kClose[type];
    return true;
}

// The display text of an entry as a string (empty for types without one).
std::string displayText(const ChatEntry *entry) {
    char open, close;
    if (!marksOf(entry->type, &open, &close)) return std::string();
    // The cut leaves room for the two marks: at most 65533 bytes of text, 65535 in all.
    std::string text(entry->text ? entry->text : "", entry->textLength);
    // Cut on a character boundary so that the offsets stay 16-bit.
    text.resize(afWholeCharsLength(text.data(), text.size(), kDisplayMax - 2));
    std::string out;
    out.reserve(text.size() + 2);
    out += open;
    out += text;
    out += close;
    return out;
}

// Moves a break that falls between the two bytes of a double-byte
// character back to the character's start.
int guardBreak(const char *rest, int n, int brk) {
    // Walks from the start because a trail byte can have the value of a lead byte, so the byte at
    // the break alone proves nothing. With one mark and then a double-byte character at bytes 1
    // and 2, a break at 2 moves back to 1.
    int p = 0;
    while (p < brk) {
        int step = (dbcsIsLead((unsigned char)rest[p]) && p + 1 < n) ? 2 : 1;
        if (p + step > brk) return p;
        p += step;
    }
    return brk;
}

// Length of the first line of rest (n bytes) in a pane w pixels wide.
int chooseBreak(const char *rest, int n, int w, ChatMeasureProc measure, void *context) {
    // Prefers the last space whose preceding text fits. Without one, the second loop cuts at the
    // longest prefix that fits, which may be inside a word.
    for (int i = n - 1; i >= 0; i--)
        if (rest[i] == ' ' && measure(context, rest, i) <= w - 12) return guardBreak(rest, n, i);
    for (int len = n - 1; len > 0; len--)
        if (measure(context, rest, len) <= w - 12) return guardBreak(rest, n, len);
    return 0;
}

} // namespace

void afChatInit(void) {
    // A second call keeps the existing history but still resets the bookkeeping.
    if (!s_history) s_history = qCreate();
    s_scroll = 0;
    s_visible = 0;
    s_lastWidth = -1;
}

void afChatFree(void) {
    if (!s_history) return;
    while (QueueElement *e = qDequeue(s_history)) freeEntry(reinterpret_cast<ChatEntry *>(e));
    qDestroy(s_history);
    // Cleared so that later calls see no history; afAddChatEntry then still writes the log and
    // asks for a repaint.
    s_history = nullptr;
    s_scroll = 0;
    s_visible = 0;
}

void afChatSetRepaintProc(void (*repaint)(void)) { s_repaint = repaint; }

void afAddChatEntry(int, const char *name, uint16_t nameLength, const char *text, uint16_t textLength,
                    uint8_t foreground, uint8_t background, uint32_t position, uint16_t type) {
    // A missing string counts as empty whatever length came with it, so the copies below never
    // read through null.
    if (!name) nameLength = 0;
    if (!text) textLength = 0;
    std::string line = nameLength ? std::string(name, nameLength) : std::string(kSystemName);
    line += ": ";
    line.append(text ? text : "", textLength);
    line += "\r\n";
    // Done before the history and independent of it: an entry is logged even when there is no pane
    // or memory runs out.
    userLogWrite(line.data(), line.size());
    if (s_history) {
        // Zeroed memory gives lineCount 0, which marks the entry as unwrapped for afChatWrapAll.
        ChatEntry *entry = static_cast<ChatEntry *>(std::calloc(1, sizeof(ChatEntry)));
        char *nameCopy = entry ? copyBytes(name, nameLength) : nullptr;
        char *textCopy = nameCopy ? copyBytes(text, textLength) : nullptr;
        // A null textCopy stands for any of the three allocations failing, since each later one is
        // skipped after a failure; free accepts the nulls.
        if (!textCopy) {
            std::free(nameCopy);
            std::free(entry);
        } else {
            entry->name = nameCopy;
            entry->nameLength = nameLength;
            entry->text = textCopy;
            entry->textLength = textLength;
            entry->foreground = foreground;
            entry->background = background;
            // The halves are signed: position 0x0014FFF6 gives x -10 and y 20.
            entry->x = (int16_t)(position & 0xFFFF);
            entry->y = (int16_t)(position >> 16);
            entry->type = type;
            WinLog("name '%s' text '%s' colors (%d, %d) pos (%d, %d), type %d", nameCopy, textCopy,
                   (int)foreground, (int)background, (int)entry->x, (int)entry->y, (int)type);
            // links is the first member, which is what lets a queue element be cast back to its
            // entry.
            qPrepend(s_history, &entry->links);
            // Entries come one at a time, so removing one restores the limit.
            if (s_history->count > CHAT_HISTORY_MAX) {
                QueueElement *oldest = s_history->tail;
                qRemove(s_history, oldest);
                freeEntry(reinterpret_cast<ChatEntry *>(oldest));
            }
        }
    }
    if (s_repaint) s_repaint();
}

int afChatVisibleCount(void) { return s_visible; }
void afChatSetVisibleCount(int count) { s_visible = count; }
int afChatEntryCount(void) { return s_history ? (int)s_history->count : 0; }
int afChatScroll(void) { return s_scroll; }
Queue *afChatHistory(void) { return s_history; }

int afSetChatScroll(int offset) {
    if (offset == s_scroll) return 0;
    s_scroll = offset;
    return 1;
}

int afChatDisplayText(const ChatEntry *entry, char *out, int size) {
    if (!out || size <= 0) return 0;
    std::string text = displayText(entry);
    // One byte is kept for the terminator, which is written for an empty display text too.
    size_t n = text.size() < (size_t)size ? text.size() : (size_t)size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return (int)n;
}

void afChatWrap(ChatEntry *entry, int w, ChatMeasureProc measure, void *context) {
    entry->lineCount = 0;
    std::string display = displayText(entry);
    const char *rest = display.c_str();
    int n = (int)display.size();
    int offset = 0;
    int restWidth = n ? measure(context, rest, n) : 0;
    // Stops one line short of the array so that the remainder always has a slot: up to 49 broken
    // lines and a last one.
    while (entry->lineCount < CHAT_MAX_LINES - 1) {
        // The balloon adds 6 pixels to the text. In a pane of 200, a rest of 194 stays whole,
        // while 195 is broken with lines of at most 188.
        if (n == 0 || restWidth <= w - 6) break;
        int brk = chooseBreak(rest, n, w, measure, context);
        // No break was found; the loop could not advance, so the rest becomes one line whatever
        // its width.
        if (brk == 0) break;
        entry->lines[entry->lineCount++] =
            ChatLine{(uint16_t)offset, (uint16_t)brk, (uint16_t)measure(context, rest, brk)};
        rest += brk;
        offset += brk;
        n -= brk;
        // A break at a space leaves that space at the start of the rest, and one is dropped. For
        // "ab cd" with its quotes, a break at 3 stores bytes 0 to 2 and the next line starts at
        // offset 4.
        if (n > 0 && rest[0] == ' ') {
            rest++;
            offset++;
            n--;
        }
        restWidth = n ? measure(context, rest, n) : 0;
    }
    if (n > 0)
        entry->lines[entry->lineCount++] = ChatLine{(uint16_t)offset, (uint16_t)n, (uint16_t)restWidth};
}

void afChatWrapAll(int width, ChatMeasureProc measure, void *context) {
    if (!s_history) return;
    // Saved lines stay valid while the width is unchanged, so an ordinary repaint measures just
    // the new entries. Those without display text stay at 0 lines and are tried again.
    bool all = width != s_lastWidth;
    s_lastWidth = width;
    for (QueueElement *e = s_history->head; e; e = e->next) {
        ChatEntry *entry = reinterpret_cast<ChatEntry *>(e);
        if (all || entry->lineCount == 0) afChatWrap(entry, width, measure, context);
    }
}

int afChatBalloonLeft(uint16_t type, int x, int bw, int paneWidth, int viewOffset) {
    if (type != CHAT_TYPE_SPEECH && type != CHAT_TYPE_THOUGHT && type != CHAT_TYPE_LAST) return 0;
    int left = x - bw / 2 + viewOffset;
    // The right edge is corrected first and the left last, so a balloon wider than the pane starts
    // at 0. With x 190, bw 60 and a pane of 200, left goes from 160 to 140.
    if (left + bw > paneWidth) left = paneWidth - bw;
    return left < 0 ? 0 : left;
}

void afChatUpdateScrollBar(ChatScrollBar *bar, int count, int shown) {
    if (count == shown) {
        bar->enabled = 0;
        return;
    }
    bar->enabled = 1;
    int maximum = count - shown;
    if (bar->maximum != maximum) {
        // Keeps the distance from the bottom, which is the scroll offset. Going from maximum 10,
        // position 7 to maximum 11 gives position 8, still 3 entries up.
        int position = maximum - bar->maximum + bar->position;
        bar->maximum = maximum;
        bar->position = position < 0 ? 0 : (position > maximum ? maximum : position);
    }
}

char *afChatGetAllText(void) {
    if (!s_history) return nullptr;
    std::string all;
    all.reserve(1024);
    // The newest is at the head, so walking from the tail by prev gives the oldest first. An empty
    // history still yields the closing line end.
    for (QueueElement *e = s_history->tail; e; e = e->prev) {
        const ChatEntry *entry = reinterpret_cast<const ChatEntry *>(e);
        if (entry->type == CHAT_TYPE_WHISPER) continue;
        if (entry->nameLength)
            all.append(entry->name, entry->nameLength);
        else
            all += kSystemName;
        all += ": ";
        all.append(entry->text, entry->textLength);
        all += "\r\n";
    }
    all += "\r\n";
    return copyBytes(all.data(), all.size());
}
