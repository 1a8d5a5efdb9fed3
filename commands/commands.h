// The client's script commands and linked variables: registration, the
// script environment, and the message commands with which object methods
// talk to the world.
#pragma once

#include "tcl/tcl.h"

#include <cstdint>

// Linked variables (PlayerActor lives with the dispatcher).
extern int32_t PlayerFlags;
extern int32_t PlayerPermLevel;
extern int32_t PlayerPermFlags;
extern int32_t IgnoreScope;
extern int32_t EnableFadeOuts;
extern int32_t EnableFrameSkip;
extern int32_t ClientArch;
extern int32_t ClientVer;
extern int32_t ClientDebug;
extern int32_t QDClientVer;
extern int32_t QDClientLocalVer;

// Time a request waits for its reply.
#define REQUEST_TIMEOUT_MS 90000u

// Registers the client's commands and linked variables in the main
// interpreter (made on first use) and evaluates the script environment.
void clientCommandsInit(void);
// Evaluates the script environment resources 1 and 2.
void loadTclEnvironment(void);
// Console hooks: no input, output discarded.
int tclTraceGets(char *buffer, int capacity);
int tclTracePuts(const char *text);

// The message commands (request, notice, command, message, queue-msg,
// bind-message, method-handle, load-method, execute, destroy).
int MsgSendCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int BindMessageCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int MethodHandleCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int LoadMethodCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int DestroyCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
