// The chat line: escaping of the script language's special characters, the
// typed line turned into a spoken or thought line for the own avatar
// (message 71) or a page to a named avatar (message 109), the emoticons
// that fire gestures, the recent whisper partners and the recipient box,
// helper paging, and the balloon colours chosen before the chat pane shows
// a line.
#pragma once

#include <cstddef>
#include <cstdint>

struct Message;

// Message numbers of the chat line and the page.
#define MSG_CHAT_LINE 71
#define MSG_PAGE 109
// The system balloon's speaker (no object).
#define CHAT_SYSTEM_NOID 0xFFFF
// The chat input and the page edit hold at most CHAT_INPUT_MAX characters;
// in cp949 a character takes one or two bytes, so a typed line is at most
// CHAT_INPUT_BYTES bytes. The longest TO: name, in bytes.
#define CHAT_INPUT_MAX 255
#define CHAT_INPUT_BYTES (2 * CHAT_INPUT_MAX)
#define CHAT_TO_NAME_MAX 12
// Most recent whisper partners kept.
#define CHAT_RECENT_MAX 6
// Item data of the recipient box: a name, the address-book heading.
#define CHAT_ITEM_NAME 0
#define CHAT_ITEM_BOOK_HEADING 2
// Chat modes (ChatMode of the main window).
enum { CHAT_SPEAK = 0, CHAT_THINK = 1, CHAT_ESP = 2 };

// What the chat line needs of the shell and the renderer. The program fills
// the table at start-up; null procedures do nothing (readers give empty
// text, finders give -1). Tests record through it.
// Filled by ui/chat_win.cpp (afChatInstallWindows: input, recipient box,
// menus, boxes) and ui/chat_shell_win.cpp (afChatAttachShell: function
// keys, local queue, colour map), through client/compose_win.cpp.
struct ChatShellProcs {
    // The chat input (child 3) and the recipient box (child 5): text read
    // into buf (size bytes, terminated), text set.
    void (*getInput)(char *buf, size_t size);
    void (*setInput)(const char *text);
    void (*getRecipient)(char *buf, size_t size);
    void (*setRecipient)(const char *text);
    // The item data of the recipient box's item whose text equals text
    // without regard to case, or -1 when no item has it.
    int (*findRecipientItem)(const char *text);
    // Clears the recipient box and adds the names with their item data,
    // keeping the text and selection the box had.
    void (*fillToCombo)(int count, const char *const *names, const int *itemData);
    // ChatMode of the main window.
    int (*chatMode)(void);
    // Fires function-key slot k (afDoFunctionKey).
    void (*doFunctionKey)(int slot);
    // Queues a client-side message (afSendWaiting); takes it over. Null:
    // appended to the local queue with block bit 0x02.
    void (*sendWaiting)(Message *message);
    // The renderer's colour map: its count of colours with their palette
    // indexes copied into indexes (at most max), or -1 while there is none.
    int (*colorMap)(uint8_t *indexes, int max);
    // Yes/no box before a helper is paged (confirmHelperPage).
    int (*confirmHelperPage)(void);
    // Shows the page dialog for a name and the command of its send button.
    void (*showPageDialog)(const char *name, int command);
    // Rebuilds the help menu's broadcast items for a permission level.
    void (*buildBroadcastMenu)(int32_t permLevel);
};
ChatShellProcs *chatShellProcs(void);
// Hands the chat's procedures to the region notices (balloons, helper
// names, whisper partners, the notice window) and to the session (helper
// names cleared at its start). The composition root calls it.
void chatInstall(void);
// Restores every procedure to none (tests).
void chatResetShellProcs(void);

// ---------------------------------------------------------------------------
// Escaping. The set is " $ [ \ ] { } and the backquote; each is written as
// a backquote and a substitute (' S < > / ( ) and the backquote itself).
// The functions work on bytes; a NUL among the length bytes is a byte like
// any other for afEscapeText.

// 1 for a byte of the escaping set.
int afIsSpecial(unsigned char b);
// Bytes that afEscapeText makes of the first length bytes: 2 for each byte
// of the set, 1 for any other.
uint32_t afEscapedLength(const char *text, uint32_t length);
// Escapes length bytes into output (size bytes). A group (2 bytes for a
// special, 1 otherwise) is written only while it leaves a byte free below
// the size; at the first that does not fit the output stops. Then a NUL
// ends the output whenever size is at least 1. Size the output
// afEscapedLength + 1. Returns the bytes written without the NUL.
uint32_t afEscapeText(char *output, size_t size, const char *text, uint32_t length);
// Undoes the escapes: copies until a NUL, length input bytes, or a full
// output (size bytes written: no NUL then). A backquote takes the next byte:
// a substitute gives its character back, any other byte stands for itself;
// a backquote that is the last input byte or is followed by a NUL ends the
// text. A NUL is written when there is room. Output and text may be the
// same buffer. Returns the bytes written without the NUL.
uint32_t afUnescapeText(char *output, size_t size, const char *text, uint32_t length);
// Copies the text leaving out every byte of the set, with the stopping
// rules of afUnescapeText. Returns the bytes written without the NUL.
uint32_t afStripSpecials(char *output, size_t size, const char *text, uint32_t length);

