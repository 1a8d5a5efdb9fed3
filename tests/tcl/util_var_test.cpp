// Variables: scalars and arrays, error texts, traces (order, errors,
// deletion while running), the array, upvar and global commands, the
// deletion of a procedure's variables, and linked program values.

#include "tests/tcl/util_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using utiltest::eval;
using utiltest::EvalResult;
using utiltest::UtilTest;

// Scripts and their expected code and result, run in order in one test.
struct ScriptCase {
    const char *script;
    int code;
    const char *result;
};

void runTable(const std::vector<ScriptCase> &cases) {
    for (const ScriptCase &c : cases) {
        EvalResult r = eval(c.script);
        EXPECT_EQ(r.code, c.code) << c.script << " -> " << r.text;
        EXPECT_EQ(r.text, c.result) << c.script;
    }
}

class VarTest : public UtilTest {
protected:
    void SetUp() override {
        UtilTest::SetUp();
        eval("foreach v {x y s a b e l n cnt} {catch {unset $v}}");
    }
};

TEST_F(VarTest, ScalarsArraysAndErrorTexts) {
    runTable({
        {"set x 5", TCL_OK, "5"},
        {"set x", TCL_OK, "5"},
        {"set y", TCL_ERROR, "can't read \"y\": no such variable"},
        {"set a(1) one", TCL_OK, "one"},
        {"set a(2) two; set a(1)", TCL_OK, "one"},
        {"set a", TCL_ERROR, "can't read \"a\": no such variable"},
        {"set a 3", TCL_ERROR, "can't set \"a\": variable is array"},
        {"set a(zz)", TCL_ERROR, "can't read \"a(zz)\": no such element in array"},
        {"set x(1) 2", TCL_ERROR, "can't set \"x(1)\": variable isn't array"},
        {"set x(1)", TCL_ERROR, "can't read \"x(1)\": variable isn't array"},
        {"set nope(1)", TCL_ERROR, "can't read \"nope(1)\": no such variable"},
        {"unset y", TCL_ERROR, "can't unset \"y\": no such variable"},
        {"unset a(q)", TCL_ERROR, "can't unset \"a(q)\": no such element in array"},
        {"unset a(1); array names a", TCL_OK, "2"},
        {"unset a x; info exists x", TCL_OK, "0"},
        {"set", TCL_ERROR, "wrong # args: should be \"set varName ?newValue?\""},
        {"set 1 2 3", TCL_ERROR, "wrong # args: should be \"set varName ?newValue?\""},
        {"unset", TCL_ERROR, "wrong # args: should be \"unset varName ?varName ...?\""},
        {"set \xb0\xa1(\xb3\xaa) \xb4\xd9; set \xb0\xa1(\xb3\xaa)", TCL_OK, "\xb4\xd9"},
        {"unset \xb0\xa1", TCL_OK, ""},
    });
}

TEST_F(VarTest, AppendAndLappend) {
    runTable({
        {"append s a b c", TCL_OK, "abc"},
        {"append s d", TCL_OK, "abcd"},
        {"append s", TCL_ERROR, "wrong # args: should be \"append varName value ?value ...?\""},
        {"lappend l a {b c}", TCL_OK, "a {b c}"},
        {"lappend l {} \\{", TCL_OK, "a {b c} {} \\{"},
        {"llength $l", TCL_OK, "4"},
        {"set l \"x \\{\"; lappend l y", TCL_OK, "x {y"},
        {"lappend", TCL_ERROR, "wrong # args: should be \"lappend varName value ?value ...?\""},
    });
    // Appending a variable's own value to itself, from program code.
    Tcl_SetVar(interp, "s", "0123456789", 0);
    for (int i = 0; i < 6; i++) {
        const char *own = Tcl_GetVar(interp, "s", 0);
        Tcl_SetVar(interp, "s", own, TCL_APPEND_VALUE);
    }
    EXPECT_EQ(strlen(Tcl_GetVar(interp, "s", 0)), 640u);
    Tcl_SetVar(interp, "l", "a b", 0);
    Tcl_SetVar(interp, "l", Tcl_GetVar(interp, "l", 0), TCL_APPEND_VALUE | TCL_LIST_ELEMENT);
    EXPECT_STREQ(Tcl_GetVar(interp, "l", 0), "a b {a b}");
}

