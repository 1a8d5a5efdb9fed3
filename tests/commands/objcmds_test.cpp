// The object commands: usage and error texts, balloons with and without a
// speaker, redraw, reload and remove, delay, resources, and the listings.
#include "engine_fixture.h"

#include "support/registry.h"
#include "ui/chat.h"
#include "ui/chatpane.h"
#include "world/graphics.h"
#include "world/object.h"

#include <string>
#include <vector>

using namespace wtest;

namespace {

// What the callbacks below saw. They are plain functions and lambdas without captures, so they can
// only report through this one object; SetUp clears it for each test.
struct Seen {
    std::vector<uint16_t> invalidated, views;
    std::vector<int> slots;
    std::string printed;
    bool noSpot1 = false;
} seen;

// Entry i holds i. The loop also stops at max, so a shorter buffer is not overrun.
int colorMap3(uint8_t *indexes, int max) {
    for (int i = 0; i < max && i < 3; i++) indexes[i] = (uint8_t)i;
    return 3;
}

// Appends, so the output of several calls can be compared as one string; a test that checks a
// second command has to clear it in between.
int capturePrint(const char *text) {
    seen.printed += text;
    return (int)std::strlen(text);
}

// Hot spots of the fake cel lists: slot 1 at (10, 40) (unless switched
// off), the anchor at (2, 3).
const void *celList(const uint8_t *object) { return object; }
// Returns 1 with the point when the slot exists, otherwise 0 with (0, 0). Slot 0xFFFF asks for the
// anchor.
int findHotspot(const void *, uint16_t slot, RenderPoint *point) {
    if (slot == 1 && !seen.noSpot1) {
        *point = RenderPoint{10, 40};
        return 1;
    }
    if (slot == 0xFFFF) {
        *point = RenderPoint{2, 3};
        return 1;
    }
    *point = RenderPoint{0, 0};
    return 0;
}

class ObjectCommandTest : public EngineTest {
public:
    // The engine comes up first, because the methods, classes and region are stored into it. The
    // graphics procs are copied before a test can replace them, and colorMap is set before
    // afChatInit, so chat starts with the fake map. Each reset of a proc table precedes the
    // overrides made to it.
    void SetUp() override {
        EngineTest::SetUp();
        seen = Seen{};
        savedGraphics = *graphicsProcs();
        chatResetShellProcs();
        chatShellProcs()->colorMap = colorMap3;
        afChatInit();
        objectCommandResetProcs();
        ObjectCommandProcs *p = objectCommandProcs();
        p->invalidateObject = [](uint8_t *o) { seen.invalidated.push_back(objNoid(o)); };
        p->invalidateView = [](uint8_t *o) { seen.views.push_back(objNoid(o)); };
        p->redrawSlotView = [](int slot) { seen.slots.push_back(slot); };
        storeMethod(0x00050010, 300, "set ran 300");
        storeMethod(0x00050011, 301, "set ran 301");
        // Class 100 carries both methods and class 21 none, which gives the resource listing a
        // full and an empty case.
        storeClass(100, 4, {0x00050010, 0x00050011}, kObjectDef);
        storeClass(21, 4, {}, kObjectDef);
        // A row is class, noid, a zero, x, y, z, layer and name. Me and Rock lie in the bottom
        // layer, Tree in the middle and Ghost on top; no object has display state until a test
        // attaches it.
        fillRegion({{21, 5, 0, 30, 20, 0, 0, "Me"},
                    {100, 7, 0, 50, 10, 0, 0, "Rock"},
                    {100, 8, 0, 60, 0, 9, OBJ_LAYER_MIDDLE, "Tree"},
                    {100, 9, 0, 70, 0, 0, OBJ_LAYER_TOP, "Ghost"}});
    }
    // Undoes what SetUp and the tests replaced, including the script output that the listings test
    // redirects. The engine goes down last.
    void TearDown() override {
        *graphicsProcs() = savedGraphics;
        objectCommandResetProcs();
        afChatFree();
        chatResetShellProcs();
        scriptSetOutput(tclTraceGets, tclTracePuts);
        EngineTest::TearDown();
    }
    void attach(uint16_t noid) { objAttachGraphics(regionFindObject(noid)); }
    // The history's head is the latest balloon, its tail the oldest. Only valid once a balloon has
    // been added.
    const ChatEntry *newest() { return reinterpret_cast<const ChatEntry *>(afChatHistory()->head); }
    GraphicsProcs savedGraphics;
};

} // namespace

