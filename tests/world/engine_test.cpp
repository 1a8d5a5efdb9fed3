// World objects, the class table, handles and dispatch, through the
// resource store's own code over a temporary store.
#include "engine_fixture.h"

#include "script/waits.h"
#include "support/registry.h"

#include <cstring>
#include <deque>

using namespace wtest;

namespace {

// Builds the 8-byte header in big-endian order: noid, number, two zero bytes and payload length.
// Object 1000, number 300 and two payload bytes start as 03 E8 01 2C 00 00 00 02.
Message *wireMessage(uint16_t noid, uint16_t number, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> b = {
        (uint8_t)(noid >> 8),           (uint8_t)noid,          (uint8_t)(number >> 8), (uint8_t)number, 0, 0,
        (uint8_t)(payload.size() >> 8), (uint8_t)payload.size()};
    b.insert(b.end(), payload.begin(), payload.end());
    // Received bytes outlive the messages made over them.
    static std::deque<std::vector<uint8_t>> received;
    // Appending to a deque leaves its earlier elements where they are, so messages made before
    // stay valid.
    received.push_back(b);
    return msgFromWire(received.back().data(), (uint32_t)b.size());
}

Message *localMessage(uint16_t noid, uint16_t number) {
    // Makes room for two payload bytes but does not fill them; a test that needs a value writes it
    // and sets the length itself.
    Message *m = msgNew(2);
    msgSetNoid(m, noid);
    msgSetNumber(m, number);
    return m;
}

// The outgoing messages' numbers, taken off the queue.
std::vector<uint16_t> takeOutgoing(std::vector<std::vector<uint8_t>> *payloads = nullptr) {
    std::vector<uint16_t> numbers;
    while (Message *m = msgQueuePop(msgOutgoing)) {
        // Has to come before the number and length are read. The payload itself is compared in
        // wire order, high byte first.
        msgSetWireOrder(m, 0);
        numbers.push_back(msgGetNumber(m));
        if (payloads) payloads->emplace_back(m->data, m->data + msgGetLength(m));
        msgDispose(m);
    }
    return numbers;
}

} // namespace

class RegionTest : public EngineTest {
public:
    void SetUp() override {
        EngineTest::SetUp();
        // The store is open once the base SetUp has run. Objects of class 100 cannot be unpacked
        // before this record exists.
        storeClass(100, 4, {}, kObjectDef);
    }
};

TEST_F(RegionTest, LayersKeepTheirSortOrder) {
    // Bottom by y descending (ties by noid descending), middle by z
    // descending, top in arrival order at the end.
    fillRegion({{100, 1, 0, 0, 10, 0, 0, "a"},
                {100, 2, 0, 0, 30, 0, 0, "b"},
                {100, 3, 0, 0, 20, 0, 0, "c"},
                {100, 4, 0, 0, 20, 0, 0, "d"},
                {100, 5, 0, 0, 0, 0, OBJ_LAYER_TOP, "t1"},
                {100, 6, 0, 0, 0, 5, OBJ_LAYER_MIDDLE, "m1"},
                {100, 7, 0, 0, 0, 9, OBJ_LAYER_MIDDLE, "m2"},
                {100, 8, 0, 0, 0, -4, OBJ_LAYER_MIDDLE, "m3"},
                {100, 9, 0, 0, 0, 0, OBJ_LAYER_TOP, "t2"},
                {100, 10, 0, 0, 40, 0, 0, "e"}});
    // Bottom has y 40, 30, 20, 20, 10, where noid 4 goes before 3 in the tie. Middle has z 9, 5,
    // -4, and the top objects 5 and 9 keep their arrival order.
    EXPECT_EQ(regionOrder(), (std::vector<uint16_t>{10, 2, 4, 3, 1, 7, 6, 8, 5, 9}));
    // A moved object is sorted again; removing the first middle node moves
    // the marker on.
    uint8_t *o = regionFindObject(1);
    // With y 100 the object now sorts before noid 10 with y 40. Writing the field does not move
    // the node; the resort call does.
    objSetU16(o, OBJ_Y, 100);
    regionResortObject(regionCurrent, o);
    ObjectNode *m = objListFindNode(7, regionCurrent, nullptr);
    regionUnlinkNode(regionCurrent, m);
    objFree(m);
    // With z 6 this object belongs just before noid 6 with z 5, which is now the first middle
    // node. It lands there only if the marker no longer points at the freed node.
    fillRegion({{100, 11, 0, 0, 0, 6, OBJ_LAYER_MIDDLE, "m4"}});
    EXPECT_EQ(regionOrder(), (std::vector<uint16_t>{1, 10, 2, 4, 3, 11, 6, 8, 5, 9}));
    int inMiddle = 0;
    EXPECT_NE(objListFindNode(8, regionCurrent, &inMiddle), nullptr);
    EXPECT_EQ(inMiddle, 1);
}