// append and lappend leave the variable's value itself as the result; the
// result must keep its text whatever later happens to the variable.
// set and incr rewrite a plain variable in place: the effects must be those
// of a write (traces, a link made by upvar, a value that outgrows the
// area) and a new value taken from the variable itself must survive.
TEST_F(VarTest, InPlaceRewriteActsAsAWrite) {
    runTable({
        {"proc wt {n e o} {global wlog; lappend wlog $o}; set wlog {}; set x 1; "
         "trace variable x w wt; set x 2; incr x; trace vdelete x w wt; list $wlog $x",
         TCL_OK, "{w w} 3"},
        {"set x a; set x [format %030d 5]; string length $x", TCL_OK, "30"},
        {"proc su {} {upvar y v; set v 9}; set y 1; list [su] $y", TCL_OK, "9 9"},
    });

    ASSERT_EQ(Tcl_Eval(interp, "set x abcdef"), TCL_OK);
    char *value = Tcl_GetVar(interp, "x", 0);
    char setName[] = "set", varName[] = "x";
    char *argv[] = {setName, varName, value + 2, nullptr};
    ASSERT_EQ(Tcl_SetCmd(nullptr, interp, 3, argv), TCL_OK);
    EXPECT_STREQ(interp->result, "cdef");
    EXPECT_STREQ(Tcl_GetVar(interp, "x", 0), "cdef");
}

TEST_F(VarTest, AppendResultSurvivesTheVariable) {
    ASSERT_EQ(Tcl_Eval(interp, "set l {}; lappend l a b"), TCL_OK);
    const std::string shown = interp->result;
    EXPECT_EQ(shown, "a b");
    // Rewritten with a longer value (its area is reallocated), then unset.
    Tcl_SetVar(interp, "l", std::string(500, 'z').c_str(), TCL_APPEND_VALUE);
    EXPECT_EQ(std::string(interp->result), shown);
    Tcl_UnsetVar(interp, "l", 0);
    EXPECT_EQ(std::string(interp->result), shown);

    ASSERT_EQ(Tcl_Eval(interp, "append s xyz"), TCL_OK);
    Tcl_SetVar(interp, "s", "other", 0);
    EXPECT_STREQ(interp->result, "xyz");

    // An element of an array that is deleted whole.
    ASSERT_EQ(Tcl_Eval(interp, "set a(1) p; lappend a(1) q"), TCL_OK);
    Tcl_UnsetVar(interp, "a", 0);
    EXPECT_STREQ(interp->result, "p q");

    runTable({
        // A procedure's local variable ends with its frame.
        {"proc build {} {set l {}; lappend l x y; append t 1 2}; build", TCL_OK, "12"},
        {"proc build2 {} {lappend l x y}; build2", TCL_OK, "x y"},
        {"set r [lappend l 1]; lappend l 2; set r", TCL_OK, "1"},
        {"lappend l 3; set l", TCL_OK, "1 2 3"},
        // A trace that rewrites the variable after the append.
        {"proc grow {n1 n2 op} {global e; append e !}; set e a; trace variable e w grow; "
         "append e b",
         TCL_OK, "ab!"},
        {"trace vdelete e w grow; unset e", TCL_OK, ""},
    });

    // Two interpreters showing the same global; one of them goes first.
    Tcl_Interp *other = utiltest::secondInterp();
    ASSERT_EQ(Tcl_Eval(other, "lappend n x"), TCL_OK);
    ASSERT_EQ(Tcl_Eval(interp, "lappend n y"), TCL_OK);
    EXPECT_STREQ(interp->result, "x y");
    EXPECT_STREQ(other->result, "x");
    Tcl_DeleteInterp(other, 0);
    ASSERT_EQ(Tcl_Eval(interp, "lappend n z"), TCL_OK);
    EXPECT_STREQ(interp->result, "x y z");
    Tcl_SetVar(interp, "n", "", 0);
    EXPECT_STREQ(interp->result, "x y z");
}