// Numbers may be given in hex but are reported in decimal: remove 0x63 names noid 99. A word that
// is no number has its own error in reload, while resource list treats it like an unknown noid.
TEST_F(ObjectCommandTest, UsageAndErrorTexts) {
    const struct {
        const char *script, *text;
    } cases[] = {
        {"balloon 5", "usage: balloon noid text [type]"},
        {"refresh now", "usage: refresh"},
        {"redraw", "usage: redraw <noid>"},
        {"reload 1 2", "usage: reload <noid>"},
        {"remove", "usage: remove <noid>"},
        {"redraw 99", "redraw: noid 99 not found"},
        {"reload abc", "reload: <noid> must be an integer"},
        {"remove 0x63", "remove: noid 99 not found"},
        {"delay", "usage: delay value"},
        {"delay abc", "delay value must be an integer"},
        {"delay 5", "delay can only wait inside a script thread"}, // the main interpreter is no thread
        {"resource", "usage: resource <cmd> <parms ...>"},
        {"resource list", "usage: resource list <noid>"},
        {"resource get", "usage: resource get <res_id>"},
        {"resource frob 1", "Unknown option to \"resource\" command"},
        {"resource list 99", "no such noid"},
        {"resource list abc", "no such noid"},
        {"resource get abc", "Error in resource id"},
        {"resource get 0x00070099", "Error retrieving resource"},
        {"noidFields", "usage: noidFields <noid>"},
        {"noidFields x", "usage: noidFields <noid>"},
        {"noidFields 99", "noidFields: no class entry for noid"},
    };
    for (const auto &c : cases) {
        std::string result;
        EXPECT_EQ(eval(c.script, &result), TCL_ERROR) << c.script;
        EXPECT_EQ(result, c.text) << c.script;
    }
}

TEST_F(ObjectCommandTest, BalloonNamesAndPlacesItsSpeaker) {
    *graphicsProcs() = GraphicsProcs{};
    graphicsProcs()->celListOf = celList;
    graphicsProcs()->findHotspot = findHotspot;
    // The noid may be an expression: the braces keep Tcl from substituting it, and the command
    // evaluates $PlayerActor + 7 itself, giving 7 (Rock) while PlayerActor is 0.
    const struct {
        const char *script;
        const char *name;
        int16_t x, y;
        uint16_t type;
    } cases[] = {
        {"balloon 5 {hi `(there`)}", "Me", -1, -1, 0}, // no display state: no place
        {"balloon {$PlayerActor + 7} hello 1", "Rock", -1, -1, 1},
        {"balloon 5 hi 3", "", -1, -1, 3},            // other types: anonymous
        {"balloon 5 hi x", "Me", -1, -1, 0},          // a bad type reads as 0
        {"balloon 42 {who is there}", "", -1, -1, 0}, // no such object
    };
    for (const auto &c : cases) {
        // Starts non-empty, so the check below proves that the command clears its result.
        std::string result = "x";
        ASSERT_EQ(eval(c.script, &result), TCL_OK) << c.script;
        EXPECT_EQ(result, "");
        EXPECT_STREQ(newest()->name, c.name) << c.script;
        EXPECT_EQ(newest()->x, c.x) << c.script;
        EXPECT_EQ(newest()->y, c.y) << c.script;
        EXPECT_EQ(newest()->type, c.type) << c.script;
    }
    EXPECT_STREQ(newest()->text, "who is there");
    // The tail is still the first row's balloon. Its `( and `) have become braces, which lets a
    // script send braces without upsetting Tcl's own grouping.
    EXPECT_STREQ(reinterpret_cast<ChatEntry *>(afChatHistory()->tail)->text, "hi {there}");

    // With display state: an avatar's hot spot 1 less its anchor, plus the
    // x of its region object (itself here); other classes the anchor.
    attach(5);
    attach(7);
    ASSERT_EQ(eval("balloon 5 hi"), TCL_OK);
    // 38 across and 37 down. Only the x of the region object is added; Me's own y of 20 plays no
    // part.
    EXPECT_EQ(newest()->x, 10 - 2 + 30);
    EXPECT_EQ(newest()->y, 40 - 3);
    ASSERT_EQ(eval("balloon 7 hi 5"), TCL_OK);
    // Rock's class uses the anchor as its spot, so the anchor cancels out: 2 - 2 + 50 across, 3 -
    // 3 down.
    EXPECT_EQ(newest()->x, 50);
    EXPECT_EQ(newest()->y, 0);
    seen.noSpot1 = true; // an avatar without hot spot 1 takes the anchor
    ASSERT_EQ(eval("balloon 5 hi"), TCL_OK);
    EXPECT_EQ(newest()->x, 30);
    EXPECT_EQ(newest()->y, 0);
    // The renderer's answer for the region object is used when it gives one.
    objectCommandProcs()->containerOfClass = [](uint8_t *, uint16_t cls) {
        return cls == CLASS_REGION ? regionFindObject(7) : nullptr;
    };
    ASSERT_EQ(eval("balloon 5 hi"), TCL_OK);
    // Hot spot 1 is still off, so x is 2 - 2 plus the 50 of Rock, which now stands in as region
    // object; with Me itself it was 30.
    EXPECT_EQ(newest()->x, 50);
}

