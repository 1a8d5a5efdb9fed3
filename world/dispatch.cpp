// Incoming dispatch, method delivery and reply storage.
#include "world/dispatch.h"

#include "script/host.h"
#include "script/thread.h"
#include "script/waits.h"
#include "support/registry.h"
#include "support/trace.h"
#include "ui/bridge.h"
#include "world/class.h"
#include "world/handle.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/object.h"
#include "world/structcodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Takes one message at a time through a fixed sequence: an incomplete one is dropped, a waiting
// script thread has first claim, and the rest go by target noid to a hook, the client's own
// handler or a script method. The message is given up on every path, so a caller must not touch it
// after msgDispatch. A reply reaches its script as a structure stored under a per-thread variable
// name, filled from the message or, on failure, with zeros and a code. The idle pass and the
// script threads reach this code through the tables that dispatchInstall fills.
int32_t PlayerActor = 0;
char *commandWaitVar = nullptr;

namespace {

DispatchHooks g_hooks = {};

// Message numbers delivery reacts to after the method.
enum : uint16_t {
    MSG_AVATAR_CHOICE = 99,
    MSG_GESTURES_OFF = 2400,
    MSG_GESTURES_ON = 2404,
    // This number and the next are matched only in msgClientNotice, so they take effect only on
    // messages addressed to NOID_CLIENT that did not come from the wire.
    MSG_POINT_AT = 0xF001,
    MSG_UI_ACTION = 0xF002,
    REPLY_FAILED_CODE = 10
};

bool refreshesStatus(uint16_t number) {
    return number == 1203 || number == 2000 || number == 2352 || number == 4103;
}

uint32_t threadOf(Tcl_Interp *interp) { return thrThreadOf(interp); }

// Gives the structure to the dictionary under the name, or frees it.
int defineStruct(const char *name, CUTESI *desc, uint8_t *data, uint32_t size, uint32_t thread) {
    // Ownership of desc and data passes in with the call: on success the dictionary keeps both, on
    // any other outcome, a missing define procedure included, both are released here. Callers must
    // not free either afterwards.
    StructDictProcs *dict = structDictProcs();
    if (dict->define && dict->define(name, desc, data, STRUCT_OWNED, size, thread) == 0) return 0;
    structFree(nullptr, desc, data, size, true);
    structReleaseDescriptor(desc);
    return 1;
}

// --- hooks for the idle pass and the script threads ------------------------

void pumpDispatch(Message *message) { msgDispatch(message); }
uint16_t awaitedReply() { return (uint16_t)thrAwaitedReply(); }
uint16_t playerActor() { return (uint16_t)PlayerActor; }

// Returns 0 and leaves *state unwritten when the object is not in the region, so the caller must
// check the result first.
int objectState(uint16_t noid, uint32_t *state) {
    uint8_t *object = regionFindObject(noid);
    if (!object) return 0;
    uint32_t bits = objGetU32(object, OBJ_STATE);
    // The user-wait bit is cleared by the chore that set it; an object
    // without display state runs no chores, so the bit could never clear
    // and the local queue would stay held back for good.
    if ((bits & USER_WAIT_BIT) && objGetU32(object, OBJ_RENDERINFO) == 0) {
        bits &= ~USER_WAIT_BIT;
        // Written back to the object, not just masked in the result, so later readers of OBJ_STATE
        // see the bit cleared too.
        objSetU32(object, OBJ_STATE, bits);
    }
    *state = bits;
    return 1;
}

int replyToVar(void *message, const char *replyName, Tcl_Interp *thread) {
    return msgReplyToVar(static_cast<Message *>(message), replyName, thread);
}

int addWaiter(uint32_t objectNumber, uint32_t mask, void (*callback)(uint32_t, uintptr_t),
              uintptr_t argument) {
    uint8_t *object = regionFindObject((uint16_t)objectNumber);
    return object && objAddWaiter(object, (uint16_t)mask, callback, argument) ? 1 : 0;
}

// Finds the waiter by callback and argument together; the mask it was added with plays no part. A
// missing object or waiter queue means there is nothing to withdraw.
void withdrawWaiter(uint32_t objectNumber, void (*callback)(uint32_t, uintptr_t), uintptr_t argument) {
    uint8_t *object = regionFindObject((uint16_t)objectNumber);
    if (!object) return;
    Queue *waiters = static_cast<Queue *>(regLookup(objGetU32(object, OBJ_WAITERS), OBJ_WAITERS_KIND));
    if (!waiters) return;
    for (QueueElement *e = waiters->head; e; e = e->next) {
        ObjectWaiter *w = reinterpret_cast<ObjectWaiter *>(e);
        if (w->callback == callback && w->argument == argument) {
            objRemoveWaiter(object, w);
            // Stops at the first match, so e->next is not read from an element that has just been
            // removed.
            return;
        }
    }
}

} // namespace

