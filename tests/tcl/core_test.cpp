// Evaluator and parser: words and substitutions, errors and their
// information, the command table, traces, the nesting limit, and the
// suspension of Tcl_Eval levels.

#include "tests/tcl/core_fixture.h"

#include "os/os.h"
#include "support/settings.h"
#include "support/trace.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <string>
#include <vector>

using namespace coretest;

namespace {

// Feeds scripts and direct API calls to the evaluator and checks codes, results, errorInfo and the
// counters inside the interpreter. Each EvalTest works in a thread interpreter of its own, deleted
// afterwards, but commands live in a table shared by the process, so what a test defines there
// outlasts it unless it is deleted. Helper commands, traces and handlers record what happened in
// file-level counters, in gLog or in structures passed as client data. The tests reset or compare
// these around each script.
class EvalTest : public CoreTest {
protected:
    Tcl_Interp *interp = nullptr;
    // A new interpreter for each test keeps numLevels, noEval and the result of one test out of
    // the next.
    void SetUp() override {
        CoreTest::SetUp();
        interp = newThread();
    }
    void TearDown() override {
        if (interp != nullptr) {
            Tcl_DeleteInterp(interp, 1);
        }
        CoreTest::TearDown();
    }
    int eval(const std::string &script) { return Tcl_Eval(interp, script.c_str()); }
    // Returns a copy, so a later eval does not change a text already fetched.
    std::string result() const { return interp->result; }
    std::string errorInfo() {
        const char *v = Tcl_GetVar(interp, "errorInfo", TCL_GLOBAL_ONLY);
        // A variable that is not set reads as null, which a std::string cannot be built from.
        return v ? v : "";
    }
};

// One row of the word table. The result is compared in full, for errors as well, where it is the
// message.
struct Case {
    const char *script;
    int code;
    const char *result;
};

// Words and substitutions, as seen by the words command.
const Case kWordCases[] = {
    {"words a b  c", TCL_OK, "<a><b><c>"},
    {"words {a {b} c} \"d e\"", TCL_OK, "<a {b} c><d e>"},
    {"words \"x[echo y]z\" w", TCL_OK, "<xyz><w>"},
    {"words a[echo b c]d", TCL_OK, "<ab cd>"},
    {"words [echo a;echo b]", TCL_OK, "<b>"},
    {"words \\x41 \\x \\101 \\x4g", TCL_OK, "<A><x><A><\x04g>"},
    {"words \\x141", TCL_OK, "<A>"},
    {"words a\\ b \\{ \\;", TCL_OK, "<a b><{><;>"},
    {"words \\n\\t\\a", TCL_OK, "<\n\t\a>"},
    {"words \\8 \\9x", TCL_OK, "<\x08><\x09x>"},
    {"words a \\\n    b", TCL_OK, "<a><b>"},
    {"words {a\\\n   b}", TCL_OK, "<a b>"},
    {"words {a\\}b} {\\x41}", TCL_OK, "<a\\}b><\\x41>"},
    {"words {a\rb}", TCL_OK, "<a\rb>"},
    {"words \"a\rb\"", TCL_OK, "<a\rb>"},
    {"words a\rwords b", TCL_OK, "<b>"},
    {"words \\\r", TCL_OK, "<\r>"},
    {"words $ a$", TCL_OK, "<$><a$>"},
    {"words a]b", TCL_OK, "<a]b>"},
    {"words \"}{\"", TCL_OK, "<}{>"},
    {"# comment\nwords x", TCL_OK, "<x>"},
    {"# comment \\\n still\nwords y", TCL_OK, "<y>"},
    {"#c\rwords z", TCL_OK, "<z>"},
    {"words a;  ;; words b", TCL_OK, "<b>"},
    {"", TCL_OK, ""},
    {"words \xc7\xd1\xb1\xdb [echo \xbe\xc8]", TCL_OK, "<\xc7\xd1\xb1\xdb><\xbe\xc8>"},
    {"words {a", TCL_ERROR, "missing close-brace"},
    {"words \"a", TCL_ERROR, "missing \""},
    {"words [echo a", TCL_ERROR, "missing close-bracket"},
    {"words {a}b", TCL_ERROR, "extra characters after close-brace"},
    {"words \"a\"b", TCL_ERROR, "extra characters after close-quote"},
    {"words ${a", TCL_ERROR, "missing close-brace for variable name"},
    {"words \",[echo \"$nosuchvar,", TCL_ERROR, "can't read \"nosuchvar\": no such variable"},
    {"words \"$nosuchvar\"", TCL_ERROR, "can't read \"nosuchvar\": no such variable"},
    {"nosuch x", TCL_ERROR, "invalid command name: \"nosuch\""},
    {"code 3", TCL_ERROR, "invoked \"break\" outside of a loop"},
    {"code 4", TCL_ERROR, "invoked \"continue\" outside of a loop"},
    {"code 2 r", TCL_OK, "r"},
    {"code 7 x", TCL_ERROR, "command returned bad code: 7"},
    {"code 1 boom; words never", TCL_ERROR, "boom"},
};

// The brackets printed by words show where each word begins and ends. Of the hex digits in \x141
// only the last two count, giving 0x41, "A"; \x without digits is a plain x. A bare carriage
// return ends a command, so "words a\rwords b" leaves only <b>, but inside braces or quotes it is
// kept. At top level, code 2 becomes TCL_OK with its text, while 3, 4 and unknown codes such as 7
// become errors.
TEST_F(EvalTest, WordsAndSubstitutions) {
    for (const Case &c : kWordCases) {
        EXPECT_EQ(eval(c.script), c.code) << c.script;
        EXPECT_EQ(result(), c.result) << c.script;
    }
}

// Bytes from 0x80 up occur in double-byte text, so none of them may end a word or start a
// substitution.
TEST_F(EvalTest, HighBytesAreOrdinary) {
    std::string word;
    for (int b = 0x80; b <= 0xFF; b++) {
        word += static_cast<char>(b);
    }
    // The same 128 bytes go through twice, once as a bare word and once as the result of a
    // bracketed command.
    ASSERT_EQ(eval("words " + word + " [echo " + word + "]"), TCL_OK);
    EXPECT_EQ(result(), "<" + word + "><" + word + ">");
    for (int b = 0x80; b <= 0xFF; b++) {
        // Where char is signed, 0x80 becomes -128, so the type lookup has to work for negative
        // values too.
        EXPECT_EQ(CHAR_TYPE(static_cast<char>(b)), TCL_NORMAL) << b;
    }
}

// The same 700 bytes are parsed bare, quoted and braced, as each form is read by different rules.
// With the command name the second script has 46 words. Both results are compared whole, so
// anything lost when a buffer or the word array grows would show.
TEST_F(EvalTest, LongWordsAndManyWords) {
    std::string longWord(700, 'x');
    ASSERT_EQ(eval("words " + longWord + " \"" + longWord + "\" {" + longWord + "}"), TCL_OK);
    EXPECT_EQ(result(), "<" + longWord + "><" + longWord + "><" + longWord + ">");

    std::string script = "words";
    std::string expected;
    for (int i = 0; i < 45; i++) {
        script += " w" + std::to_string(i);
        expected += "<w" + std::to_string(i) + ">";
    }
    ASSERT_EQ(eval(script), TCL_OK);
    EXPECT_EQ(result(), expected);
}

TEST_F(EvalTest, ErrorLineCountsCarriageReturns) {
    EXPECT_EQ(eval("log a\rcode 1 boom"), TCL_ERROR);
    EXPECT_EQ(interp->errorLine, 2);
    // The command before the carriage return did run: it ended a command as well as a line.
    EXPECT_EQ(gLog, "a|");
    EXPECT_EQ(eval("log a\r\ncode 1 boom"), TCL_ERROR);
    EXPECT_EQ(interp->errorLine, 3);
    EXPECT_EQ(eval("\n\nlog a\n  code 1 boom\n"), TCL_ERROR);
    EXPECT_EQ(interp->errorLine, 4);
}

TEST_F(EvalTest, ErrorInfoLinesAreTabIndented) {
    EXPECT_EQ(eval("code 1 boom"), TCL_ERROR);
    EXPECT_EQ(errorInfo(), "boom\n\twhile executing\n\"code 1 boom\"");
    // The outer command had been parsed only as far as the closing bracket when the error came, so
    // its text stops there and gets "...".
    EXPECT_EQ(eval("echo [code 1 boom]"), TCL_ERROR);
    EXPECT_EQ(errorInfo(), "boom\n\twhile executing\n\"code 1 boom\"\n\tinvoked from within\n"
                           "\"echo [code 1 boom]...\"");
    // Nothing ran here. The quoted command stops before the word that could not be parsed.
    EXPECT_EQ(eval("words {a"), TCL_ERROR);
    EXPECT_EQ(errorInfo(), "missing close-brace\n\twhile executing\n\"words ...\"");
    std::string longCmd = "code 1 x " + std::string(200, 'y');
    EXPECT_EQ(eval(longCmd), TCL_ERROR);
    // A long command is quoted up to 150 bytes, followed by a blank and three dots.
    EXPECT_EQ(errorInfo(), "x\n\twhile executing\n\"" + longCmd.substr(0, 150) + " ...\"");
    // The cut never splits a double-byte character.
    std::string korean = "code 1 x ";
    // The nine bytes of the prefix and 70 two-byte characters make 149. Byte 150 is then the first
    // half of the next character, so the cut has to move back to 149.
    while (korean.size() < 149) {
        korean += "\xc7\xd1";
    }
    korean += "\xc7\xd1\xc7\xd1";
    // An odd total confirms that the pairs start at an odd offset; with an even prefix the cut at
    // 150 would fall between two characters and prove nothing.
    ASSERT_EQ(korean.size() % 2, 1u);
    EXPECT_EQ(eval(korean), TCL_ERROR);
    EXPECT_EQ(errorInfo(), "x\n\twhile executing\n\"" + korean.substr(0, 149) + " ...\"");
    const char *code = Tcl_GetVar(interp, "errorCode", TCL_GLOBAL_ONLY);
    EXPECT_STREQ(code, "NONE");
}

TEST_F(EvalTest, VariableReferencesAndIndexes) {
    ASSERT_EQ(eval("set v 5; set arr(a) A; set arr(5) five; set k a"), TCL_OK);
    // The last word is what fails: "$v(x" opens an array index that is never closed.
    EXPECT_EQ(eval("words $v ${v}x $arr(a) $arr($k) \"$arr($v)\" $arr([echo a]) $v(x"), TCL_ERROR);
    ASSERT_EQ(eval("words $v ${v}x $arr(a) $arr($k) \"$arr($v)\" $arr([echo a]) ${arr(a)}"),
              TCL_ERROR); // ${arr(a)} names the scalar "arr(a)", which does not exist
    ASSERT_EQ(eval("words $v ${v}x $arr(a) $arr($k) \"$arr($v)\" $arr([echo a])"), TCL_OK);
    EXPECT_EQ(result(), "<5><5x><A><A><five><A>");
    EXPECT_EQ(eval("echo $nosuch"), TCL_ERROR);
    EXPECT_EQ(result(), "can't read \"nosuch\": no such variable");
    EXPECT_EQ(eval("echo $arr([code 1 bad])"), TCL_ERROR);
    EXPECT_EQ(result(), "bad");
    // The index is a small script of its own, so its error adds a line that names the array.
    EXPECT_NE(errorInfo().find("\n    (parsing index for array \"arr\")"), std::string::npos) << errorInfo();
    // Parsing without evaluation neither runs nor reads anything.
    Interp *iPtr = reinterpret_cast<Interp *>(interp);
    iPtr->noEval = 1;
    EXPECT_EQ(eval("nosuch $undefined [nosuch2]"), TCL_OK);
    // With noEval still set, later scripts in this interpreter would be parsed but not run.
    iPtr->noEval = 0;
}

// The answer is 0 while a brace, quote, bracket or array index is still open. An escaped brace
// neither opens nor closes, so "{b\}" is incomplete and "\{" is complete. All commands of the text
// count: "a; b {" fails on its second one. A brace inside a comment is ignored.
TEST_F(EvalTest, CommandComplete) {
    struct {
        const char *text;
        int complete;
    } cases[] = {
        {"", 1},
        {"set a {b", 0},
        {"set a {b}", 1},
        {"set a {b\\}", 0},
        {"set a \\{", 1},
        {"set a \"b", 0},
        {"set a \"[b]\"", 1},
        {"set a [b", 0},
        {"set a [b [c]]", 1},
        {"set a $b(c", 0},
        {"set a ${b", 0},
        {"a; b {\n}", 1},
        {"a; b {", 0},
        {"# {\nset x 1", 1},
        {"proc p {} {\n  set x 1\n", 0},
        {"proc p {} {\n  set x 1\n}\n", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Tcl_CommandComplete(c.text), c.complete) << c.text;
    }
}

TEST(ParseValueTest, GrowthKeepsTheFilledPart) {
    char start[10] = "abcdefg";
    ParseValue pv;
    pv.buffer = start;
    pv.next = start + 7;
    // end points at the last usable byte, not past it, so the size is end - buffer + 1, here 10.
    pv.end = start + 9;
    pv.expandProc = TclExpandParseValue;
    // The first buffer is on the stack and must not be freed when it is replaced; a null
    // clientData says so, as in Tcl's own parser.
    pv.clientData = nullptr;
    TclExpandParseValue(&pv, 3); // twice the old size
    // Three more bytes fit into the doubled size, 2 * 10 = 20.
    EXPECT_EQ(pv.end - pv.buffer + 1, 20);
    EXPECT_EQ(std::string(pv.buffer, 7), "abcdefg");
    // next has to move to the new buffer at the same offset, or later text would go into the old
    // one.
    EXPECT_EQ(pv.next - pv.buffer, 7);
    TclExpandParseValue(&pv, 50); // old size plus the need
    // Doubling 20 gives 40, too little for 50 more bytes, so the size becomes 20 + 50 = 70.
    EXPECT_EQ(pv.end - pv.buffer + 1, 70);
    EXPECT_EQ(std::string(pv.buffer, 7), "abcdefg");
    // By now the buffer comes from the heap and belongs to the test.
    free(pv.buffer);
}

// Calls itself through Tcl_Eval without an end, so only the nesting limit can stop it.
static int recurseCmd(ClientData, Tcl_Interp *interp, int, char *[]) { return Tcl_Eval(interp, "recurse"); }

TEST_F(EvalTest, NestingLimitIsAnErrorNotACrash) {
    Tcl_CreateCommand(interp, "recurse", recurseCmd, nullptr, nullptr);
    EXPECT_EQ(eval("recurse"), TCL_ERROR);
    EXPECT_EQ(result(), "too many nested calls to Tcl_Eval (infinite loop?)");
    // Each level must be taken back on the way out, or the next script would start with part of
    // the limit used up.
    EXPECT_EQ(reinterpret_cast<Interp *>(interp)->numLevels, 0);
    // The call returns the limit that held before. Zero changes nothing, as the next line still
    // gets 1000.
    EXPECT_EQ(Tcl_SetRecursionLimit(interp, 0), 1000);
    EXPECT_EQ(Tcl_SetRecursionLimit(interp, 5), 1000);
    EXPECT_EQ(eval("recurse"), TCL_ERROR);
    EXPECT_EQ(Tcl_SetRecursionLimit(interp, 1000), 5);
    // The command is in the shared table and would otherwise stay for later tests.
    Tcl_DeleteCommand(interp, "recurse");
}

// Recursion can reach Tcl_Eval through a procedure body, a bracketed word, an expression or catch,
// and each way has to run into the limit before the C stack ends.
TEST_F(EvalTest, DeepProcedureRecursionStopsAtTheLimit) {
    ASSERT_EQ(eval("proc r {} {r}"), TCL_OK);
    EXPECT_EQ(eval("r"), TCL_ERROR);
    EXPECT_EQ(result(), "too many nested calls to Tcl_Eval (infinite loop?)");
    EXPECT_EQ(reinterpret_cast<Interp *>(interp)->numLevels, 0);
    // Words substituted through brackets nest the same way.
    ASSERT_EQ(eval("proc b {} {echo [b]}"), TCL_OK);
    EXPECT_EQ(eval("b"), TCL_ERROR);
    EXPECT_EQ(result(), "too many nested calls to Tcl_Eval (infinite loop?)");
    // No procedure frame may be left behind after the error, or later variables would be looked up
    // in a dead procedure.
    EXPECT_EQ(reinterpret_cast<Interp *>(interp)->framePtr, nullptr);
    // And through expressions, whose frames are the largest.
    ASSERT_EQ(eval("proc e {} {expr {1 + [e]}}"), TCL_OK);
    EXPECT_EQ(eval("e"), TCL_ERROR);
    EXPECT_EQ(result(), "too many nested calls to Tcl_Eval (infinite loop?)");
    // Each level catches the error of the one below and raises it again, so the message has to
    // survive the whole way up.
    ASSERT_EQ(eval("proc c {} {catch {c} m; error $m}"), TCL_OK);
    EXPECT_EQ(eval("c"), TCL_ERROR);
    EXPECT_EQ(result(), "too many nested calls to Tcl_Eval (infinite loop?)");
}

static int gDeleted = 0;
// Adds up the client data instead of counting calls, so the sum tells which commands were deleted:
// 1 for the first, 10 for the second, 11 for both.
static void countDelete(ClientData data) { gDeleted += static_cast<int>(reinterpret_cast<intptr_t>(data)); }
static int oneCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    Tcl_SetResult(interp, "one", TCL_STATIC);
    return TCL_OK;
}
static int twoCmd(ClientData, Tcl_Interp *interp, int, char *[]) {
    Tcl_SetResult(interp, "two", TCL_STATIC);
    return TCL_OK;
}

