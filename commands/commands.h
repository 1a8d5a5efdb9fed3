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

// ---------------------------------------------------------------------------
// Object commands (balloon, refresh, redraw, reload, remove, delay,
// resource, noids, noidFields, celstats, dumplist; systemtask is the
// interpreter's wait).

// Client data of redraw, reload and remove.
enum { OBJCMD_REDRAW = 0, OBJCMD_RELOAD = 1, OBJCMD_REMOVE = 2 };

// What the object commands need of the renderer, which fills the table;
// null procedures do nothing.
struct ObjectCommandProcs {
    // lumetContainerOfClass: the nearest enclosing object of the class, or
    // the first container that has a view; the object itself when none.
    // Null: the nearest enclosing object of the class in the region.
    uint8_t *(*containerOfClass)(uint8_t *object, uint16_t cls);
    // Adds the object's area to its view's dirty area.
    void (*invalidateObject)(uint8_t *object);
    // Marks the object's view for a full redraw.
    void (*invalidateView)(uint8_t *object);
    // Marks the view in a view slot for a full redraw.
    void (*redrawSlotView)(int slot);
    // The cel count of the object's decoded image and the bytes of its cel
    // data (-1 when it has none); 0 when it has no decoded image.
    int (*imageCelStats)(const uint8_t *object, long *cels, long *bytes);
};
ObjectCommandProcs *objectCommandProcs(void);
void objectCommandResetProcs(void);

int BalloonCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int RefreshCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int RedrawCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int DelayCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int ResourceCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int NoidsCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int NoidFieldsCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int CelstatsCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
int DumplistCmd(ClientData clientData, Tcl_Interp *interp, int argc, char *argv[]);
