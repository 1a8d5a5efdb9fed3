// Registration of the client's commands and linked variables, the script
// environment and the console hooks.
#include "commands/commands.h"

#include "resources/rm.h"
#include "script/host.h"
#include "support/trace.h"
#include "world/class.h"
#include "world/dispatch.h"
#include "tcl/tclInt.h"
#include "world/structdict.h"

#include <cstdio>
#include <cstring>

// Connects the client to its script interpreter: console procedures, commands, linked variables
// and two environment scripts from the resource store. clientCommandsInit drives it all, and its
// order matters, because the scripts run after the struct and resource commands exist but before
// the rest are created. The globals here are the storage behind script variables of the same
// names, so a change on either side is seen by the other, except that scripts cannot write
// IgnoreScope.
int32_t PlayerFlags = 0;
int32_t PlayerPermLevel = 0;
int32_t PlayerPermFlags = 0;
int32_t IgnoreScope = 0;
int32_t EnableFadeOuts = 1;
int32_t EnableFrameSkip = 0;
int32_t ClientArch = 2;
int32_t ClientVer = 116;
int32_t ClientDebug = 0;
int32_t QDClientVer = 2012;
int32_t QDClientLocalVer = 2;

namespace {

// Where trace lines for the user would go: nowhere.
void errorHook(const char *) {}

// Tcl keeps the address and reads and writes an int through it, so the variable must outlive the
// interpreter's link; those passed here are globals.
void link(Tcl_Interp *interp, const char *name, int32_t *variable, int flags = 0) {
    static_assert(sizeof(int) == sizeof(int32_t), "linked variables are 32-bit ints");
    Tcl_LinkVar(interp, name, reinterpret_cast<char *>(variable), TCL_LINK_INT | flags);
}

// The data is a small number carried in the pointer-sized ClientData, not an address, so there is
// nothing to free and no delete procedure is given.
void create(Tcl_Interp *interp, const char *name, Tcl_CmdProc *proc, intptr_t data = 0) {
    Tcl_CreateCommand(interp, name, proc, reinterpret_cast<ClientData>(data), nullptr);
}

} // namespace

// Reports no input, leaving an empty string when the buffer has room for one.
int tclTraceGets(char *buffer, int capacity) {
    if (buffer && capacity > 0) buffer[0] = 0;
    return 0;
}

// Returns the full length, as if the text had been written, though it is discarded.
int tclTracePuts(const char *text) {
    errorHook(text);
    return text ? (int)std::strlen(text) : 0;
}

void loadTclEnvironment(void) {
    for (uint32_t number = 1; number <= 2; number++) {
        ResourceId id = RM_COOKED_BIT | 0x00050000u | number;
        rmHandle *handle = rm_get_locked(ResourceKey{id, RM_ANY_VERSION});
        const char *text = handle ? scriptResourceText(handle) : nullptr;
        // The result is ignored, so an error in the first script does not keep the second from
        // running. The handle stays locked until the evaluation is over, because the text was
        // obtained from it.
        if (text) scriptEval(text, 0, nullptr);
        if (handle) {
            rm_unlock_release(handle);
        } else {
            char line[96];
            std::snprintf(line, sizeof line, "Tcl environment load error resource id %lu (0x%04lx)\n",
                          (unsigned long)id, (unsigned long)id);
            errorHook(line);
        }
    }
}

void clientCommandsInit(void) {
    scriptSetOutput(tclTraceGets, tclTracePuts);
    Tcl_Interp *interp = scriptCreateInterp();
    if (!interp) return;
    // The struct commands exist while the environment scripts run.
    structCommandsInit(interp);
    create(interp, "resource", ResourceCmd);
    // Commands created below cannot be relied on while these scripts load, but procedures defined
    // there may name them, since Tcl looks a command up when it runs.
    loadTclEnvironment();
    create(interp, "systemtask", Tcl_WaitCmd);
    create(interp, "delay", DelayCmd);
    // One procedure serves five commands and tells them apart by the number, 0 to 4.
    create(interp, "request", MsgSendCmd, 0);
    create(interp, "notice", MsgSendCmd, 1);
    create(interp, "command", MsgSendCmd, 2);
    create(interp, "message", MsgSendCmd, 3);
    create(interp, "queue-msg", MsgSendCmd, 4);
    create(interp, "bind-message", BindMessageCmd);
    create(interp, "balloon", BalloonCmd);
    create(interp, "redraw", RedrawCmd, OBJCMD_REDRAW);
    create(interp, "reload", RedrawCmd, OBJCMD_RELOAD);
    create(interp, "remove", RedrawCmd, OBJCMD_REMOVE);
    create(interp, "refresh", RefreshCmd);
    create(interp, "execute", LoadMethodCmd, 1);
    create(interp, "load-method", LoadMethodCmd, 0);
    create(interp, "method-handle", MethodHandleCmd);
    create(interp, "destroy", DestroyCmd);
    link(interp, "PlayerActor", &PlayerActor);
    link(interp, "PlayerFlags", &PlayerFlags);
    link(interp, "PlayerPermLevel", &PlayerPermLevel);
    link(interp, "PlayerPermFlags", &PlayerPermFlags);
    link(interp, "IgnoreScope", &IgnoreScope, TCL_LINK_READ_ONLY);
    link(interp, "EnableFadeOuts", &EnableFadeOuts);
    link(interp, "EnableFrameSkip", &EnableFrameSkip);
    link(interp, "ClientArch", &ClientArch);
    link(interp, "ClientVer", &ClientVer);
    link(interp, "ClientDebug", &ClientDebug);
    create(interp, "dumplist", DumplistCmd);
    create(interp, "celstats", CelstatsCmd);
    create(interp, "noids", NoidsCmd);
    create(interp, "noidFields", NoidFieldsCmd);
    link(interp, "QDClientVer", &QDClientVer);
    link(interp, "QDClientLocalVer", &QDClientLocalVer);
}