TEST_F(EvalTest, CommandTableIsSharedAndReplaces) {
    gDeleted = 0;
    Tcl_CreateCommand(interp, "tcmd", oneCmd, reinterpret_cast<ClientData>(1), countDelete);
    // Another thread sees the same command.
    Tcl_Interp *other = newThread();
    EXPECT_EQ(Tcl_Eval(other, "tcmd"), TCL_OK);
    EXPECT_STREQ(other->result, "one");
    Tcl_CreateCommand(interp, "tcmd", twoCmd, reinterpret_cast<ClientData>(10), countDelete);
    // Replacing a command runs the delete procedure of the old one, with the old data.
    EXPECT_EQ(gDeleted, 1);
    EXPECT_EQ(Tcl_Eval(other, "tcmd"), TCL_OK);
    EXPECT_STREQ(other->result, "two");
    Tcl_DeleteInterp(other, 0);

    Tcl_CmdInfo info;
    ASSERT_EQ(Tcl_GetCommandInfo(interp, "tcmd", &info), 1);
    EXPECT_EQ(info.proc, twoCmd);
    EXPECT_EQ(info.deleteData, reinterpret_cast<ClientData>(10));
    // Only the procedure in the copied record changes; the delete data of 10 goes back as it was.
    info.proc = oneCmd;
    EXPECT_EQ(Tcl_SetCommandInfo(interp, "tcmd", &info), 1);
    EXPECT_EQ(eval("tcmd"), TCL_OK);
    EXPECT_EQ(result(), "one");

    EXPECT_EQ(Tcl_DeleteCommand(interp, "tcmd"), 0);
    // 1 + 10: writing the record back ran no delete procedure, and deleting the command ran it
    // once.
    EXPECT_EQ(gDeleted, 11);
    EXPECT_EQ(Tcl_DeleteCommand(interp, "tcmd"), -1);
    EXPECT_EQ(Tcl_GetCommandInfo(interp, "tcmd", &info), 0);
    EXPECT_EQ(eval("tcmd"), TCL_ERROR);
}

