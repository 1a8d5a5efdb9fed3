// Region notices: the change to a new region, its contents, pages, text
// lines, system texts, warnings and outside applications' data.
#include "world/region.h"

#include "script/thread.h"
#include "support/strlist.h"
#include "support/dbcs.h"
#include "support/text.h"
#include "support/zerorun.h"
#include "support/timer.h"
#include "support/trace.h"
#include "ui/bridge.h"
#include "world/cutesi.h"
#include "world/dispatch.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/object.h"
#include "world/structcodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Block bits of a region change.
const uint32_t kBlockRegionChange = 0x04;
const uint32_t kBlockArrived = 0x40;

// Builds message number 24 for noid 10 and sends it. When no message can be made it gives up
// silently, and hereIs does not learn of it.
void sendReadyDefault() {
    Message *m = msgNew(0);
    if (!m) return;
    msgSetNoid(m, 10);
    msgSetNumber(m, 24);
    msgSend(m);
}

RegionNoticeHooks g_hooks = {};
// Both flags are one-shot: newRegion clears the first and hereIs the second, and only
// regionNoticesReset sets them again.
bool g_firstHorizon = true;
bool g_firstRegion = true;
std::string g_lastPager, g_lastWhisperer;
uint32_t g_changeTime = 0;

void runTimers() {
    if (timerEnabled()) timerRunDue();
}

void evalLine(const char *line) {
    if (g_hooks.evalLine) g_hooks.evalLine(line);
}

// A structure notice unpacked with its message's descriptor.
struct Unpacked {
    CUTESI *desc = nullptr;
    uint8_t *data = nullptr;
    uint32_t size = 0;
    // True only when unpack allocated the data itself. The bytes of a cooked message still belong
    // to the message, so the destructor must leave them alone.
    bool owned = false;
    ~Unpacked() {
        // The data goes first because structFree still needs the descriptor to walk it.
        if (owned && data) structFree(nullptr, desc, data, size, true);
        if (desc) structReleaseDescriptor(desc);
    }
    // A cooked message is borrowed, not copied, so the message has to outlive this object.
    // msgRegionNotice keeps to that: it disposes of the message only after the handler, and with
    // it the handler's Unpacked, is gone.
    bool unpack(Message *m) {
        desc = structMessageDescriptor(msgGetNumber(m));
        if (!desc) return false;
        if (msgGetFlags(m) & MSG_COOKED) {
            data = msgGetData(m);
            size = msgGetLength(m);
            return data != nullptr;
        }
        owned = unpack_message(desc, m, &data, &size) == 0 && data;
        return owned;
    }
    // A field that does not fit entirely in the data reads as 0: with size 9, offset 8 would need
    // 10 bytes and gives 0. The memcpy also allows unaligned offsets.
    uint16_t u16(uint32_t at) const {
        uint16_t v = 0;
        if (at + 2 <= size) std::memcpy(&v, data + at, 2);
        return v;
    }
    uint32_t u32(uint32_t at) const {
        uint32_t v = 0;
        if (at + 4 <= size) std::memcpy(&v, data + at, 4);
        return v;
    }
    // Never returns null, so callers may build a std::string from it or pass it to strcmp
    // directly.
    const char *text(uint32_t at) const {
        const char *t = at + 4 <= size ? structStringText(structLoadSlot(data + at)) : nullptr;
        return t ? t : "";
    }
};

void showBalloon(uint16_t speaker, const char *name, const char *text, int kind) {
    if (g_hooks.balloon) g_hooks.balloon(speaker, name, text, kind);
}

