// Message dispatch to a one-line class method, and unpacking a region of
// 200 objects from its contents vector, over a temporary resource store.
#include "client/compose.h"
#include "commands/commands.h"
#include "resources/rm.h"
#include "script/host.h"
#include "support/file.h"
#include "support/timer.h"
#include "tcl/tcl.h"
#include "world/class.h"
#include "world/dispatch.h"
#include "world/handle.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/object.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afDoDialogCommand(uint16_t) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) { *x = *y = 0; }
void afSetBlock(uint32_t) {}
void afClearBlock(uint32_t) {}
uint32_t afGetBlock(void) { return 0; }

namespace {

// Field layout of an object, stored at the end of the class record. objectBytes writes the fields
// marked b in this order and writes nothing for those marked c, so the two must change together.
const char *kObjectDef =
    "b u2 class; b c p2, 2; b c name, 32; c u4 rinfo; c u4 waiters; c u4 state; c u2 bcolor; c u2 w50; "
    "c u4 r52; b u4 layer; b u2 noid; b u2 container; b i2 x; b i2 y; b i2 z; b u2 facing; b i2 variant; "
    "b c p74, 2; b c image, 36; b u4 imagever; b u2 style; b c colors, 16; b c p134, 2; c u2 w136; "
    "c u2 stateidx; b i2 ncontents; b c p142, 2; c u2 slots, 4;;";

// High byte first, and bits above the low 16 are dropped: 0x1234 becomes 12 34.
void be16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}
void be32(std::vector<uint8_t> &b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
void store(uint32_t id, const std::vector<uint8_t> &b) {
    rm_update(id, 2, b.data(), (uint32_t)b.size(), (uint32_t)b.size());
}
// The terminating zero is stored and counted in the size.
void storeText(uint32_t id, const std::string &t) {
    std::vector<uint8_t> b(t.begin(), t.end());
    b.push_back(0);
    store(id, b);
}

// Nothing advances this value, so the timers see a clock that stands still.
uint32_t g_now = 1;
uint32_t clock() { return g_now; }

// Builds one 120-byte record of class 100. The resize calls add zeros for padding, image and
// colours, and also end the name, which is copied to offset 4 without a terminator.
std::vector<uint8_t> objectBytes(uint16_t noid, int16_t y, uint32_t layer) {
    std::vector<uint8_t> b;
    be16(b, 100);
    b.resize(b.size() + 2 + 32);
    std::memcpy(&b[4], "object", 6);
    be32(b, layer);
    be16(b, noid);
    be16(b, 0);
    be16(b, 0);
    be16(b, (uint16_t)y);
    be16(b, (uint16_t)(noid % 17));
    be16(b, 0);
    be16(b, 0);
    b.resize(b.size() + 2 + 36);
    be32(b, 0);
    be16(b, 7);
    b.resize(b.size() + 16 + 2);
    be16(b, 4);
    b.resize(b.size() + 2);
    return b;
}

// One store and world for the whole program.
struct World {
    std::filesystem::path dir;
    World() {
        // The process id keeps runs at the same time in separate directories.
        dir = std::filesystem::temp_directory_path() /
              ("tess_world_bench_" + std::to_string((long long)getpid()));
        std::filesystem::create_directories(dir / "cd");
        ioSetPaths(dir.string().c_str(), (dir / "cd").string().c_str(), dir.string().c_str());
        // This must come before the two graphics hooks are cleared, since composing fills them
        // again.
        clientCompose();
        // The world engine alone: no renderer makes display states.
        regionHooks()->attachGraphics = nullptr;
        regionHooks()->freeGraphics = nullptr;
        rm_init();
        timerInit(clock);
        msgClientQueuesInit();
        msgQueuesInit();
        classTableInit();
        regionCurrent = objListNew();
        storeText(0x000A0001, "b u2 cid; b u1 capacity; b c pad1, 45; b u2 nmeth; b c pad2, 6; b u4 methods, "
                              "nmeth; b s objdef;;");
        storeText(0x000A0005, "b u4 msg; b u4 size; b s text;;");
        std::vector<uint8_t> m;
        be32(m, 300);
        // The size counts the 16 characters of the method text plus its terminating zero.
        be32(m, 17);
        for (char c : std::string("global n; incr n")) m.push_back((uint8_t)c);
        m.push_back(0);
        store(0x00050020, m);
        std::vector<uint8_t> c;
        // These bytes follow the descriptor stored as 0x000A0001: class 100, capacity 4, padding,
        // one method, padding, the method's resource id, then the object layout.
        be16(c, 100);
        c.push_back(4);
        c.resize(c.size() + 45);
        be16(c, 1);
        c.resize(c.size() + 6);
        be32(c, 0x00050020);
        for (const char *p = kObjectDef; *p; p++) c.push_back((uint8_t)*p);
        c.push_back(0);
        // The low half of the id, 0x64, is the class number 100.
        store(0x00010064, c);
        clientCommandsInit();
        Tcl_Eval(scriptCreateInterp(),
                 "proc executeMethod {x y noid msg mth num wvar} {eval [load-method $mth]}");
        std::vector<uint8_t> o = objectBytes(1000, 0, 0);
        ObjectNode *node = objUnpack((uint32_t)o.size(), o.data());
        regionInsertObject(regionCurrent, node);
    }
    ~World() {
        objListFree(&regionCurrent);
        classTableClear();
        rm_shutdown();
        ioResetPaths();
        // With an error code, remove_all reports failure without throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

World &world() {
    static World w;
    return w;
}

void BM_DispatchToOneLineMethod(benchmark::State &state) {
    world();
    for (auto _ : state) {
        Message *m = msgNew(2);
        msgSetNoid(m, 1000);
        // Number 300 is the one at the head of the stored method, and 1000 is the object made in
        // World.
        msgSetNumber(m, 300);
        benchmark::DoNotOptimize(msgDispatch(m));
    }
    state.SetItemsProcessed(state.iterations());
    // Every dispatch ran the method.
    const char *n = Tcl_GetVar(scriptCreateInterp(), "n", TCL_GLOBAL_ONLY);
    state.counters["methods_run"] = n ? std::atof(n) : 0;
    // The library may call this function several times with different iteration counts, so each
    // call must leave the counter at zero for the next.
    Tcl_Eval(scriptCreateInterp(), "set n 0");
}
BENCHMARK(BM_DispatchToOneLineMethod);

void BM_UnpackRegionOf200(benchmark::State &state) {
    world();
    std::vector<uint8_t> v;
    for (uint16_t i = 0; i < 200; i++) {
        // Gives 20 objects in the top layer, 60 in the middle and 120 in layer 0, with y spread
        // over 0 to 287; i = 8 gives 296 % 288 = 8.
        std::vector<uint8_t> o = objectBytes((uint16_t)(2000 + i), (int16_t)((i * 37) % 288),
                                             i % 10 == 0  ? OBJ_LAYER_TOP
                                             : i % 3 == 0 ? OBJ_LAYER_MIDDLE
                                                          : 0);
        // Each record is preceded by its two-byte length, 00 78 for 120 bytes.
        be16(v, (uint32_t)o.size());
        v.insert(v.end(), o.begin(), o.end());
    }
    RegionList *saved = regionCurrent;
    for (auto _ : state) {
        regionCurrent = objListNew();
        RegionList *fresh = objListNew();
        objUnpackContents(fresh, (uint32_t)v.size(), v.data());
        regionAddObjects(fresh);
        objListFree(&fresh);
        // Freeing the filled region is left out of the measured time.
        state.PauseTiming();
        objListFree(&regionCurrent);
        state.ResumeTiming();
    }
    regionCurrent = saved;
}
BENCHMARK(BM_UnpackRegionOf200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
