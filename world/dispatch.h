// Incoming dispatch and method delivery: every message the idle pass takes
// off a queue ends here. A reply a script thread waits for goes to that
// thread; otherwise the message is routed by its target: the region's and
// the session's notices and the client's own messages are handled in code,
// a message to any other object runs its class's method
// ("executeMethod ...") in a new script thread.
#pragma once

#include <cstdint>

struct Message;
struct MethodEntry;
struct Tcl_Interp;

// Handlers of the region's (noid 0) and the session's (noid 10) notices and
// of the view click (0xF001); each takes the message over. Null: released.
// Filled by the region and session notice handlers when they are wired in
// client/compose.cpp; tests set their own.
struct DispatchHooks {
    int (*regionNotice)(Message *message);
    int (*sessionNotice)(Message *message);
    void (*pointAt)(Message *message);
    // Null or 1 once the world has started; before that, region and object
    // messages are dropped with a trace (nothing to deliver them to yet).
    int (*worldRunning)(void);
};
DispatchHooks *dispatchHooks(void);

// The wait variable the next method run passes ("wvar<thread>"), or null.
extern char *commandWaitVar;
void setCommandWaitVar(const char *name);

// 1 when the message was handled; the message is always taken over.
int msgDispatch(Message *message);
int msgClientNotice(uint16_t noid, uint16_t number, Message *message);
void msgUiAction(Message *message);
int msgDeliver(uint16_t noid, uint16_t number, Message *message);
int msgExecuteMethod(MethodEntry *method, Message *message, uint16_t noid, uint16_t number);
// 0 when the reply structure was defined, 1 otherwise.
int msgReplyToVar(Message *message, const char *replyName, Tcl_Interp *thread);
void msgReplyFail(Tcl_Interp *thread, const char *replyName, uint32_t awaited, int32_t code);

// The own avatar's noid as the client knows it (the linked variable
// PlayerActor).
extern int32_t PlayerActor;

// Fills in the idle pass's dispatch and region hooks, the script threads'
// reply hooks and the region's player hook (the world start calls it).
void dispatchInstall(void);
