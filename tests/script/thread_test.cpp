// Suspension and resumption of script threads: the saved levels, their
// order, the refusal of a suspension inside brackets, kills at every
// suspension point, and the restart of ready threads.

#include "tests/script/thread_fixture.h"

#include "script/waits.h"

#include <string>
#include <vector>

using namespace coretest;

namespace {

// The tests start a script in a thread from newThread, let a wait bring Tcl_Eval back with
// TCL_WAIT, and then drive the wake-ups by hand through runSleepers, thrRestartReady or the timer.
// The usual order is evaluate, Tcl_DeleteInterp(interp, 0), resume: the delete only marks a
// suspended interpreter, and the end of its last level then releases it, so neither interp nor
// iPtr may be used after the final resume. Results are read from gLog, where each log command adds
// its text and a "|", and from global variables, which threads share with the main interpreter.
class ThreadTest : public ThreadFixture {};

// Time given to the timer code. It moves only when a test adds to it, so a timer comes due exactly
// where the test says.
uint32_t gNow = 1000;
uint32_t fakeClock() { return gNow; }

// Names the saved levels from the head of contList, which is the innermost level. The record holds
// no name itself, so the kind is looked up by its resume function.
std::vector<std::string> savedKinds(Tcl_Interp *interp) {
    std::vector<std::string> kinds;
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // The casts between element and record rely on the queue link standing at the start of
    // Continuation.
    for (QueueElement *e = iPtr->contList.head; e != nullptr; e = e->next) {
        const ContinuationKind *kind =
            TclFindContinuationKind(reinterpret_cast<Continuation *>(e)->resumeProc);
        // An unregistered resume function becomes "?", so the comparison fails with a readable
        // list instead of a crash on null.
        kinds.push_back(kind ? kind->name : "?");
    }
    return kinds;
}

TEST_F(ThreadTest, SuspendedLevelIsSavedAndResumed) {
    Tcl_Interp *interp = newThread();
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // TCL_WAIT comes back at tw, so only the first log has run at this point.
    ASSERT_EQ(Tcl_Eval(interp, "log a; tw; log b"), TCL_WAIT);
    EXPECT_EQ(gLog, "a|");
    EXPECT_EQ(savedKinds(interp), std::vector<std::string>{"Tcl_Eval"});
    // The C call has returned, but its level stays counted because it is saved and will go on
    // later.
    EXPECT_EQ(iPtr->numLevels, 1);
    EXPECT_EQ(iPtr->pendingWaits, 1u);
    EXPECT_EQ(sleeperCount(), 1);
    // Not deleted while suspended: only marked.
    Tcl_DeleteInterp(interp, 0);
    EXPECT_TRUE(iPtr->flags & DELETED);
    EXPECT_EQ(sleeperCount(), 1);
    runSleepers();
    EXPECT_EQ(gLog, "a|b|");
    EXPECT_EQ(sleeperCount(), 0);
}

// The main interpreter is shared by the tests and is not deleted here, so it has to be usable
// again both after a resume and after a kill.
TEST_F(ThreadTest, MainInterpreterSurvivesASuspensionInIt) {
    Tcl_Interp *main = mainInterp();
    ASSERT_EQ(Tcl_Eval(main, "tw; log resumed"), TCL_WAIT);
    runSleepers();
    EXPECT_EQ(gLog, "resumed|");
    ASSERT_EQ(Tcl_Eval(main, "tw; log never"), TCL_WAIT);
    // The kill drops the saved level and takes it off numLevels. A count left at 1 would make the
    // next evaluation look nested.
    thrKillAll();
    Interp *iPtr = reinterpret_cast<Interp *>(main);
    EXPECT_EQ(iPtr->contList.count, 0u);
    EXPECT_EQ(iPtr->numLevels, 0);
    EXPECT_EQ(Tcl_Eval(main, "log alive"), TCL_OK);
    EXPECT_EQ(gLog, "resumed|alive|");
}

// From the inside out: the body of p is evaluated, by the procedure call, which was reached by
// evaluating {p}, for catch, in the outermost script. A resume has to finish them in that order,
// since each level needs the code and result of the one inside it.
TEST_F(ThreadTest, LevelsAreSavedInnermostFirst) {
    Tcl_Interp *interp = newThread();
    ASSERT_EQ(Tcl_Eval(interp, "proc p {} {log in; tw; log out; return pr}\n"
                               "catch {p} r; log r=$r"),
              TCL_WAIT);
    EXPECT_EQ(savedKinds(interp),
              (std::vector<std::string>{"Tcl_Eval", "procedure call", "Tcl_Eval", "catch", "Tcl_Eval"}));
    Tcl_DeleteInterp(interp, 0);
    runSleepers();
    // The value "pr" passes through the saved procedure call to the saved catch, which stores it
    // in r.
    EXPECT_EQ(gLog, "in|out|r=pr|");
}

// Joins its word with "; log ve" and evaluates the whole, so "tve tw" runs "tw; log ve". TCL_WAIT
// is handed straight on: nothing is left to do here after the wait, and the saved Tcl_VarEval
// level carries the rest. The cast gives the end mark of the variable arguments its pointer type.
static int tveCmd(ClientData, Tcl_Interp *interp, int argc, char *argv[]) {
    return Tcl_VarEval(interp, argc > 1 ? argv[1] : "", "; log ve", static_cast<char *>(nullptr));
}

TEST_F(ThreadTest, VarEvalAndGlobalEvalLevelsResume) {
    Tcl_CreateCommand(mainInterp(), "tve", tveCmd, nullptr, nullptr);
    Tcl_Interp *interp = newThread();
    ASSERT_EQ(Tcl_Eval(interp, "tve tw; gev {tw; log ge}; log end"), TCL_WAIT);
    EXPECT_EQ(savedKinds(interp), (std::vector<std::string>{"Tcl_Eval", "Tcl_VarEval", "Tcl_Eval"}));
    Tcl_DeleteInterp(interp, 0);
    // One pass ends the first wait. The thread then logs ve and goes to sleep again inside gev,
    // which gives a new chain of levels with Tcl_GlobalEval in the middle.
    runSleepers(1);
    EXPECT_EQ(gLog, "ve|");
    EXPECT_EQ(savedKinds(interp), (std::vector<std::string>{"Tcl_Eval", "Tcl_GlobalEval", "Tcl_Eval"}));
    runSleepers();
    EXPECT_EQ(gLog, "ve|ge|end|");
}

TEST_F(ThreadTest, LevelCountSurvivesResumes) {
    Tcl_Interp *interp = newThread();
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // Threads share their globals, so a value from an earlier run would spoil the null check
    // below.
    Tcl_UnsetVar(interp, "rvWatch", TCL_GLOBAL_ONLY);
    iPtr->resultVarName = strdup("rvWatch");
    ASSERT_EQ(Tcl_Eval(interp, "tw; log one; tw; echo two"), TCL_WAIT);
    Tcl_DeleteInterp(interp, 0);
    runSleepers(1);
    EXPECT_EQ(gLog, "one|");
    // The result variable waits for the end of the thread.
    EXPECT_EQ(Tcl_GetVar(mainInterp(), "rvWatch", TCL_GLOBAL_ONLY), nullptr);
    // The resume takes the saved level off and the second tw saves it again, so the count is 1 and
    // not 2. The same holds for the pending wait.
    EXPECT_EQ(iPtr->numLevels, 1);
    EXPECT_EQ(iPtr->pendingWaits, 1u);
    EXPECT_EQ(savedKinds(interp), std::vector<std::string>{"Tcl_Eval"});
    runSleepers(1);
    // "two" is the result of the last command, echo. It is read through the main interpreter
    // because the thread is gone by now.
    EXPECT_STREQ(Tcl_GetVar(mainInterp(), "rvWatch", TCL_GLOBAL_ONLY), "two");
    EXPECT_EQ(sleeperCount(), 0);
}

// The words of a suspended command must outlive the C frame that parsed them, so they are read
// back here from the saved state.
TEST_F(ThreadTest, LongWordsOfTheSuspendedCommandAreKept) {
    Tcl_Interp *interp = newThread();
    std::string longWord(300, 'w');
    std::string script = "tw " + longWord;
    for (int i = 0; i < 10; i++) {
        script += " a" + std::to_string(i);
    }
    ASSERT_EQ(Tcl_Eval(interp, (script + "; log done").c_str()), TCL_WAIT);
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    // The head may be read as an EvalContinuation only because tw is called directly by the
    // outermost script. Inside a catch or procedure the levels further down would have other state
    // types.
    Continuation *c = reinterpret_cast<Continuation *>(iPtr->contList.head);
    EvalContinuation *ec = static_cast<EvalContinuation *>(c->state);
    // The words are tw, the long word and a0 to a9: 1 + 1 + 10 = 12.
    ASSERT_EQ(ec->argc, 12);
    EXPECT_EQ(ec->argSize, 20);
    std::vector<std::string> words;
    for (int i = 0; i < ec->argc; i++) {
        // While saved, argv holds offsets into buffer plus one, not addresses: a word at offset 0
        // is held as 1. Reading an entry as a pointer would be wrong until the level is resumed.
        words.push_back(ec->buffer + reinterpret_cast<intptr_t>(ec->argv[i]) - 1);
    }
    EXPECT_EQ(words[0], "tw");
    EXPECT_EQ(words[1], longWord);
    EXPECT_EQ(words[11], "a9");
    Tcl_DeleteInterp(interp, 0);
    runSleepers();
    EXPECT_EQ(gLog, "done|");
}

// runThread takes the code of a suspended thread from the printed report, so TCL_ERROR here also
// depends on the text starting with "error: ".
TEST_F(ThreadTest, ResumeGivesTheWakersCodeAndResult) {
    Result r = runThread("twerr {went wrong}; log never");
    EXPECT_EQ(r.code, TCL_ERROR);
    EXPECT_EQ(r.text, "went wrong");
    EXPECT_EQ(gPrinted, "error: went wrong\n");
    EXPECT_EQ(gLog, "");
    // The catch levels take the waker's error and value after the resume, so no report is printed
    // and the thread ends with TCL_OK. The log can be compared whole because the first run logged
    // nothing.
    r = runThread("catch {twerr bad} m; log m=$m; catch {twv} m; log m=$m");
    EXPECT_EQ(gLog, "m=bad|m=woken|");
    EXPECT_EQ(r.code, TCL_OK);
}

// Scripts with "@" where a wait may go. Each runs straight, then with a
// wait at every single marker, then at all markers: the log and the final
// result must be the same every time.
const char *kTransparencyScripts[] = {
    "set x 0; @ for {set i 0} {$i < 3} {incr i} {@ incr x $i; @}; @ log x=$x",
    "proc f {n} {global out; @ set out [expr {$n*2}]; @ return $out}; f 4; @ log out=$out",
    "catch {@ log a; @ error oops; log never} msg; @ log msg=$msg",
    "foreach v {a b c} {@ if {$v == \"b\"} {@ continue}; @ log $v}; @ log done",
    "set n 0; while {$n < 3} {@ incr n; @ if {$n == 2} {@ break}}; @ log n=$n",
    "proc g {} {@ uplevel 1 {@ incr up}; @ upvar 1 up u; @ log u=$u}; set up 5; @ g; @ log up=$up",
    "proc h {x} {@ catch {@ log x$x; @ error e$x} m; @ log m=$m}\n"
    "foreach i {1 2} {@ h $i; @ log after$i}",
    "for {set i 0} {$i < 5} {incr i} {@ if {$i == 1} continue; @ if {$i == 3} break; @ log i$i}; log end",
    "eval {@ log e1; @ if 1 {@ log e2}}; @ log e3",
    "@ log a; @ error final",
    "@ log a; @ return xyz",
    "proc p {a {b 5} args} {@ log $a.$b.$args; @ gev {@ set gl [info level]}; @ log [info level 0]}\n"
    "p 1; @ log gl=$gl",
    "set k 0; foreach i {1 2 3} {@ catch {@ foreach j {a b} {@ incr k; @ if {$j == \"b\"} {error x}}}}; log "
    "k=$k",
};

// only: -1 every marker, -2 none, else that marker alone.
std::string withWaits(const std::string &script, int only) {
    // With "@ log a; @ error final", only = 1 gives " log a; tw; error final", and only = -2 gives
    // the same text without the tw.
    std::string out;
    int marker = 0;
    for (char c : script) {
        if (c == '@') {
            if (only == -1 || only == marker) {
                // The semicolon ends the wait command, so the text after the marker still starts a
                // command of its own.
                out += "tw;";
            }
            // Skipped markers count too, so a marker keeps its number whichever one is chosen.
            marker++;
        } else {
            out += c;
        }
    }
    return out;
}

// Gives the upper bound for withWaits: its markers are numbered from 0 to this count less one.
int markerCount(const std::string &script) {
    int n = 0;
    for (char c : script) {
        n += c == '@';
    }
    return n;
}

TEST_F(ThreadTest, WaitsDoNotChangeWhatAScriptDoes) {
    // The runs share their globals, so a script has to set a variable such as x, n or k before it
    // reads it. Otherwise a later run would start from the values of an earlier one.
    for (const char *script : kTransparencyScripts) {
        std::string plain = withWaits(script, -2);
        // runThread clears gPrinted but not gLog, so the log is emptied before each run.
        gLog.clear();
        Result straight = runThread(plain);
        std::string straightLog = gLog;
        // Without waits the script must finish in one go, or there is nothing to compare with.
        ASSERT_NE(straight.code, TCL_WAIT) << plain;
        int markers = markerCount(script);
        // Starting at -1 puts the run with every marker first. A script with 2 markers runs for
        // -1, 0 and 1.
        for (int only = -1; only < markers; only++) {
            std::string waited = withWaits(script, only);
            gLog.clear();
            int suspensions = 0;
            Result r = runThread(waited, &suspensions);
            EXPECT_EQ(gLog, straightLog) << waited;
            EXPECT_EQ(r.code, straight.code) << waited;
            EXPECT_EQ(r.text, straight.text) << waited;
            // Proves that the chosen wait was really reached. A marker in a branch that is not
            // taken would otherwise pass without testing anything.
            EXPECT_GT(suspensions, 0) << waited;
            EXPECT_EQ(sleeperCount(), 0) << waited;
        }
    }
}

// First counts the suspensions of a full run, then starts the script again for each of them and
// kills it there. With a total of 2, k = 0 kills at the first wait and k = 1 resumes once and
// kills at the second.
TEST_F(ThreadTest, KillAtEverySuspensionPointReleasesEverything) {
    for (const char *script : kTransparencyScripts) {
        std::string waited = withWaits(script, -1);
        int total = 0;
        runThread(waited, &total);
        for (int k = 0; k < total; k++) {
            Tcl_Interp *interp = newThread();
            if (Tcl_Eval(interp, waited.c_str()) != TCL_WAIT) {
                // Reported without leaving the test, so that the other suspension points are still
                // tried.
                ADD_FAILURE() << waited;
                Tcl_DeleteInterp(interp, 1);
                continue;
            }
            Tcl_DeleteInterp(interp, 0);
            // With k = 0 this makes no pass at all, and the thread stays at its first wait.
            runSleepers(k);
            // k is below the total, so the thread must still be asleep. If it were not, the kill
            // below would have nothing to release.
            ASSERT_EQ(sleeperCount(), 1) << waited << " at " << k;
            thrKillAll();
            EXPECT_EQ(sleeperCount(), 0);
        }
    }
}

TEST_F(ThreadTest, ThreadThatKillsItselfIsReleased) {
    Tcl_Interp *interp = newThread();
    // tkill gives TCL_WAIT without a sleeper. The catch must not take this for a finished command,
    // or "log c" would run.
    ASSERT_EQ(Tcl_Eval(interp, "proc p {} {log a; tkill; log b}; catch {p}; log c"), TCL_WAIT);
    EXPECT_EQ(sleeperCount(), 0);
    Tcl_DeleteInterp(interp, 0); // nothing will resume it: released now (ASan checks)
    EXPECT_EQ(gLog, "a|");

    interp = newThread();
    // In brackets a kill must not turn into the error of a refused wait, since the catch would
    // take that error and go on to "log after".
    ASSERT_EQ(Tcl_Eval(interp, "catch {log [tkill]}; log after"), TCL_WAIT);
    Tcl_DeleteInterp(interp, 0);
    EXPECT_EQ(gLog, "a|");

    interp = newThread();
    // Here the kill comes during a resume, after the delete has already marked the interpreter.
    // The loop stops in its first round, so only 1 is logged.
    ASSERT_EQ(Tcl_Eval(interp, "tw; foreach i {1 2} {log $i; tkill}; log never"), TCL_WAIT);
    Tcl_DeleteInterp(interp, 0);
    runSleepers();
    EXPECT_EQ(gLog, "a|1|");
    EXPECT_EQ(sleeperCount(), 0);
}

TEST_F(ThreadTest, ForcedDeletionDropsPendingAfterScripts) {
    // Keeps a repeated run of this test in the same process from initialising the timers again.
    static bool timersReady = false;
    if (!timersReady) {
        timerInit(fakeClock);
        timersReady = true;
    }
    // A thread that completes waits for its after-script before it goes.
    Tcl_Interp *t = newThread();
    ASSERT_EQ(Tcl_Eval(t, "after 10 {log late}; log done"), TCL_OK);
    Tcl_DeleteInterp(t, 0);
    // Well past the 10 asked for, so the after-script is due at the next timerRunDue.
    gNow += 100;
    timerRunDue();
    EXPECT_EQ(gLog, "done|late|");

    // Killed while asleep: the script never runs against the freed
    // interpreter (ASan checks).
    gLog.clear();
    t = newThread();
    ASSERT_EQ(Tcl_Eval(t, "after 10 {log late}; tw; log never"), TCL_WAIT);
    Tcl_DeleteInterp(t, 0);
    thrKillAll();
    // Without moving the clock past the due time, a timer that was wrongly left behind would stay
    // unnoticed.
    gNow += 100;
    timerRunDue();
    EXPECT_EQ(gLog, "");

    // Ended by its own kill: released at once, its after-script with it.
    t = newThread();
    ASSERT_EQ(Tcl_Eval(t, "after 10 {log late}; tkill"), TCL_WAIT);
    Tcl_DeleteInterp(t, 0);
    gNow += 100;
    timerRunDue();
    EXPECT_EQ(gLog, "");
}

// A command in brackets is run while its outer command is still being parsed, and that half-built
// state has no saved form. The wait is therefore turned into an error, and what it had registered
// is taken back.
TEST_F(ThreadTest, BracketRefusesSuspensionAndUndoesTheWait) {
    Tcl_Interp *interp = newThread();
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    EXPECT_EQ(Tcl_Eval(interp, "log a; echo [tw]; log b"), TCL_ERROR);
    EXPECT_STREQ(interp->result, "Illegal TCL_WAIT returned ParseNestedCmd()\n");
    EXPECT_EQ(gLog, "a|");
    // The wait command had already added its sleeper and counted itself before the bracket refused
    // it. A sleeper left here would later resume a thread that has no saved level.
    EXPECT_EQ(sleeperCount(), 0);
    EXPECT_EQ(iPtr->contList.count, 0u);
    EXPECT_EQ(iPtr->pendingWaits, 0u);
    EXPECT_EQ(iPtr->waitKind, static_cast<uint32_t>(WAIT_NONE));
    EXPECT_EQ(iPtr->numLevels, 0);
    const char *info = Tcl_GetVar(interp, "errorInfo", TCL_GLOBAL_ONLY);
    // The quoted command stops at the bracket, since parsing got no further.
    EXPECT_STREQ(info, "Illegal TCL_WAIT returned ParseNestedCmd()\n\n\twhile executing\n"
                       "\"echo [...\"");
    // Double quotes and array indexes refuse the same way.
    EXPECT_EQ(Tcl_Eval(interp, "echo \"x[tw]\""), TCL_ERROR);
    EXPECT_EQ(Tcl_Eval(interp, "set arr(1) 2; echo $arr([tw])"), TCL_ERROR);
    EXPECT_EQ(sleeperCount(), 0);
    Tcl_DeleteInterp(interp, 0);

    // A script that catches the refusal goes on and then waits once.
    gLog.clear();
    Tcl_UnsetVar(mainInterp(), "m", TCL_GLOBAL_ONLY);
    // The wait sits inside q, so the refusal also discards the saved levels of that procedure, and
    // "inner" is never logged. The catch in outer then has to find its own locals m and o again.
    Result r = runThread("proc q {} {set loc 1; tw; log inner}\n"
                         "proc outer {} {set o 2; catch {set x [q]} m; log m=$m o=$o; tw; log end}\n"
                         "outer; set m global");
    // The line break comes from the message itself, which ends in one.
    EXPECT_EQ(gLog, "m=Illegal TCL_WAIT returned ParseNestedCmd()\n o=2|end|");
    EXPECT_EQ(r.code, TCL_OK);
    // The procedure frames were put back: m was local to outer.
    EXPECT_STREQ(Tcl_GetVar(mainInterp(), "m", TCL_GLOBAL_ONLY), "global");

    // The same during a resume (the side list path).
    gLog.clear();
    int suspensions = 0;
    r = runThread("tw; catch {echo [tw]} m; log m=$m; tw; log end", &suspensions);
    EXPECT_EQ(gLog, "m=Illegal TCL_WAIT returned ParseNestedCmd()\n|end|");
    // The first and the last tw suspend the thread. The refused one between them does not count.
    EXPECT_EQ(suspensions, 2);
}

static uint32_t gCleared = 0;
// Gathers the bits of all calls, so a test resets gCleared before the step it looks at.
static void recordClear(uint32_t bits) { gCleared |= bits; }
// Waits for reply number 42 with a time-out, so this one command sets up both a reply wait and a
// timer that have to be withdrawn.
static int treplyCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    return thrSleepForReply(interp, 42, 90000, nullptr);
}
static int tsleepCmd(ClientData, Tcl_Interp *interp, int, char *[]) { return thrSleepFor(interp, 500); }
static int countTimer(Queue *, QueueElement *, void *context) {
    ++*static_cast<int *>(context);
    return 0;
}
// Counts every pending timer, including those of others. The tests therefore compare with a count
// taken beforehand and not with zero.
static int timerCount() {
    int n = 0;
    timerForEach(countTimer, &n);
    return n;
}

