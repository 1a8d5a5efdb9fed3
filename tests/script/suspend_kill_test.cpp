// Script threads ended where they sleep: killed by id at every resumable
// point of the interpreter's suspension scripts (the sanitizer build checks
// that nothing leaks), and ended by their own kill there, through the script
// host.

#include "script/waits.h"
#include "tests/script/host_fixture.h"
#include "tests/tcl/suspend_scripts.h"

#include <string>

using namespace hosttest;
using namespace suspendscripts;

namespace {

class SuspendedThreads : public HostTest {};

TEST_F(SuspendedThreads, KillAtEverySuspensionPointReleasesEverything) {
    for (const char *script : transparencyScripts) {
        int marks = markCount(script);
        for (int k = 0; k < marks; k++) {
            std::string waited = variant(script, k, "wait");
            ASSERT_EQ(scriptEval(waited.c_str(), 0, nullptr), TCL_OK) << waited;
            // The thread sleeps at the mark (earlier marks are empty) unless
            // the script never reaches it; end it while it sleeps there.
            if (sleepers() == 0) {
                continue;
            }
            ASSERT_EQ(sleepers(), 1) << waited;
            EXPECT_EQ(thrKillById(scriptThreadCounter()), 1) << waited;
            EXPECT_EQ(sleepers(), 0) << waited;
        }
    }
}

TEST_F(SuspendedThreads, SelfKillAtEveryPointEndsTheThreadAtOnce) {
    for (const char *script : transparencyScripts) {
        int marks = markCount(script);
        for (int k = 0; k < marks; k++) {
            // A wait first, so that some kills happen during a resume.
            std::string killed = "wait; " + variant(script, k, "set r killed; kill; set r after");
            ASSERT_EQ(scriptEval(killed.c_str(), 0, nullptr), TCL_OK) << killed;
            idle();
            EXPECT_EQ(sleepers(), 0) << killed;
            EXPECT_NE(globalVar("r"), "after") << killed;
        }
    }
    ASSERT_EQ(scriptEval("set r 1; kill; set r 2", 0, nullptr), TCL_OK);
    EXPECT_EQ(globalVar("r"), "1");
}

} // namespace
