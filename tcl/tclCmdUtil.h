// Small helpers shared by the built-in command files.

#ifndef TESS_TCL_TCLCMDUTIL_H
#define TESS_TCL_TCLCMDUTIL_H

#include "tcl/tclInt.h"

#include <cstdlib>

/// Leaves "wrong # args: should be "<name><pattern>"" in the result and
/// returns TCL_ERROR.
inline int TclWrongArgs(Tcl_Interp *interp, const char *name, const char *pattern) {
    Tcl_AppendResult(interp, "wrong # args: should be \"", name, pattern, "\"", (char *)NULL);
    return TCL_ERROR;
}

#endif
