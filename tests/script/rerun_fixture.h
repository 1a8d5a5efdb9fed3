#pragma once
// A thread interpreter of the script host, for tests that run scripts again
// and again and compare what each run gives: code, result, errorInfo and
// errorCode.

#include "script/host.h"
#include "script/thread.h"
#include "script/waits.h"
#include "tcl/tclInt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

class RerunTest : public ::testing::Test {
protected:
    struct Outcome {
        int code;
        std::string result;
        std::string errorInfo;
        std::string errorCode;
        bool operator==(const Outcome &o) const {
            return code == o.code && result == o.result && errorInfo == o.errorInfo &&
                   errorCode == o.errorCode;
        }
        std::string text() const {
            return std::to_string(code) + " [" + result + "] {" + errorInfo + "} {" + errorCode + "}";
        }
    };

    void SetUp() override {
        scriptCreateInterp();
        scriptSetOutput(nullptr, ignorePrint);
        interp = scriptCloneInterp();
    }
    void TearDown() override {
        // The command table is the process's: leave no unknown behind.
        Tcl_DeleteCommand(interp, "unknown");
        Tcl_DeleteInterp(interp, 0);
        thrKillAll();
    }

    // What one evaluation of script gives, errorInfo and errorCode cleared
    // before it.
    Outcome outcome(const char *script) {
        Tcl_SetVar(interp, "errorInfo", "", TCL_GLOBAL_ONLY);
        Tcl_SetVar(interp, "errorCode", "", TCL_GLOBAL_ONLY);
        Outcome o;
        o.code = Tcl_Eval(interp, script);
        o.result = interp->result;
        o.errorInfo = global("errorInfo");
        o.errorCode = global("errorCode");
        return o;
    }
    std::string global(const char *name) {
        const char *value = Tcl_GetVar(interp, name, TCL_GLOBAL_ONLY);
        return value != nullptr ? value : "<unset>";
    }
    int sleepers() { return Gwaiting != nullptr ? static_cast<int>(Gwaiting->count) : 0; }
    // Runs the scheduler until no thread sleeps (at most 100 rounds).
    void idle() {
        for (int i = 0; i < 100 && sleepers() > 0; i++) {
            scriptService();
        }
    }

    Tcl_Interp *interp = nullptr;

private:
    static int ignorePrint(const char *text) { return static_cast<int>(strlen(text)); }
};
