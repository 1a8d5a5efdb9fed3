// The chat line towards the world: submitting the typed line, the chat line
// and page messages, the recent whisper partners and the recipient box,
// helper paging, and the balloon colours of lines shown in the chat pane.
#include "ui/chat.h"

#include "commands/commands.h"
#include "script/host.h"
#include "support/queue.h"
#include "support/dbcs.h"
#include "support/text.h"
#include "ui/bridge.h"
#include "ui/chatlog.h"
#include "ui/chatpane.h"
#include "ui/session.h"
#include "world/region.h"
#include "world/cutesi.h"
#include "world/dispatch.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// These three names serve both as page targets and as entries to keep out of the recent partners,
// where they are compared byte for byte.
const char kPageAllAcolyte[] = "Page All Acolyte";
const char kPageAllOracle[] = "Page All Oracle";
const char kPageAllUser[] = "Page All User";

namespace {

// Starts with every procedure null, and each use below tests its pointer first. Without a shell
// the file still works: input reads as empty, the mode is Speak and messages go to the local queue
// directly.
ChatShellProcs s_shell;

// Block bits: a method call waits on the local queue; a dynamic dialog is
// shown (the chat line still works then).
#define BLOCK_LOCAL_WAITING 0x02u
#define BLOCK_DIALOG_SHOWN 0x20u

const char kBookHeading[] = "<<주소록>>";
const char kHelpPageTail[] = " paged from the Help menu.";

// A name list: queue nodes whose key word is an owned copy of the name.
struct NameList {
    // Made by the first add and null again after a destroying clear, so readers must test it.
    Queue *queue = nullptr;
};
NameList s_recent;
NameList s_book;

std::string s_helpHelper, s_acolyte, s_oracle, s_helpPage;
// A flag and its name change together in setName. The accessors return null by the flag, never an
// empty name.
bool s_haveHelpHelper = false, s_haveAcolyte = false, s_haveOracle = false;

const char *nodeName(const QueueElement *e) { return reinterpret_cast<const char *>(qElementKey(e)); }

void freeNode(QueueElement *e) {
    // The name is owned by the node and goes first, while the node can still be read. Freeing the
    // node through its element pointer works only as long as links is the first member of
    // QueueNode.
    std::free(reinterpret_cast<void *>(qElementKey(e)));
    std::free(e);
}

bool ensureList(NameList &list) {
    if (!list.queue) list.queue = qCreate();
    return list.queue != nullptr;
}

// Without destroy the emptied queue stays for the next fill; with it the pointer is reset, so that
// ensureList makes a new queue when a name is added later.
void clearList(NameList &list, bool destroy) {
    if (!list.queue) return;
    while (QueueElement *e = qDequeue(list.queue)) freeNode(e);
    if (destroy) {
        qDestroy(list.queue);
        list.queue = nullptr;
    }
}

QueueNode *newNode(const char *name, size_t length) {
    char *copy = static_cast<char *>(std::malloc(length + 1));
    QueueNode *node = static_cast<QueueNode *>(std::calloc(1, sizeof(QueueNode)));
    // Either both allocations succeed or neither is kept. The name need not be terminated; its NUL
    // is added here.
    if (!copy || !node) {
        std::free(copy);
        std::free(node);
        return nullptr;
    }
    std::memcpy(copy, name, length);
    copy[length] = 0;
    node->data = reinterpret_cast<uintptr_t>(copy);
    return node;
}

// The comparison is exact, so two spellings that differ in case are two partners, although the
// recipient box looks names up without regard to case.
QueueElement *findName(NameList &list, const char *name) {
    if (!list.queue) return nullptr;
    for (QueueElement *e = list.queue->head; e; e = e->next)
        if (std::strcmp(nodeName(e), name) == 0) return e;
    return nullptr;
}

void sendWaiting(Message *message) {
    // The message is given away on every path: to the shell, to the local queue, or freed when
    // there is no queue or it refuses. The caller must not touch it afterwards.
    if (s_shell.sendWaiting) {
        s_shell.sendWaiting(message);
        return;
    }
    if (!msgLocal || !msgQueueAppend(msgLocal, message)) {
        msgFree(message);
        return;
    }
    // Set only after the append succeeded. A block without a waiting message would make
    // afSubmitChatInput refuse lines with nothing in the queue to account for it.
    afSetBlock(BLOCK_LOCAL_WAITING);
}

// Copies the bytes in the machine's own order and needs no alignment of the target.
void putU16(uint8_t *at, uint16_t value) { std::memcpy(at, &value, 2); }

// The text converted towards the server and escaped, as a struct string id
// (0 when memory runs out).
uint32_t escapedStringId(const char *text) {
    int32_t length = 0;
    char *converted = S2E(text, &length);
    // Measured after the conversion, which may change the number of bytes. The three bytes a"b
    // become the four bytes a`'b, so the length is 4 and the buffer takes 5 with the NUL.
    uint32_t escapedLength = afEscapedLength(converted, (uint32_t)length);
    std::vector<char> escaped(escapedLength + 1);
    afEscapeText(escaped.data(), escaped.size(), converted, (uint32_t)length);
    escaped[escapedLength] = 0;
    textFree(converted);
    return structStringNew(escaped.data(), escapedLength);
}

// A cooked message of the payload; null (and the strings freed) when it
// cannot be had.
Message *cookedMessage(uint16_t noid, uint16_t number, const uint8_t *payload, uint32_t size,
                       std::initializer_list<uint32_t> strings) {
    Message *message = msgNew(size);
    if (!message || !msgAppend(message, payload, size)) {
        // The message may exist even though the append failed, so it is freed separately. On
        // success the strings are left alone: their ids sit in the payload slots and the callers
        // no longer free them.
        if (message) msgFree(message);
        for (uint32_t id : strings) structStringFree(id);
        return nullptr;
    }
    msgSetNoid(message, noid);
    msgSetNumber(message, number);
    msgAddFlags(message, MSG_COOKED);
    return message;
}

// The whole typed line: room for every character the input can hold.
std::string readInput() {
    // 511 bytes: 255 characters of two bytes each and the NUL. A smaller buffer would cut long
    // double-byte lines.
    char buf[CHAT_INPUT_BYTES + 1] = "";
    if (s_shell.getInput) s_shell.getInput(buf, sizeof buf);
    return buf;
}

std::string readRecipient() {
    char buf[64] = "";
    if (s_shell.getRecipient) s_shell.getRecipient(buf, sizeof buf);
    return buf;
}

void clearInput() {
    if (s_shell.setInput) s_shell.setInput("");
}

bool ownAvatarName(std::string *name) {
    // An own avatar number of 0, or one that the region does not know, counts as not being there.
    uint8_t *avatar = PlayerActor ? regionFindObject((uint16_t)PlayerActor) : nullptr;
    if (!avatar) return false;
    const char *n = reinterpret_cast<const char *>(avatar + OBJ_NAME);
    *name = std::string(n, strnlen(n, OBJ_NAME_SIZE));
    return true;
}

void setName(std::string &slot, bool &have, const char *text) {
    // Null and empty text both mean that there is no such helper.
    have = text && *text;
    slot = have ? text : "";
}

} // namespace