// A trace procedure that records its calls in a log and can fail or act.
struct Recorder {
    std::string name;
    std::string *log;
    const char *fail = nullptr;
    void (*action)(Tcl_Interp *, Recorder *) = nullptr;
    int calls = 0;
};

const char *recordTrace(ClientData cd, Tcl_Interp *interp, const char *name1, const char *name2, int flags) {
    Recorder *r = static_cast<Recorder *>(cd);
    r->calls++;
    *r->log += r->name + ":";
    *r->log += (flags & TCL_TRACE_READS) ? "r" : (flags & TCL_TRACE_WRITES) ? "w" : "u";
    if (flags & TCL_TRACE_DESTROYED) *r->log += "D";
    *r->log += std::string("(") + name1 + (name2 ? std::string(",") + name2 : "") + ") ";
    if (r->action != nullptr) r->action(interp, r);
    return r->fail;
}

const int ALL = TCL_TRACE_READS | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;

TEST_F(VarTest, TracesRunNewestFirstArrayBeforeElement) {
    std::string log;
    Recorder first{"first", &log}, second{"second", &log}, arr{"arr", &log};
    ASSERT_EQ(Tcl_TraceVar(interp, "a(k)", ALL, recordTrace, &first), TCL_OK);
    ASSERT_EQ(Tcl_TraceVar(interp, "a(k)", ALL, recordTrace, &second), TCL_OK);
    ASSERT_EQ(Tcl_TraceVar(interp, "a", ALL, recordTrace, &arr), TCL_OK);
    eval("set a(k) 1");
    EXPECT_EQ(log, "arr:w(a,k) second:w(a,k) first:w(a,k) ");
    log.clear();
    eval("set a(k)");
    EXPECT_EQ(log, "arr:r(a,k) second:r(a,k) first:r(a,k) ");
    log.clear();
    // The element's own traces are destroyed with it; the array's are not.
    eval("unset a(k)");
    EXPECT_EQ(log, "arr:u(a,k) second:uD(a,k) first:uD(a,k) ");
    log.clear();
    eval("set a(j) 2");
    EXPECT_EQ(log, "arr:w(a,j) ");
    log.clear();
    eval("unset a");
    EXPECT_EQ(log, "arr:uD(a) ");
    EXPECT_EQ(eval("info exists a").text, "0");
}

TEST_F(VarTest, TraceErrorsFailTheAccess) {
    std::string log;
    Recorder guard{"guard", &log};
    guard.fail = "not allowed";
    Recorder later{"later", &log};
    Tcl_TraceVar(interp, "x", TCL_TRACE_WRITES | TCL_TRACE_READS, recordTrace, &later);
    Tcl_TraceVar(interp, "x", TCL_TRACE_WRITES | TCL_TRACE_READS, recordTrace, &guard);
    EvalResult r = eval("set x 7");
    EXPECT_EQ(r.code, TCL_ERROR);
    EXPECT_EQ(r.text, "can't set \"x\": not allowed");
    // The first failing trace stops the rest.
    EXPECT_EQ(log, "guard:w(x) ");
    r = eval("set x");
    EXPECT_EQ(r.text, "can't read \"x\": not allowed");
    // Unset traces cannot fail.
    guard.fail = nullptr;
    Recorder u{"u", &log};
    u.fail = "ignored";
    Tcl_TraceVar(interp, "x", TCL_TRACE_UNSETS, recordTrace, &u);
    EXPECT_EQ(eval("unset x").code, TCL_OK);
}