TEST_F(ObjectCommandTest, RefreshRedrawReloadRemove) {
    attach(7);
    attach(8);
    RenderInfo *rock = objRenderInfo(regionFindObject(7));
    ASSERT_NE(rock, nullptr);
    // Cleared so that the redraw bit can only come from refresh.
    rock->flags = 0;
    ASSERT_EQ(eval("refresh"), TCL_OK);
    EXPECT_TRUE(rock->flags & RINFO_REDRAW);
    EXPECT_EQ(seen.slots, std::vector<int>{0});

    // The bottom layer is sorted by y, highest first: 5 (20), 7 (10).
    EXPECT_EQ(regionOrder(), (std::vector<uint16_t>{5, 7, 8, 9}));
    // Writing y directly does not sort the list. The order stays stale until a command resorts an
    // object: 7 now has y 30 and 5 has y 5, so 7 belongs first.
    objSetU16(regionFindObject(7), OBJ_Y, 30);
    objSetU16(regionFindObject(5), OBJ_Y, 5);
    ASSERT_EQ(eval("redraw 5"), TCL_OK); // no display state: stays
    EXPECT_EQ(regionOrder(), (std::vector<uint16_t>{5, 7, 8, 9}));
    ASSERT_EQ(eval("redraw 7"), TCL_OK);
    EXPECT_EQ(regionOrder(), (std::vector<uint16_t>{7, 5, 8, 9}));

    // reload gives the object a new display state and resorts it.
    ASSERT_EQ(eval("reload 5"), TCL_OK);
    EXPECT_NE(objRenderInfo(regionFindObject(5)), nullptr);
    ASSERT_EQ(eval("remove 7"), TCL_OK);
    ASSERT_EQ(eval("remove 8"), TCL_OK);
    // Only remove has reported objects here; the earlier redraw and reload calls added none.
    EXPECT_EQ(seen.invalidated, (std::vector<uint16_t>{7, 8}));
    // Middle-layer objects also redraw their whole view.
    ASSERT_EQ(eval("redraw 8"), TCL_OK);
    // One entry comes from remove 8 and one from redraw 8, which still finds the object after its
    // removal. Rock, in the bottom layer, adds none.
    EXPECT_EQ(seen.views, (std::vector<uint16_t>{8, 8}));
}

