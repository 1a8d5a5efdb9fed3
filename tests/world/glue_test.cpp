// The struct dictionary working with the world engine: a class whose object
// layout and method come from the resource store, a region filled from a
// contents vector, and a message whose method reads its message and its
// object by name and answers the server.
#include "engine_fixture.h"

#include "support/settings.h"
#include "support/strlist.h"
#include "support/trace.h"
#include "world/structdict.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace wtest;

namespace {

const uint16_t kLampClass = 120;
const uint16_t kLamp = 1000;

void be16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

void text(std::vector<uint8_t> &b, const char *s) { b.insert(b.end(), s, s + std::strlen(s) + 1); }

// A lamp on the wire: the fixed object prefix, then the class's own price
// and motto.
std::vector<uint8_t> lampBytes(uint16_t noid, const char *name, uint16_t price, const char *motto) {
    std::vector<uint8_t> b = objectBytes({kLampClass, noid, 0, 0, 0, 0, 0, name});
    be16(b, price);
    text(b, motto);
    return b;
}

// Every outgoing message in wire form, taken off the queue.
std::vector<std::vector<uint8_t>> takeOutgoingFrames() {
    std::vector<std::vector<uint8_t>> frames;
    while (Message *m = msgQueuePop(msgOutgoing)) {
        frames.emplace_back(m->buffer, m->buffer + msgGetWireSize(m));
        msgDispose(m);
    }
    return frames;
}

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

class GlueTest : public EngineTest {
public:
    void SetUp() override {
        EngineTest::SetUp();
        // Message 500 comes to the lamp; 501 is its answer to the server,
        // with one client-side field that never travels.
        storeText(0x000401F4, "b u2 count; b s greeting;;");
        storeText(
            0x000401F5,
            "b u2 who; b u1 slots; b u4 total; b s line; b c tag, 4; b o owner; c u2 local; b i2 delta;;");
        storeMethod(0x00050040, 500,
                    "bind-message $msg in\n"
                    "global tid; set tid [thread_id]\n"
                    "notice 12 501 [list who $noid slots [@class $noid capacity]"
                    " total [expr {[@ in count] * [@obj $noid price]}]"
                    " line \"[@ in greeting] [@ &$noid name] [@obj $noid motto]\""
                    " tag ab owner &$noid local 7 delta -2]");
        std::string layout(kObjectDef);
        layout.pop_back();
        layout += " b u2 price; b s motto;;";
        storeClass(kLampClass, 4, {0x00050040}, layout.c_str());
        std::vector<uint8_t> lamp = lampBytes(kLamp, "lamp", 25, "shiny");
        std::vector<uint8_t> vector;
        be16(vector, (uint32_t)lamp.size());
        vector.insert(vector.end(), lamp.begin(), lamp.end());
        RegionList *fresh = objListNew();
        objUnpackContents(fresh, (uint32_t)vector.size(), vector.data());
        regionAddObjects(fresh);
        objListFree(&fresh);
    }
};

TEST_F(GlueTest, MethodReadsItsMessageAndObjectAndAnswersTheServer) {
    ASSERT_NE(regionFindObject(kLamp), nullptr);
    // The server's message 500 to the lamp: count 3, greeting "hello".
    const uint8_t frame[] = {0x03, 0xE8, 0x01, 0xF4, 0, 0, 0, 8, 0x00, 0x03, 'h', 'e', 'l', 'l', 'o', 0};
    uint8_t *received = static_cast<uint8_t *>(std::malloc(sizeof frame));
    std::memcpy(received, frame, sizeof frame);
    blockSplitMessages(received, sizeof frame);
    msgProcessIncoming();
    EXPECT_EQ(msgQueueCount(msgIncoming), 0u);

    std::vector<std::vector<uint8_t>> frames = takeOutgoingFrames();
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<uint8_t> expected = {
        0x00, 0x0C, 0x01, 0xF5, 0x00, 0x00, 0x00, 0x22, // to noid 12, message 501, 34 bytes
        0x03, 0xE8,                                     // who: the lamp's noid
        0x04,                                           // slots: the class record's capacity
        0x00, 0x00, 0x00, 0x4B,                         // total: count 3 times price 25
        'h',  'e',  'l',  'l',  'o',  ' ',  'l',  'a',  'm',  'p',  ' ',
        's',  'h',  'i',  'n',  'y',  0,    'a',  'b',  0x00, 0x00, // tag
        0x00, 0x00, 0x03, 0xE8,                                     // owner: reference to the lamp
        0xFF, 0xFE,                                                 // delta; local stays at home
    };
    EXPECT_EQ(frames[0], expected);

    // The message's structure belonged to the method's thread, which has ended.
    const char *tid = Tcl_GetVar(scriptCreateInterp(), "tid", TCL_GLOBAL_ONLY);
    ASSERT_NE(tid, nullptr);
    EXPECT_FALSE(dictHas(std::string("in") + tid));
}

TEST_F(GlueTest, ObjectViewsOfAbsentObjectsAndForeignNoids) {
    // A noid that is the lamp's with a thread number appended must not pass
    // for the lamp's per-thread name.
    uint32_t next = scriptThreadCounter() + 1;
    uint32_t clash = (uint32_t)std::stoul("1" + std::to_string(next));
    if (clash > 0xFFFF) GTEST_SKIP() << "thread numbers too large for a clashing noid";
    std::vector<uint8_t> one = lampBytes(1, "one", 1, "first");
    std::vector<uint8_t> other = lampBytes((uint16_t)clash, "other", 2, "second");
    std::vector<uint8_t> vector;
    be16(vector, (uint32_t)one.size());
    vector.insert(vector.end(), one.begin(), one.end());
    be16(vector, (uint32_t)other.size());
    vector.insert(vector.end(), other.begin(), other.end());
    RegionList *fresh = objListNew();
    objUnpackContents(fresh, (uint32_t)vector.size(), vector.data());
    regionAddObjects(fresh);
    objListFree(&fresh);
    ASSERT_EQ(scriptThreadCounter() + 1, next);
    EXPECT_EQ(runThread("@ &1 name"), "one");

    const struct {
        const char *script;
        const char *result;
    } cases[] = {
        {"@obj 4321 name", "error: unable to find struc in @obj command"},
        {"@class 4321 capacity", "error: unable to find struc in @class command"},
        {"@ &4321 name", "error: unknown struct &4321"},
        {"@obj 1000 price", "25"},
        {"@obj 1000 {price 30 motto dull}; @obj 1000 motto", "dull"},
        // An object's layout does not grow.
        {"@obj 1000 slots(9) 1", "error: lookupField: slots(9) - array index out bounds"},
    };
    for (const auto &c : cases) EXPECT_EQ(runThread(c.script), c.result) << c.script;
    EXPECT_EQ(objGetU16(regionFindObject(kLamp), OBJ_PREFIX_SIZE + 8), 30);
}

TEST_F(GlueTest, LargeStringHandleStandsForItsText) {
    ASSERT_EQ(lstringInit(), 1);
    char *longText = strdup("a line kept in the large-string store");
    uint32_t id = lstringAdd(longText);
    ASSERT_NE(id, 0u);
    char *handle = handleName("STR", id);
    EXPECT_EQ(runThread(std::string("notice 12 501 [list line ") + handle + "]"), "");
    std::free(handle);
    std::vector<std::vector<uint8_t>> frames = takeOutgoingFrames();
    ASSERT_EQ(frames.size(), 1u);
    std::vector<uint8_t> expected = {0x00, 0x0C, 0x01, 0xF5, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    text(expected, longText);
    expected.insert(expected.end(), 4 + 4 + 2, 0); // tag, owner and delta were never set
    expected[7] = (uint8_t)(expected.size() - MSG_HEADER_SIZE);
    EXPECT_EQ(frames[0], expected);
    lstringClear();
    lstringDestroy();
}

TEST_F(GlueTest, EnvironmentScriptsSeeTheStructCommands) {
    std::vector<uint8_t> b(8, 0);
    std::string script = "struct envs {b u2 a; b u2 b;;}; @ envs {a 5 b 6}";
    b.insert(b.end(), script.begin(), script.end());
    b.push_back(0);
    store(0x00050001, b);
    clientCommandsInit();
    EXPECT_EQ(dictField("envs", "a"), "5");
    EXPECT_EQ(dictField("envs", "b"), "6");
}

TEST_F(GlueTest, TableDumpsReachTheDebugLog) {
    iniSetDirectory(dir.string().c_str());
    traceSetDebugSwitch(1);
    ASSERT_EQ(eval("struct probe1 {b u2 a;;}"), TCL_OK);
    traceDump(1);
    traceDump(3);
    traceSetDebugSwitch(0);
    iniSetDirectory("");
    std::string log = readFile(dir / "dump.log");
    EXPECT_NE(log.find("Dump of TCL StructDictionary Table:"), std::string::npos) << log;
    EXPECT_NE(log.find("  Dict: probe1 at "), std::string::npos) << log;
    EXPECT_NE(log.find("\tClass ID 120, Definition "), std::string::npos) << log;
}