void newRegion() {
    tracePrintf(TRACE_REGION, "MESSAGE_regionNewCV_notice\n");
    if (g_hooks.setSessionState) g_hooks.setSessionState(1);
    afSetBlock(kBlockRegionChange);
    if (g_hooks.setUserState) g_hooks.setUserState(1);
    if (g_firstHorizon) {
        g_firstHorizon = false;
        if (g_hooks.initHorizon) g_hooks.initHorizon();
    }
    // A second change before the contents arrived: the list kept from the
    // first is freed, not lost.
    if (regionPrevious) objListFree(&regionPrevious);
    // The old list is kept, not freed, because hereIs compares it with the arriving objects before
    // letting it go. The empty list put in its place is also what makes hereIs treat the contents
    // as a fresh arrival.
    regionPrevious = regionCurrent;
    regionCurrent = objListNew();
    if (g_hooks.suspendFrames) g_hooks.suspendFrames(1, 1);
    // Messages still queued locally are discarded undelivered, since they were meant for the
    // region being left.
    if (msgLocal)
        while (Message *m = msgQueuePop(msgLocal)) msgDispose(m);
    thrClearReplyWaiter();
    if (g_hooks.closeDialog) g_hooks.closeDialog();
    if (g_hooks.dropPopupMenu) g_hooks.dropPopupMenu();
    thrKillAll();
    lstringClear();
    g_changeTime = timerNow();
}

void hereIs(Message *message) {
    RegionList *fresh = objListNew();
    tracePrintf(TRACE_REGION, "MESSAGE_regionHereIs_notice\n");
    if (g_hooks.suspendFrames) g_hooks.suspendFrames(1, 0);
    afSetBlock(AF_BLOCK_ALL);
    // The result is not looked at: on failure fresh stays empty and the steps below still run, so
    // blocks are lifted and frames resume.
    regionHereIs(message, fresh);
    runTimers();
    // Sampled before the new objects are added. It is true for the first contents after newRegion,
    // and false when more contents reach a populated region, which then plays no arrival sound.
    bool wasEmpty = !regionCurrent || regionCurrent->queue.count == 0;
    if (regionPrevious) {
        // Must come before the previous list is freed, as it works on both lists, and before
        // regionAddObjects, which empties fresh.
        regionDropReusedObjects(regionPrevious, fresh);
        objListFree(&regionPrevious);
    }
    regionAddObjects(fresh);
    objListFree(&fresh);
    afClearBlock(AF_BLOCK_ALL);
    runTimers();
    if (g_hooks.resetBlockCount) g_hooks.resetBlockCount();
    // The mask covers all 32 bits, including the region-change bit set by newRegion. The arrived
    // bit is therefore set afterwards, or it would be wiped too.
    afClearBlock(0xFFFFFFFFu);
    afSetBlock(kBlockArrived);
    if (g_hooks.suspendFrames) g_hooks.suspendFrames(0, 0);
    if (wasEmpty && g_hooks.arrivalSound) g_hooks.arrivalSound();
    if (g_hooks.setUserState) g_hooks.setUserState(0);
    if (g_hooks.restoreFromSibling) g_hooks.restoreFromSibling();
    if (g_firstRegion) {
        if (g_hooks.sendReady) g_hooks.sendReady();
        g_firstRegion = false;
        if (g_hooks.startConnectionClock) g_hooks.startConnectionClock();
    }
}

// Reads kind at 0, the ignorable flag at 2, and string slots for sender and text at 4 and 8.
void page(Message *message) {
    Unpacked u;
    if (!u.unpack(message)) return;
    uint16_t kind = u.u16(0), ignorable = u.u16(2);
    std::string sender = u.text(4), text = u.text(8);
    // Checked before any state changes, so an ignored sender becomes neither partner, last pager
    // nor last whisperer. A page whose ignorable flag is 0 gets through regardless.
    if (ignorable && g_hooks.ignored && g_hooks.ignored(sender.c_str())) return;
    if (g_hooks.addPartner) g_hooks.addPartner(sender.c_str(), 0);
    if (kind == 0) {
        g_lastPager = sender;
        evalLine("pageAlert");
    } else if (g_hooks.preference && g_hooks.preference("ESPSoundEnabled") && g_hooks.playPageSound) {
        g_hooks.playPageSound();
    }
    g_lastWhisperer = sender;
    if (g_hooks.refillWhisperTargets) g_hooks.refillWhisperTargets();
    // Reading text[0] is valid for an empty text too: std::string yields a zero character there,
    // and the balloon branch is taken.
    if (text[0] == '<' && g_hooks.preference && g_hooks.preference("PageDialogEnabled")) {
        std::string notice = "From:" + sender + " " + text;
        if (g_hooks.noticeWindow) g_hooks.noticeWindow(notice.c_str());
    } else {
        showBalloon(0xFFFF, sender.c_str(), text.c_str(), 2);
    }
    evalLine("eraseQuip");
}

