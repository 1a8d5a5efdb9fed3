// Outgoing requests, method calls, client-local messages and object
// queries.
#include "ui/requests.h"

#include "commands/commands.h"
#include "os/os.h"
#include "script/host.h"
#include "support/dbcs.h"
#include "support/text.h"
#include "support/trace.h"
#include "support/wipe.h"
#include "tcl/tcl.h"
#include "ui/bridge.h"
#include "ui/session.h"
#include "world/client.h"
#include "world/dispatch.h"
#include "world/cutesi.h"
#include "world/handle.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Builds the client's outgoing traffic along two main paths. Server requests are laid out byte by
// byte, high byte first, and leave through sendRaw; method calls are built from name and value
// pairs and appended to msgLocal, where queueWaiting also sets the waiting bit. View clicks share
// that local path with a payload in native byte order. The query functions run @obj scripts and
// parse the text; afWalkExit asks for the exits this way before it queues a move.
int32_t afLoginRegion = -1;

namespace {

// Last mood that was accepted; afGetMood hands it out when the query gives no usable answer.
int32_t s_moodCache = 0;

// Writes the high byte first whatever the host's order: 288 (0x0120) becomes 01 20. Bits above the
// low 16 are dropped.
void put16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

void put32(uint8_t *p, uint32_t v) {
    put16(p, v >> 16);
    put16(p + 2, v & 0xFFFF);
}

// Copies text up to its zero into a field of width bytes whose last byte
// stays zero.
void putText(uint8_t *p, const char *text, size_t width) {
    // A null text leaves the field untouched, and the closing zero is not written here either, so
    // the caller must zero the buffer first.
    if (!text) return;
    size_t n = strnlen(text, width - 1);
    std::memcpy(p, text, n);
}

// Sends a raw request to the server; a message that cannot be made is not
// sent. A secret payload makes a message that is wiped when it is freed
// (once the transport has written it, or when it is dropped).
void sendRaw(uint16_t noid, uint16_t number, const void *payload, uint32_t size, bool secret = false) {
    Message *m = msgNew(size);
    if (!m) return;
    msgSetNoid(m, noid);
    msgSetNumber(m, number);
    if (secret) msgSetFlags(m, msgGetFlags(m) | MSG_SECRET);
    // Until msgSend takes the message it belongs to this function, so a failed append or a missing
    // outgoing queue must free it here.
    if (!msgAppend(m, payload, size) || !msgOutgoing) {
        msgFree(m);
        return;
    }
    msgSend(m);
}

void sendByte(uint16_t noid, uint16_t number, uint8_t byte) { sendRaw(noid, number, &byte, 1); }

// Appends a client-built message to the local queue and marks a method
// call as waiting (block bit 2).
void queueWaiting(Message *m) {
    // Takes the message over in either case; a dropped one returns early so that the client is not
    // marked as waiting for it.
    if (!msgLocal || !msgQueueAppend(msgLocal, m)) {
        msgFree(m);
        return;
    }
    afSetBlock(0x02);
}

// Builds a method call from name/value pairs through the number's layout
// and queues it for noid; nothing is queued when it cannot be built.
void sendMethodCall(uint16_t noid, uint16_t number, std::initializer_list<std::string> pairs) {
    Tcl_Interp *scratch = scriptCloneInterp();
    if (!scratch) return;
    // The list's strings are const but the builder takes char pointers, hence the copies. words
    // points into texts, which must not change before the message is built.
    std::vector<std::string> texts(pairs);
    std::vector<char *> words;
    for (std::string &t : texts) words.push_back(&t[0]);
    Message *m = msgBuildFromPairsByNumber(scratch, number, (int)words.size(), words.data());
    if (m) {
        msgSetNoid(m, noid);
        queueWaiting(m);
    }
    Tcl_DeleteInterp(scratch, 0);
}

// Evaluates an object query; the result text, empty when none. A script
// that fails gives no answer: its error text is not one.
std::string query(const char *script) {
    char *result = nullptr;
    int code = scriptEval(script, 0, &result);
    std::string text = result && code == TCL_OK ? result : "";
    std::free(result);
    return text;
}

int findClass39(uint8_t *object, void *, void *) {
    uint16_t cls = 0;
    std::memcpy(&cls, object, 2);
    return cls == 39;
}

} // namespace

void afBuildLoginRequest(uint8_t out[LOGIN_REQUEST_SIZE], const char *acctname, const char *onetimepass) {
    std::memset(out, 0, LOGIN_REQUEST_SIZE);
    putText(out, acctname, 256);
    putText(out + 256, onetimepass, 16);
    put32(out + 272, clientDbVersion);
    put16(out + 276, 0);
    put16(out + 278, (uint32_t)ClientArch);
    put16(out + 280, (uint32_t)ClientVer);
    put16(out + 282, (uint32_t)QDClientVer);
    int32_t status = osGetProfileInt("BANDLE", "STATUS", 0, "tess32.ini");
    // Two one-byte values share this field, the status in the high byte. Status 1 with local
    // version 5 gives 0x0105, sent as 01 05.
    put16(out + 284, ((uint32_t)QDClientLocalVer & 0xFF) | ((uint32_t)status & 0xFF) << 8);
}