// Runs in script threads, since the main interpreter cannot wait. A timer fires only once the
// clock has passed its due time: delay 40 is still pending at +40 and runs at +41, and delay 0
// likewise needs one step.
TEST_F(ObjectCommandTest, DelaySuspendsUntilTheTimerFires) {
    eval("set done 0");
    runThread("delay 0; set done 1");
    std::string done;
    eval("set done", &done);
    EXPECT_EQ(done, "0"); // even a delay of 0 waits for the timer queue
    fakeNow += 1;
    timerRunDue();
    eval("set done", &done);
    EXPECT_EQ(done, "1");
    runThread("delay 40; set done 2");
    fakeNow += 40;
    timerRunDue();
    eval("set done", &done);
    EXPECT_EQ(done, "1");
    fakeNow += 1;
    timerRunDue();
    eval("set done", &done);
    EXPECT_EQ(done, "2");
    // systemtask waits like wait: a yield until a later idle pass.
    EXPECT_EQ(runThread("systemtask; set done 3"), "");
    // No clock step is needed here; one service pass resumes the thread.
    scriptService();
    eval("set done", &done);
    EXPECT_EQ(done, "3");
}

TEST_F(ObjectCommandTest, ResourcesAndListings) {
    // The text stops at the zero byte, so the trailing x must not show up.
    store(0x00070001, {'h', 'e', 'l', 'l', 'o', 0, 'x'});
    store(0x00070002, {'a', 'b', 'c'}); // no zero byte: the text ends with the data
    std::string r;
    ASSERT_EQ(eval("resource get 0x00070001", &r), TCL_OK);
    EXPECT_EQ(r, "hello");
    // expr yields the decimal 458754, so ids are accepted in decimal as well as hex.
    ASSERT_EQ(eval("resource get [expr 0x70000 + 2]", &r), TCL_OK);
    EXPECT_EQ(r, "abc");
    ASSERT_EQ(eval("resource list 7", &r), TCL_OK);
    // One element for each method resource of Rock's class. Each ends in a newline, and the blank
    // before the second separates the list elements.
    EXPECT_EQ(r, "{0x50010 0x2}\n {0x50011 0x2}\n");
    ASSERT_EQ(eval("resource list 5", &r), TCL_OK);
    EXPECT_EQ(r, "");

    ASSERT_EQ(eval("noids", &r), TCL_OK);
    EXPECT_EQ(r, "{ Me } 5\n{ Rock } 7\n{ Tree } 8\n{ Ghost } 9\n");
    ASSERT_EQ(eval("noidFields 7", &r), TCL_OK);
    // Looks for two field names only, so the layout and values of the listing stay free to change.
    EXPECT_NE(r.find("noid"), std::string::npos) << r;
    EXPECT_NE(r.find("container"), std::string::npos) << r;

    // dumplist prints through the script output and returns nothing, so the text has to be
    // captured here. Its three headings follow the layers: bottom, middle, top.
    scriptSetOutput(tclTraceGets, capturePrint);
    ASSERT_EQ(eval("dumplist", &r), TCL_OK);
    EXPECT_EQ(r, "");
    EXPECT_EQ(seen.printed, "Foreground objects\nMe (5): 30,20,0\nRock (7): 50,10,0\n"
                            "Background objects\nTree (8): 60,0,9\nInvisible objects\nGhost (9): 70,0,0\n");
    // capturePrint appends, so the dumplist text would otherwise precede the next output.
    seen.printed.clear();
    // Tree reports -1 bytes. Its line prints the -1, but the total leaves it out: 1200, not 1199.
    objectCommandProcs()->imageCelStats = [](const uint8_t *o, long *cels, long *bytes) {
        *cels = 4;
        *bytes = objNoid(o) == 7 ? 1200 : -1;
        return 1;
    };
    // Only objects with display state are listed, so Me and Ghost get no line.
    attach(7);
    attach(8);
    ASSERT_EQ(eval("celstats", &r), TCL_OK);
    EXPECT_EQ(seen.printed, "Rock (7) [resource id 5]: 0 loaded out of 4 total cels (1200 bytes)\n"
                            "Tree (8) [resource id 5]: 0 loaded out of 4 total cels (-1 bytes)\n"
                            "Total bytes of cels loaded: 1200\n");
    // An empty region is no error: noids succeeds with an empty result.
    objListClear(regionCurrent);
    ASSERT_EQ(eval("noids", &r), TCL_OK);
    EXPECT_EQ(r, "");
}