namespace {

void regionBalloon(uint16_t speaker, const char *name, const char *text, int kind) {
    afShowBalloonText(speaker, name ? name : "", name ? (uint32_t)std::strlen(name) : 0, text ? text : "",
                      text ? (uint32_t)std::strlen(text) : 0, 0xFFFFFFFFu, kind);
}

void regionPartner(const char *name, int toFront) {
    if (name) afAddRecentPartner(name, std::strlen(name), toFront);
}

void clearHelperNames() { afSetHelperNames(nullptr, nullptr, nullptr); }

} // namespace

void chatInstall(void) {
    RegionNoticeHooks *region = regionNoticeHooks();
    region->balloon = regionBalloon;
    region->helpTexts = afSetHelperNames;
    region->addPartner = regionPartner;
    region->refillWhisperTargets = afFillWhisperTargets;
    region->noticeWindow = startCrashNote;
    sessionHooks()->clearHelpTexts = clearHelperNames;
}

ChatShellProcs *chatShellProcs(void) { return &s_shell; }
void chatResetShellProcs(void) { s_shell = ChatShellProcs(); }

// ---------------------------------------------------------------------------
// Sending

void afSendChatLine(const char *text, int mode) {
    uint32_t id = escapedStringId(text);
    // Nothing is sent when the text could not be stored.
    if (!id) return;
    uint8_t payload[12] = {};
    uint16_t actor = (uint16_t)PlayerActor;
    putU16(payload, actor);
    // The 12 bytes hold the own avatar number at 0, 2 and 4, the mode at 6 and the string slot at
    // 8 to 11. Any mode other than Think is sent as 0.
    putU16(payload + 2, actor);
    putU16(payload + 4, actor);
    putU16(payload + 6, (uint16_t)(mode == CHAT_THINK ? 1 : 0));
    structStoreSlot(payload + 8, id);
    Message *message = cookedMessage(actor, MSG_CHAT_LINE, payload, sizeof payload, {id});
    if (message) sendWaiting(message);
}

