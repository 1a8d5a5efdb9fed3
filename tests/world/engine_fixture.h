// Fixture of the world engine tests: a temporary resource store holding the
// record layouts, a test class with methods and message layouts; a
// recording shell bridge; a fake clock. Structures live in the client's own
// struct dictionary.
#pragma once

#include "commands/commands.h"
#include "resources/rm.h"
#include "script/host.h"
#include "script/thread.h"
#include "support/file.h"
#include "support/timer.h"
#include "tcl/tcl.h"
#include "world/class.h"
#include "world/dispatch.h"
#include "world/handle.h"
#include "world/message.h"
#include "world/msgqueue.h"
#include "world/object.h"
#include "world/structcodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wtest {

// What the fake shell saw.
struct BridgeLog {
    std::vector<int> gestures;
    int statusRefreshes = 0;
    int avatarChoices = 0;
    std::vector<uint16_t> dialogCommands;
    uint32_t block = 0;
    std::vector<uint32_t> blockSets;
    int16_t clickX = 0, clickY = 0;
};
extern BridgeLog bridge;
extern uint32_t fakeNow;

// The text of a field of a named structure in the dictionary ("" when
// absent).
std::string dictField(const std::string &name, const std::string &field);
bool dictHas(const std::string &name);

// Object layout of the test classes (capacity 4): the fixed prefix, then
// four content slots.
extern const char *kObjectDef;

struct ObjectSpec {
    uint16_t cls;
    uint16_t noid;
    uint16_t container;
    int16_t x, y, z;
    uint32_t layer;
    const char *name;
};
// The wire form of one object of kObjectDef.
std::vector<uint8_t> objectBytes(const ObjectSpec &spec);
// A contents vector of the objects.
std::vector<uint8_t> contents(const std::vector<ObjectSpec> &objects);

class EngineTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
    // Stores a resource (version 2).
    void store(uint32_t id, const std::vector<uint8_t> &bytes);
    void storeText(uint32_t id, const std::string &text); // with its zero byte
    // A class record of type 1 with these method resource numbers.
    void storeClass(uint16_t cls, uint8_t capacity, const std::vector<uint32_t> &methods, const char *objdef);
    // A method script (type 5 resource) for a message number.
    void storeMethod(uint32_t id, uint32_t messageNumber, const std::string &script);
    // Fills the current region from objects.
    void fillRegion(const std::vector<ObjectSpec> &objects);
    std::vector<uint16_t> regionOrder();
    // Evaluates in the main interpreter; the result text.
    int eval(const std::string &script, std::string *result = nullptr);
    // Runs a script in a new thread; its result, or "error: ..." .
    std::string runThread(const std::string &script);
    std::filesystem::path dir;
};

} // namespace wtest
