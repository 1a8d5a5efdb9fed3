// Error reporting helper for code that meets an operating-system error.

#include "tcl/tclInt.h"

#include <cerrno>
#include <cstring>

const char *Tcl_PosixError(Tcl_Interp *interp) {
    const char *id = Tcl_ErrnoId();
    const char *msg = std::strerror(errno);
    Tcl_SetErrorCode(interp, "POSIX", id, msg, (char *)nullptr);
    return msg;
}
