// Shared set-up of the utility-layer tests: the process's main interpreter
// (created once; it owns the process-wide tables) and a fixture that hands
// it out with an empty result.
#pragma once

#include "tcl/tclInt.h"

#include <gtest/gtest.h>

#include <string>

namespace utiltest {

// The main interpreter, created on first use.
Tcl_Interp *mainInterp();
// Another interpreter sharing the process-wide tables, made as the script
// host makes a thread's (INTERP_CLONE); Tcl_DeleteInterp releases it alone.
Tcl_Interp *secondInterp();

struct EvalResult {
    int code;
    std::string text;
};

// Evaluates a script in the main interpreter at global level.
EvalResult eval(const std::string &script);

class UtilTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    Tcl_Interp *interp = nullptr;
};

} // namespace utiltest
