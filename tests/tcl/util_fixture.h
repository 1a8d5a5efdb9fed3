// Shared set-up of the utility-layer tests: the process's main interpreter
// (created once; it owns the process-wide tables) and a fixture that hands
// it out with an empty result.
#pragma once

#include "tcl/tclInt.h"

#include <gtest/gtest.h>

#include <string>

namespace utiltest {

// The main interpreter, created on first use (by the script host, so that
// thread interpreters can be made too).
Tcl_Interp *mainInterp();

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

}  // namespace utiltest