void afSendPage(const char *text, const char *target, size_t targetSize, int kind) {
    // targetSize is an upper bound; a NUL before it ends the name.
    size_t targetLength = target ? strnlen(target, targetSize) : 0;
    std::vector<char> stripped(targetLength + 1);
    uint32_t strippedLength =
        afStripSpecials(stripped.data(), stripped.size(), target ? target : "", (uint32_t)targetLength);
    uint32_t targetId = structStringNew(stripped.data(), strippedLength);
    // The target's special bytes are left out by afStripSpecials, so A$b goes out as Ab, while the
    // text keeps them in escaped form. The text is only made once the target exists, and if it
    // fails the target is released again.
    uint32_t textId = targetId ? escapedStringId(text) : 0;
    if (!textId) {
        structStringFree(targetId);
        return;
    }
    uint8_t payload[10] = {};
    // The 10 bytes hold the personal flag at 0, the target's slot at 2 and the text's slot at 6.
    // The flag is the reverse of the kind: kind 0 gives 1, a helper page gives 0.
    putU16(payload, (uint16_t)(kind == 0 ? 1 : 0));
    structStoreSlot(payload + 2, targetId);
    structStoreSlot(payload + 6, textId);
    Message *message = cookedMessage(0, MSG_PAGE, payload, sizeof payload, {targetId, textId});
    // A page goes to msgSend and not through the local queue, so it does not set the waiting block
    // as a chat line can.
    if (message) msgSend(message);
}

void afSubmitChatInput(void) {
    uint32_t block = afGetBlock();
    // A block of 0x02 refuses the line and leaves it in the input, so Enter can be pressed again
    // later. With 0x20 or 0x22 a dialog is shown and the line goes through.
    if (block && !(block & BLOCK_DIALOG_SHOWN)) return;
    std::string input = readInput();
    if (input.empty()) return;
    char *text = nullptr, *name = nullptr;
    // Tried before the mode is looked at, so a TO: line is a page in every mode. "TO:abc hi" sends
    // "hi" to abc and puts abc in the recipient box, ready for further whispers. The size passed
    // includes the NUL.
    if (afParseToLine(input.c_str(), input.size() + 1, &text, &name)) {
        afSendPage(text, name, std::strlen(name) + 1, 0);
        if (s_shell.setRecipient) s_shell.setRecipient(name);
        std::free(text);
        std::free(name);
        clearInput();
        return;
    }
    int mode = s_shell.chatMode ? s_shell.chatMode() : CHAT_SPEAK;
    if (mode == CHAT_ESP) {
        std::string recipient = readRecipient();
        // The typed line stays in the input so that the user can still choose a recipient.
        if (recipient.empty()) return;
        int item = s_shell.findRecipientItem ? s_shell.findRecipientItem(recipient.c_str()) : -1;
        // The item's data doubles as the page kind. A name that is not in the list gives -1 and
        // becomes kind 0, the same as a listed name. The heading is no person: no page is sent,
        // yet the input is cleared.
        if (item != CHAT_ITEM_BOOK_HEADING)
            afSendPage(input.c_str(), recipient.c_str(), recipient.size() + 1, item < 0 ? 0 : item);
        clearInput();
        return;
    }
    afSendChatLine(input.c_str(), mode == CHAT_THINK ? 1 : 0);
    // One index per input character is enough, since a match starts at a character and the search
    // goes on behind it.
    int indexes[CHAT_INPUT_MAX];
    // The gestures come from the text as typed, after the line itself has been queued. Pages
    // returned earlier, so an emoticon in a whisper fires nothing.
    int count = afFindEmoticons(input.c_str(), indexes, CHAT_INPUT_MAX);
    for (int i = 0; i < count; i++)
        if (s_shell.doFunctionKey) s_shell.doFunctionKey(indexes[i]);
    clearInput();
}

