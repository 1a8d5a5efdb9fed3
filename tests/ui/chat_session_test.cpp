// Talking in the demo world, natively, against the stand-in world server:
// the real transport, session, region notices and scripts, driven by idle
// passes. The second avatar greets and whispers, a typed line comes back
// as the user's balloon, and a TO: line reaches the server as a page that
// the second avatar answers.
#include "tests/net/worldsrv_fixture.h"
#include "ui/chat.h"
#include "ui/chatlog.h"
#include "ui/chatpane.h"
#include "ui/requests.h"
#include "ui/session.h"
#include "world/client.h"
#include "world/dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string g_input, g_recipient;

int colorMap16(uint8_t *indexes, int max) {
    for (int i = 0; i < 16 && i < max; i++) indexes[i] = (uint8_t)(100 + i);
    return 16;
}

class ChatSessionTest : public WorldServerTest {
protected:
    void SetUp() override {
        WorldServerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(serve({"friend=1", "frienddelay=0.1"}));
        startClient();
    }

    void wireShell() override {
        chatResetShellProcs();
        ChatShellProcs *c = chatShellProcs();
        c->getInput = [](char *buf, size_t size) { std::snprintf(buf, size, "%s", g_input.c_str()); };
        c->setInput = [](const char *text) { g_input = text; };
        c->getRecipient = [](char *buf, size_t size) { std::snprintf(buf, size, "%s", g_recipient.c_str()); };
        c->setRecipient = [](const char *text) { g_recipient = text; };
        c->colorMap = colorMap16;
        afChatInit();
    }

    void TearDown() override {
        stopClient();
        afFreeNameLists();
        afChatFree();
        chatResetShellProcs();
        WorldServerTest::TearDown();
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
    ASSERT_TRUE(pumpUntil([&] { return entry(whisper) != nullptr || !fatals.empty(); }));
    ASSERT_TRUE(fatals.empty()) << fatals[0];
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
    EXPECT_EQ(sent(0, 300),
              std::vector<std::string>{hexOf(std::string("\0\0", 2) + "모두 안녕 `(반가워요`)" + '\0')});

    // A TO: line is a personal page; the friend answers with a whisper.
    say("TO:친구 잘 지내?");
    EXPECT_EQ(g_recipient, "친구");
    ASSERT_TRUE(pumpUntil([&] { return entry("네, 잘 들립니다. (^o^)") != nullptr; }));
    EXPECT_EQ(sent(0, 109),
              std::vector<std::string>{hexOf(std::string("\0\1", 2) + "친구" + '\0' + "잘 지내?" + '\0')});
    ASSERT_NE(entry("잘 지내?"), nullptr); // the world's echo of the page
    EXPECT_EQ(entry("잘 지내?")->type, CHAT_TYPE_WHISPER);
    char *all = afChatGetAllText();
    ASSERT_NE(all, nullptr);
    EXPECT_NE(std::string(all).find("친구: " + greeting + "\r\n"), std::string::npos) << all;
    EXPECT_EQ(std::string(all).find("잘 지내?"), std::string::npos); // whispers stay out
    std::free(all);
}
