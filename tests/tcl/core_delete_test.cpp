// Deleting the main interpreter releases the process-wide tables: every
// command's delete procedure runs and global variables see their unset
// traces with TCL_INTERP_DESTROYED. A program of its own, since nothing
// can run after it.

#include "tcl/tclInt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int gDeletes = 0;
int gDestroyedUnsets = 0;

void countDelete(ClientData) { gDeletes++; }
int noopCmd(ClientData, Tcl_Interp *, int, char *[]) { return TCL_OK; }
const char *watchUnset(ClientData, Tcl_Interp *, const char *, const char *, int flags) {
    if ((flags & TCL_TRACE_UNSETS) && (flags & TCL_INTERP_DESTROYED)) {
        gDestroyedUnsets++;
    }
    return nullptr;
}

TEST(MainInterpDeletion, ReleasesCommandsAndGlobals) {
    Tcl_Interp *main = Tcl_CreateInterp();
    Interp *iPtr = reinterpret_cast<Interp *>(main);
    qInit(&iPtr->contList);
    qInit(&iPtr->sideList);
    Tcl_CreateCommand(main, "c1", noopCmd, nullptr, countDelete);
    Tcl_CreateCommand(main, "c2", noopCmd, nullptr, countDelete);
    ASSERT_NE(Tcl_SetVar(main, "g", "1", TCL_GLOBAL_ONLY), nullptr);
    ASSERT_EQ(Tcl_TraceVar(main, "g", TCL_GLOBAL_ONLY | TCL_TRACE_UNSETS, watchUnset, nullptr), TCL_OK);
    Tcl_Trace trace = Tcl_CreateTrace(main, 5, nullptr, nullptr);
    (void)trace;
    Tcl_SetResult(main, std::string(300, 'r').c_str(), TCL_VOLATILE);

    // A second main interpreter shares the tables instead of dropping them.
    Tcl_Interp *second = Tcl_CreateInterp();
    EXPECT_STREQ(Tcl_GetVar(second, "g", TCL_GLOBAL_ONLY), "1");
    Tcl_CmdInfo info;
    EXPECT_EQ(Tcl_GetCommandInfo(second, "c1", &info), 1);
    free(second);

    Tcl_DeleteInterp(main, 0);
    EXPECT_EQ(gDeletes, 2);
    EXPECT_EQ(gDestroyedUnsets, 1);
}

} // namespace