TEST_F(VarTest, TraceThatUnsetsOnWriteGivesEmptyValue) {
    // The way a thread waiting on a variable consumes it.
    std::string log;
    Recorder eater{"eater", &log};
    eater.action = [](Tcl_Interp *in, Recorder *) { Tcl_UnsetVar(in, "x", TCL_GLOBAL_ONLY); };
    Tcl_TraceVar(interp, "x", TCL_TRACE_WRITES, recordTrace, &eater);
    char *v = Tcl_SetVar(interp, "x", "value", TCL_GLOBAL_ONLY);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "");
    EXPECT_EQ(eval("info exists x").text, "0");
    EXPECT_EQ(log, "eater:w(x) ");
}

TEST_F(VarTest, TracesDoNotRecurseAndMayRewriteTheValue) {
    std::string log;
    Recorder upper{"upper", &log};
    upper.action = [](Tcl_Interp *in, Recorder *) {
        std::string v = Tcl_GetVar(in, "x", 0);
        Tcl_SetVar(in, "x", (v + "!").c_str(), 0); // no second write trace
    };
    Tcl_TraceVar(interp, "x", TCL_TRACE_WRITES, recordTrace, &upper);
    EXPECT_EQ(eval("set x hi").text, "hi!");
    EXPECT_EQ(upper.calls, 1);
    Tcl_UntraceVar(interp, "x", TCL_TRACE_WRITES, recordTrace, &upper);
    EXPECT_EQ(eval("set x again").text, "again");
    EXPECT_EQ(upper.calls, 1);
}

Recorder *victim = nullptr;

TEST_F(VarTest, TraceDeletedWhileTracesRunIsSkipped) {
    std::string log;
    Recorder older{"older", &log};
    Recorder killer{"killer", &log};
    victim = &older;
    killer.action = [](Tcl_Interp *in, Recorder *) {
        Tcl_UntraceVar(in, "x", TCL_TRACE_WRITES, recordTrace, victim);
    };
    Tcl_TraceVar(interp, "x", TCL_TRACE_WRITES, recordTrace, &older);
    Tcl_TraceVar(interp, "x", TCL_TRACE_WRITES, recordTrace, &killer);
    eval("set x 1");
    EXPECT_EQ(log, "killer:w(x) ");
    EXPECT_EQ(Tcl_VarTraceInfo(interp, "x", 0, recordTrace, nullptr), &killer);
    Tcl_UntraceVar(interp, "x", TCL_TRACE_WRITES, recordTrace, &killer);
    EXPECT_EQ(Tcl_VarTraceInfo(interp, "x", 0, recordTrace, nullptr), nullptr);
}

TEST_F(VarTest, UnsetTraceRecreatingTheVariable) {
    std::string log;
    Recorder again{"again", &log};
    again.action = [](Tcl_Interp *in, Recorder *) { Tcl_SetVar(in, "x", "reborn", 0); };
    Tcl_TraceVar(interp, "x", TCL_TRACE_UNSETS, recordTrace, &again);
    eval("set x 1");
    EXPECT_EQ(eval("unset x").code, TCL_OK);
    EXPECT_EQ(eval("set x").text, "reborn");
    EXPECT_EQ(eval("unset x").code, TCL_OK); // the trace went with the first unset
    EXPECT_EQ(eval("info exists x").text, "0");
}

