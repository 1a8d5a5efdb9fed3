// Thread commands and waits: variable waits, replies (a fake reply, message
// 70, a time-out on the replaceable clock), delays and object flags, and
// the script host's scriptEval.

#include "tests/script/host_fixture.h"

#include <cstring>
#include <string>
#include <vector>

using namespace hosttest;

namespace {

// Recording fakes of the hooks the waits call.
struct FlagWaiter {
    uint32_t object;
    // Flags the thread waits for. It stays 0 in records of withdrawals, which are not given a
    // mask.
    uint16_t mask;
    // Kept so that a test can call it later, as the object would when its flags come.
    void (*callback)(uint32_t, uintptr_t);
    // Handed back unchanged to the callback. The waits pass the thread id here and not a pointer.
    uintptr_t argument;
};
std::vector<FlagWaiter> gFlagWaiters;
std::vector<FlagWaiter> gWithdrawn;
uint32_t gClearedBlocks = 0;
// -1 means that the hook was not called, since 0 is a count it can really be given.
int gBlockCount = -1;

int FakeAddWaiter(uint32_t object, uint32_t mask, void (*callback)(uint32_t, uintptr_t), uintptr_t argument) {
    // Object 99 plays the absent object: 0 tells the wait that no waiter was added, and nothing is
    // recorded.
    if (object == 99) {
        return 0;
    }
    gFlagWaiters.push_back({object, static_cast<uint16_t>(mask), callback, argument});
    return 1;
}

void FakeWithdraw(uint32_t object, void (*callback)(uint32_t, uintptr_t), uintptr_t argument) {
    gWithdrawn.push_back({object, 0, callback, argument});
}

// Treats the message as a C string, so the tests must pass text to thrReplyArrived. The variable
// is global because the script reads it at top level.
int FakeReplyToVar(void *message, const char *replyName, Tcl_Interp *thread) {
    Tcl_SetVar(thread, replyName, static_cast<const char *>(message), TCL_GLOBAL_ONLY);
    return TCL_OK;
}

// Writes both numbers into the reply variable, for example "fail 42 10", so a test can tell a
// failed wait from a real reply and see which number was awaited.
void FakeReplyFail(Tcl_Interp *thread, const char *replyName, uint32_t awaited, int32_t code) {
    std::string text = "fail " + std::to_string(awaited) + " " + std::to_string(code);
    Tcl_SetVar(thread, replyName, text.c_str(), TCL_GLOBAL_ONLY);
}

// The bits add up over a test, while setBlockCount keeps only the last value.
void FakeClearBlock(uint32_t bits) { gClearedBlocks |= bits; }
void FakeSetBlockCount(int32_t count) { gBlockCount = count; }

// Test commands standing in for the client commands that wait.
int TreqCmd(ClientData, Tcl_Interp *interp, int argc, char **argv) {
    int number = atoi(argv[1]);
    int timeout = atoi(argv[2]);
    return thrSleepForReply(interp, static_cast<uint16_t>(number), static_cast<uint32_t>(timeout),
                            argc > 3 ? argv[3] : nullptr);
}

int TdelayCmd(ClientData, Tcl_Interp *interp, int, char **argv) {
    return thrSleepFor(interp, static_cast<uint32_t>(atoi(argv[1])));
}

int TflagsCmd(ClientData, Tcl_Interp *interp, int, char **argv) {
    return thrSleepForFlags(interp, static_cast<uint32_t>(atoi(argv[1])),
                            static_cast<uint16_t>(atoi(argv[2])), static_cast<uint32_t>(atoi(argv[3])));
}

class Waits : public HostTest {
protected:
    // The base set-up comes first because the commands below are added to its interpreter. The
    // records are emptied here since they are globals that outlive a test.
    void SetUp() override {
        HostTest::SetUp();
        ThreadHooks hooks = {};
        hooks.objAddWaiter = FakeAddWaiter;
        hooks.msgReplyToVar = FakeReplyToVar;
        hooks.msgReplyFail = FakeReplyFail;
        hooks.clearBlock = FakeClearBlock;
        hooks.setBlockCount = FakeSetBlockCount;
        thrSetHooks(&hooks);
        installOutput();
        thrSetFlagWithdrawProc(FakeWithdraw);
        gFlagWaiters.clear();
        gWithdrawn.clear();
        gClearedBlocks = 0;
        gBlockCount = -1;
        Tcl_CreateCommand(interp, "treq", TreqCmd, nullptr, nullptr);
        Tcl_CreateCommand(interp, "tdelay", TdelayCmd, nullptr, nullptr);
        Tcl_CreateCommand(interp, "tflags", TflagsCmd, nullptr, nullptr);
    }
    // The fakes stay installed until the base class has finished, so a hook called during its
    // tear-down still finds them.
    void TearDown() override {
        HostTest::TearDown();
        thrSetFlagWithdrawProc(nullptr);
        thrResetHooks();
    }
    // Moves the clock before running the timers. Scripts whose wait has ended are resumed inside
    // this call, so their effects can be checked right after it.
    void advance(uint32_t ms) {
        gNow += ms;
        timerRunDue();
    }
};

TEST_F(Waits, ThreadRunsAtOnceAndGivesItsId) {
    // Ids come from a running counter that other tests advance too, so the expected ids are worked
    // out from its present value.
    uint32_t before = scriptThreadCounter();
    ASSERT_EQ(eval("thread {set tv set-by-thread} tres"), TCL_OK);
    EXPECT_EQ(result(), std::to_string(before + 1));
    EXPECT_EQ(globalVar("tv"), "set-by-thread");
    // No idle call is needed: without a wait the thread has finished, and its result is stored,
    // before the thread command returns.
    EXPECT_EQ(globalVar("tres"), "set-by-thread");
    ASSERT_EQ(eval("thread {thread_id}"), TCL_OK);
    EXPECT_EQ(result(), std::to_string(before + 2));
    EXPECT_EQ(eval("thread_id x"), TCL_ERROR);
    EXPECT_EQ(result(), "wrong # args: should be \"thread_id\"");
    // An id that no thread has is not an error. Only a word that is not a number is.
    EXPECT_EQ(eval("kill 12345678"), TCL_OK);
    EXPECT_EQ(result(), "");
    EXPECT_EQ(eval("kill x"), TCL_ERROR);
    EXPECT_EQ(result(), "expected integer but got \"x\"");
}

// The old value shows that the variable is left alone at the suspension, and not cleared or given
// a partial result.
TEST_F(Waits, ResultVariableWaitsForTheEnd) {
    ASSERT_EQ(eval("set tres2 old; thread {wait; set x final} tres2"), TCL_OK);
    EXPECT_EQ(globalVar("tres2"), "old");
    idle();
    EXPECT_EQ(globalVar("tres2"), "final");
}

TEST_F(Waits, VariableWaitRestartsOnALaterPass) {
    // A suspended script counts as TCL_OK for scriptEval, so the sleeper count is what shows that
    // it waits.
    ASSERT_EQ(scriptEval("set vr start; wait wv; set vr woken", 0, nullptr), TCL_OK);
    EXPECT_EQ(sleepers(), 1);
    // Another thread writes the variable: the waiter is not run during the
    // write, and the variable is gone afterwards.
    ASSERT_EQ(scriptEval("set wv 1; set seen $vr", 0, nullptr), TCL_OK);
    EXPECT_EQ(globalVar("seen"), "start");
    EXPECT_EQ(globalVar("wv"), "<unset>");
    EXPECT_EQ(globalVar("vr"), "start");
    scriptService();
    EXPECT_EQ(globalVar("vr"), "woken");
    EXPECT_EQ(sleepers(), 0);
}

// Both threads are ready before the first pass. Each scriptService call must take just one of
// them, so order grows from "a" to "ab".
TEST_F(Waits, YieldsRestartOnePerPassEarliestFirst) {
    ASSERT_EQ(scriptEval("set order {}; wait; append order a", 0, nullptr), TCL_OK);
    ASSERT_EQ(scriptEval("wait; append order b", 0, nullptr), TCL_OK);
    scriptService();
    EXPECT_EQ(globalVar("order"), "a");
    scriptService();
    EXPECT_EQ(globalVar("order"), "ab");
}

TEST_F(Waits, ReplyArrivesAndResumesTheThread) {
    ASSERT_EQ(scriptEval("set rr {}; treq 42 90000 myreply; set rr $myreply", 0, nullptr), TCL_OK);
    EXPECT_EQ(thrAwaitedReply(), 42u);
    // A reply with another number is left to others (0), and the wait for 42 goes on.
    EXPECT_EQ(thrReplyArrived(43, const_cast<char *>("other")), 0);
    // The thread is resumed inside this call, so rr is set without a scriptService pass.
    EXPECT_EQ(thrReplyArrived(42, const_cast<char *>("the reply")), 1);
    EXPECT_EQ(globalVar("rr"), "the reply");
    EXPECT_EQ(thrAwaitedReply(), 0u);
    EXPECT_NE(gClearedBlocks & 0x01, 0u);
    EXPECT_EQ(sleepers(), 0);
    // The time-out timer went with the wait: nothing fires later.
    advance(100000);
    EXPECT_EQ(globalVar("rr"), "the reply");
}

TEST_F(Waits, Message70EndsTheWaitWithAnEmptyReply) {
    ASSERT_EQ(scriptEval("treq 42 90000; set rr $reply", 0, nullptr), TCL_OK);
    EXPECT_EQ(thrReplyArrived(70, const_cast<char *>("abort")), 1);
    // The failure names the awaited number 42, not the 70 that ended the wait.
    EXPECT_EQ(globalVar("rr"), "fail 42 10");
    // Goes past the 90000 of the time-out. A timer left behind would try to end the wait a second
    // time.
    advance(100000);
    EXPECT_EQ(globalVar("rr"), "fail 42 10");
}

TEST_F(Waits, ReplyTimeOutOnTheClock) {
    ASSERT_EQ(scriptEval("set rr waiting; treq 42 2000; set rr $reply", 0, nullptr), TCL_OK);
    // One short of the 2000 asked for, so the thread must still wait. The next step brings the
    // time to 2001.
    advance(1999);
    EXPECT_EQ(globalVar("rr"), "waiting");
    advance(2);
    EXPECT_EQ(globalVar("rr"), "fail 42 10");
    EXPECT_EQ(gBlockCount, 0);
    // Both bits must be set in the gathered value. A plain non-zero test would pass with only one
    // of them.
    EXPECT_EQ(gClearedBlocks & 0x09u, 0x09u);
    // A reply that comes afterwards is not taken.
    EXPECT_EQ(thrReplyArrived(42, const_cast<char *>("late")), 0);
}

// There is room for one awaited reply only. The second wait fails as an ordinary script error,
// before it suspends, and leaves the first one untouched.
TEST_F(Waits, ASecondReplyWaitIsRefused) {
    ASSERT_EQ(scriptEval("treq 42 0; set first done", 0, nullptr), TCL_OK);
    ASSERT_EQ(scriptEval("set second [catch {treq 43 0} m]; set secondMsg $m", 0, nullptr), TCL_OK);
    EXPECT_EQ(globalVar("second"), "1");
    EXPECT_EQ(globalVar("secondMsg"), "another thread waits for a reply");
    EXPECT_EQ(thrAwaitedReply(), 42u);
    EXPECT_EQ(thrReplyArrived(42, const_cast<char *>("r")), 1);
    EXPECT_EQ(globalVar("first"), "done");
}

TEST_F(Waits, KillOfAReplyWaiterClearsTheWaiterAndTheBlock) {
    ASSERT_EQ(scriptEval("treq 42 0", 0, nullptr), TCL_OK);
    // The counter equals the id of the newest thread, so it must be read before another one is
    // made.
    uint32_t id = scriptThreadCounter();
    ASSERT_EQ(eval("kill " + std::to_string(id)), TCL_OK);
    EXPECT_EQ(thrAwaitedReply(), 0u);
    EXPECT_NE(gClearedBlocks & 0x01, 0u);
    EXPECT_EQ(thrReplyArrived(42, const_cast<char *>("late")), 0);
    EXPECT_EQ(sleepers(), 0);
}

// The second delay counts from the resume and not from the start: the first ends at 501, so the
// second is due at 1001 and is reached at 1002.
TEST_F(Waits, DelayResumesWhenItsTimeComes) {
    ASSERT_EQ(scriptEval("set dr a; tdelay 500; set dr b; tdelay 500; set dr c", 0, nullptr), TCL_OK);
    advance(400);
    EXPECT_EQ(globalVar("dr"), "a");
    advance(101);
    EXPECT_EQ(globalVar("dr"), "b");
    advance(501);
    EXPECT_EQ(globalVar("dr"), "c");
    EXPECT_EQ(sleepers(), 0);
}

TEST_F(Waits, FlagWaitIsKeyedByThreadIdAndWithdrawnOnTimeOut) {
    ASSERT_EQ(scriptEval("set fr a; tflags 7 3 1000; set fr b; tflags 7 3 0; set fr c", 0, nullptr), TCL_OK);
    uint32_t id = scriptThreadCounter();
    ASSERT_EQ(gFlagWaiters.size(), 1u);
    // With an id, a callback that comes too late finds no such thread. A pointer could by then
    // lead to freed memory.
    EXPECT_EQ(gFlagWaiters[0].argument, id);
    EXPECT_EQ(gFlagWaiters[0].object, 7u);
    // The time-out ends the first wait and withdraws its waiter.
    advance(1001);
    EXPECT_EQ(globalVar("fr"), "b");
    // The object would otherwise keep a waiter for a wait that has already ended.
    ASSERT_EQ(gWithdrawn.size(), 1u);
    EXPECT_EQ(gWithdrawn[0].argument, id);
    // The second record was added during advance, when the resumed script reached its next tflags.
    ASSERT_EQ(gFlagWaiters.size(), 2u);
    // The second wait ends when the object's flags come.
    gFlagWaiters[1].callback(3, gFlagWaiters[1].argument);
    EXPECT_EQ(globalVar("fr"), "c");
    EXPECT_EQ(sleepers(), 0);
    // A late callback of a thread that is gone does nothing.
    gFlagWaiters[0].callback(3, gFlagWaiters[0].argument);
    EXPECT_EQ(globalVar("fr"), "c");
}

TEST_F(Waits, FlagWaitOfAKilledThreadIsWithdrawnAndItsCallbackInert) {
    ASSERT_EQ(scriptEval("set fk a; tflags 8 1 0; set fk b", 0, nullptr), TCL_OK);
    uint32_t id = scriptThreadCounter();
    ASSERT_EQ(gFlagWaiters.size(), 1u);
    // A later thread that sleeps on something else must not be woken by it.
    ASSERT_EQ(thrKillById(id), 1);
    ASSERT_EQ(gWithdrawn.size(), 1u);
    ASSERT_EQ(scriptEval("set fk2 a; wait fkv; set fk2 b", 0, nullptr), TCL_OK);
    // Calls the waiter that the killed thread left in the record. The new thread has another id,
    // so it has to stay asleep on fkv.
    gFlagWaiters[0].callback(1, gFlagWaiters[0].argument);
    EXPECT_EQ(globalVar("fk"), "a");
    EXPECT_EQ(globalVar("fk2"), "a");
    EXPECT_EQ(sleepers(), 1);
}

TEST_F(Waits, FlagWaitOnAnAbsentObjectEndsAtOnce) {
    // Brackets are allowed here because the command returns its message at once and never gives
    // TCL_WAIT.
    ASSERT_EQ(scriptEval("set fa [tflags 99 1 0]", 0, nullptr), TCL_OK);
    EXPECT_EQ(sleepers(), 0);
    EXPECT_EQ(globalVar("fa"), "Unknown noid: 99\n");
}

TEST_F(Waits, ScriptEvalReportsErrorsAndResults) {
    char *out = nullptr;
    // Errors are printed even though the second argument is 0. That argument decides only whether
    // normal results are printed.
    EXPECT_EQ(scriptEval("error {went wrong}", 0, &out), TCL_ERROR);
    EXPECT_EQ(gPrinted, "error: went wrong\n");
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "went wrong");
    // The text handed out belongs to the caller, who has to free it.
    free(out);
    gPrinted.clear();
    out = nullptr;
    EXPECT_EQ(scriptEval("set x {}", 1, &out), TCL_OK);
    // An empty result gives null and not an empty string, so callers must check before they use
    // it. Nothing is printed for it either.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(gPrinted, "");
    EXPECT_EQ(scriptEval("set x 12", 1, nullptr), TCL_OK);
    EXPECT_EQ(gPrinted, "12\n");
    // A null script is accepted and does nothing, so the printed text stays as it was.
    EXPECT_EQ(scriptEval(nullptr, 1, nullptr), TCL_OK);
    // A script that suspends counts as done; a later error is reported by
    // the scheduler.
    gPrinted.clear();
    EXPECT_EQ(scriptEval("wait; error later", 0, nullptr), TCL_OK);
    EXPECT_EQ(gPrinted, "");
    idle();
    EXPECT_EQ(gPrinted, "error: later\n");
    // Repeated calls give the same interpreter, which is why its commands can be looked up through
    // a new call below.
    EXPECT_EQ(scriptCreateInterp(), scriptCreateInterp());
    EXPECT_EQ(globalVar("tcl_interactive"), "0");
    for (const char *name : {"debug", "thread", "kill", "thread_id", "wait"}) {
        Tcl_CmdInfo info;
        EXPECT_EQ(Tcl_GetCommandInfo(scriptCreateInterp(), name, &info), 1) << name;
    }
}

// An id is used up as soon as a clone is made, even if no script ever runs in it.
TEST_F(Waits, CloneIdsCountUp) {
    uint32_t n = scriptThreadCounter();
    Tcl_Interp *a = scriptCloneInterp();
    Tcl_Interp *b = scriptCloneInterp();
    EXPECT_EQ(reinterpret_cast<Interp *>(a)->threadId, n + 1);
    EXPECT_EQ(reinterpret_cast<Interp *>(b)->threadId, n + 2);
    EXPECT_NE(reinterpret_cast<Interp *>(a)->flags & INTERP_CLONE, 0u);
    Tcl_DeleteInterp(a, 0);
    Tcl_DeleteInterp(b, 0);
}

} // namespace
