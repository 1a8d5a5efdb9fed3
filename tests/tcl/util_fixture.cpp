#include "tests/tcl/util_fixture.h"

#include "script/host.h"

namespace utiltest {

Tcl_Interp *mainInterp() {
    static Tcl_Interp *interp = scriptCreateInterp();
    return interp;
}

EvalResult eval(const std::string &script) {
    Tcl_Interp *interp = mainInterp();
    int code = Tcl_Eval(interp, script.c_str());
    EvalResult r{code, interp->result};
    Tcl_ResetResult(interp);
    return r;
}

void UtilTest::SetUp() {
    interp = mainInterp();
    Tcl_ResetResult(interp);
}

void UtilTest::TearDown() { Tcl_ResetResult(interp); }

}  // namespace utiltest
