/*
 * Starts and stops a client engine without a display around each test, builds the resource and
 * object bytes it reads, and stands in for the shell by recording the calls made to it. SetUp
 * opens a store in a temporary directory and writes the record and message layouts; the store
 * helpers then add classes and methods to it. Objects go through contents(), are unpacked against
 * their class and join regionCurrent, so a class has to be stored before a region is filled with
 * its objects. The bridge log, the fake time and the current region are globals that SetUp sets
 * afresh.
 */
#include "engine_fixture.h"

#include "client/compose.h"

#include "os/os.h"
#include "script/waits.h"
#include "support/registry.h"
#include "ui/bridge.h"
#include "world/cutesi.h"
#include "world/structdict.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace wtest {

BridgeLog bridge;
uint32_t fakeNow = 1000;

// objectBytes writes the fields marked b in this order, 120 bytes in all. Those marked c have room
// in the client's object but are absent from the wire form. A change to a b field must be made in
// both places.
const char *kObjectDef =
    "b u2 class; b c p2, 2; b c name, 32; c u4 rinfo; c u4 waiters; c u4 state; c u2 bcolor; c u2 w50; "
    "c u4 r52; b u4 layer; b u2 noid; b u2 container; b i2 x; b i2 y; b i2 z; b u2 facing; b i2 variant; "
    "b c p74, 2; b c image, 36; b u4 imagever; b u2 style; b c colors, 16; b c p134, 2; c u2 w136; "
    "c u2 stateidx; b i2 ncontents; b c p142, 2; c u2 slots, 4;;";

namespace {

uint32_t clock() { return fakeNow; }

std::filesystem::path makeTempDir() {
    static std::atomic<int> counter{0};
    for (int i = 0;; i++) {
        std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("tess_world_" + std::to_string((long long)std::rand()) + "_" +
                                   std::to_string(counter++) + "_" + std::to_string(i));
        std::error_code ec;
        // Succeeds just for the process that really made the directory, so when two runs arrive at
        // the same name the other one tries the next.
        if (std::filesystem::create_directory(p, ec)) return p;
    }
}

void be16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}
void be32(std::vector<uint8_t> &b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

} // namespace

bool dictHas(const std::string &name) { return structFind(nullptr, name.c_str()) != nullptr; }

std::string dictField(const std::string &name, const std::string &field) {
    StructEntry *entry = structFind(nullptr, name.c_str());
    FieldRef ref{};
    if (!entry || lookupField(nullptr, entry, field.c_str(), &ref) != 0) return "";
    // The formatted text belongs to the caller, so it is copied and then freed. An absent
    // structure, an absent field and an empty value all come back as "".
    char *text = fieldFormatValue(nullptr, entry, &ref, false);
    std::string value = text ? text : "";
    std::free(text);
    return value;
}

std::vector<uint8_t> objectBytes(const ObjectSpec &s) {
    std::vector<uint8_t> b;
    be16(b, s.cls);
    b.resize(b.size() + 2);
    // Kept as an index because resize may move the bytes. Copying at most 31 characters leaves the
    // last of the 32 zeroed bytes as the terminator.
    size_t at = b.size();
    b.resize(at + 32);
    std::strncpy(reinterpret_cast<char *>(&b[at]), s.name ? s.name : "", 31);
    be32(b, s.layer);
    be16(b, s.noid);
    be16(b, s.container);
    be16(b, (uint16_t)s.x);
    be16(b, (uint16_t)s.y);
    be16(b, (uint16_t)s.z);
    be16(b, 0); // facing
    be16(b, 0); // variant
    b.resize(b.size() + 2 + 36);
    be32(b, 0); // image version
    be16(b, 7); // style
    b.resize(b.size() + 16 + 2);
    be16(b, 4); // content count
    b.resize(b.size() + 2);
    return b;
}

std::vector<uint8_t> contents(const std::vector<ObjectSpec> &objects) {
    std::vector<uint8_t> v;
    for (const ObjectSpec &s : objects) {
        std::vector<uint8_t> o = objectBytes(s);
        // The length in front is big-endian and does not count its own two bytes.
        be16(v, (uint32_t)o.size());
        v.insert(v.end(), o.begin(), o.end());
    }
    return v;
}

