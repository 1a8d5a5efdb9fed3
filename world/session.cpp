// Session notices (noid 10) and their installation into the dispatcher.
#include "world/session.h"

#include "os/os.h"
#include "resources/rm.h"
#include "support/dbcs.h"
#include "support/text.h"
#include "support/zerorun.h"
#include "support/trace.h"
#include "world/client.h"
#include "world/cutesi.h"
#include "world/dispatch.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/structcodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Handles the server's messages to noid 10. msgSessionNotice takes the notice number, checks the
// payload against neededBytes, runs the matching case and disposes of the message once at the end,
// so the helpers must not release it. Effects outside this code go mostly through ClientHooks,
// whose procedures are tested for null before use. The two transfers, 7 to 9 and 16 to 18, share
// s_chunkFlag, which their start notices clear. sessionNoticesInstall has to run before the
// dispatcher can reach any of this.
const char *const kLoginErrorText = "로그인에서 오류 발생";

namespace {

// Written after a chunk's progress call, so that call sees what the previous chunk left. The
// upgrade and the update use the same flag.
bool s_chunkFlag = false;

enum : uint16_t {
    SN_UPGRADE_START = 7,
    SN_UPGRADE_CHUNK = 8,
    SN_UPGRADE_END = 9,
    SN_KEEPALIVE = 10,
    SN_LOGIN_REPLY = 12,
    SN_LOGIN_ERROR = 15,
    SN_UPDATE_START = 16,
    SN_UPDATE_CHUNK = 17,
    SN_UPDATE_END = 18
};

// The highest payload offset each notice reads (its payload must hold it).
uint32_t neededBytes(uint16_t number) {
    // The values are end offsets: the upgrade chunk's last long starts at 12, hence 16. Numbers 9,
    // 15 and 18 give 0 like unknown ones, so msgSessionNotice names them itself.
    switch (number) {
        case SN_UPGRADE_START: return 8;
        case SN_UPGRADE_CHUNK: return 16;
        case SN_KEEPALIVE: return 16;
        case SN_LOGIN_REPLY: return 276;
        case SN_UPDATE_START: return 8;
        case SN_UPDATE_CHUNK: return 16;
        default: return 0;
    }
}

uint32_t readLong(const Message *m, uint32_t offset) {
    uint32_t v = 0;
    msgReadLong(m, offset, &v);
    return v;
}

uint16_t readShort(const Message *m, uint32_t offset) {
    uint16_t v = 0;
    msgReadShort(m, offset, &v);
    return v;
}

// The payload as one contiguous copy.
std::vector<uint8_t> payloadBytes(const Message *m) {
    // An empty payload and a failed read both give an empty vector.
    std::vector<uint8_t> bytes(msgContentLength(m));
    if (!bytes.empty() && !msgRead(m, 0, (uint32_t)bytes.size(), bytes.data())) bytes.clear();
    return bytes;
}

// The text of the first field of a structure laid out by desc, when that
// field is a string.
std::string firstFieldText(const CUTESI *desc, const uint8_t *data, uint32_t size) {
    // The slot holds a 32-bit string id, so fewer than four bytes cannot name a text. Counts above
    // 1 or below -1 are refused, as the slot then belongs to an array.
    if (!desc || !data || size < 4 || cutesiFieldCount(desc) == 0) return "";
    const CutesiField *f = cutesiFirstField(desc);
    if (cutesiKind(f) != CUTESI_STRING || f->count > 1 || f->count < -1) return "";
    uint32_t id = 0;
    std::memcpy(&id, data, 4);
    const char *text = structStringText(id);
    return text ? text : "";
}

void loginError(Message *message) {
    ClientHooks *h = clientHooks();
    std::string text;
    bool any = false;
    // A cooked message already holds a structure; its text is copied out and the data stays with
    // the message.
    if (msgGetFlags(message) & MSG_COOKED) {
        CUTESI *desc = structMessageDescriptor(SN_LOGIN_ERROR);
        text = firstFieldText(desc, msgGetData(message), msgGetLength(message));
        any = true;
        if (desc) structReleaseDescriptor(desc);
    } else if (msgContentLength(message) > 0) {
        any = true;
        CUTESI *desc = structMessageDescriptor(SN_LOGIN_ERROR);
        if (desc) {
            uint8_t *data = nullptr;
            uint32_t size = 0;
            // The text is copied into a std::string before structFree releases the string it came
            // from.
            if (unpack_message(desc, message, &data, &size) == 0) text = firstFieldText(desc, data, size);
            if (data) structFree(nullptr, desc, data, size, true);
            structReleaseDescriptor(desc);
        } else {
            std::vector<uint8_t> bytes = payloadBytes(message);
            // The text ends at its zero or at the payload's end.
            size_t n = std::find(bytes.begin(), bytes.end(), 0) - bytes.begin();
            text.assign(reinterpret_cast<const char *>(bytes.data()), n);
        }
    }
    if (h->setSessionState) h->setSessionState(0);
    if (!any || text.empty()) {
        afFatalExit(kLoginErrorText, 0);
        return;
    }
    // The converted text is kept until afFatalExit has taken it. A null or empty conversion falls
    // back to the default text.
    char *shown = E2S(text.c_str(), nullptr);
    afFatalExit(shown && *shown ? shown : kLoginErrorText, 0);
    textFree(shown);
}

// Fields are big-endian: the new-avatar word at 0, longs at 4, 8 and 12, eight names of 32 bytes
// from 18, and the ignore scope at 274. Indexing relies on the 276-byte check in msgSessionNotice.
void loginReply(const Message *message) {
    ClientHooks *h = clientHooks();
    std::vector<uint8_t> p = payloadBytes(message);
    auto be16 = [&](size_t at) { return (uint16_t)(p[at] << 8 | p[at + 1]); };
    auto be32 = [&](size_t at) { return (uint32_t)be16(at) << 16 | be16(at + 2); };
    uint16_t newAvatar = be16(0);
    // Capped to the size of names: a slot count of 12 becomes 8.
    uint32_t slots = std::min<uint32_t>(be32(4), 8);
    uint32_t avatars = be32(8);
    uint32_t loggedIn = be32(12);
    char names[8][32];
    for (int i = 0; i < 8; i++) {
        // The last name starts at 18 + 32 * 7 = 242 and ends at 274, where the scope word begins.
        // Its final byte is overwritten by a zero, leaving 31 characters at most.
        std::memcpy(names[i], &p[18 + 32 * i], 32);
        names[i][31] = 0;
    }
    if (h->setIgnoreScope) h->setIgnoreScope(be16(274));
    tracePrintf(TRACE_STARTUP, "login reply: new %u, avatars %lu, slots %lu\n", newAvatar,
                (unsigned long)avatars, (unsigned long)slots);
    // names lives on this stack frame, so the hook must copy what it wants to keep.
    if (h->avatarChoice) h->avatarChoice(newAvatar, avatars, slots, names, loggedIn);
    if (h->avatarChoiceHook) h->avatarChoiceHook();
}

int dispatchSessionNotice(Message *message) {
    return msgSessionNotice(msgGetNoid(message), msgGetNumber(message), message);
}

} // namespace