TEST_F(ThreadTest, RefusedReplyAndTimerWaitsAreWithdrawn) {
    static bool timersReady = false;
    if (!timersReady) {
        timerInit(fakeClock);
        timersReady = true;
    }
    ThreadHooks hooks = {};
    hooks.clearBlock = recordClear;
    thrSetHooks(&hooks);
    Tcl_CreateCommand(mainInterp(), "treply", treplyCmd, nullptr, nullptr);
    Tcl_CreateCommand(mainInterp(), "tsleep", tsleepCmd, nullptr, nullptr);
    int timersBefore = timerCount();
    gCleared = 0;
    Tcl_Interp *interp = newThread();
    // Each wait is refused inside its own catch, so the script as a whole ends with TCL_OK and
    // both withdrawals are checked together.
    EXPECT_EQ(Tcl_Eval(interp, "catch {echo [treply]} m; log $m; catch {echo [tsleep]}"), TCL_OK);
    EXPECT_EQ(gLog, "Illegal TCL_WAIT returned ParseNestedCmd()\n|");
    EXPECT_EQ(thrAwaitedReply(), 0u);
    EXPECT_EQ(thrReplyWaitPending, 0);
    EXPECT_TRUE(gCleared & 0x01);
    // Neither the time-out of treply nor the delay of tsleep may remain, as either would fire for
    // a wait that no longer exists.
    EXPECT_EQ(timerCount(), timersBefore);
    EXPECT_EQ(sleeperCount(), 0);
    EXPECT_EQ(reinterpret_cast<Interp *>(interp)->pendingWaits, 0u);
    Tcl_DeleteInterp(interp, 0);
    // A reply that arrives now is nobody's.
    EXPECT_EQ(thrReplyArrived(42, nullptr), 0);

    // Killing a thread that waits for a reply frees the user interface too.
    gCleared = 0;
    interp = newThread();
    ASSERT_EQ(Tcl_Eval(interp, "treply; log never"), TCL_WAIT);
    Tcl_DeleteInterp(interp, 0);
    EXPECT_EQ(thrAwaitedReply(), 42u);
    thrKillAll();
    EXPECT_EQ(thrAwaitedReply(), 0u);
    EXPECT_TRUE(gCleared & 0x01);
    EXPECT_EQ(timerCount(), timersBefore);
    EXPECT_EQ(gLog, "Illegal TCL_WAIT returned ParseNestedCmd()\n|");
}