// Bytes of the longest start of the first length bytes of text that holds
// whole characters only and fits in max bytes (a lead byte that ends the
// text is a character of its own). Every cut of a chat text goes through it.
size_t afWholeCharsLength(const char *text, size_t length, size_t max);

// ---------------------------------------------------------------------------
// The chat input

// A "TO:" line (any case): TO:name text. The name runs from byte 3 to the
// first blank or the end, at most 12 bytes and never splitting a
// double-byte character; the character that ends it (the blank, or the one
// after the 12-byte name) is dropped and the rest, which must not be empty,
// is the text. size counts the line's bytes with its NUL. 1 with two new
// texts (free them), else 0 with both null.
int afParseToLine(const char *line, size_t size, char **text, char **name);
// Function-key indexes of the emoticons in the text, in the order they
// stand: at each character the emoticons are tried longest form first, a
// match continues behind it, no match at the next character (a trail byte
// never starts a match). Writes at most max indexes; returns how many.
int afFindEmoticons(const char *text, int *indexes, int max);
// Enter in the chat input (command 4097).
void afSubmitChatInput(void);
// Queues the chat line (message 71 for PlayerActor, mode 0 Speak or 1
// Think) on the local queue.
void afSendChatLine(const char *text, int mode);
// Sends a page (noid 0, message 109): kind 0 is a page the user addressed
// (personal flag 1), any other kind a helper page (flag 0). targetSize
// bounds the target's bytes read (its NUL counted).
void afSendPage(const char *text, const char *target, size_t targetSize, int kind);

// ---------------------------------------------------------------------------
// Recipients

// Adds a whisper partner (first length bytes of name), to the head or the
// tail; at most 6 are kept. Nothing while the own avatar is not in the
// region, or for the helpers, the broadcast names and the own name.
void afAddRecentPartner(const char *name, size_t length, int toFront);
void afClearAddressBook(void);
void afAddAddressBookName(const char *name, size_t length);
// Rebuilds the recipient box: recent partners, then (when the book has
// names) the heading "<<주소록>>" and the book's names.
void afFillWhisperTargets(void);
void afRefreshWhisperTargets(int stage);
// The recent partners in list order (tests and the DDE API).
int afRecentPartnerCount(void);
const char *afRecentPartner(int index);
// Frees both lists, the helper names and the help page text.
void afFreeNameLists(void);

// ---------------------------------------------------------------------------
// Paging

// Replaces the helper names (empty or null: none), rebuilds the help page
// text and the broadcast menu.
void afSetHelperNames(const char *oracle, const char *acolyte, const char *helpHelper);
const char *afHelpHelperName(void);
const char *afAcolyteName(void);
const char *afOracleName(void);
// "<help helper> paged from the Help menu.", or null without a help helper.
const char *afHelpPageText(void);
// Menu command 5381: after the yes/no box, pages the help helper.
void afPageHelpHelper(void);
// Menu commands 5382 to 5386: open the page dialog when allowed.
void afPageAcolyte(void);
void afPageOracle(void);
void afPageAllAcolytes(void);
void afPageAllOracles(void);
void afPageAllUsers(void);
// Dialog commands 11, 12, 18, 19, 20: the name the page goes to, or null.
const char *afPageDialogTarget(int command);
// Sends the page dialog's text to a target, when the acolyte is known and
// the user's rank is at least 1000.
void afSendHelperPage(const char *target, const char *text);
// Broadcast names of the page dialog.
extern const char kPageAllAcolyte[];
extern const char kPageAllOracle[];
extern const char kPageAllUser[];

// ---------------------------------------------------------------------------
// Balloons

// Chooses the balloon colours through getBalloonBackColor and
// getBalloonForeColor, undoes the escapes of name and text (copies of their
// own size) and hands the entry to the chat pane. Without a colour map the
// text is shown through the notice program instead.
void afShowBalloonText(uint16_t noid, const char *name, uint32_t nameLength, const char *text,
                       uint32_t textLength, uint32_t position, int kind);