TEST_F(RegionTest, ContentsVectorAndContainers) {
    // For an object inside a container, x is its slot. "in box" goes to slot 2 of object 1,
    // container 77 does not exist, and slot 9 lies beyond the four slots of the class.
    std::vector<uint8_t> v = contents({{100, 1, 0, 0, 0, 0, 0, "box"},
                                       {100, 2, 1, 2, 0, 0, 0, "in box"},
                                       {100, 3, 77, 1, 0, 0, 0, "nowhere"},
                                       {100, 4, 1, 9, 0, 0, 0, "bad slot"}});
    // A last element claiming more bytes than remain ends the vector.
    v.push_back(0x01);
    v.push_back(0x00);
    v.push_back(0xAB);
    RegionList *fresh = objListNew();
    objUnpackContents(fresh, (uint32_t)v.size(), v.data());
    // The two added length bytes claim 256 bytes where one is left, so that element is dropped and
    // the four before it are kept.
    EXPECT_EQ(fresh->queue.count, 4u);
    regionAddObjects(fresh);
    objListFree(&fresh);
    uint8_t *box = regionFindObject(1);
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(box + OBJ_NAME), "box");
    EXPECT_EQ(objContentSlot(box, 2), 2);
    // 0xFFFF marks an empty slot, and a slot number out of range gives the same value.
    EXPECT_EQ(objContentSlot(box, 0), 0xFFFF);
    EXPECT_EQ(objContentSlot(box, 9), 0xFFFF); // outside the class's slots
    // The balloon colour is not part of the wire form, so the client has to fill it in.
    EXPECT_EQ(objGetU16(box, OBJ_BALLOON_COLOR), OBJ_DEFAULT_BALLOON_COLOR);
    int depth = -1;
    EXPECT_EQ(objOuterContainer(regionFindObject(2), &depth), box);
    EXPECT_EQ(depth, 1);
}

TEST_F(RegionTest, ContainerCycleEndsTheWalk) {
    // The containers run 1 to 2 to 3 and back to 1. The walk may stop at any of them, but it must
    // stop within three steps and give an object.
    fillRegion({{100, 1, 2, 0, 0, 0, 0, "a"}, {100, 2, 3, 0, 0, 0, 0, "b"}, {100, 3, 1, 0, 0, 0, 0, "c"}});
    int depth = 0;
    uint8_t *outer = objOuterContainer(regionFindObject(1), &depth);
    EXPECT_NE(outer, nullptr);
    EXPECT_LE(depth, 3);
}

TEST_F(RegionTest, RepeatedNoidReplacesTheOlderObject) {
    fillRegion({{100, 5, 0, 0, 1, 0, 0, "old"}});
    fillRegion({{100, 5, 0, 0, 2, 0, 0, "new"}});
    EXPECT_EQ(regionOrder(), (std::vector<uint16_t>{5}));
    EXPECT_STREQ(reinterpret_cast<char *>(regionFindObject(5) + OBJ_NAME), "new");
}

