// The process commands exit, gets and puts. There are no files or
// channels: gets reads a line through the script host's input hook and
// puts writes through its print hook.

#include "tcl/tclInt.h"
#include "tcl/tclResume.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

/// exit ?returnCode?: ends the process at once, without the client's
/// shutdown steps.
int Tcl_ExitCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc > 2) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " ?returnCode?\"", (char *)nullptr);
        return TCL_ERROR;
    }
    int value = 0;
    if (argc == 2 && Tcl_GetInt(interp, argv[1], &value) != TCL_OK) {
        return TCL_ERROR;
    }
    std::exit(value);
    return TCL_OK;
}

/// gets varName: one line from the input hook into the variable; the
/// result is its length.
int Tcl_GetsCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    if (argc != 2) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " ?varName?\"", (char *)nullptr);
        return TCL_ERROR;
    }
    char line[200];
    line[0] = 0;
    (*tclInterpHooks.readLine)(line, (int)sizeof line);
    line[sizeof line - 1] = 0;
    if (Tcl_SetVar(interp, argv[1], line, TCL_LEAVE_ERR_MSG) == nullptr) {
        return TCL_ERROR;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", (int)std::strlen(line));
    Tcl_SetResult(interp, buf, TCL_VOLATILE);
    return TCL_OK;
}

/// puts ?-nonewline? ?fileId? string, or puts fileId string nonewline.
/// The channel name is ignored.
int Tcl_PutsCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    bool newline = true;
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "-nonewline") == 0) {
        newline = false;
        i++;
    }
    const char *text = nullptr;
    switch (argc - i) {
        case 1: text = argv[i]; break;
        case 2: text = argv[i + 1]; break;
        case 3: {
            const char *word = argv[i + 2];
            size_t length = std::strlen(word);
            if (length == 0 || std::strncmp(word, "nonewline", length) != 0) {
                Tcl_AppendResult(interp, "bad argument \"", word, "\": should be \"nonewline\"",
                                 (char *)nullptr);
                return TCL_ERROR;
            }
            newline = false;
            text = argv[i + 1];
            break;
        }
        default:
            Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], "\" ?-nonewline? ?fileId? string",
                             (char *)nullptr);
            return TCL_ERROR;
    }
    (*tclInterpHooks.print)(text);
    if (newline) {
        (*tclInterpHooks.print)("\n");
    }
    return TCL_OK;
}