void EngineTest::SetUp() {
    dir = makeTempDir();
    std::filesystem::create_directory(dir / "cd");
    ioSetPaths(dir.string().c_str(), (dir / "cd").string().c_str(), dir.string().c_str());
    clientCompose();
    // The engine runs without display states (the graphics tests add them).
    regionHooks()->attachGraphics = nullptr;
    regionHooks()->freeGraphics = nullptr;
    // The paths are set before this call, so that the store opens in the temporary directory.
    ASSERT_EQ(rm_init(), RM_OK);
    bridge = BridgeLog{};
    fakeNow = 1000;
    timerInit(clock);
    msgClientQueuesInit();
    msgQueuesInit();
    classTableInit();
    regionCurrent = objListNew();
    PlayerActor = 0;

    storeText(
        0x000A0001,
        "b u2 cid; b u1 capacity; b c pad1, 45; b u2 nmeth; b c pad2, 6; b u4 methods, nmeth; b s objdef;;");
    storeText(0x000A0005, "b u4 msg; b u4 size; b s text;;");
    storeText(0x000400C8, "b u2 a; b s t;;");        // 200
    storeText(0x000400C9, "b i2 success; b u2 v;;"); // 201
    storeText(0x0004012C, "b u2 a;;");               // 300
    storeText(0x0004012E, "b u2 a;;");               // 302

    clientCommandsInit();
    // The method text is evaluated inside this procedure, so method scripts see $msg and $wvar as
    // local variables and need "global" to leave results for a test.
    eval("proc executeMethod {x y noid msg mth num wvar} {\n"
         "  global last\n  set last [list $x $y $noid $num $wvar]\n"
         "  eval [load-method $mth]\n"
         "}");
}

void EngineTest::TearDown() {
    // Threads go first, while the queues, classes and store they may use still exist. The store is
    // shut down before its directory is removed.
    thrKillAll();
    objListFree(&regionCurrent);
    structDictClear();
    classTableClear();
    setCommandWaitVar(nullptr);
    msgQueuesFree();
    rm_shutdown();
    timerShutdown();
    ioResetPaths();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void EngineTest::store(uint32_t id, const std::vector<uint8_t> &bytes) {
    ASSERT_EQ(rm_update(id, 2, bytes.data(), (uint32_t)bytes.size(), (uint32_t)bytes.size()), RM_OK);
}

void EngineTest::storeText(uint32_t id, const std::string &text) {
    std::vector<uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    store(id, b);
}

// Has to match the layout stored as 0x000A0001 in SetUp: 2 + 1 + 45 + 2 + 6 = 56 bytes, then 4 for
// each method, then the definition as zero-ended text in place. Class 100 gets the id 0x00010064.
void EngineTest::storeClass(uint16_t cls, uint8_t capacity, const std::vector<uint32_t> &methods,
                            const char *objdef) {
    std::vector<uint8_t> b;
    be16(b, cls);
    b.push_back(capacity);
    b.resize(b.size() + 45);
    be16(b, (uint32_t)methods.size());
    b.resize(b.size() + 6);
    for (uint32_t m : methods) be32(b, m);
    for (const char *p = objdef; *p; p++) b.push_back((uint8_t)*p);
    b.push_back(0);
    store(0x00010000u | cls, b);
}

void EngineTest::storeMethod(uint32_t id, uint32_t messageNumber, const std::string &script) {
    std::vector<uint8_t> b;
    be32(b, messageNumber);
    // The size leaves out the zero byte that is added behind the script.
    be32(b, (uint32_t)script.size());
    b.insert(b.end(), script.begin(), script.end());
    b.push_back(0);
    store(id, b);
}

void EngineTest::fillRegion(const std::vector<ObjectSpec> &objects) {
    std::vector<uint8_t> v = contents(objects);
    RegionList *fresh = objListNew();
    objUnpackContents(fresh, (uint32_t)v.size(), v.data());
    regionAddObjects(fresh);
    // The objects live on in the current region; this releases the list that carried them.
    objListFree(&fresh);
}

std::vector<uint16_t> EngineTest::regionOrder() {
    std::vector<uint16_t> order;
    for (QueueElement *e = regionCurrent->queue.head; e; e = e->next)
        order.push_back(objNoid(reinterpret_cast<ObjectNode *>(e)->object));
    return order;
}

int EngineTest::eval(const std::string &script, std::string *result) {
    Tcl_Interp *interp = scriptCreateInterp();
    int code = Tcl_Eval(interp, script.c_str());
    if (result) *result = interp->result;
    return code;
}

std::string EngineTest::runThread(const std::string &script) {
    Tcl_Interp *t = nullptr;
    int code = thrSpawn(script.c_str(), &t, nullptr);
    // The result is copied before the thread is released. A script that is still waiting is no
    // error and gives what its result holds so far.
    std::string r = t ? t->result : "";
    if (code == TCL_ERROR) r = "error: " + r;
    thrReleaseSpawned(t);
    return r;
}

} // namespace wtest

// The recording shell.
void afSetGestureButtons(int state) { wtest::bridge.gestures.push_back(state); }
void afUpdateAvatarStatus(void) { wtest::bridge.statusRefreshes++; }
void afAvatarChoiceHook(void) { wtest::bridge.avatarChoices++; }
void afDoDialogCommand(uint16_t code) { wtest::bridge.dialogCommands.push_back(code); }
void afGetLastClickPoint(int16_t *x, int16_t *y) {
    *x = wtest::bridge.clickX;
    *y = wtest::bridge.clickY;
}
void afSetBlock(uint32_t bits) {
    wtest::bridge.block |= bits;
    wtest::bridge.blockSets.push_back(bits);
}
void afClearBlock(uint32_t bits) { wtest::bridge.block &= ~bits; }
uint32_t afGetBlock(void) { return wtest::bridge.block; }
