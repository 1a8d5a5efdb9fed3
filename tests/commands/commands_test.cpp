// Registration, linked variables, the script environment and the usage
// texts of the message commands.
#include "engine_fixture.h"

using namespace wtest;

// Each script must fail and leave exactly the listed text. Some texts are shared: message and
// queue-msg answer with the usage of command, execute with that of load-method, so giving one of
// them its own text breaks a row here.
TEST_F(EngineTest, UsageTextsOfTheMessageCommands) {
    const struct {
        const char *script;
        const char *text;
    } cases[] = {
        {"notice 1 2", "usage: notice target_noid message_id { params }"},
        {"command 1 2", "usage: command target_noid message_id { <value pairs> }"},
        {"message 1", "usage: command target_noid message_id { <value pairs> }"},
        {"queue-msg", "usage: command target_noid message_id { <value pairs> }"},
        {"request 1 2 {}", "usage: request target_noid message_id { params } replymsg ?replyname?"},
        {"bind-message x", "usage: bind-message msgparam structname"},
        {"bind-message x y z", "usage: bind-message msgparam structname"},
        {"method-handle 1", "usage: method-handle <noid> <method_id>"},
        {"load-method", "usage: load-method method_tag"},
        {"execute a b", "usage: load-method method_tag"},
        {"destroy", "usage: destroy <object noid>"},
        {"load-method MTH1MTH2", "method tag MTH1MTH2 not found"},
        {"execute junk", "method tag junk not found"},
        // The main interpreter cannot wait.
        {"request 1 200 {} 201", "request can only wait inside a script thread"},
        {"command 1 200 {}", "command can only wait inside a script thread"},
    };
    for (const auto &c : cases) {
        std::string result;
        EXPECT_EQ(eval(c.script, &result), TCL_ERROR) << c.script;
        EXPECT_EQ(result, c.text) << c.script;
    }
}

TEST_F(EngineTest, LinkedVariables) {
    std::string r;
    // Tcl's list joins the values with single blanks, so one comparison covers five variables in
    // this order: 116 is ClientVer, 1 is EnableFadeOuts.
    EXPECT_EQ(eval("list $ClientArch $ClientVer $QDClientVer $QDClientLocalVer $EnableFadeOuts", &r), TCL_OK);
    EXPECT_EQ(r, "2 116 2012 2 1");
    IgnoreScope = 3;
    // IgnoreScope is read-only for scripts: the set must fail and leave the C++ value at 3.
    // PlayerActor below is writable from both sides.
    EXPECT_EQ(eval("set IgnoreScope 5", &r), TCL_ERROR);
    EXPECT_EQ(IgnoreScope, 3);
    EXPECT_EQ(eval("set PlayerActor 1234", &r), TCL_OK);
    EXPECT_EQ(PlayerActor, 1234);
    PlayerActor = 77;
    EXPECT_EQ(eval("set PlayerActor", &r), TCL_OK);
    EXPECT_EQ(r, "77");
    // A global, so it is put back rather than left at 77 for whatever runs next.
    PlayerActor = 0;
    // Console output is swallowed, input is never there.
    EXPECT_EQ(eval("puts hello", &r), TCL_OK);
    char line[8] = "x";
    EXPECT_EQ(tclTraceGets(line, sizeof line), 0);
    EXPECT_EQ(tclTracePuts("abc"), 3);
}

TEST_F(EngineTest, ScriptEnvironmentLoadsWhatIsThere) {
    // Only resource 2 exists; it is still evaluated.
    std::vector<uint8_t> b = {0, 0, 0, 0, 0, 0, 0, 0};
    // The script text follows eight leading bytes and ends with a zero byte.
    std::string text = "set envLoaded two";
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    store(0x00050002, b);
    // A known value first, so that "two" can only come from the loaded resource.
    eval("set envLoaded none");
    loadTclEnvironment();
    std::string r;
    EXPECT_EQ(eval("set envLoaded", &r), TCL_OK);
    EXPECT_EQ(r, "two");
}
