// World objects from contents vectors and classes from class records. A
// store holds the descriptor of class records and three classes of the
// usual object layout. An input whose first byte is odd carries a class
// record of its own (u16 length, then the record) stored as class 9; the
// rest is a contents vector unpacked into a fresh region.
#include "client/compose.h"
#include "os/os.h"
#include "resources/rm.h"
#include "support/file.h"
#include "support/timer.h"
#include "world/class.h"
#include "world/dispatch.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/object.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shared by classes 1 to 3, which therefore differ only in number and capacity.
const char *kObjectDef =
    "b u2 class; b c p2, 2; b c name, 32; c u4 rinfo; c u4 waiters; c u4 state; c u2 bcolor; c u2 w50; "
    "c u4 r52; b u4 layer; b u2 noid; b u2 container; b i2 x; b i2 y; b i2 z; b u2 facing; b i2 variant; "
    "b c p74, 2; b c image, 36; b u4 imagever; b u2 style; b c colors, 16; b c p134, 2; c u2 w136; "
    "c u2 stateidx; b i2 ncontents; b c p142, 2; c u2 slots, 4;;";

// Grows with each store, so class 9, written again by later inputs, gets a newer version each
// time.
uint32_t g_version = 2;
uint32_t clock() { return 1000; }
void quietFatal(const char *, int) {}

// Appends the low 16 bits, high byte first: 0x1234 becomes 12 34.
void be16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

void store(uint32_t id, const std::vector<uint8_t> &b) {
    rm_update(id, g_version++, b.data(), (uint32_t)b.size(), (uint32_t)b.size());
}

void storeText(uint32_t id, const std::string &text) {
    std::vector<uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    store(id, b);
}

// Builds a record by hand to match the descriptor stored as 0x000A0001: 2 bytes of class, 1 of
// capacity, 45 of padding, a zero method count and 6 more of padding. With no methods to list, the
// definition text starts at byte 56. Change both together.
void storeClass(uint16_t cls, uint8_t capacity, const char *objdef) {
    std::vector<uint8_t> b;
    be16(b, cls);
    b.push_back(capacity);
    b.resize(b.size() + 45);
    be16(b, 0);
    b.resize(b.size() + 6);
    for (const char *p = objdef; *p; p++) b.push_back((uint8_t)*p);
    b.push_back(0);
    store(0x00010000u | cls, b);
}

void setUp() {
    // The process id keeps fuzzers running side by side out of each other's store.
    fs::path dir = fs::temp_directory_path() / ("tess_fuzz_object_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cd");
    ioSetPaths(dir.string().c_str(), (dir / "cd").string().c_str(), dir.string().c_str());
    osSetFatalExitHook(quietFatal);
    clientCompose();
    // Needs the paths set above, and must succeed before anything is stored below.
    if (rm_init() != RM_OK) std::abort();
    timerInit(clock);
    msgClientQueuesInit();
    msgQueuesInit();
    classTableInit();
    regionCurrent = objListNew();
    storeText(
        0x000A0001,
        "b u2 cid; b u1 capacity; b c pad1, 45; b u2 nmeth; b c pad2, 6; b u4 methods, nmeth; b s objdef;;");
    storeText(0x000A0005, "b u4 msg; b u4 size; b s text;;");
    // Capacities 0 and 255 are the two ends of the one-byte field; 4 is an ordinary case.
    storeClass(1, 4, kObjectDef);
    storeClass(2, 0, kObjectDef);
    storeClass(3, 255, kObjectDef);
}

// Results are thrown away: the calls matter only for the memory they read. A capacity of 0 skips
// the slot loop.
int visit(uint8_t *object, void *, void *) {
    (void)objNoid(object);
    (void)objContainer(object);
    for (int32_t slot = 0; slot < (int32_t)objCapacity(object); slot++) (void)objContentSlot(object, slot);
    return 0;
}

} // namespace

// The store and tables are built on the first call and kept, so what one input leaves in the
// region lasts until a later one replaces it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        setUp();
        ready = true;
    }
    if (size < 1 || size > 1 << 16) return 0;
    const uint8_t *p = data + 1;
    size_t n = size - 1;
    if (data[0] & 1) {
        if (n < 2) return 0;
        size_t len = (size_t)((p[0] << 8) | p[1]);
        p += 2;
        n -= 2;
        // A length past the end is cut to what is left: 00 10 with 5 bytes remaining gives a
        // 5-byte record and an empty contents vector.
        if (len > n) len = n;
        // Classes are dropped only with no object of theirs left.
        objListFree(&regionCurrent);
        regionCurrent = objListNew();
        // Forgets the class 9 of an earlier input, so objects unpacked below are built from the
        // record stored next.
        classTableClear();
        store(0x00010009u, std::vector<uint8_t>(p, p + len));
        p += len;
        n -= len;
    }
    // Objects are walked first in a list of their own, then again once added to the current
    // region, so both lookups are exercised.
    RegionList *fresh = objListNew();
    objUnpackContents(fresh, (uint32_t)n, p);
    objListForEach(fresh, visit, nullptr, nullptr, 0);
    objListFree(&regionCurrent);
    regionCurrent = objListNew();
    regionAddObjects(fresh);
    objListFree(&fresh);
    regionForEach(visit, nullptr, nullptr, 0);
    // Drops the objects before the classes they use, so the next input does not start with this
    // one's class 9 in the table.
    if (data[0] & 1) {
        objListFree(&regionCurrent);
        regionCurrent = objListNew();
        classTableClear();
    }
    return 0;
}

// The shell's side of the bridge: nothing to show in a harness.
void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afDoDialogCommand(uint16_t) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) { *x = *y = 0; }
static uint32_t s_block = 0;
// Bits add up until cleared: setting 5 and then clearing 1 leaves 4.
void afSetBlock(uint32_t bits) { s_block |= bits; }
void afClearBlock(uint32_t bits) { s_block &= ~bits; }
uint32_t afGetBlock(void) { return s_block; }
