// Set-up of the tests that run scripts through the script host.

#include "tests/script/host_fixture.h"

#include <cstring>

namespace hosttest {

std::string gPrinted;
uint32_t gNow = 100000;

static uint32_t FakeClock() { return gNow; }

static int CapturePrint(const char *text) {
    gPrinted += text;
    return static_cast<int>(strlen(text));
}

// The clock, timer queue and main interpreter are shared by the whole process, so a static flag
// lets SetUp call this before each test.
static void SetUpOnce() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    osSetClock(FakeClock);
    timerInit(osTickCount);
    scriptCreateInterp();
}

void installOutput() { scriptSetOutput(nullptr, CapturePrint); }

std::string globalVar(const char *name) {
    const char *value = Tcl_GetVar(scriptCreateInterp(), name, TCL_GLOBAL_ONLY);
    return value != nullptr ? value : "<unset>";
}

int sleepers() { return Gwaiting != nullptr ? static_cast<int>(Gwaiting->count) : 0; }

// gNow is not advanced here, so a return value equal to limit can mean that threads still sleep;
// check sleepers() to tell.
int idle(int limit) {
    int passes = 0;
    while (sleepers() > 0 && passes < limit) {
        timerRunDue();
        scriptService();
        passes++;
    }
    return passes;
}

void HostTest::SetUp() {
    SetUpOnce();
    installOutput();
    gPrinted.clear();
    interp = scriptCloneInterp();
}

void HostTest::TearDown() {
    Tcl_DeleteInterp(interp, 0);
    interp = nullptr;
    // Gwaiting outlives the test, so a thread left asleep would be counted by sleepers() in the
    // next one.
    thrKillAll();
}

int HostTest::eval(const std::string &script) { return Tcl_Eval(interp, script.c_str()); }

} // namespace hosttest
