// Message commands: scripts send requests and notices, run a message on
// another object's method, queue messages, bind messages to structs, load
// methods and remove objects.
#include "commands/commands.h"

#include "script/thread.h"
#include "script/waits.h"
#include "support/registry.h"
#include "support/trace.h"
#include "ui/bridge.h"
#include "world/class.h"
#include "world/dispatch.h"
#include "world/handle.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// These values arrive as the client data of MsgSendCmd and choose its branch. A value outside 0 to
// 3 is handled as a queue command there.
enum { CMD_REQUEST = 0, CMD_NOTICE = 1, CMD_COMMAND = 2, CMD_MESSAGE = 3, CMD_QUEUE = 4 };

#define BLOCK_REPLY_BIT 0x1u

// Zero means that the interpreter belongs to no script thread. The waiting commands refuse to run
// in that case.
uint32_t threadOf(Tcl_Interp *interp) { return thrThreadOf(interp); }

// TCL_VOLATILE makes Tcl copy the text, which is needed because the string is often a temporary of
// the caller.
void setResult(Tcl_Interp *interp, const std::string &text) {
    Tcl_SetResult(interp, text.c_str(), TCL_VOLATILE);
}

// Builds the message of a send command; null with the error text set.
Message *buildMessage(Tcl_Interp *interp, long noid, long number, const char *list) {
    // The message number is cut to 16 bits here and the noid below, so 0x10005 is used as 5. The
    // error text shows both as they were given.
    Message *message = msgBuildFromListByNumber(interp, (uint16_t)number, list);
    if (!message) {
        // The builder's own error is copied out first, since setResult replaces the interpreter's
        // result. The context is then appended to it.
        std::string text = interp->result ? interp->result : "";
        char head[96];
        std::snprintf(head, sizeof head,
                      "Could not build message, noid: 0x%lx msg: 0x%lx args: ", (unsigned long)noid,
                      (unsigned long)number);
        text += head;
        // At most 125 bytes of the list are quoted, which keeps the error short for a long
        // parameter list.
        text.append(list, strnlen(list, 125));
        text += "\n";
        setResult(interp, text);
        return nullptr;
    }
    msgSetNoid(message, (uint16_t)noid);
    return message;
}

} // namespace

