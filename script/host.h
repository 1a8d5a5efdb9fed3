// The script host: the face of the interpreter towards the rest of the
// client. It makes the one main interpreter (the template of every thread
// interpreter and holder of the process-wide tables), runs scripts in new
// script threads and reports their errors, lets sleeping threads run from
// the idle pass, holds the console hooks, and makes thread interpreters.
#pragma once

#include "tcl/tcl.h"

#include <cstdint>

// Reads one line of at most capacity - 1 characters into buffer (ended by a
// terminator); gives the number of characters read.
typedef int (*ScriptInputHook)(char *buffer, int capacity);
// Shows a text; gives its length.
typedef int (*ScriptPrintHook)(const char *text);

// Fills the interpreter's hooks into the script-thread layer
// (TclInterpHooks: threads for after, the sleepers of info threads, the
// wait command, gets and puts, the cancel and release of waits and thread
// interpreters). scriptCreateInterp calls it first.
void scriptInstallInterpHooks(void);
// The main interpreter, made on the first call (later calls give the same).
Tcl_Interp *scriptCreateInterp(void);
// A new thread interpreter with the next thread id (INTERP_CLONE); delete it
// with Tcl_DeleteInterp. Makes the main interpreter when there is none.
Tcl_Interp *scriptCloneInterp(void);
// The value of the thread counter: the id of the last thread interpreter made.
uint32_t scriptThreadCounter(void);
// Runs script in a new script thread. A script that suspends counts as
// TCL_OK (the scheduler finishes it later). Errors go to the trace output
// and to the print hook as "error: %s\n"; with printResult a non-empty
// result of a successful script is printed too. When resultOut is given and
// the result is not empty, *resultOut receives a heap copy (free it).
int scriptEval(const char *script, int printResult, char **resultOut);
// The idle pass's step: marked asynchronous handlers, then at most one
// ready thread.
void scriptService(void);
// Installs the console hooks (null: a hook that reads or shows nothing);
// gives 0.
int scriptSetOutput(ScriptInputHook input, ScriptPrintHook print);
// Sends the error reports of scripts ("error: %s\n") to their own hook
// instead of the print hook (a command-line runner keeps them apart from
// puts output); null restores the print hook.
void scriptSetErrorHook(ScriptPrintHook hook);
// Shows a text through the print hook.
int scriptPrint(const char *text);
// Reads a line through the input hook.
int scriptReadLine(char *buffer, int capacity);