void afSendLoginRequest(const char *acctname, const char *onetimepass) {
    uint8_t payload[LOGIN_REQUEST_SIZE];
    afBuildLoginRequest(payload, acctname, onetimepass);
    // Traced without the pass.
    tracePrintf(TRACE_STARTUP, "login request: account %.255s, store version %lu\n", acctname ? acctname : "",
                (unsigned long)clientDbVersion);
    sendRaw(NOID_SESSION, 11, payload, sizeof payload, true);
    // The message carries its own copy, covered by the secret flag; this clears the stack copy,
    // which would otherwise keep the pass after the return.
    secureWipe(payload, sizeof payload);
}

void afGetSystemInfo(uint8_t info[6]) {
    uint32_t platform = 2, processor = 0, arch = 0, width = 0, bits = 0;
    SessionHooks *h = sessionHooks();
    if (h->systemSummary) h->systemSummary(&platform, &processor, &arch, &width, &bits);
    info[0] = 0;
    info[1] = (uint8_t)platform;
    // A nonzero processor type loses its last digit to fit one byte: 486 / 10 gives 48. With type
    // 0 the architecture number goes instead.
    info[2] = (uint8_t)(processor ? processor / 10 : arch);
    info[3] = (uint8_t)(width / 10);
    info[4] = (uint8_t)bits;
    info[5] = 0;
}

void afBuildAvatarLogin(uint8_t out[AVATAR_LOGIN_SIZE], const char *avatarname) {
    // The name takes bytes 0 to 31, the region 32 to 35 and the system block 38 to 43; the rest
    // stays zero. A region of -1 goes out as four FF bytes.
    std::memset(out, 0, AVATAR_LOGIN_SIZE);
    putText(out, avatarname, 32);
    put32(out + 32, (uint32_t)afLoginRegion);
    afGetSystemInfo(out + 38);
}

void afSendAvatarLogin(const char *avatarname) {
    uint8_t payload[AVATAR_LOGIN_SIZE];
    afBuildAvatarLogin(payload, avatarname);
    tracePrintf(TRACE_STARTUP, "avatar login: %.31s, region %ld\n", avatarname ? avatarname : "",
                (long)afLoginRegion);
    sendRaw(NOID_SESSION, 13, payload, sizeof payload);
}

void afSendKeepAlive(void) { sendByte(NOID_SESSION, 19, 0); }

void afSendActivityNotice(void) { sendByte(NOID_SESSION, 20, 0); }

void afSendReadyNotice(void) { sendByte(NOID_SESSION, 24, 0); }

void afSendRegionCode(void) { sendByte(NOID_REGION, 144, 4); }

void afSendGotoRegion(uint32_t region) {
    uint8_t payload[4];
    put32(payload, region);
    sendRaw(NOID_REGION, 113, payload, sizeof payload);
}

void afSendApiMessage(const char *application, const char *tag, uint32_t length, const uint8_t *bytes) {
    if (!application || !bytes || length > STRUCT_ARRAY_MAX_BYTES) return;
    uint32_t app = structStringNew(application, std::strlen(application));
    uint32_t label = tag ? structStringNew(tag, std::strlen(tag)) : 0;
    uint32_t data = length ? structArrayNew(length, 1) : 0;
    Message *m = msgNew(16);
    // One check covers the four allocations, so a failure in one releases what the others made. A
    // missing tag or zero length is no failure.
    if (!app || (tag && !label) || (length && !data) || !m) {
        structStringFree(app);
        structStringFree(label);
        if (data) structArrayFree(data, false);
        if (m) msgFree(m);
        return;
    }
    if (data) std::memcpy(structArrayGet(data)->bytes, bytes, length);
    uint8_t payload[16];
    structStoreSlot(payload, app);
    structStoreSlot(payload + 4, label);
    std::memcpy(payload + 8, &length, 4);
    structStoreSlot(payload + 12, data);
    msgSetNoid(m, NOID_REGION);
    msgSetNumber(m, 114);
    msgSetFlags(m, MSG_COOKED);
    msgAppend(m, payload, sizeof payload);
    // From here the message owns the strings and the array.
    if (!msgOutgoing) {
        msgFree(m);
        return;
    }
    msgSend(m);
}