int sessionChunkFlag(void) { return s_chunkFlag ? 1 : 0; }

int msgSessionNotice(uint16_t, uint16_t number, Message *message) {
    ClientHooks *h = clientHooks();
    uint32_t need = neededBytes(number);
    bool known = need > 0 || number == SN_UPGRADE_END || number == SN_LOGIN_ERROR || number == SN_UPDATE_END;
    if (!known) {
        msgDispose(message);
        return 0;
    }
    // Tested before the switch, so the cases read their fixed offsets without further length
    // checks.
    if (msgContentLength(message) < need) {
        tracePrintf(TRACE_UNEXPECTED, "session notice %d: payload of %lu bytes, %lu needed, dropped\n",
                    number, (unsigned long)msgContentLength(message), (unsigned long)need);
        msgDispose(message);
        return 1;
    }
    switch (number) {
        case SN_UPGRADE_START:
            s_chunkFlag = false;
            if (h->openUpgradeProgress) h->openUpgradeProgress(readShort(message, 0), readLong(message, 4));
            break;
        case SN_UPGRADE_CHUNK: {
            uint32_t fileSize = readLong(message, 4), offset = readLong(message, 8),
                     n = readLong(message, 12);
            if (h->upgradeProgress) h->upgradeProgress(n, s_chunkFlag);
            // Added in 64 bits so a large offset cannot wrap to a small sum. With a file of 1000
            // bytes, offset 900 and 100 bytes here, the flag is set for the next chunk.
            s_chunkFlag = (uint64_t)offset + n == fileSize;
            if (h->receiveUpgradeChunk) h->receiveUpgradeChunk(message, 0);
            break;
        }
        case SN_UPGRADE_END:
            if (h->closeUpgradeProgress) h->closeUpgradeProgress();
            if (h->receiveUpgradeChunk) h->receiveUpgradeChunk(message, 1);
            break;
        // The long is multiplied by 1000: a payload value of 30 sets 30000.
        case SN_KEEPALIVE: keepAliveSetInterval(readLong(message, 0) * 1000u); break;
        case SN_LOGIN_REPLY: loginReply(message); break;
        case SN_LOGIN_ERROR: loginError(message); break;
        case SN_UPDATE_START: {
            uint32_t items = readLong(message, 0), bytes = readLong(message, 4);
            s_chunkFlag = false;
            tracePrintf(TRACE_STARTUP, "ResUpdateStart notice %lu items %lu bytes\n", (unsigned long)items,
                        (unsigned long)bytes);
            // With zero items no progress display opens, though the flag is still cleared.
            if (items && h->openUpdateProgress) h->openUpdateProgress(items, bytes);
            break;
        }
        case SN_UPDATE_CHUNK: {
            uint32_t full = readLong(message, 8), n = readLong(message, 12);
            if (h->updateProgress) h->updateProgress(n, s_chunkFlag);
            // Set when the longs at 8 and 12 are equal, or when the one at 8 is zero: 500 and 500
            // set it, 500 and 200 clear it.
            s_chunkFlag = full == n || full == 0;
            std::vector<uint8_t> p = payloadBytes(message);
            rm_res_update_notice(p.data(), p.size());
            break;
        }
        case SN_UPDATE_END:
            tracePrintf(TRACE_STARTUP, "ResUpdateEnd notice received\n");
            if (h->closeUpdateProgress) h->closeUpdateProgress();
            worldInit();
            break;
    }
    // Comes last because the cases read from the message, and a cooked login error borrows its
    // data.
    msgDispose(message);
    return 1;
}

void sessionNoticesInstall(void) {
    DispatchHooks *d = dispatchHooks();
    d->sessionNotice = dispatchSessionNotice;
    d->pointAt = handlePointAt;
    d->worldRunning = worldStarted;
    msgPumpHooks()->keepAliveArm = keepAliveArm;
}
