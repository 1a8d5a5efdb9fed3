// The chat through the demo world's own scripts: a typed line goes through
// the local queue to the avatar's method, which says it to the world; the
// world's SHOW comes back to the avatar, whose method puts up the balloon
// with the environment's colours.
#include "engine_fixture.h"

#include "ui/chat.h"
#include "ui/chatpane.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace wtest;

namespace {

std::string g_input;

// Every resource of the demo world as "id hexbytes" lines, from its own
// description.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> demoResources() {
    const char *source = std::getenv("TESS_SOURCE_DIR");
    std::string command = std::string("python3 -c \"import sys; sys.path.insert(0, '") +
                          (source ? source : ".") +
                          "/tools/demoworld'); import demoworld as d\n"
                          "for r in d.world_resources(): print('%d %s' % (r.id, r.data.hex()))\"";
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[65536];
    while (std::fgets(line, sizeof line, pipe)) {
        char *hex = std::strchr(line, ' ');
        if (!hex) continue;
        std::vector<uint8_t> bytes;
        for (char *p = hex + 1; p[0] && p[1] && p[0] != '\n'; p += 2) {
            char pair[3] = {p[0], p[1], 0};
            bytes.push_back((uint8_t)std::strtoul(pair, nullptr, 16));
        }
        out.emplace_back((uint32_t)std::strtoul(line, nullptr, 10), bytes);
    }
    pclose(pipe);
    return out;
}

int colorMap16(uint8_t *indexes, int max) {
    for (int i = 0; i < 16 && i < max; i++) indexes[i] = (uint8_t)(100 + i);
    return 16;
}

class ChatWorldTest : public EngineTest {
public:
    void SetUp() override {
        EngineTest::SetUp();
        auto resources = demoResources();
        ASSERT_FALSE(resources.empty()) << "python3 and tools/demoworld are needed";
        for (auto &r : resources) store(r.first, r.second);
        loadTclEnvironment();
        chatResetShellProcs();
        ChatShellProcs *p = chatShellProcs();
        p->getInput = [](char *buf, size_t size) { std::snprintf(buf, size, "%s", g_input.c_str()); };
        p->setInput = [](const char *text) { g_input = text; };
        p->colorMap = colorMap16;
        afChatInit();
        fillRegion({{21, 1000, 0, 200, 60, 0, 0, "tester"}, {21, 1003, 0, 320, 70, 0, 0, "친구"}});
        PlayerActor = 1000;
    }
    void TearDown() override {
        afChatFree();
        chatResetShellProcs();
        EngineTest::TearDown();
    }
    // Idle passes until the queues are empty.
    void run() {
        for (int i = 0; i < 20; i++) {
            msgProcessIncoming();
            scriptService();
            bridge.block = 0;
        }
    }
    const ChatEntry *newest() { return reinterpret_cast<const ChatEntry *>(afChatHistory()->head); }
};

} // namespace

TEST_F(ChatWorldTest, TypedLineIsSaidToTheWorldAndShownAsABalloon) {
    g_input = "안녕 {모두} $x";
    afSubmitChatInput();
    run();
    // The avatar's method said the line, still escaped, to the region.
    Message *say = msgQueuePop(msgOutgoing);
    ASSERT_NE(say, nullptr);
    msgSetWireOrder(say, 0);
    EXPECT_EQ(msgGetNoid(say), 0);
    ASSERT_EQ(msgGetNumber(say), 300);
    std::string escaped = "안녕 `(모두`) `Sx";
    std::vector<uint8_t> payload(say->data, say->data + msgGetLength(say));
    std::vector<uint8_t> want = {0, 0};
    want.insert(want.end(), escaped.begin(), escaped.end());
    want.push_back(0);
    EXPECT_EQ(payload, want);
    msgDispose(say);

    // The world's SHOW to the speaker: u16 speaker, u16 mode, the line.
    std::vector<uint8_t> frame = {0x03, 0xE8, 0x01, 0x2D, 0, 0, 0, 0};
    std::vector<uint8_t> body = {0x03, 0xE8, 0, 0};
    body.insert(body.end(), escaped.begin(), escaped.end());
    body.push_back(0);
    frame[6] = (uint8_t)(body.size() >> 8);
    frame[7] = (uint8_t)body.size();
    frame.insert(frame.end(), body.begin(), body.end());
    Message *show = msgFromWire(frame.data(), (uint32_t)frame.size());
    ASSERT_NE(show, nullptr);
    msgQueueAppend(msgIncoming, show);
    run();
    ASSERT_EQ(afChatEntryCount(), 1);
    EXPECT_STREQ(newest()->text, "안녕 {모두} $x");
    EXPECT_STREQ(newest()->name, "tester");
    EXPECT_EQ(newest()->type, 0);
    // The user's own avatar: colour 15 on colour 4.
    EXPECT_EQ(newest()->foreground, 115);
    EXPECT_EQ(newest()->background, 104);
}