// Kind 0 is shown like a page, with the sender added as a partner; any other kind is spoken by
// noid 10 and leaves the partner list alone.
void textLine(Message *message) {
    Unpacked u;
    if (!u.unpack(message)) return;
    uint16_t kind = u.u16(0);
    std::string sender = u.text(4), text = u.text(8);
    if (kind == 0) {
        if (g_hooks.addPartner) g_hooks.addPartner(sender.c_str(), 1);
        if (g_hooks.refillWhisperTargets) g_hooks.refillWhisperTargets();
        showBalloon(0xFFFF, sender.c_str(), text.c_str(), 2);
    } else {
        showBalloon(10, sender.c_str(), text.c_str(), 4);
    }
    evalLine("eraseQuip");
}

void systemText(Message *message) {
    Unpacked u;
    if (!u.unpack(message)) return;
    showBalloon(0xFFFF, nullptr, u.text(4), u.u16(0) == 0 ? 4 : 3);
}

void warning(Message *message) {
    tracePrintf(TRACE_REGION, "MESSAGE_regionWarning_notice\n");
    uint32_t n = msgContentLength(message);
    // The extra zero byte ends the text, which arrives as raw content without a terminator; an
    // empty message gives an empty string.
    std::vector<char> text(n + 1, 0);
    if (n) msgRead(message, 0, n, text.data());
    showBalloon(0xFFFF, nullptr, text.data(), 3);
}

void appData(Message *message) {
    Unpacked u;
    if (!u.unpack(message)) return;
    const char *sender = u.text(4);
    const char *own = g_hooks.ownName ? g_hooks.ownName() : nullptr;
    // Data that carries the user's own name as sender is dropped, so an application does not
    // receive its own output.
    if (own && std::strcmp(own, sender) == 0) return;
    uint32_t length = u.u32(8);
    const StructArray *array = nullptr;
    if (u.size >= 16) array = structArrayGet(structLoadSlot(u.data + 12));
    // The length is bounded by what arrived.
    const uint8_t *bytes = array ? array->bytes : nullptr;
    // Multiplied in 64 bits so that a large count cannot wrap. With 10 elements of 4 bytes, a
    // claimed length of 100 is cut to 40; without an array, length becomes 0 and bytes stays null.
    uint64_t have = array ? (uint64_t)array->count * array->elementSize : 0;
    if (length > have) length = (uint32_t)have;
    if (g_hooks.apiReceive) g_hooks.apiReceive(u.u32(0), sender, length, bytes);
}

void appAck(Message *message) {
    Unpacked u;
    if (!u.unpack(message)) return;
    if (g_hooks.apiAck) g_hooks.apiAck(u.u32(0), u.u16(4));
}

int regionNoticeHook(Message *message) {
    return msgRegionNotice(msgGetNoid(message), msgGetNumber(message), message);
}

} // namespace

RegionNoticeHooks *regionNoticeHooks(void) { return &g_hooks; }

// Clears every hook, including the pointers to the player's flags and permission values, then
// restores the default sendReady.
void regionResetNoticeHooks(void) {
    g_hooks = RegionNoticeHooks{};
    g_hooks.sendReady = sendReadyDefault;
}