// Gives the exit's queried value, or 0 when the number is out of range or that value is 0. The
// array starts as zeros, so a failed query also queues nothing. A nonzero result does not prove
// that the call was queued.
int afWalkExit(int32_t exitNumber) {
    if (exitNumber < 0 || exitNumber > 3) return 0;
    int32_t exits[4] = {0, 0, 0, 0};
    afGetValidExits(exits);
    if (exits[exitNumber] == 0) return 0;
    sendMethodCall(NOID_REGION, 102, {"exitDir", std::to_string(exitNumber)});
    return exits[exitNumber];
}

int afWalkExitRelative(int32_t step) {
    int32_t orientation = 0;
    if (afGetOrientation(&orientation) != 0) orientation = 0;
    // The mask wraps both ways into 0 to 3: orientation 3 with step 1 gives 4 & 3 = 0, and
    // orientation 0 with step -1 gives 3.
    return afWalkExit((orientation + step) & 3);
}

int afSendCoordsReset(void) {
    if (PlayerActor == 15) sendMethodCall(15, 2004, {"coords", "0 0 0"});
    return 0;
}

int afSendTarget(void) {
    if (PlayerActor != 15)
        sendMethodCall((uint16_t)PlayerActor, 1586, {"target", std::to_string((uint32_t)PlayerActor)});
    return 0;
}

int afSendDirection(uint32_t direction) {
    sendMethodCall((uint16_t)PlayerActor, 1687, {"direction", std::to_string(direction)});
    return 0;
}

int afSendType(uint32_t type) {
    sendMethodCall((uint16_t)PlayerActor, 1915, {"type", std::to_string(type)});
    return 0;
}

// A result of 0 means only that the call was attempted; sendMethodCall does not report a failed
// build.
int afSetHomeAddress(const char *address, uint16_t noid) {
    if (PlayerActor == 15 || noid == 0) return 0xFFFF;
    char *converted = S2E(address ? address : "", nullptr);
    sendMethodCall(noid, 4101, {"home", "0", "address", converted ? converted : ""});
    textFree(converted);
    return 0;
}

void afSendViewClick(int16_t x, int16_t y, uint16_t kind, int16_t, int16_t) {
    uint16_t payload[5] = {(uint16_t)x, (uint16_t)y, 0, 0, kind};
    Message *m = msgNew(sizeof payload);
    if (!m) return;
    msgSetNoid(m, NOID_CLIENT);
    msgSetNumber(m, 0xF001);
    msgSetFlags(m, MSG_COOKED);
    if (!msgAppend(m, payload, sizeof payload)) {
        msgFree(m);
        return;
    }
    queueWaiting(m);
}

// Only builds the message; the caller owns the result and must queue or free it.
Message *afMakeLocalCommand(uint16_t noid, uint16_t number, uint16_t command) {
    Message *m = msgNew(2);
    if (!m) return nullptr;
    msgSetNoid(m, noid);
    msgSetNumber(m, number);
    msgSetFlags(m, MSG_COOKED);
    if (!msgAppend(m, &command, 2)) {
        msgFree(m);
        return nullptr;
    }
    return m;
}

int afGetValidExits(int32_t exits[4]) {
    if (!regionFindObject(NOID_REGION)) return 0xFFFF;
    std::string r = query("@obj 0 validExits");
    int v[4];
    // The output changes only when all four numbers parse: "1 0 5 0" fills it, "1 0 5" does not.
    // The return is 0 either way, so callers should preset the array.
    if (std::sscanf(r.c_str(), "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) == 4)
        for (int i = 0; i < 4; i++) exits[i] = v[i];
    return 0;
}

int afGetMood(int32_t *mood) {
    if (!regionFindObject((uint16_t)PlayerActor)) return 0xFFFF;
    *mood = s_moodCache;
    if (PlayerActor != 0) {
        char script[32];
        std::snprintf(script, sizeof script, "@obj %d mood", (int)PlayerActor);
        std::string r = query(script);
        if (!r.empty() && r[0] >= '0' && r[0] <= '3') {
            s_moodCache = (int32_t)std::strtol(r.c_str(), nullptr, 10);
            *mood = s_moodCache;
        }
    }
    return 0;
}

int afGetOrientation(int32_t *orientation) {
    if (!regionFindObject(NOID_REGION)) return 0xFFFF;
    *orientation = 0;
    std::string r = query("@obj 0 orientation");
    int v = 0;
    // Text that does not start with a number leaves the 0 set above and still counts as success.
    if (std::sscanf(r.c_str(), "%d", &v) == 1) *orientation = v;
    return 0;
}

// Gives the two bytes at offset 62 of the class 39 object found, or 0 when there is none.
uint16_t afFindClassContainer(void) {
    uint8_t *object = regionForEach(findClass39, nullptr, nullptr, 1);
    if (!object) return 0;
    uint16_t container = 0;
    std::memcpy(&container, object + 62, 2);
    return container;
}