// An active variable wait wakes its thread when the variable is written and removes the variable.
// So the 7 surviving, with wakeFlag still 0, shows that the refused wait no longer watches it.
TEST_F(ThreadTest, RefusedVariableWaitLeavesNoTrace) {
    Tcl_Interp *interp = newThread();
    EXPECT_EQ(Tcl_Eval(interp, "catch {echo [wait refusedVar]} m; set refusedVar 7"), TCL_OK);
    EXPECT_STREQ(Tcl_GetVar(interp, "refusedVar", TCL_GLOBAL_ONLY), "7");
    EXPECT_EQ(reinterpret_cast<Interp *>(interp)->wakeFlag, 0u);
    EXPECT_EQ(sleeperCount(), 0);
    Tcl_DeleteInterp(interp, 0);
}

TEST_F(ThreadTest, RestartTakesOneReadyThreadEarliestFirst) {
    Tcl_Interp *a = newThread();
    Tcl_Interp *b = newThread();
    ASSERT_EQ(Tcl_Eval(a, "tw; log A1; trestart; tw; log A2"), TCL_WAIT);
    ASSERT_EQ(Tcl_Eval(b, "tw; log B1"), TCL_WAIT);
    Tcl_DeleteInterp(a, 0);
    Tcl_DeleteInterp(b, 0);
    // A slept first and runs first. Its second tw puts it behind B, which gives the order A1, B1,
    // A2 over three calls.
    thrRestartReady();
    // If the nested call had resumed B, the log would already read "A1|B1|" here.
    EXPECT_EQ(gLog, "A1|"); // the nested restart from A did nothing
    thrRestartReady();
    EXPECT_EQ(gLog, "A1|B1|");
    thrRestartReady();
    EXPECT_EQ(gLog, "A1|B1|A2|");
    EXPECT_EQ(sleeperCount(), 0);
}

