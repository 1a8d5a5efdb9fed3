// Talking in the demo world, natively, against the stand-in world server:
// the real transport, session, region notices and scripts, driven by idle
// passes. The second avatar greets and whispers, a typed line comes back
// as the user's balloon, and a TO: line reaches the server as a page that
// the second avatar answers.
#include "client/compose.h"
#include "net/socklayer.h"
#include "net/transport.h"
#include "os/os.h"
#include "support/file.h"
#include "support/settings.h"
#include "tests/net/standin.h"
#include "ui/bridge.h"
#include "ui/chat.h"
#include "ui/chatlog.h"
#include "ui/chatpane.h"
#include "ui/progress.h"
#include "ui/requests.h"
#include "ui/session.h"
#include "world/class.h"
#include "world/client.h"
#include "world/dispatch.h"
#include "world/msgqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// The shell's bridge: only the block word matters here.
namespace {
uint32_t g_block = 0;
}
void afSetGestureButtons(int) {}
void afUpdateAvatarStatus(void) {}
void afAvatarChoiceHook(void) {}
void afDoDialogCommand(uint16_t) {}
void afGetLastClickPoint(int16_t *x, int16_t *y) { *x = *y = 0; }
void afSetBlock(uint32_t bits) { g_block |= bits; }
void afClearBlock(uint32_t bits) { g_block &= ~bits; }
uint32_t afGetBlock(void) { return g_block; }

namespace {

std::vector<std::string> g_fatal;
std::string g_input, g_recipient;

int colorMap16(uint8_t *indexes, int max) {
    for (int i = 0; i < 16 && i < max; i++) indexes[i] = (uint8_t)(100 + i);
    return 16;
}

std::string hexOf(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

class ChatSessionTest : public ::testing::Test {
protected:
    StandIn server;
    std::string dir;
    bool running = false;

    void SetUp() override {
        dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        g_fatal.clear();
        g_block = 0;
        osSetProfileDir(dir.c_str());
        iniSetDirectory(dir.c_str());
        std::filesystem::create_directories(dir + "/mag");
        server.record = dir + "/record.txt";
        ASSERT_TRUE(
            server.start("worldsrv", {"--record", server.record, "--scenario",
                                      sourceDir() + "/tools/demoworld/scenario.py", "--set", "chunkdelay=0",
                                      "--set", "friend=1", "--set", "frienddelay=0.1"}));
        ioSetPaths((dir + "/mag").c_str(), (dir + "/mag").c_str(), dir.c_str());
        osSetFatalExitHook([](const char *text, int disconnect) {
            g_fatal.push_back(text ? text : "");
            if (disconnect) tlDisconnect();
        });
        tlSetBoxHook([](const char *, const char *) {});
        clientCompose();
        sessionInstall();
        SessionHooks *s = sessionHooks();
        s->tlSetServer = [](const ServerProfile *p) { tlSetServer(p->serveraddr, p->loginport); };
        s->tlInit = tlInit;
        s->tlConnect = tlConnect;
        chatResetShellProcs();
        ChatShellProcs *c = chatShellProcs();
        c->getInput = [](char *buf, size_t size) { std::snprintf(buf, size, "%s", g_input.c_str()); };
        c->setInput = [](const char *text) { g_input = text; };
        c->getRecipient = [](char *buf, size_t size) { std::snprintf(buf, size, "%s", g_recipient.c_str()); };
        c->setRecipient = [](const char *text) { g_recipient = text; };
        c->colorMap = colorMap16;
        afChatInit();
        ASSERT_EQ(clientInit(nullptr), 1);
        running = true;
    }

    void TearDown() override {
        if (running) {
            clientShutdown();
            afEndSession();
            tlReset();
            msgQueuesFree();
            msgResetPumpHooks();
            clientResetHooks();
            sessionResetHooks();
            *dispatchHooks() = DispatchHooks{};
            classTableClear();
            ioResetPaths();
            osSetFatalExitHook(nullptr);
            tlSetBoxHook(nullptr);
            afLoginRegion = -1;
        }
        afFreeNameLists();
        afChatFree();
        chatResetShellProcs();
        osSetProfileDir(nullptr);
        iniSetDirectory("");
        server.stop();
    }

    std::string launchFile() {
        std::string path = dir + "/launch.ini";
        std::ofstream(path)
            << "[Message]\nmessagetype=Connect\n[Connect Info]\nworldname=demo\nserveraddr=127.0.0.1\n"
            << "loginport=" << server.port
            << "\nrpcport=1\nacctname=demo\nonetimepass=once\navatarname=tester\n";
        return path;
    }

    bool pumpUntil(const std::function<bool()> &done, int ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            msgPump();
            if (done()) return true;
            OsSocket s = tlSocketHandle();
            if (s != OS_INVALID_SOCKET) osSocketWait(s, 0, 5);
        }
        return done();
    }

    // The entry with this text, or null.
    const ChatEntry *entry(const std::string &text) {
        Queue *history = afChatHistory();
        for (QueueElement *e = history ? history->head : nullptr; e; e = e->next) {
            const ChatEntry *c = reinterpret_cast<const ChatEntry *>(e);
            if (text == std::string(c->text, c->textLength)) return c;
        }
        return nullptr;
    }

    // The record's frames of (noid, number) as hex payloads.
    std::vector<std::string> recorded(uint16_t noid, uint16_t number) {
        std::vector<std::string> out;
        std::istringstream in(readWholeFile(server.record));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            unsigned n = 0, m = 0;
            std::string hex;
            fields >> n >> m >> hex;
            if (n == noid && m == number) out.push_back(hex);
        }
        return out;
    }

