// The script debugger: a line-oriented debugger that the script command
// `debug` switches on. While it is on, a command trace on each script
// thread that switched it on stops that thread before commands, prints
// where it stands and reads debugger commands (s n N c r u d w b h, or any
// script) through the script host's input hook; everything it shows goes
// through the host's print hook.
//
// The stepping state (action, step count, goal frame, view frame) belongs
// to the script thread that ran `debug 1`: a thread that ends takes nothing
// of the debugger with it, and another thread can switch it on again at
// any time. Breakpoints and the display settings are shared by all threads.
// `debug 0` from any thread switches the whole debugger off.
#pragma once

#include "tcl/tcl.h"

// Creates the command `debug ?-now? 0|1` (the script host calls this when
// it makes the main interpreter; calling it again is harmless).
void dbgRegisterCommand(Tcl_Interp *interp);

// The command trace procedure (installed at level 10000 by `debug 1`).
void dbgTrap(ClientData clientData, Tcl_Interp *interp, int level, const char *command, Tcl_CmdProc *proc,
             ClientData cmdClientData, int argc, char *argv[]);

// Capacity of one line read through the input hook.
#define DBG_LINE_CAPACITY 512
// Longest view frame name kept (the argument of u and d).
#define DBG_FRAME_NAME_MAX 9
// Display width at start.
#define DBG_DEFAULT_WIDTH 75