TEST_F(VarTest, ArrayCommand) {
    runTable({
        {"set b(1) x; set b(2) y; set b(3) z; array size b", TCL_OK, "3"},
        {"lsort [array names b]", TCL_OK, "1 2 3"},
        {"array size nothing", TCL_OK, "0"},
        {"array names nothing", TCL_OK, ""},
        {"set s 1; array startsearch s", TCL_ERROR, "\"s\" isn't an array"},
        {"array startsearch b", TCL_OK, "s-1-b"},
        {"array startsearch b", TCL_OK, "s-2-b"},
        {"set n {}; while {[array anymore b s-1-b]} {lappend n [array nextelement b s-1-b]};"
         " lsort $n",
         TCL_OK, "1 2 3"},
        {"array nextelement b s-1-b", TCL_OK, ""},
        {"array donesearch b s-1-b", TCL_OK, ""},
        {"array anymore b s-1-b", TCL_ERROR, "couldn't find search \"s-1-b\""},
        {"array anymore b x-1-b", TCL_ERROR, "illegal search identifier \"x-1-b\""},
        {"array anymore b s-x-b", TCL_ERROR, "illegal search identifier \"s-x-b\""},
        {"array anymore b s-2-c", TCL_ERROR, "search identifier \"s-2-c\" isn't for variable \"b\""},
        // A new element ends the searches of the array.
        {"set b(4) w; array anymore b s-2-b", TCL_ERROR, "couldn't find search \"s-2-b\""},
        {"array bogus b", TCL_ERROR,
         "bad option \"bogus\": should be anymore, donesearch, names, nextelement, size, or "
         "startsearch"},
        {"array n b", TCL_ERROR,
         "bad option \"n\": should be anymore, donesearch, names, nextelement, size, or "
         "startsearch"},
        {"array size", TCL_ERROR, "wrong # args: should be \"array option arrayName ?arg ...?\""},
        {"array size b extra", TCL_ERROR, "wrong # args: should be \"array size arrayName\""},
        {"array anymore b", TCL_ERROR, "wrong # args: should be \"array anymore arrayName searchId\""},
    });
}

TEST_F(VarTest, UpvarAndGlobal) {
    runTable({
        {"proc incrUp {name} {upvar $name v; incr v}; set cnt 1; incrUp cnt; set cnt", TCL_OK, "2"},
        {"proc g {} {global cnt; set cnt 10}; g; set cnt", TCL_OK, "10"},
        {"global cnt", TCL_OK, ""},
        {"proc clash {} {set v 1; upvar cnt v}; clash", TCL_ERROR, "variable \"v\" already exists"},
        {"proc self {} {upvar 0 v v}; self", TCL_ERROR, "can't upvar from variable to itself"},
        {"proc el {} {upvar e(k) x; set x 5}; el; set e(k)", TCL_OK, "5"},
        {"proc twice {} {upvar cnt a; upvar 0 a b; set b 42}; twice; set cnt", TCL_OK, "42"},
        {"proc relink {} {upvar cnt v; upvar x v; set v rel}; relink; set x", TCL_OK, "rel"},
        {"proc lev {} {upvar 1 cnt v; upvar #0 cnt w; list $v $w}; lev", TCL_OK, "42 42"},
        {"upvar", TCL_ERROR,
         "wrong # args: should be \"upvar ?level? otherVar localVar ?otherVar localVar ...?\""},
        {"proc odd {} {upvar 1 a}; odd", TCL_ERROR,
         "wrong # args: should be \"upvar ?level? otherVar localVar ?otherVar localVar ...?\""},
        {"proc nv {} {global}; nv", TCL_ERROR, "wrong # args: should be \"global varName ?varName ...?\""},
    });
}

TEST_F(VarTest, LinkToElementOfDeletedArray) {
    // A procedure that keeps a link to an element while the array goes.
    runTable({
        {"proc keep {} {upvar e(k) x; set x 1; uplevel {unset e}; set x 2}; keep", TCL_ERROR,
         "can't set \"x\": upvar refers to element in deleted array"},
        {"proc keepRead {} {upvar e(k) x; set e(k) 1; uplevel {unset e}; set x}; keepRead", TCL_ERROR,
         "can't read \"x\": no such variable"},
        {"info exists e", TCL_OK, "0"},
    });
}