    void say(const std::string &line) {
        g_input = line;
        afSubmitChatInput();
        EXPECT_EQ(g_input, "") << line;
    }
};

} // namespace

TEST_F(ChatSessionTest, GreetingSpeechAndWhispersInTheDemoWorld) {
    ASSERT_EQ(afRunLoginStep(launchFile().c_str()), 0);
    const std::string greeting = "안녕하세요! 데모 광장에 오신 것을 환영합니다.";
    const std::string whisper = "여기서는 TO:친구 라고 쓰면 저에게 귓속말이 됩니다.";
    ASSERT_TRUE(pumpUntil([&] { return entry(whisper) != nullptr || !g_fatal.empty(); }));
    ASSERT_TRUE(g_fatal.empty()) << g_fatal[0];
    EXPECT_EQ(PlayerActor, 1000);
    const ChatEntry *hello = entry(greeting);
    ASSERT_NE(hello, nullptr);
    EXPECT_STREQ(hello->name, "친구");
    EXPECT_EQ(hello->type, CHAT_TYPE_SPEECH);
    EXPECT_EQ(hello->foreground, 101); // the environment's colours for others
    EXPECT_EQ(hello->background, 111);
    EXPECT_EQ(entry(whisper)->type, CHAT_TYPE_WHISPER);

    // A spoken line: said to the world escaped, shown back as the user's.
    say("모두 안녕 {반가워요}");
    ASSERT_TRUE(pumpUntil([&] { return entry("모두 안녕 {반가워요}") != nullptr; }));
    const ChatEntry *mine = entry("모두 안녕 {반가워요}");
    EXPECT_STREQ(mine->name, "tester");
    EXPECT_EQ(mine->foreground, 115);
    EXPECT_EQ(mine->background, 104);
    EXPECT_EQ(recorded(0, 300),
              std::vector<std::string>{hexOf(std::string("\0\0", 2) + "모두 안녕 `(반가워요`)" + '\0')});

    // A TO: line is a personal page; the friend answers with a whisper.
    say("TO:친구 잘 지내?");
    EXPECT_EQ(g_recipient, "친구");
    ASSERT_TRUE(pumpUntil([&] { return entry("네, 잘 들립니다. (^o^)") != nullptr; }));
    EXPECT_EQ(recorded(0, 109),
              std::vector<std::string>{hexOf(std::string("\0\1", 2) + "친구" + '\0' + "잘 지내?" + '\0')});
    ASSERT_NE(entry("잘 지내?"), nullptr); // the world's echo of the page
    EXPECT_EQ(entry("잘 지내?")->type, CHAT_TYPE_WHISPER);
    char *all = afChatGetAllText();
    ASSERT_NE(all, nullptr);
    EXPECT_NE(std::string(all).find("친구: " + greeting + "\r\n"), std::string::npos) << all;
    EXPECT_EQ(std::string(all).find("잘 지내?"), std::string::npos); // whispers stay out
    std::free(all);
}