// After buildMessage succeeds this function owns the message, and each branch has to pass it on or
// free it exactly once. Argument errors are found before that point, so they have nothing to free.
int MsgSendCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]) {
    int kind = (int)(intptr_t)clientData;
    if (kind == CMD_REQUEST && argc < 5) {
        Tcl_SetResult(interp, "usage: request target_noid message_id { params } replymsg ?replyname?",
                      TCL_STATIC);
        return TCL_ERROR;
    }
    if (kind == CMD_NOTICE && argc < 4) {
        Tcl_SetResult(interp, "usage: notice target_noid message_id { params }", TCL_STATIC);
        return TCL_ERROR;
    }
    if (argc < 4) {
        Tcl_SetResult(interp, "usage: command target_noid message_id { <value pairs> }", TCL_STATIC);
        return TCL_ERROR;
    }
    long noid = 0, number = 0, reply = 0;
    // Both arguments may be Tcl expressions. When one is bad, Tcl's own error text stays in the
    // result.
    if (Tcl_ExprLong(interp, argv[1], &noid) != TCL_OK || Tcl_ExprLong(interp, argv[2], &number) != TCL_OK)
        return TCL_ERROR;
    // A request's reply number is read before anything is sent, so that a
    // bad one leaves nothing behind.
    if (kind == CMD_REQUEST && Tcl_ExprLong(interp, argv[4], &reply) != TCL_OK) return TCL_ERROR;
    // Only a script thread can be suspended and resumed.
    if ((kind == CMD_REQUEST || kind == CMD_COMMAND) && threadOf(interp) == 0) {
        Tcl_SetResult(interp,
                      kind == CMD_REQUEST ? "request can only wait inside a script thread"
                                          : "command can only wait inside a script thread",
                      TCL_STATIC);
        return TCL_ERROR;
    }
    Message *message = buildMessage(interp, noid, number, argv[3]);
    if (!message) return TCL_ERROR;
    // Clears what evaluating and building may have left in the result, so a notice or a queued
    // message returns an empty string.
    Tcl_ResetResult(interp);

    switch (kind) {
        case CMD_NOTICE:
            // Without an outgoing list the notice is dropped and the command still succeeds.
            if (!msgOutgoing)
                msgFree(message);
            else
                msgSend(message);
            return TCL_OK;
        case CMD_REQUEST: {
            // Only one reply can be awaited at a time. The test comes before msgSend, so a refused
            // request frees its message and never reaches the outgoing list.
            if (thrAwaitedReply() != 0 || thrReplyWaitPending) {
                msgFree(message);
                Tcl_SetResult(interp, "Cannot issue request, still waiting for a reply\n", TCL_STATIC);
                return TCL_ERROR;
            }
            if (!msgOutgoing)
                msgFree(message);
            else
                msgSend(message);
            afSetBlock(BLOCK_REPLY_BIT);
            // The code of the sleep call is returned unchanged, since it tells the interpreter
            // whether the thread is now suspended. The sixth argument names the reply and defaults
            // to "reply".
            return thrSleepForReply(interp, (uint16_t)reply, REQUEST_TIMEOUT_MS,
                                    argc > 5 ? argv[5] : "reply");
        }
        case CMD_COMMAND: {
            char name[32];
            // The thread number makes the variable's name distinct for each thread: thread 7 waits
            // on wvar7.
            std::snprintf(name, sizeof name, "wvar%ld", (long)threadOf(interp));
            // The name is registered, the variable set to 0 and the wait begun before the
            // dispatch, because the method that the dispatch starts is what ends the wait. A wait
            // begun afterwards could miss that write.
            setCommandWaitVar(name);
            Tcl_SetVar(interp, name, "0", TCL_GLOBAL_ONLY);
            int code = thrWaitVar(interp, name);
            // Any code but TCL_WAIT means that the thread was not suspended, so the registration
            // is undone and the message is freed undispatched.
            if (code != TCL_WAIT) {
                setCommandWaitVar(nullptr);
                msgFree(message);
                return code;
            }
            // The message is neither used nor freed here after this call.
            msgDispatch(message);
            // No method ran (the message was handled in code, or the target
            // has no method for it): nothing will ever write the variable, so
            // the command does not wait.
            if (commandWaitVar && std::strcmp(commandWaitVar, name) == 0) {
                setCommandWaitVar(nullptr);
                thrCancelWait(interp);
                Tcl_ResetResult(interp);
                return TCL_OK;
            }
            return TCL_WAIT;
        }
        case CMD_MESSAGE: {
            // The message stays in the registry under its id, and the script gets that id as a
            // plain decimal number. BindMessageCmd accepts this form as well as a tagged handle.
            uint32_t id = regAdd(message, MSG_KIND);
            if (!id) {
                msgFree(message);
                Tcl_SetResult(interp, "no memory for the message", TCL_STATIC);
                return TCL_ERROR;
            }
            char text[16];
            std::snprintf(text, sizeof text, "%lu", (unsigned long)id);
            Tcl_SetResult(interp, text, TCL_VOLATILE);
            return TCL_OK;
        }
        default:
            // A failed append leaves the message with this function, so it is freed like one that
            // had no list to go to.
            if (!msgIncoming || !msgQueueAppend(msgIncoming, message)) {
                msgFree(message);
                Tcl_SetResult(interp, "no incoming list for the message", TCL_STATIC);
                return TCL_ERROR;
            }
            return TCL_OK;
    }
}

int BindMessageCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc != 3) {
        Tcl_SetResult(interp, "usage: bind-message msgparam structname", TCL_STATIC);
        return TCL_ERROR;
    }
    Message *message = static_cast<Message *>(handleResolve("MSG", argv[1]));
    // The decimal form is tried only when the text does not parse as a handle. A well-formed
    // handle that resolves to nothing therefore ends in the error below and is not read as a
    // number.
    if (!message && !handleParse("MSG", argv[1])) {
        tracePrintf(TRACE_UNTAGGED | TRACE_STARTUP, "bind-message: untagged message value\n");
        char *end = nullptr;
        unsigned long id = std::strtoul(argv[1], &end, 10);
        // The whole argument must be a number: "12" passes, while "12x" and an empty text do not.
        // The range test keeps a larger value from being cut to 32 bits and matching another
        // message's id.
        if (end && end != argv[1] && *end == 0 && id <= 0xFFFFFFFFul)
            message = static_cast<Message *>(regLookup((uint32_t)id, MSG_KIND));
    }
    if (!message) {
        std::string text = std::string("bind-message: no message ") + argv[1];
        setResult(interp, text);
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return msgReplyToVar(message, argv[2], interp) == 0 ? TCL_OK : TCL_ERROR;
}

int MethodHandleCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc != 3) {
        Tcl_SetResult(interp, "usage: method-handle <noid> <method_id>", TCL_STATIC);
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    long noid = 0, number = 0;
    if (Tcl_ExprLong(interp, argv[1], &noid) != TCL_OK || Tcl_ExprLong(interp, argv[2], &number) != TCL_OK)
        return TCL_OK;
    // An unknown method is no error: the result stays empty and the code is TCL_OK. The handle
    // text is allocated for the caller, so it is freed once Tcl has copied it.
    if (MethodEntry *method = objectFindMethod((uint16_t)noid, (uint32_t)number)) {
        char *handle = handleFor("MTH", method);
        if (handle) Tcl_SetResult(interp, handle, TCL_VOLATILE);
        std::free(handle);
    }
    return TCL_OK;
}

// Takes a handle as made by MethodHandleCmd and returns the method's text as the result. The
// method's number is left in a global variable for the thread.
int LoadMethodCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc != 2) {
        Tcl_SetResult(interp, "usage: load-method method_tag", TCL_STATIC);
        return TCL_ERROR;
    }
    MethodEntry *method = static_cast<MethodEntry *>(handleResolve("MTH", argv[1]));
    if (!method) {
        setResult(interp, std::string("method tag ") + argv[1] + " not found");
        return TCL_ERROR;
    }
    tracePrintf(TRACE_METHOD_LOAD, "METH LOAD: 0x%x\n", (unsigned)method->methodNumber);
    char name[32], value[16];
    // For thread 7 and method number 300 this sets methodId_7 to "300". Outside a script thread
    // the name is methodId_0.
    std::snprintf(name, sizeof name, "methodId_%ld", (long)threadOf(interp));
    std::snprintf(value, sizeof value, "%u", (unsigned)method->methodNumber);
    Tcl_SetVar(interp, name, value, TCL_GLOBAL_ONLY);
    const char *text = methodText(method);
    Tcl_SetResult(interp, text ? text : "", TCL_VOLATILE);
    return TCL_OK;
}

int DestroyCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    if (argc != 2) {
        Tcl_SetResult(interp, "usage: destroy <object noid>", TCL_STATIC);
        return TCL_ERROR;
    }
    long noid = 0;
    if (Tcl_ExprLong(interp, argv[1], &noid) != TCL_OK) return TCL_ERROR;
    // The search gives the list node and not just the object, because unlinking and freeing both
    // work on the node.
    ObjectNode *node = objListFindNode((uint16_t)noid, regionCurrent, nullptr);
    if (!node) {
        setResult(interp, std::string("object with noid ") + argv[1] + " not found");
        return TCL_ERROR;
    }
    // Unlinking must come before freeing, or the region's queue would still point to freed memory.
    regionUnlinkNode(regionCurrent, node);
    objFree(node);
    Tcl_ResetResult(interp);
    return TCL_OK;
}