// A link made at global level to an array element stays a scalar: used as
// an array it is refused, instead of turning the element into an array of
// its own that nothing deletes when the outer array goes (a leak that the
// address-sanitized build reports). The names are used by no other test,
// as the links outlive it in the shared global table.
TEST_F(VarTest, LinkToElementIsNoArray) {
    runTable({
        {"upvar #0 upArr(k) upLink", TCL_OK, ""},
        {"set upLink(y) 1", TCL_ERROR, "can't set \"upLink(y)\": variable isn't array"},
        {"trace variable upLink(y) w list", TCL_ERROR, "can't trace \"upLink(y)\": variable isn't array"},
        {"upvar #0 upLink(y) upOther", TCL_ERROR, "can't access \"upLink(y)\": variable isn't array"},
        {"proc viaProc {} {upvar #0 upLink l; set l(y) 2}; viaProc", TCL_ERROR,
         "can't set \"l(y)\": variable isn't array"},
        {"info exists upLink(y)", TCL_OK, "0"},
        {"set upLink 5; set upArr(k)", TCL_OK, "5"},
        // Once unset the element is still one: a detached element neither.
        {"unset upArr(k); set upLink(y) 3", TCL_ERROR, "can't set \"upLink(y)\": variable isn't array"},
        {"upvar #0 upArr(k) upHold; unset upArr; set upHold(y) 4", TCL_ERROR,
         "can't set \"upHold(y)\": variable isn't array"},
        // Links moved away, the elements go with their array.
        {"upvar #0 upSpare upLink; upvar #0 upSpare upHold; info exists upArr", TCL_OK, "0"},
    });
}

TEST_F(VarTest, LocalsEndWithTheCallAndRunTheirUnsetTraces) {
    runTable({
        {"set log {}; proc tr {args} {global log; lappend log [lindex $args 0]}", TCL_OK, ""},
        {"proc body {} {set a 1; set b 2; set c(1) 3; trace variable a u tr;"
         " trace variable b u tr; trace variable c u tr}; body; lsort $log",
         TCL_OK, "a b c"},
    });
}

// Unset traces that unset the other variables of the table being deleted.
const char *unsetSiblings(ClientData, Tcl_Interp *interp, const char *, const char *, int) {
    for (const char *name : {"p", "q", "r", "s", "t"}) Tcl_UnsetVar(interp, name, 0);
    Tcl_SetVar(interp, "late", "1", 0);
    return nullptr;
}

TEST_F(VarTest, DeletingATableWhoseTracesUnsetSiblings) {
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    CallFrame frame{};
    Tcl_InitHashTable(&frame.varTable, TCL_STRING_KEYS);
    frame.level = 1;
    CallFrame *saved = iPtr->varFramePtr;
    iPtr->varFramePtr = &frame;
    for (const char *name : {"p", "q", "r", "s", "t"}) {
        Tcl_SetVar(interp, name, "v", 0);
        Tcl_TraceVar(interp, name, TCL_TRACE_UNSETS, unsetSiblings, nullptr);
    }
    Tcl_SetVar(interp, "arr(1)", "x", 0);
    Tcl_TraceVar(interp, "arr(1)", TCL_TRACE_UNSETS, unsetSiblings, nullptr);
    TclDeleteVars(iPtr, &frame.varTable);
    iPtr->varFramePtr = saved;
    EXPECT_EQ(eval("info exists p").text, "0");
}

// ---------------------------------------------------------------------------
// Script threads share the global variables and keep their own locals.

TEST_F(VarTest, ThreadsShareGlobalsAndKeepTheirOwnLocals) {
    Tcl_Interp *a = utiltest::secondInterp();
    Tcl_Interp *b = utiltest::secondInterp();
    ASSERT_EQ(Tcl_Eval(a, "set shared fromA"), TCL_OK);
    ASSERT_EQ(Tcl_Eval(b, "set shared"), TCL_OK);
    EXPECT_STREQ(b->result, "fromA");
    ASSERT_EQ(Tcl_Eval(b, "proc readShared {} {global shared; set shared}; readShared"), TCL_OK);
    EXPECT_STREQ(b->result, "fromA");
    // A procedure's locals belong to the call, whichever thread runs it.
    ASSERT_EQ(Tcl_Eval(a, "proc local {} {set shared local; set shared}; local"), TCL_OK);
    EXPECT_STREQ(a->result, "local");
    EXPECT_EQ(eval("set shared").text, "fromA");
    Tcl_DeleteInterp(a, 0);
    Tcl_DeleteInterp(b, 0);
    eval("unset shared");
}

// ---------------------------------------------------------------------------
// Linked variables