// ---------------------------------------------------------------------------
// Recipients

void afAddRecentPartner(const char *name, size_t length, int toFront) {
    if (!name) return;
    std::string own;
    // The own name is needed for the exclusion below, so without an own avatar no partner is
    // recorded.
    if (!ownAvatarName(&own)) return;
    std::string key(name, strnlen(name, length));
    const char *excluded[] = {kPageAllAcolyte, kPageAllOracle, kPageAllUser};
    for (const char *e : excluded)
        if (key == e) return;
    // A helper is compared only while its flag is set.
    if ((s_haveHelpHelper && key == s_helpHelper) || (s_haveAcolyte && key == s_acolyte) ||
        (s_haveOracle && key == s_oracle) || key == own)
        return;
    if (!ensureList(s_recent)) return;
    // A known partner never gets a second node. With toFront its node is moved to the head,
    // otherwise it keeps its place.
    if (QueueElement *e = findName(s_recent, key.c_str())) {
        if (toFront) {
            qRemove(s_recent.queue, e);
            qPrepend(s_recent.queue, e);
        }
        return;
    }
    QueueNode *node = newNode(key.data(), key.size());
    if (!node) return;
    // Room is made only after the new node exists, so a failed allocation costs no old partner.
    // The tail goes in either case: with a to f kept, g in front gives g, a to e, and g at the end
    // gives a to e, g. The recipient box does not change until afFillWhisperTargets runs.
    if (s_recent.queue->count >= CHAT_RECENT_MAX) {
        QueueElement *last = s_recent.queue->tail;
        qRemove(s_recent.queue, last);
        freeNode(last);
    }
    if (toFront)
        qPrepend(s_recent.queue, &node->links);
    else
        qAppend(s_recent.queue, &node->links);
}

// The recipient box shows the old names until it is filled again.
void afClearAddressBook(void) { clearList(s_book, false); }

void afAddAddressBookName(const char *name, size_t length) {
    // Unlike the recent partners the book has no limit here and no check for duplicates; names
    // keep the order in which they are added.
    if (!name || !ensureList(s_book)) return;
    QueueNode *node = newNode(name, strnlen(name, length));
    if (node) qAppend(s_book.queue, &node->links);
}

void afFillWhisperTargets(void) {
    // Two parallel lists, one data value per name. The pointers lead into the nodes and hold only
    // while the lists are unchanged, so the receiving procedure must copy the names.
    std::vector<const char *> names;
    std::vector<int> data;
    if (s_recent.queue)
        for (QueueElement *e = s_recent.queue->head; e; e = e->next) {
            names.push_back(nodeName(e));
            data.push_back(CHAT_ITEM_NAME);
        }
    if (s_book.queue && s_book.queue->count) {
        // The heading carries its own data value, by which afSubmitChatInput recognises it and
        // refuses to page it.
        names.push_back(kBookHeading);
        data.push_back(CHAT_ITEM_BOOK_HEADING);
        for (QueueElement *e = s_book.queue->head; e; e = e->next) {
            names.push_back(nodeName(e));
            data.push_back(CHAT_ITEM_NAME);
        }
    }
    // Called with a count of 0 too, which is what empties the box after both lists were cleared.
    if (s_shell.fillToCombo) s_shell.fillToCombo((int)names.size(), names.data(), data.data());
}

void afRefreshWhisperTargets(int stage) {
    // Any other stage leaves the box as it is.
    if (stage == 0) afFillWhisperTargets();
}