TEST_F(RegionTest, WaitersFireOnceTheirWholeMaskIsSet) {
    fillRegion({{100, 1, 0, 0, 0, 0, 0, "a"}});
    uint8_t *o = regionFindObject(1);
    objSetStateBits(o, 0x2); // nobody waits: nothing recorded
    EXPECT_EQ(objGetU32(o, OBJ_STATE), 0u);
    // Static because the waiter is a plain function pointer: its lambda cannot capture, but it can
    // use a static variable.
    static std::vector<uint32_t> fired;
    fired.clear();
    objAddWaiter(
        o, 0x6, [](uint32_t state, uintptr_t arg) { fired.push_back(state * 100 + (uint32_t)arg); }, 7);
    objSetStateBits(o, 0x2);
    EXPECT_TRUE(fired.empty());
    objSetStateBits(o, 0x4);
    // The waiter gets the state 0x6 and its own argument 7, recorded as 6 * 100 + 7. Bit 0x2 alone
    // did not complete the mask.
    EXPECT_EQ(fired, (std::vector<uint32_t>{607}));
    // Setting a bit of the mask again fires nothing, as the waiter went away when it ran.
    objSetStateBits(o, 0x4);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(RegionTest, UserWaitBitOfAnAvatarWithoutGraphicsIsCleared) {
    fillRegion({{100, 1, 0, 0, 0, 0, 0, "me"}});
    PlayerActor = 1;
    uint8_t *o = regionFindObject(1);
    objSetU32(o, OBJ_STATE, USER_WAIT_BIT | 0x2);
    Message *m = localMessage(1, 300);
    msgQueueAppend(msgLocal, m);
    msgProcessIncoming();
    EXPECT_EQ(msgQueueCount(msgLocal), 0u); // served, not held back for good
    // Just the wait bit is taken away; the other state bit stays.
    EXPECT_EQ(objGetU32(o, OBJ_STATE), 0x2u);
}

TEST_F(EngineTest, ClassLoadsOnceWithItsScriptMethods) {
    storeMethod(0x00050010, 300, "set ran 300");
    storeMethod(0x00050011, 300, "set ran second");
    storeText(0x00060012, "not a script");
    storeMethod(0x00050013, 71, "set ran 71");
    // The list mixes two scripts for message 300, a missing resource (0x00050099), a text of
    // another type and a script for 71. Five are listed, four are found and three become methods.
    storeClass(100, 2, {0x00050010, 0x00050099, 0x00060012, 0x00050011, 0x00050013}, kObjectDef);
    ClassRecord *r = classLookup(100);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(classLookup(100), r);
    EXPECT_EQ(r->capacity, 2);
    EXPECT_EQ(r->methodResources.size(), 4u); // the missing one is left out
    ASSERT_EQ(r->methods.size(), 3u);         // only script text makes methods
    MethodEntry *m = classFindMethod(100, 300);
    ASSERT_NE(m, nullptr);
    // Of the two methods for 300 the one listed first is found. Its method number is the low half
    // of the resource id.
    EXPECT_EQ(m->methodNumber, 0x10);
    EXPECT_STREQ(methodText(m), "set ran 300");
    EXPECT_EQ(classFindMethod(100, 71)->methodNumber, 0x13);
    EXPECT_EQ(classFindMethod(100, 5), nullptr);
    EXPECT_EQ(classLookup(555), nullptr);
    // The class's record copy reads through the record layout.
    fillRegion({{100, 9, 0, 0, 0, 0, 0, "x"}});
    StructEntry *info = objClassInfo(9);
    ASSERT_NE(info, nullptr);
    FieldRef ref{};
    ASSERT_EQ(lookupField(nullptr, info, "nmeth", &ref), 0);
    uint16_t nmeth = 0;
    std::memcpy(&nmeth, ref.element, 2);
    // The copy keeps the count from the record, missing resource included, and in host order, so
    // two copied bytes read as 5.
    EXPECT_EQ(nmeth, 5);
    EXPECT_EQ(objNodeInfo(9)->data, regionFindObject(9));
    // The copy keeps the method list and the object definition readable.
    std::string methods, objdef;
    ASSERT_EQ(eval("@class 9 methods", &methods), TCL_OK) << methods;
    EXPECT_EQ(methods, std::to_string(0x00050010) + " " + std::to_string(0x00050099) + " " +
                           std::to_string(0x00060012) + " " + std::to_string(0x00050011) + " " +
                           std::to_string(0x00050013));
    ASSERT_EQ(eval("@class 9 objdef", &objdef), TCL_OK) << objdef;
    EXPECT_EQ(objdef, kObjectDef);
}

TEST_F(EngineTest, ClassLayoutWithoutTheObjectPrefixIsRefused) {
    storeClass(101, 0, {}, "b u2 class; b c name, 32;;");
    EXPECT_EQ(classLookup(101), nullptr);
    // Room for the prefix but not for the slots the class promises.
    storeClass(102, 200, {}, kObjectDef);
    EXPECT_EQ(classLookup(102), nullptr);
    // The bytes are well formed, but their class was refused, so there is no layout to unpack them
    // with.
    std::vector<uint8_t> o = objectBytes({101, 1, 0, 0, 0, 0, 0, "x"});
    EXPECT_EQ(objUnpack((uint32_t)o.size(), o.data()), nullptr);
}

TEST_F(EngineTest, ClassLayoutWithAReferenceWhereTheClientWritesIsRefused) {
    // Replaces the first match in a fresh copy of the definition. The check names a pattern that
    // has gone from kObjectDef, which would otherwise show up as an exception from replace.
    auto replaced = [](const char *from, const char *to) {
        std::string def(kObjectDef);
        size_t at = def.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return def.replace(at, std::strlen(from), to);
    };
    const struct {
        // The replacements in the first three rows take as many bytes as what they replace, so the
        // fields behind them keep their offsets and the reference itself is what gets the class
        // refused. The last row has its references behind the four slots and is accepted.
        const char *from, *to;
        bool refused;
    } cases[] = {
        {"c u4 state", "c s state", true},
        {"c u2 bcolor; c u2 w50", "c s bcolor", true},
        {"c u2 w136; c u2 stateidx", "c s w136", true},
        {"c u2 slots, 4;;", "c u2 slots, 2; c s third;;", true},
        {"c u2 slots, 4;;", "c u2 slots, 2; c u2 list, ncontents; c u2 rest, 2;;", true},
        {"c u4 r52", "c v sel, 1 c s text;;; c u2 r54", true}, // a case of a switch in the prefix
        {"c u2 slots, 4;;", "c u2 slots, 4; b s motto; b u2 list, ncontents;;", false},
    };
    // Each definition gets its own class number, because a loaded class is kept and the next
    // lookup would return it again.
    uint16_t cls = 130;
    for (const auto &c : cases) {
        std::string def = replaced(c.from, c.to);
        storeClass(cls, 4, {}, def.c_str());
        EXPECT_EQ(classLookup(cls) == nullptr, c.refused) << def;
        cls++;
    }
}

TEST(HandleText, CheckDigitAndParsing) {
    char *a = handleName("MSG", 0x1F);
    char *b = handleName("MSG", 0x12);
    // A handle is the prefix, the decimal number, the prefix again and a check digit: 0x1F gives
    // 31 with digit 0.
    EXPECT_STREQ(a, "MSG31MSG0");
    EXPECT_STREQ(b, "MSG18MSG3");
    EXPECT_EQ(handleParse("MSG", a), 0x1Fu);
    // A wrong prefix, a wrong digit, the number 0 and a missing number all parse to 0, so 0 cannot
    // stand for a real handle.
    EXPECT_EQ(handleParse("MTH", a), 0u);
    EXPECT_EQ(handleParse("MSG", "MSG31MSG1"), 0u);
    EXPECT_EQ(handleParse("MSG", "MSG0MSG0"), 0u);
    EXPECT_EQ(handleParse("MSG", "MSG"), 0u);
    std::free(a);
    std::free(b);
}

class MethodTest : public EngineTest {
public:
    void SetUp() override {
        EngineTest::SetUp();
        // Keeps its message handle in h, then sends notice 200 with its own field a plus one and
        // the text "hi".
        storeMethod(0x00050020, 300,
                    "global h; set h $msg\n"
                    "bind-message $msg m\n"
                    "notice 12 200 [list a [expr [@ m a] + 1] t hi]");
        // Sends message 200 and stops there until 201 arrives; the line after it then writes the
        // reply as success/v.
        storeMethod(0x00050021, 301,
                    "request 12 200 {a 5} 201\n"
                    "global got; set got [@ reply success]/[@ reply v]");
        // Notes the name of the wait variable and then writes to it, which lets a waiting command
        // go on.
        storeMethod(0x00050022, 302, "global cmd $wvar; set cmd $wvar; set $wvar 1");
        storeClass(100, 4, {0x00050020, 0x00050021, 0x00050022}, kObjectDef);
        fillRegion({{100, 1000, 0, 0, 0, 0, 0, "obj"}});
        bridge.clickX = -3;
        bridge.clickY = 7;
        // Makes got exist and empty, so that a test can tell a thread still waiting from one that
        // has its reply.
        eval("set got {}");
    }
    std::string global(const char *name) {
        const char *v = Tcl_GetVar(scriptCreateInterp(), name, TCL_GLOBAL_ONLY);
        return v ? v : "";
    }
};

TEST_F(MethodTest, MethodReadsItsMessageAndAnswersWithANotice) {
    Message *m = wireMessage(1000, 300, {0x01, 0x02});
    EXPECT_EQ(msgDispatch(m), 1);
    // The values are click x and y, object, message number and wait variable, which is "none" as
    // no command waits here.
    EXPECT_EQ(global("last"), "-3 7 1000 300 none");
    std::vector<std::vector<uint8_t>> payloads;
    EXPECT_EQ(takeOutgoing(&payloads), (std::vector<uint16_t>{200}));
    // The message carried 0x0102, so the method sends 0x0103, followed by the text with its zero
    // byte.
    EXPECT_EQ(payloads[0], (std::vector<uint8_t>{0x01, 0x03, 'h', 'i', 0}));
    // The message went with the method: its handle resolves no more, and a
    // forged check digit is refused as well.
    std::string h = global("h");
    std::string r;
    EXPECT_EQ(eval("bind-message " + h + " again", &r), TCL_ERROR);
    h.back() = h.back() == '0' ? '1' : '0';
    EXPECT_EQ(eval("bind-message " + h + " again", &r), TCL_ERROR);
    EXPECT_EQ(eval("load-method MTH5MTH0", &r), TCL_ERROR);
    EXPECT_EQ(r, "method tag MTH5MTH0 not found");
}

TEST_F(MethodTest, RequestResumesWithTheReplyFields) {
    EXPECT_EQ(msgDispatch(wireMessage(1000, 301, {})), 1);
    EXPECT_EQ(thrAwaitedReply(), 201u);
    // The block bit is set for as long as the request waits and is cleared with the reply.
    EXPECT_EQ(bridge.block & 1u, 1u);
    EXPECT_EQ(takeOutgoing(), (std::vector<uint16_t>{200}));
    // Another request while one waits fails and sends nothing.
    EXPECT_EQ(runThread("request 12 200 {} 201"), "error: Cannot issue request, still waiting for a reply\n");
    EXPECT_TRUE(takeOutgoing().empty());
    // A message of another number is not the reply.
    Message *other = localMessage(4321, 202);
    EXPECT_EQ(msgDispatch(other), 0);
    EXPECT_EQ(global("got"), "");
    // The reply may come addressed to any object.
    EXPECT_EQ(msgDispatch(wireMessage(77, 201, {0x00, 0x03, 0x00, 0x09})), 1);
    EXPECT_EQ(global("got"), "3/9");
    EXPECT_EQ(thrAwaitedReply(), 0u);
    EXPECT_EQ(bridge.block & 1u, 0u);
}

TEST_F(MethodTest, Message70AndTheTimeOutGiveSuccess10) {
    msgDispatch(wireMessage(1000, 301, {}));
    // Message 70 ends the wait in place of 201 and leaves v at 0.
    EXPECT_EQ(msgDispatch(wireMessage(42, 70, {})), 1);
    EXPECT_EQ(global("got"), "10/0");
    eval("set got {}");
    msgDispatch(wireMessage(1000, 301, {}));
    // After 89000 the request still waits; 1500 more, 90500 in all, brings it to its time-out.
    fakeNow += 89000;
    timerRunDue();
    EXPECT_EQ(global("got"), "");
    fakeNow += 1500;
    timerRunDue();
    EXPECT_EQ(global("got"), "10/0");
    EXPECT_EQ(thrAwaitedReply(), 0u);
}

TEST_F(MethodTest, CommandWaitsForTheTargetMethod) {
    // The empty result shows that the thread stopped at command: "after" is set only once it runs
    // again.
    EXPECT_EQ(runThread("command 1000 302 {a 1}; global after; set after resumed"), "");
    EXPECT_EQ(global("cmd").rfind("wvar", 0), 0u);
    // The method wrote the variable; the thread restarts in the idle pass.
    scriptService();
    EXPECT_EQ(global("after"), "resumed");
    // Without a method to run, command does not wait at all.
    EXPECT_EQ(runThread("command 4321 302 {a 1}; set x done"), "done");
    EXPECT_EQ(commandWaitVar, nullptr);
}

TEST_F(MethodTest, RoutingOfClientAndSessionMessages) {
    static int sessions = 0;
    sessions = 0;
    // The hook takes over the message and has to dispose of it. It is a plain function, so the
    // counter is static.
    dispatchHooks()->sessionNotice = [](Message *m) {
        sessions++;
        msgDispose(m);
        return 1;
    };
    // A script-queued message cannot pass for the server's session notice.
    EXPECT_EQ(runThread("queue-msg 10 300 {a 1}"), "");
    Message *q = msgQueuePop(msgIncoming);
    ASSERT_NE(q, nullptr);
    // It goes to object 10 like a session message, but it was made by a script, so the hook is not
    // called.
    EXPECT_EQ(msgDispatch(q), 0);
    EXPECT_EQ(sessions, 0);
    EXPECT_EQ(msgDispatch(wireMessage(10, 12, {})), 1);
    EXPECT_EQ(sessions, 1);
    // Client-local numbers: unknown ones are released; received ones never
    // reach the client's own handlers.
    EXPECT_EQ(msgDispatch(localMessage(11, 0xF123)), 0);
    Message *ui = localMessage(11, 0xF002);
    uint16_t code = 5;
    // A local message carries its code in host order, unlike the received one below. The length is
    // set by hand because localMessage leaves it alone.
    std::memcpy(ui->data, &code, 2);
    ui->header->length = 2;
    EXPECT_EQ(msgDispatch(ui), 1);
    EXPECT_EQ(msgDispatch(wireMessage(11, 0xF002, {0, 3})), 0);
    EXPECT_EQ(bridge.dialogCommands, (std::vector<uint16_t>{5}));
    // Gesture buttons follow 2400 even without a method.
    msgDispatch(localMessage(1000, 2400));
    EXPECT_EQ(bridge.gestures, (std::vector<int>{2400}));
    // The hook table outlives the test, so the hook is taken out again.
    dispatchHooks()->sessionNotice = nullptr;
}

TEST_F(MethodTest, MessageValuesAndDestroy) {
    std::string id = runThread("message 1000 300 {a 9}");
    ASSERT_FALSE(id.empty());
    std::string r;
    EXPECT_EQ(eval("bind-message " + id + " bm", &r), TCL_OK);
    // The name given to bind-message gets a number behind it, so "bm" is found as bm0.
    EXPECT_EQ(dictField("bm0", "a"), "9");
    Message *m = static_cast<Message *>(regLookup((uint32_t)std::stoul(id), MSG_KIND));
    ASSERT_NE(m, nullptr);
    // A message can be named by its registry id or by its handle, and both stop working once it is
    // freed.
    char *h = handleFor("MSG", m);
    EXPECT_EQ(eval(std::string("bind-message ") + h + " bm", &r), TCL_OK);
    std::free(h);
    msgFree(m);
    EXPECT_EQ(eval("bind-message " + id + " bm", &r), TCL_ERROR);
    EXPECT_EQ(eval("method-handle 1000 302", &r), TCL_OK);
    EXPECT_EQ(r.rfind("MTH", 0), 0u);
    // A method that does not exist is no error here; the result is just empty.
    EXPECT_EQ(eval("method-handle 1000 9999", &r), TCL_OK);
    EXPECT_EQ(r, "");
    EXPECT_EQ(eval("destroy 999", &r), TCL_ERROR);
    EXPECT_EQ(r, "object with noid 999 not found");
    EXPECT_EQ(eval("destroy 1000", &r), TCL_OK);
    EXPECT_EQ(regionFindObject(1000), nullptr);
}

TEST_F(EngineTest, BuildErrors) {
    std::string r;
    // The error text has two lines: the cause, then the message that could not be built, with noid
    // 12 and number 200 in hex.
    EXPECT_EQ(runThread("notice 12 200 {a 1 t}"), "error: name/value list has odd number of elements\nCould "
                                                  "not build message, noid: 0xc msg: 0xc8 args: a 1 t\n");
    EXPECT_EQ(runThread("notice 12 999 {}"), "error: could not get cooked CUTESI for for message 999\nCould "
                                             "not build message, noid: 0xc msg: 0x3e7 args: \n");
    // A bad reply number fails before anything is sent.
    EXPECT_EQ(runThread("request 12 200 {} {1 +}").rfind("error: ", 0), 0u);
    EXPECT_TRUE(takeOutgoing().empty());
    Message *empty = msgBuildFromListByNumber(nullptr, 300, "");
    ASSERT_NE(empty, nullptr);
    // An empty list still gives the full layout of message 300, one u2 field.
    EXPECT_EQ(msgGetLength(empty), 2u);
    EXPECT_EQ(msgGetFlags(empty) & MSG_COOKED, MSG_COOKED);
    msgFree(empty);
}

TEST_F(RegionTest, MiddleObjectWithoutTopLayerAndReplacingLists) {
    fillRegion({{100, 1, 0, 0, 5, 0, 0, "floor"},
                {100, 2, 0, 0, 0, 3, OBJ_LAYER_MIDDLE, "m"},
                {100, 3, 0, 0, 0, -9, OBJ_LAYER_MIDDLE, "low"}});
    EXPECT_EQ(regionOrder(), (std::vector<uint16_t>{1, 2, 3}));
    // An incoming list replaces same-noid objects of the old one, and drops
    // old objects whose image style it reuses.
    std::vector<uint8_t> v = contents({{100, 2, 0, 0, 0, 0, 0, "m again"}});
    RegionList *fresh = objListNew();
    objUnpackContents(fresh, (uint32_t)v.size(), v.data());
    regionReplaceObjects(regionCurrent, fresh);
    // The old object 2 is gone from the region, but the new one stays in the fresh list; this call
    // does not add it.
    EXPECT_EQ(regionOrder(), (std::vector<uint16_t>{1, 3}));
    regionDropReusedObjects(regionCurrent, fresh); // every test object has style 7
    EXPECT_TRUE(regionOrder().empty());
    // The marker must be cleared along with the last middle object, or it would point at a freed
    // node.
    EXPECT_EQ(regionCurrent->middle, nullptr);
    objListFree(&fresh);
}

TEST_F(MethodTest, IdlePassDeliversQueuedMessagesAndTheAwaitedReply) {
    EXPECT_EQ(runThread("queue-msg 1000 300 {a 4}"), "");
    msgProcessIncoming();
    std::vector<std::vector<uint8_t>> payloads;
    EXPECT_EQ(takeOutgoing(&payloads), (std::vector<uint16_t>{200}));
    // The queued value 4 comes back as 5, the low byte of the big-endian field.
    EXPECT_EQ(payloads[0][1], 5);
    // While a request waits, its reply is taken before earlier messages.
    msgDispatch(wireMessage(1000, 301, {}));
    // Takes the request's own message 200 off the queue.
    takeOutgoing();
    msgQueueAppend(msgIncoming, localMessage(4321, 300));
    msgQueueAppend(msgIncoming, wireMessage(9, 201, {0x00, 0x01, 0x00, 0x02}));
    msgProcessIncoming();
    // The reply stood second in the queue and still reached the waiting thread, with success 1 and
    // v 2. The same pass empties the queue.
    EXPECT_EQ(global("got"), "1/2");
    EXPECT_EQ(msgQueueCount(msgIncoming), 0u);
}