DispatchHooks *dispatchHooks(void) { return &g_hooks; }

// Keeps its own copy of the name. The old string is freed before the new one is copied, so name
// must not be commandWaitVar itself. Null clears the variable, and the next method run then passes
// "none".
void setCommandWaitVar(const char *name) {
    std::free(commandWaitVar);
    commandWaitVar = name ? strdup(name) : nullptr;
}

int msgDispatch(Message *message) {
    if (!message) return 0;
    if (msgGetFlags(message) & MSG_INCOMPLETE) {
        msgDispose(message);
        return 0;
    }
    uint16_t number = msgGetNumber(message);
    uint16_t noid = msgGetNoid(message);
    tracePrintf(TRACE_MSG_IN, "MSG IN: msg: %d (%#x), noid: %d (%#x)\n", number, number, noid, noid);
    // Asked before any routing, so an awaited reply never runs a method as well, whatever its
    // noid. The message is still released here, so the thread must have taken what it needs during
    // the call.
    if (thrReplyArrived(number, message)) {
        msgDispose(message);
        return 1;
    }
    bool fromWire = (msgGetFlags(message) & MSG_FROMWIRE) != 0;
    // Session and client messages pass even before the world has started; a missing worldRunning
    // hook counts as started.
    if (noid != NOID_SESSION && noid != NOID_CLIENT && g_hooks.worldRunning && !g_hooks.worldRunning()) {
        tracePrintf(TRACE_UNEXPECTED, "MSG IN: msg %d for noid %d before the world started, dropped\n",
                    number, noid);
        msgDispose(message);
        return 0;
    }
    switch (noid) {
        case NOID_REGION:
            if (g_hooks.regionNotice) return g_hooks.regionNotice(message);
            msgDispose(message);
            return 0;
        case NOID_SESSION:
            // Session notices come from the server only: a message a script
            // built and queued must not pass for one.
            if (fromWire && g_hooks.sessionNotice) return g_hooks.sessionNotice(message);
            msgDispose(message);
            return 0;
        case NOID_CLIENT:
            // The client's own messages are made here, never received.
            if (fromWire) {
                msgDispose(message);
                return 0;
            }
            return msgClientNotice(noid, number, message);
        // Every other noid, the own avatar's included, is treated as an object with a class
        // method.
        default: return msgDeliver(noid, number, message);
    }
}

int msgClientNotice(uint16_t, uint16_t number, Message *message) {
    if (number == MSG_POINT_AT) {
        if (g_hooks.pointAt) g_hooks.pointAt(message);
        msgDispose(message);
        return 1;
    }
    if (number == MSG_UI_ACTION) {
        msgUiAction(message);
        msgDispose(message);
        return 1;
    }
    // No other client-local number is handled; the message is released
    // here rather than left to leak.
    msgDispose(message);
    return 0;
}

void msgUiAction(Message *message) {
    uint16_t code = 0;
    // The action code is the two bytes at offset 0; when they cannot be read, no dialog command
    // runs.
    if (msgRead(message, 0, 2, &code)) afDoDialogCommand(code);
}

// The interface updates follow the method, so they see the state it left behind, and they run even
// when no method was found. By then the message may be gone, which is why they use only the
// number.
int msgDeliver(uint16_t noid, uint16_t number, Message *message) {
    MethodEntry *method = objectFindMethod(noid, number);
    int ran = method ? msgExecuteMethod(method, message, noid, number) : 0;
    if (number == MSG_AVATAR_CHOICE)
        afAvatarChoiceHook();
    else if (refreshesStatus(number) && PlayerActor != 0)
        afUpdateAvatarStatus();
    else if (number == MSG_GESTURES_OFF || number == MSG_GESTURES_ON)
        afSetGestureButtons(number);
    // msgExecuteMethod releases the message whenever it returns 1; releasing it here as well in
    // that case would free it twice.
    if (!ran) msgDispose(message);
    return ran;
}

// Runs the method by evaluating a text command that names message and method by handle. A click at
// (120, 45) and message 2000 for noid 7 give "executeMethod 120 45 7 <msg> <method> 2000 none"
// when no wait variable is set. A null method returns 0 with the message untouched; otherwise the
// result is 1, whatever the script did.
int msgExecuteMethod(MethodEntry *method, Message *message, uint16_t noid, uint16_t number) {
    if (!method) return 0;
    int16_t x = 0, y = 0;
    afGetLastClickPoint(&x, &y);
    char *msgHandle = handleFor("MSG", message);
    char *methodHandle = handleFor("MTH", method);
    const char *wait = commandWaitVar ? commandWaitVar : "none";
    // The first pass only measures; n excludes the terminator, hence the n + 1 below.
    int n = std::snprintf(nullptr, 0, "executeMethod %d %d %d %s %s %d %s", x, y, noid,
                          msgHandle ? msgHandle : "", methodHandle ? methodHandle : "", number, wait);
    char *line = static_cast<char *>(std::malloc((size_t)n + 1));
    if (line)
        std::snprintf(line, (size_t)n + 1, "executeMethod %d %d %d %s %s %d %s", x, y, noid,
                      msgHandle ? msgHandle : "", methodHandle ? methodHandle : "", number, wait);
    // Cleared after the line is built, because wait may point into this string, and before the
    // script runs, so that a method started from within it does not inherit the name.
    setCommandWaitVar(nullptr);
    if (line) scriptEval(line, 0, nullptr);
    std::free(line);
    std::free(msgHandle);
    std::free(methodHandle);
    // The message goes with the method's first suspension: its handle
    // resolves to nothing from here on.
    msgDispose(message);
    return 1;
}