int afRecentPartnerCount(void) { return s_recent.queue ? (int)s_recent.queue->count : 0; }

const char *afRecentPartner(int index) {
    if (!s_recent.queue) return nullptr;
    QueueElement *e = s_recent.queue->head;
    for (int i = 0; e && i < index; i++) e = e->next;
    // Null past the end. The text belongs to the node and is gone once the partner is pushed out
    // or the lists are freed.
    return e ? nodeName(e) : nullptr;
}

void afFreeNameLists(void) {
    clearList(s_recent, true);
    clearList(s_book, true);
    // The names are reset directly and not through afSetHelperNames, so the broadcast menu is not
    // rebuilt here.
    setName(s_helpHelper, s_haveHelpHelper, nullptr);
    setName(s_acolyte, s_haveAcolyte, nullptr);
    setName(s_oracle, s_haveOracle, nullptr);
    s_helpPage.clear();
}

// ---------------------------------------------------------------------------
// Paging

void afSetHelperNames(const char *oracle, const char *acolyte, const char *helpHelper) {
    setName(s_oracle, s_haveOracle, oracle);
    setName(s_acolyte, s_haveAcolyte, acolyte);
    setName(s_helpHelper, s_haveHelpHelper, helpHelper);
    // The page text keeps room for the whole name, its fixed tail and the
    // terminator (a std::string).
    s_helpPage = s_haveHelpHelper ? s_helpHelper + kHelpPageTail : "";
    // Runs on every call, also when the names are cleared, with the rank the user has at that
    // moment.
    if (s_shell.buildBroadcastMenu) s_shell.buildBroadcastMenu(PlayerPermLevel);
}

// The pointers of these four readers hold only until the names are next set or freed.
const char *afHelpHelperName(void) { return s_haveHelpHelper ? s_helpHelper.c_str() : nullptr; }
const char *afAcolyteName(void) { return s_haveAcolyte ? s_acolyte.c_str() : nullptr; }
const char *afOracleName(void) { return s_haveOracle ? s_oracle.c_str() : nullptr; }
const char *afHelpPageText(void) { return s_haveHelpHelper ? s_helpPage.c_str() : nullptr; }

void afPageHelpHelper(void) {
    if (!s_haveHelpHelper) return;
    // A missing box procedure counts as a no, so no helper is paged without a confirmation. Kind 1
    // marks the page as not personal.
    if (!s_shell.confirmHelperPage || !s_shell.confirmHelperPage()) return;
    afSendPage(s_helpPage.c_str(), s_helpHelper.c_str(), s_helpHelper.size() + 1, 1);
}

namespace {

void pageDialog(bool allowed, const char *name, int command) {
    if (allowed && s_shell.showPageDialog) s_shell.showPageDialog(name, command);
}

} // namespace

// The number is the command of the dialog's send button, which afPageDialogTarget turns back into
// a name. Paging the oracle takes rank 2000, the others 1000. The three broadcasts also require a
// known acolyte, although they go to a fixed name.
void afPageAcolyte(void) { pageDialog(s_haveAcolyte && PlayerPermLevel >= 1000, s_acolyte.c_str(), 11); }
void afPageOracle(void) { pageDialog(s_haveOracle && PlayerPermLevel >= 2000, s_oracle.c_str(), 12); }
void afPageAllAcolytes(void) { pageDialog(s_haveAcolyte && PlayerPermLevel >= 1000, kPageAllAcolyte, 18); }
void afPageAllOracles(void) { pageDialog(s_haveAcolyte && PlayerPermLevel >= 1000, kPageAllOracle, 19); }
void afPageAllUsers(void) { pageDialog(s_haveAcolyte && PlayerPermLevel >= 1000, kPageAllUser, 20); }

const char *afPageDialogTarget(int command) {
    switch (command) {
        // Commands 11 and 12 give the helper known at the time of the call, which is null when
        // there is none.
        case 11: return afAcolyteName();
        case 12: return afOracleName();
        case 18: return kPageAllAcolyte;
        case 19: return kPageAllOracle;
        case 20: return kPageAllUser;
        default: return nullptr;
    }
}