TEST_F(VarTest, LinkedVariablesOfEachType) {
    static int i = 17;
    static double d = 2.5;
    static int b = 1;
    static char *s = nullptr;
    s = static_cast<char *>(std::malloc(6));
    std::strcpy(s, "hello");
    ASSERT_EQ(Tcl_LinkVar(interp, "li", reinterpret_cast<char *>(&i), TCL_LINK_INT), TCL_OK);
    ASSERT_EQ(Tcl_LinkVar(interp, "ld", reinterpret_cast<char *>(&d), TCL_LINK_DOUBLE), TCL_OK);
    ASSERT_EQ(Tcl_LinkVar(interp, "lb", reinterpret_cast<char *>(&b), TCL_LINK_BOOLEAN), TCL_OK);
    ASSERT_EQ(Tcl_LinkVar(interp, "ls", reinterpret_cast<char *>(&s), TCL_LINK_STRING), TCL_OK);

    runTable({
        {"list $li $ld $lb $ls", TCL_OK, "17 2.5 1 hello"},
        {"set li 0x20", TCL_OK, "0x20"},
        {"set ld 4", TCL_OK, "4"},
        {"set lb off", TCL_OK, "off"},
        {"set ls \xb0\xa1\xb3\xaa", TCL_OK, "\xb0\xa1\xb3\xaa"},
    });
    EXPECT_EQ(i, 32);
    EXPECT_EQ(d, 4.0);
    EXPECT_EQ(b, 0);
    EXPECT_STREQ(s, "\xb0\xa1\xb3\xaa");

    // Program changes show on the next read.
    i = -5;
    d = 0.25;
    b = 7;
    EXPECT_EQ(eval("list $li $ld $lb").text, "-5 0.25 1");

    // Bad texts leave the program value and the variable's old text.
    runTable({
        {"set li 1.5", TCL_ERROR, "can't set \"li\": variable must have integer value"},
        {"set li", TCL_OK, "-5"},
        {"set ld abc", TCL_ERROR, "can't set \"ld\": variable must have real value"},
        {"set ld", TCL_OK, "0.25"},
        {"set lb maybe", TCL_ERROR, "can't set \"lb\": variable must have boolean value"},
        {"set lb", TCL_OK, "1"},
    });
    EXPECT_EQ(i, -5);
    EXPECT_EQ(d, 0.25);

    // Unsetting gives the variable back with the program value.
    runTable({
        {"unset li; set li", TCL_OK, "-5"},
        {"set li 9", TCL_OK, "9"},
    });
    EXPECT_EQ(i, 9);

    // A null string reads as NULL.
    std::free(s);
    s = nullptr;
    EXPECT_EQ(eval("set ls").text, "NULL");

    for (const char *name : {"li", "ld", "lb", "ls"}) Tcl_UnlinkVar(interp, name);
    runTable({{"set li 100", TCL_OK, "100"}});
    EXPECT_EQ(i, 9);
    eval("unset li ld lb ls");
}

TEST_F(VarTest, ReadOnlyLinkRestoresTheValue) {
    static int ro = 3;
    ASSERT_EQ(Tcl_LinkVar(interp, "ro", reinterpret_cast<char *>(&ro), TCL_LINK_INT | TCL_LINK_READ_ONLY),
              TCL_OK);
    runTable({
        {"set ro 4", TCL_ERROR, "can't set \"ro\": linked variable is read-only"},
        {"set ro", TCL_OK, "3"},
    });
    EXPECT_EQ(ro, 3);
    Tcl_UnlinkVar(interp, "ro");
    eval("unset ro");
}

TEST_F(VarTest, LinkRefusesUnknownTypes) {
    static int v;
    EXPECT_EQ(Tcl_LinkVar(interp, "bad", reinterpret_cast<char *>(&v), 9), TCL_ERROR);
    EXPECT_STREQ(interp->result, "internal error: bad linked variable type");
    EXPECT_EQ(eval("info exists bad").text, "0");
}

} // namespace
