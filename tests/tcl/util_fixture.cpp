/*
 * Keeps one main interpreter, built on the first request and shared by the whole test process, and
 * makes clone interpreters that copy their limits and number format from it.
 */
#include "tests/tcl/util_fixture.h"

#include <cstdlib>
#include <cstring>

namespace utiltest {

Tcl_Interp *mainInterp() {
    static Tcl_Interp *interp = Tcl_CreateInterp();
    return interp;
}

Tcl_Interp *secondInterp() {
    Interp *main = reinterpret_cast<Interp *>(mainInterp());
    Interp *iPtr = static_cast<Interp *>(calloc(1, sizeof(Interp)));
    iPtr->result = iPtr->resultSpace;
    for (int i = 0; i < NUM_REGEXPS; i++) {
        // calloc leaves 0, which is the length of an empty pattern, so an unused cache slot is
        // marked with -1.
        iPtr->patLengths[i] = -1;
    }
    iPtr->maxNestingDepth = main->maxNestingDepth;
    memcpy(iPtr->pdFormat, main->pdFormat, sizeof(iPtr->pdFormat));
    iPtr->pdPrec = main->pdPrec;
    qInit(&iPtr->contList);
    qInit(&iPtr->sideList);
    iPtr->flags = INTERP_CLONE;
    return reinterpret_cast<Tcl_Interp *>(iPtr);
}

EvalResult eval(const std::string &script) {
    Tcl_Interp *interp = mainInterp();
    int code = Tcl_Eval(interp, script.c_str());
    // The text is copied into r here because the reset below clears the result.
    EvalResult r{code, interp->result};
    Tcl_ResetResult(interp);
    return r;
}

void UtilTest::SetUp() {
    interp = mainInterp();
    Tcl_ResetResult(interp);
}

void UtilTest::TearDown() { Tcl_ResetResult(interp); }

} // namespace utiltest