// The head holds three 32-byte texts, then big-endian fields: actor at 96, flags at 98, permission
// level at 100, permission flags at 104 and packed size at 108. Returns 0 with newList untouched
// when the head or the packed bytes cannot be read in full.
int regionHereIs(Message *message, RegionList *newList) {
    uint32_t total = msgContentLength(message);
    uint8_t head[REGION_HERE_IS_HEAD];
    if (total < REGION_HERE_IS_HEAD || !msgRead(message, 0, REGION_HERE_IS_HEAD, head)) return 0;
    // One byte more than the field, because a text may fill all 32 bytes and leave no room for a
    // terminator.
    char texts[3][33];
    for (int i = 0; i < 3; i++) {
        std::memcpy(texts[i], head + 32 * i, 32);
        texts[i][32] = 0;
    }
    uint16_t actor = (uint16_t)((head[96] << 8) | head[97]);
    // An actor of 0xFFFF leaves the player's noid, flags and permissions as they were.
    if (actor != 0xFFFF) {
        PlayerActor = actor;
        int32_t flags = (head[98] << 8) | head[99];
        // Compared before the store below, which would make both sides equal. With no place to
        // keep the flags, each notice counts as a change.
        bool changed = !g_hooks.playerFlags || *g_hooks.playerFlags != flags;
        if (g_hooks.playerFlags) *g_hooks.playerFlags = flags;
        if (changed && g_hooks.refillWhisperTargets) g_hooks.refillWhisperTargets();
        if (g_hooks.playerPermLevel) *g_hooks.playerPermLevel = (head[100] << 8) | head[101];
        if (g_hooks.playerPermFlags)
            *g_hooks.playerPermFlags =
                (int32_t)(((uint32_t)head[104] << 24) | (head[105] << 16) | (head[106] << 8) | head[107]);
    }
    // The first byte is widened to unsigned because shifting a value of 0x80 or more by 24 would
    // overflow an int. The subtraction below cannot wrap, since total was checked against the head
    // size above.
    uint32_t packed = ((uint32_t)head[108] << 24) | (head[109] << 16) | (head[110] << 8) | head[111];
    // Only what the payload holds is read.
    if (packed > total - REGION_HERE_IS_HEAD) return 0;
    std::vector<uint8_t> bytes(packed);
    if (packed && !msgRead(message, REGION_HERE_IS_HEAD, packed, bytes.data())) return 0;
    // Bounds the expanded size by the packed size as well as by a fixed maximum, so a few bytes
    // cannot demand a huge buffer.
    uint64_t limit = (uint64_t)packed * REGION_CONTENTS_RATIO;
    if (limit > REGION_CONTENTS_MAX) limit = REGION_CONTENTS_MAX;
    uint8_t *vector = nullptr;
    uint32_t length = 0;
    // Contents that do not expand add no objects, yet the texts are still passed on and the result
    // is 1.
    if (afUnpackZeroRuns(bytes.data(), packed, (uint32_t)limit, &vector, &length) == ZR_OK && vector)
        objUnpackContents(newList, length, vector);
    std::free(vector);
    if (g_hooks.helpTexts) g_hooks.helpTexts(texts[2], texts[1], texts[0]);
    return 1;
}

// Cases that break are finished here and their message is disposed of at the end. Cases that go to
// msgDeliver return directly, handing the message on, so they must not reach that msgDispose.
int msgRegionNotice(uint16_t noid, uint16_t number, Message *message) {
    switch (number) {
        case MSG_REGION_RELEASE: break;
        case MSG_REGION_SYSTEM_TEXT: systemText(message); break;
        case 81:
        case 104:
        case 106: {
            int result = msgDeliver(noid, number, message);
            afUpdateAvatarStatus();
            return result;
        }
        case MSG_REGION_NEW_CV:
        case MSG_REGION_NEW_CV2: newRegion(); break;
        case MSG_REGION_HERE_IS: hereIs(message); break;
        case MSG_REGION_PAGE: page(message); break;
        case MSG_REGION_TEXT_LINE: textLine(message); break;
        case MSG_REGION_APP_ACK: appAck(message); break;
        case MSG_REGION_APP_DATA: appData(message); break;
        case MSG_REGION_WARNING: warning(message); break;
        default: return msgDeliver(noid, number, message);
    }
    msgDispose(message);
    return 1;
}

// The pointer is into the stored string, so it holds only until the next page or reset changes it;
// copy the name to keep it.
const char *regionLastPager(void) { return g_lastPager.c_str(); }
const char *regionLastWhisperer(void) { return g_lastWhisperer.c_str(); }
uint32_t regionChangeTime(void) { return g_changeTime; }

// Makes the next region change set up the horizon again and the next contents send the ready
// message again. Hooks, region lists and the change time stay as they are.
void regionNoticesReset(void) {
    g_firstHorizon = true;
    g_firstRegion = true;
    g_lastPager.clear();
    g_lastWhisperer.clear();
}

void regionNoticesInstall(void) {
    // Only fills a gap, so a sendReady put in place earlier survives installation.
    if (!g_hooks.sendReady) g_hooks.sendReady = sendReadyDefault;
    dispatchHooks()->regionNotice = regionNoticeHook;
}
