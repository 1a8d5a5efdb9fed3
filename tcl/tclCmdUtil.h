// Small helpers shared by the built-in command files.

#pragma once

#include "tcl/tclInt.h"

#include <cstdlib>

/// Leaves "wrong # args: should be "<name><pattern>"" in the result and
/// returns TCL_ERROR.
inline int TclWrongArgs(Tcl_Interp *interp, const char *name, const char *pattern) {
    Tcl_AppendResult(interp, "wrong # args: should be \"", name, pattern, "\"", (char *)nullptr);
    return TCL_ERROR;
}