// The three vectors grow together, so the same index in each belongs to the same command.
struct TraceSeen {
    std::vector<std::string> commands;
    std::vector<int> levels;
    std::vector<int> argcs;
};
static void recordTrace(ClientData data, Tcl_Interp *, int level, const char *command, Tcl_CmdProc *,
                        ClientData, int argc, char *[]) {
    TraceSeen *seen = static_cast<TraceSeen *>(data);
    seen->commands.push_back(command);
    seen->levels.push_back(level);
    seen->argcs.push_back(argc);
}

// The first trace stops at level 1 and misses the bracketed command. The second sees that one at
// level 2, and sees it first, because the words of a command are substituted before the command
// itself runs.
TEST_F(EvalTest, CommandTracesSeeCommandsUpToTheirLevel) {
    TraceSeen top, all;
    Tcl_Trace t1 = Tcl_CreateTrace(interp, 1, recordTrace, &top);
    Tcl_Trace t2 = Tcl_CreateTrace(interp, 100, recordTrace, &all);
    EXPECT_EQ(eval("words a [echo b c];log x"), TCL_OK);
    Tcl_DeleteTrace(interp, t1);
    Tcl_DeleteTrace(interp, t2);
    Tcl_DeleteTrace(interp, t2); // not in the list any more: nothing happens
    EXPECT_EQ(top.commands, (std::vector<std::string>{"words a [echo b c]", "log x"}));
    // The name counts as a word, and the result "b c" of the brackets stays one word: 3, then 2.
    EXPECT_EQ(top.argcs, (std::vector<int>{3, 2}));
    EXPECT_EQ(all.commands, (std::vector<std::string>{"echo b c", "words a [echo b c]", "log x"}));
    EXPECT_EQ(all.levels, (std::vector<int>{2, 1, 1}));
}