// Leaves the message with the caller and stores an independent record. The descriptor is released
// on each early return; once defineStruct is called, it owns descriptor and data.
int msgReplyToVar(Message *message, const char *replyName, Tcl_Interp *thread) {
    if (!message) return 1;
    CUTESI *desc = structMessageDescriptor(msgGetNumber(message));
    if (!desc) return 1;
    char *name = tclThreadVarName(thread, replyName);
    if (!name) {
        structReleaseDescriptor(desc);
        return 1;
    }
    // The earlier record under this name goes first, so a script cannot read an old reply as the
    // new one, even if storing the new one fails.
    if (structDictProcs()->forget) structDictProcs()->forget(name);
    uint8_t *data = nullptr;
    uint32_t size = 0;
    if (msgGetFlags(message) & MSG_COOKED) {
        size = msgGetLength(message);
        // Cooked data is already in record layout and is only copied; the copy is needed because
        // msgDispatch releases the message afterwards.
        data = structCopy(desc, message->data, size);
    } else if (unpack_message(desc, message, &data, &size) != 0) {
        data = nullptr;
    }
    if (!data) {
        // A reply that does not unpack reads as an all-zero record.
        size = structDataSize(desc);
        // At least one byte is requested, since calloc may return null for size zero and that
        // would be taken for a failed allocation.
        data = static_cast<uint8_t *>(std::calloc(1, size ? size : 1));
    }
    int rc = data ? defineStruct(name, desc, data, size, threadOf(thread)) : 1;
    if (!data) structReleaseDescriptor(desc);
    std::free(name);
    return rc;
}

// Gives a waiting script a record of the awaited type even though no reply came: all fields zero
// except "success", which holds the code as text. A code of 10 is stored as "10".
void msgReplyFail(Tcl_Interp *thread, const char *replyName, uint32_t awaited, int32_t code) {
    if (!thread) return;
    CUTESI *desc = structMessageDescriptor((uint16_t)awaited);
    if (!desc) return;
    char *name = tclThreadVarName(thread, replyName);
    uint32_t size = structDataSize(desc);
    uint8_t *data = static_cast<uint8_t *>(std::calloc(1, size ? size : 1));
    if (!name || !data) {
        // Either pointer may be null here; free accepts that, so one exit serves both failures.
        std::free(name);
        std::free(data);
        structReleaseDescriptor(desc);
        return;
    }
    StructDictProcs *dict = structDictProcs();
    if (dict->forget) dict->forget(name);
    StructEntry entry{desc, data, STRUCT_OWNED, size, threadOf(thread)};
    // Room enough for any 32-bit code: "-2147483648" takes 11 characters plus the terminator.
    char value[16];
    std::snprintf(value, sizeof value, "%d", (int)code);
    if (dict->setField) dict->setField(thread, &entry, "success", value);
    // Drops whatever setField left as the interpreter's result, such as an error for a structure
    // without a "success" field, so the script does not see it.
    Tcl_ResetResult(thread);
    // Data and size are taken from entry, not from the locals, because setField works on entry and
    // may have replaced them.
    defineStruct(name, desc, entry.data, entry.size, threadOf(thread));
    std::free(name);
}

void dispatchInstall(void) {
    // Sets single members of the pump's table, so entries not named here keep their values.
    MsgPumpHooks *pump = msgPumpHooks();
    pump->msgDispatch = pumpDispatch;
    pump->prep4wire = prep4wire;
    pump->thrAwaitedReply = awaitedReply;
    pump->scriptService = scriptService;
    pump->afGetBlock = afGetBlock;
    pump->afClearBlock = afClearBlock;
    pump->objectState = objectState;
    pump->playerActor = playerActor;
    // Starts zeroed, so any thread hook not set below is passed as null.
    ThreadHooks hooks{};
    hooks.setBlock = afSetBlock;
    hooks.clearBlock = afClearBlock;
    hooks.msgReplyToVar = replyToVar;
    hooks.msgReplyFail = msgReplyFail;
    hooks.objAddWaiter = addWaiter;
    thrSetHooks(&hooks);
    thrSetFlagWithdrawProc(withdrawWaiter);
    regionHooks()->playerActor = playerActor;
}