void afSendHelperPage(const char *target, const char *text) {
    // Tests the rank and the acolyte again at sending, as either may have changed since the dialog
    // was opened. A null target, as afPageDialogTarget gives for an unknown command, ends here
    // too.
    if (!s_haveAcolyte || PlayerPermLevel < 1000 || !target || !text) return;
    afSendPage(text, target, std::strlen(target) + 1, 1);
}

// ---------------------------------------------------------------------------
// Balloons

namespace {

// The low byte of the decimal result of a colour procedure, 0 on failure.
int balloonColor(const char *procedure, uint16_t noid, int kind) {
    char line[80];
    // Makes a script line such as "getBalloonBackColor 12 0" from the procedure, the speaker and
    // the low 16 bits of the kind.
    std::snprintf(line, sizeof line, "%s %ld %d", procedure, (long)noid, (int)(kind & 0xFFFF));
    char *result = nullptr;
    scriptEval(line, 0, &result);
    // No result and a result that is not a number both give 0, which the caller takes as a
    // failure. Only the low byte counts, so 258 becomes 2.
    long value = result ? std::strtol(result, nullptr, 10) : 0;
    std::free(result);
    return (int)(value & 0xFF);
}

// A copy of length bytes of text with the escapes undone, converted for
// the user.
std::string unescapedForUser(const char *text, uint32_t length) {
    if (!text) return std::string();
    // Undoing escapes never lengthens a text, so length + 1 bytes always leave room for the NUL
    // set below.
    std::vector<char> buf(length + 1);
    // The reverse order of escapedStringId: first the escapes are undone, then the text is
    // converted.
    uint32_t n = afUnescapeText(buf.data(), buf.size(), text, length);
    buf[n] = 0;
    char *converted = E2S(buf.data(), nullptr);
    std::string out = converted ? converted : "";
    textFree(converted);
    return out;
}

// Bytes of the text that fit in a 16-bit length, on a character boundary.
uint16_t fitLength(const std::string &text) {
    // The entry's lengths are 16-bit. A plain cast would turn 65536 bytes into 0; the cut at 65535
    // also keeps a double-byte character from being halved.
    return (uint16_t)afWholeCharsLength(text.data(), text.size(), 0xFFFF);
}

} // namespace

void afShowBalloonText(uint16_t noid, const char *name, uint32_t nameLength, const char *text,
                       uint32_t textLength, uint32_t position, int kind) {
    uint8_t palette[256];
    int count = s_shell.colorMap ? s_shell.colorMap(palette, 256) : -1;
    if (count < 0) {
        // The text goes out as it came, its escapes still in place, up to its NUL or textLength.
        // Name, position and kind are not used on this path.
        std::string shown(text ? text : "", text ? strnlen(text, textLength) : 0);
        startCrashNote(shown.c_str());
        return;
    }
    // Positions in the colour map, not palette indexes. They stay for the system speaker, for whom
    // no script procedure is asked.
    int fore = 1, back = 2;
    if (noid != CHAT_SYSTEM_NOID) {
        int b = balloonColor("getBalloonBackColor", noid, kind);
        int f = balloonColor("getBalloonForeColor", noid, kind);
        // Both colours are taken or neither, so a balloon never mixes a chosen colour with a
        // default. With back 5 and fore 0 the pair stays 1 and 2, as it does with a map of 4
        // colours and back 5.
        if (b && f && b < count && f < count) {
            fore = f;
            back = b;
        }
    }
    // Translates the map position into a palette index. The map may hold fewer colours than the
    // defaults need, or more than the 256 copied here; either way the index falls back to 0 and no
    // unfilled entry is read.
    uint8_t fg = fore < count && fore < 256 ? palette[fore] : 0;
    uint8_t bg = back < count && back < 256 ? palette[back] : 0;
    // The given lengths are upper bounds, and a NUL inside them ends the name or the text early.
    std::string n = unescapedForUser(name, name ? (uint32_t)strnlen(name, nameLength) : 0);
    std::string t = unescapedForUser(text, text ? (uint32_t)strnlen(text, textLength) : 0);
    afAddChatEntry(0, n.c_str(), fitLength(n), t.c_str(), fitLength(t), fg, bg, position, (uint16_t)kind);
}