// A trace that changes the command about to run, once, by a script.
struct TraceChange {
    const char *script;
    bool done = false;
};
// Other commands pass without effect; only the first call of victim runs the script.
static void changeCommandTrace(ClientData data, Tcl_Interp *interp, int, const char *, Tcl_CmdProc *,
                               ClientData, int, char *argv[]) {
    TraceChange *change = static_cast<TraceChange *>(data);
    if (!change->done && strcmp(argv[0], "victim") == 0) {
        // Set before the script runs, so a trace call that happens meanwhile cannot start it
        // again.
        change->done = true;
        Tcl_Eval(interp, change->script);
    }
}

// The command record looked up before the traces ran may be gone after them:
// the command runs only if its name still names a command.
TEST_F(EvalTest, CommandChangedByATraceIsLookedUpAgain) {
    // A rename is not followed: victim is gone for this call although other now has its body. A
    // new definition is used at once. The last row changes nothing about victim, so the old body
    // runs with its argument.
    const struct {
        const char *traceScript;
        int code;
        const char *result;
    } cases[] = {
        {"rename victim {}", TCL_ERROR, "invalid command name: \"victim\""},
        {"rename victim other", TCL_ERROR, "invalid command name: \"victim\""},
        {"proc victim args {return new}", TCL_OK, "new"},
        {"set x 1", TCL_OK, "old a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.traceScript);
        // Each row starts from the old victim. A row before may have left other behind, and catch
        // covers the case that it did not.
        ASSERT_EQ(eval("catch {rename other {}}; proc victim args {return \"old $args\"}"), TCL_OK);
        TraceChange change{c.traceScript};
        Tcl_Trace t = Tcl_CreateTrace(interp, 1, changeCommandTrace, &change);
        // The trace points at a local variable, so it is removed before the row ends; the code is
        // kept until then.
        int code = eval("victim a");
        Tcl_DeleteTrace(interp, t);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(result(), c.result);
        if (c.code == TCL_ERROR) {
            EXPECT_EQ(errorInfo(), std::string(c.result) + "\n\twhile executing\n\"victim a\"");
        }
    }
    eval("catch {rename other {}}; catch {rename victim {}}");
}

TEST_F(EvalTest, VarEvalJoinsItsTexts) {
    // The pieces are joined with nothing between them, so "{b " and "c}" form one braced word. The
    // closing null needs the cast because a variable argument list gives it no type.
    EXPECT_EQ(Tcl_VarEval(interp, "words ", "a", " {b ", "c}", static_cast<char *>(nullptr)), TCL_OK);
    EXPECT_EQ(result(), "<a><b c>");
    std::string big(500, 'q');
    EXPECT_EQ(Tcl_VarEval(interp, "words ", big.c_str(), static_cast<char *>(nullptr)), TCL_OK);
    EXPECT_EQ(result(), "<" + big + ">");
}

// dump.log of the debug log, its pieces joined again.
static std::string dumpLogPath() {
    // Without a configured directory the log is looked for in the current one.
    std::string dir = iniGetDirectory();
    return dir.empty() ? "dump.log" : dir + OS_PATH_SEP + "dump.log";
}
static std::string readDumpLog() {
    // A missing file reads as empty text, so the search in the test fails with no further check.
    std::ifstream in(dumpLogPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string joined;
    for (char c : text.str()) {
        if (c != '\r' && c != '\n') {
            joined += c;
        }
    }
    return joined;
}

TEST_F(EvalTest, CommandTraceWritesEveryWord) {
    // An old log is removed first, so a match can only come from this run.
    std::remove(dumpLogPath().c_str());
    traceSetDebugSwitch(1);
    traceSetBits(TRACE_TCL_COMMAND);
    std::string longWord(150, 'q');
    EXPECT_EQ(eval("words a {b c} " + longWord), TCL_OK);
    // Both switches go back off, or later tests would write to the log too.
    traceClearBits(TRACE_TCL_COMMAND);
    traceSetDebugSwitch(0);
    std::string id = std::to_string(reinterpret_cast<Interp *>(interp)->threadId);
    std::string log = readDumpLog();
    std::remove(dumpLogPath().c_str());
    // The braces are gone because the words are logged after parsing. Only 100 of the 150 letters
    // are searched for.
    EXPECT_NE(log.find("TCL " + id + ": words a b c " + std::string(100, 'q')), std::string::npos);
}

static int gAsyncCalls = 0;
// Client data that is not null turns any code into an error; null passes the code through.
static int asyncProc(ClientData data, Tcl_Interp *, int code) {
    gAsyncCalls++;
    return data != nullptr ? TCL_ERROR : code;
}

TEST_F(EvalTest, AsyncHandlersRunBetweenCommands) {
    // No handler is marked yet, so the code comes back unchanged.
    EXPECT_EQ(Tcl_AsyncInvoke(interp, 42), 42);
    Tcl_AsyncHandler h = Tcl_AsyncCreate(asyncProc, reinterpret_cast<ClientData>(1));
    gAsyncCalls = 0;
    Tcl_AsyncMark(h);
    // The handler is marked before the script starts, yet "log a" still runs. The handler's error
    // then stops the script before "log b".
    EXPECT_EQ(eval("log a; log b"), TCL_ERROR);
    EXPECT_EQ(gAsyncCalls, 1);
    EXPECT_EQ(gLog, "a|");
    // Running the handler used up its mark, so nothing is ready until it is marked again.
    EXPECT_EQ(Tcl_AsyncInvokeIfReady(), 0);
    Tcl_AsyncMark(h);
    EXPECT_EQ(Tcl_AsyncInvokeIfReady(), 1);
    EXPECT_EQ(gAsyncCalls, 2);
    // A handler left in the list would outlive this test.
    Tcl_AsyncDelete(h);
}

} // namespace