TEST_F(ThreadTest, VariableWaitRestartsOnALaterPass) {
    Tcl_Interp *waiter = newThread();
    ASSERT_EQ(Tcl_Eval(waiter, "wait wakeMe; log woken"), TCL_WAIT);
    Tcl_DeleteInterp(waiter, 0);
    // A restart pass must leave a variable waiter alone as long as its variable has not been
    // written.
    thrRestartReady();
    EXPECT_EQ(gLog, "");
    Tcl_Interp *writer = newThread();
    EXPECT_EQ(Tcl_Eval(writer, "set wakeMe 1; log wrote"), TCL_OK);
    EXPECT_EQ(gLog, "wrote|"); // not interrupted by the waiter
    // The write is used up as the wake-up signal, so not even the writer finds the variable
    // afterwards.
    EXPECT_EQ(Tcl_GetVar(writer, "wakeMe", TCL_GLOBAL_ONLY), nullptr);
    Tcl_DeleteInterp(writer, 0);
    thrRestartReady();
    EXPECT_EQ(gLog, "wrote|woken|");
}

TEST_F(ThreadTest, KillAllAndListing) {
    std::vector<Tcl_Interp *> threads;
    for (int i = 0; i < 3; i++) {
        Tcl_Interp *t = newThread();
        // Each thread sleeps inside a procedure, a loop and a catch, so the kill has to discard
        // several levels per thread without any of them going on.
        ASSERT_EQ(Tcl_Eval(t, "proc z {} {foreach i {1 2} {catch {tw}}}; z; log never"), TCL_WAIT);
        Tcl_DeleteInterp(t, 0);
        threads.push_back(t);
    }
    // Only the middle thread gets a result variable, so the listing shows both forms of the rv
    // field.
    reinterpret_cast<Interp *>(threads[1])->resultVarName = strdup("rv");
    Tcl_Interp *asker = newThread();
    // The entries are gathered in the result of asker, which must be copied before asker is
    // deleted.
    qFlatten(Gwaiting, thrPrintSleeper, asker);
    std::string listing = asker->result;
    std::string first = "  " + std::to_string(reinterpret_cast<Interp *>(threads[0])->threadId) +
                        " = t: 0 w: 1 v: (none) rv: (none)\n";
    // The first thread to sleep is listed first, so its line can be compared as a prefix.
    EXPECT_EQ(listing.substr(0, first.size()), first);
    EXPECT_NE(listing.find("w: 1 v: (none) rv: rv\n"), std::string::npos);
    Tcl_DeleteInterp(asker, 0);
    thrKillAll();
    EXPECT_EQ(sleeperCount(), 0);
    EXPECT_EQ(gLog, "");
}

// gev runs its script at level 0. After the wait the rest of that script must still see level 0,
// and p must then get back its own frame at level 1 with loc in it.
TEST_F(ThreadTest, GlobalEvalRestoresTheFrameAcrossASuspension) {
    runThread("proc p {} {global lvl; set loc 1; gev {tw; set lvl [info level]}; "
              "log lvl=$lvl loc=$loc level=[info level]}; p");
    EXPECT_EQ(gLog, "lvl=0 loc=1 level=1|");
}

} // namespace
