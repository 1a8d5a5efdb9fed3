// The chat line against the world engine: submitting a typed line in each
// mode, the message 71 and 109 payloads in wire form, recent partners and
// the recipient box, helper paging and balloon colours.
#include "engine_fixture.h"

#include "ui/chat.h"
#include "ui/chatlog.h"
#include "ui/chatpane.h"
#include "ui/session.h"
#include "world/region.h"
#include "world/structcodec.h"

#include <cstring>
#include <string>
#include <vector>

using namespace wtest;

namespace {

// What the fake chat controls hold and saw.
struct FakeChat {
    std::string input, recipient;
    // The entries findItem searches, set by the tests. What fillToCombo receives goes to combo
    // instead, so filling the box does not change what is found.
    std::vector<std::pair<std::string, int>> items;
    std::vector<std::pair<std::string, int>> combo;
    int mode = CHAT_SPEAK;
    std::vector<int> keys;
    // The answer to the confirmation question; 0 is no.
    int confirm = 0;
    std::vector<std::pair<std::string, int>> dialogs;
};
// Global because the functions installed in ChatShellProcs capture nothing and have no other way
// to the state.
FakeChat fake;

// Cuts to size - 1 bytes and always ends the text: "hello" into 4 bytes gives "hel". The size must
// be at least 1, as size - 1 would wrap at 0.
void copyOut(const std::string &s, char *buf, size_t size) {
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(buf, s.data(), n);
    buf[n] = 0;
}

// Returns the data value of the entry and ignores case, so "lee" finds "Lee". -1 means not listed,
// which is apart from the value 0 of an ordinary entry.
int findItem(const char *text) {
    for (const auto &item : fake.items)
        if (strcasecmp(item.first.c_str(), text) == 0) return item.second;
    return -1;
}

// A map of four colours, 200 to 203, so a test can tell from a colour which index was used. Index
// 4 is already outside.
int colorMap4(uint8_t *indexes, int max) {
    for (int i = 0; i < max && i < 4; i++) indexes[i] = (uint8_t)(200 + i);
    return 4;
}

void installFake() {
    // Starts from an empty state so that no text, key or dialog of an earlier test is left.
    fake = FakeChat{};
    chatResetShellProcs();
    ChatShellProcs *p = chatShellProcs();
    p->getInput = [](char *buf, size_t size) { copyOut(fake.input, buf, size); };
    p->setInput = [](const char *text) { fake.input = text; };
    p->getRecipient = [](char *buf, size_t size) { copyOut(fake.recipient, buf, size); };
    p->setRecipient = [](const char *text) { fake.recipient = text; };
    p->findRecipientItem = findItem;
    p->fillToCombo = [](int count, const char *const *names, const int *data) {
        fake.combo.clear();
        // Copies the names, so the later checks do not depend on how long the caller keeps its
        // strings.
        for (int i = 0; i < count; i++) fake.combo.emplace_back(names[i], data[i]);
    };
    p->chatMode = [] { return fake.mode; };
    p->doFunctionKey = [](int slot) { fake.keys.push_back(slot); };
    p->colorMap = colorMap4;
    p->confirmHelperPage = [] { return fake.confirm; };
    p->showPageDialog = [](const char *name, int command) { fake.dialogs.emplace_back(name, command); };
}

// A message's wire payload (it is taken over).
std::vector<uint8_t> wirePayload(Message *m) {
    std::vector<uint8_t> bytes;
    if (!m) return bytes;
    // The result replaces m, so from here on it is the message to read and dispose of. It may be
    // null, hence the second test.
    if (msgGetFlags(m) & MSG_COOKED) m = prep4wire(m);
    if (!m) return bytes;
    msgSetWireOrder(m, 0);
    // The bytes are copied before the message that owns them is disposed of.
    bytes.assign(m->data, m->data + msgGetLength(m));
    msgDispose(m);
    return bytes;
}

// Joins the fixed leading bytes and the texts. Terminators must be added as '\0' by the caller:
// {0, 1} with "Kim" + '\0' gives 0, 1, K, i, m, 0.
std::vector<uint8_t> bytesOf(std::initializer_list<uint8_t> head, const std::string &tail) {
    std::vector<uint8_t> b(head);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

class ChatLineTest : public EngineTest {
public:
    void SetUp() override {
        // The base class goes first, since the texts and the class stored below need its engine,
        // and the fake controls are in place before the chat is initialized.
        EngineTest::SetUp();
        installFake();
        afChatInit();
        // The low half of the key is the message number: 0x47 is 71 and 0x6D is 109. Message 71 is
        // four two-byte numbers and a text, so its payload has 8 bytes before the text; 109 has 2
        // bytes before its two texts.
        storeText(0x00040047, "b u2 a1; b u2 a2; b u2 a3; b u2 mode; b s text;;"); // 71
        storeText(0x0004006D, "b u2 personal; b s target; b s text;;");            // 109
        storeClass(100, 4, {}, kObjectDef);
        // Shows up as the 0, 5 pairs in the expected payloads of message 71 and as the noid that
        // local() checks.
        PlayerActor = 5;
    }
    void TearDown() override {
        afFreeNameLists();
        afChatFree();
        chatResetShellProcs();
        // A global that the paging test changes; put back so that later tests start without a
        // rank.
        PlayerPermLevel = 0;
        EngineTest::TearDown();
    }
    // Empties the queue, so a call returns just the pages queued since the last one. Unlike the
    // local lines, pages are read without going through prep4wire.
    std::vector<std::vector<uint8_t>> outgoing() {
        std::vector<std::vector<uint8_t>> pages;
        while (Message *m = msgQueuePop(msgOutgoing)) {
            msgSetWireOrder(m, 0);
            EXPECT_EQ(msgGetNumber(m), MSG_PAGE);
            EXPECT_EQ(msgGetNoid(m), 0);
            pages.emplace_back(m->data, m->data + msgGetLength(m));
            msgDispose(m);
        }
        return pages;
    }
    // Also empties its queue; wirePayload takes over each message and disposes of it.
    std::vector<std::vector<uint8_t>> local() {
        std::vector<std::vector<uint8_t>> lines;
        while (Message *m = msgQueuePop(msgLocal)) {
            EXPECT_EQ(msgGetNumber(m), MSG_CHAT_LINE);
            EXPECT_EQ(msgGetNoid(m), 5);
            lines.push_back(wirePayload(m));
        }
        return lines;
    }
};

} // namespace

TEST_F(ChatLineTest, SpeakAndThinkQueueTheEscapedLineAndFireEmoticons) {
    fake.input = "a{b} (^o^) \"x\" (;_;)";
    afSubmitChatInput();
    EXPECT_EQ(fake.input, "");
    // The two emoticons press slots 1 and 2 in the order they stand in the text, and stay in the
    // text that is sent.
    EXPECT_EQ(fake.keys, (std::vector<int>{1, 2}));
    EXPECT_TRUE(bridge.block & 0x02);
    // A waiting method call holds the next line until the queue has run.
    fake.input = "held";
    afSubmitChatInput();
    EXPECT_EQ(fake.input, "held");
    // Clears by hand the bit that the first line set, as if its method call had run. Otherwise the
    // next line would be held like the one above.
    bridge.block = 0;
    fake.mode = CHAT_THINK;
    fake.input = "$[\\]`";
    afSubmitChatInput();
    auto lines = local();
    // Two, not three: the held line never reached the queue. The last number of the payload is 0
    // for the spoken line and 1 for the thought.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], bytesOf({0, 5, 0, 5, 0, 5, 0, 0}, std::string("a`(b`) (^o^) `'x`' (;_;)") + '\0'));
    EXPECT_EQ(lines[1], bytesOf({0, 5, 0, 5, 0, 5, 0, 1}, std::string("`S`<`/`>``") + '\0'));
    EXPECT_TRUE(outgoing().empty());
    // An empty line sends nothing.
    afSubmitChatInput();
    EXPECT_TRUE(local().empty());
}

TEST_F(ChatLineTest, AFullInputOfHangulGoesOutWhole) {
    // The input holds 255 characters: in Hangul that is 510 bytes, twice
    // what the characters count.
    std::string hangul;
    for (int i = 0; i < 125; i++) hangul += "한글";
    fake.input = hangul + "(^o^)";
    // 250 Hangul characters of 2 bytes and 5 bytes of emoticon. This also checks the encoding the
    // test is built with: in UTF-8 the size would be 755.
    ASSERT_EQ(fake.input.size(), (size_t)505);
    afSubmitChatInput();
    auto lines = local();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], bytesOf({0, 5, 0, 5, 0, 5, 0, 0}, hangul + "(^o^)" + '\0'));
    EXPECT_EQ(fake.keys, (std::vector<int>{1})); // the emoticon at its end fires
    // A TO: line and an ESP line keep their whole text as well.
    bridge.block = 0; // the queued line ran
    // 496 bytes are 248 whole characters; with the 7 of "TO:Kim " that fills the 255 characters of
    // the input.
    fake.input = "TO:Kim " + hangul.substr(0, 496);
    afSubmitChatInput();
    fake.mode = CHAT_ESP;
    fake.recipient = "Kim";
    // The block word is not cleared before this line: a page leaves the input free, while a spoken
    // line holds the next one.
    fake.input = hangul;
    afSubmitChatInput();
    auto pages = outgoing();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], bytesOf({0, 1}, std::string("Kim") + '\0' + hangul.substr(0, 496) + '\0'));
    EXPECT_EQ(pages[1], bytesOf({0, 1}, std::string("Kim") + '\0' + hangul + '\0'));
}

TEST_F(ChatLineTest, ToLineIsAPersonalPageInEveryMode) {
    for (int mode : {CHAT_SPEAK, CHAT_THINK, CHAT_ESP}) {
        fake.mode = mode;
        fake.recipient = "";
        // The prefix works in lower case as well. The target ends at the first blank, and the rest
        // is the text.
        fake.input = "to:K{m hi {there}";
        afSubmitChatInput();
        EXPECT_EQ(fake.input, "") << mode;
        // The recipient box gets the name as it was typed; the special byte is removed just in the
        // page.
        EXPECT_EQ(fake.recipient, "K{m") << mode;
        auto pages = outgoing();
        ASSERT_EQ(pages.size(), 1u) << mode;
        // The target loses its special bytes; the text is escaped.
        EXPECT_EQ(pages[0], bytesOf({0, 1}, std::string("Km") + '\0' + "hi `(there`)" + '\0'));
        EXPECT_TRUE(local().empty());
    }
}

TEST_F(ChatLineTest, EspPagesTheRecipientUnlessItIsMissingOrTheHeading) {
    fake.mode = CHAT_ESP;
    // The data value decides what the name is: 0 gives a personal page, 1 a page with personal 0,
    // and 2 marks the heading, which cannot be paged.
    fake.items = {{"Lee", 0}, {"<<주소록>>", 2}, {"Helper", 1}};
    fake.input = "psst";
    afSubmitChatInput(); // no recipient: the line stays
    EXPECT_EQ(fake.input, "psst");
    fake.recipient = "<<주소록>>";
    afSubmitChatInput();
    // Unlike with an empty recipient, the line is cleared here although nothing is sent.
    EXPECT_EQ(fake.input, "");
    EXPECT_TRUE(outgoing().empty());
    const struct {
        const char *recipient;
        uint8_t personal;
        const char *target;
    } cases[] = {{"lee", 1, "lee"}, {"Park", 1, "Park"}, {"helper", 0, "helper"}, {"P$ark", 1, "Park"}};
    for (const auto &c : cases) {
        fake.recipient = c.recipient;
        fake.input = "psst";
        afSubmitChatInput();
        auto pages = outgoing();
        ASSERT_EQ(pages.size(), 1u) << c.recipient;
        EXPECT_EQ(pages[0], bytesOf({0, c.personal}, std::string(c.target) + '\0' + "psst" + '\0'));
    }
    EXPECT_TRUE(local().empty());
}

TEST_F(ChatLineTest, BlockStateHoldsTheLineUnlessADialogIsShown) {
    bridge.block = 0x08;
    fake.input = "hello";
    afSubmitChatInput();
    EXPECT_EQ(fake.input, "hello");
    EXPECT_TRUE(local().empty());
    // Bit 0x20 lifts the hold of bit 0x08, so the line kept in the input goes out now.
    bridge.block = 0x08 | 0x20;
    afSubmitChatInput();
    EXPECT_EQ(local().size(), 1u);
}

TEST_F(ChatLineTest, RecentPartnersAndTheRecipientBox) {
    afAddRecentPartner("Early", 5, 1); // the own avatar is not in the region yet
    EXPECT_EQ(afRecentPartnerCount(), 0);
    // Puts the own avatar, noid 5 like PlayerActor, into the region under the name "Me", which is
    // then one of the names kept out of the list.
    fillRegion({{100, 5, 0, 0, 0, 0, 0, "Me"}});
    afSetHelperNames("Ora", "Aco", "Helpy");
    for (const char *excluded :
         {"Me", "Ora", "Aco", "Helpy", "Page All Acolyte", "Page All Oracle", "Page All User"})
        afAddRecentPartner(excluded, std::strlen(excluded), 1);
    EXPECT_EQ(afRecentPartnerCount(), 0);
    // The list holds six names and goes a b c d e f, then g a b c d e, then c g a b d e. The last
    // call adds h without to-front, so it takes the place of e at the end.
    for (const char *name : {"a", "b", "c", "d", "e", "f"}) afAddRecentPartner(name, 1, 0);
    afAddRecentPartner("g", 1, 1);   // a seventh drops the last
    afAddRecentPartner("c", 1, 1);   // a listed name moves to the head
    afAddRecentPartner("b", 1, 0);   // without to-front it stays
    afAddRecentPartner("hxx", 1, 0); // only length bytes count
    std::vector<std::string> order;
    for (int i = 0; i < afRecentPartnerCount(); i++) order.push_back(afRecentPartner(i));
    EXPECT_EQ(order, (std::vector<std::string>{"c", "g", "a", "b", "d", "h"}));

    afFillWhisperTargets();
    EXPECT_EQ(fake.combo.size(), 6u); // no book, no heading
    afAddAddressBookName("Friend", 6);
    afAddAddressBookName("Pal", 3);
    afFillWhisperTargets();
    // Six partners, the heading and two names from the address book.
    ASSERT_EQ(fake.combo.size(), 9u);
    EXPECT_EQ(fake.combo[6], (std::pair<std::string, int>{"<<주소록>>", 2}));
    EXPECT_EQ(fake.combo[7], (std::pair<std::string, int>{"Friend", 0}));
    EXPECT_EQ(fake.combo[8], (std::pair<std::string, int>{"Pal", 0}));
    // Clearing the book does not change the filled box; it still has 9 entries until the refresh
    // at stage 0 fills it again.
    afClearAddressBook();
    afRefreshWhisperTargets(1); // later stages do nothing
    EXPECT_EQ(fake.combo.size(), 9u);
    afRefreshWhisperTargets(0);
    EXPECT_EQ(fake.combo.size(), 6u);
}

TEST_F(ChatLineTest, HelperPagingNeedsTheNameTheRankAndAYes) {
    // An empty name counts as no name, just like null, so both read back as null below.
    afSetHelperNames("Ora", "", nullptr);
    EXPECT_EQ(afAcolyteName(), nullptr);
    EXPECT_EQ(afHelpPageText(), nullptr);
    afPageHelpHelper();
    EXPECT_TRUE(outgoing().empty());

    // A long name, to show that neither the help text nor the page cuts it.
    std::string longName(31, 'h');
    afSetHelperNames("Ora", "Aco", longName.c_str());
    EXPECT_EQ(std::string(afHelpPageText()), longName + " paged from the Help menu.");
    afPageHelpHelper(); // the user says no
    EXPECT_TRUE(outgoing().empty());
    fake.confirm = 1;
    afPageHelpHelper();
    auto pages = outgoing();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], bytesOf({0, 0}, longName + '\0' + longName + " paged from the Help menu." + '\0'));

    // Below 1000 no page dialog opens. 1000 opens the acolyte and the three page-all dialogs, and
    // 2000 adds the oracle. The number beside a name is the command that afPageDialogTarget turns
    // back into that name.
    const struct {
        int32_t level;
        std::vector<std::pair<std::string, int>> dialogs;
    } ranks[] = {
        {999, {}},
        {1000, {{"Aco", 11}, {"Page All Acolyte", 18}, {"Page All Oracle", 19}, {"Page All User", 20}}},
        {2000,
         {{"Aco", 11},
          {"Ora", 12},
          {"Page All Acolyte", 18},
          {"Page All Oracle", 19},
          {"Page All User", 20}}},
    };
    for (const auto &r : ranks) {
        PlayerPermLevel = r.level;
        fake.dialogs.clear();
        afPageAcolyte();
        afPageOracle();
        afPageAllAcolytes();
        afPageAllOracles();
        afPageAllUsers();
        EXPECT_EQ(fake.dialogs, r.dialogs) << r.level;
    }
    EXPECT_STREQ(afPageDialogTarget(19), "Page All Oracle");
    // Goes out because the loop above left the level at 2000.
    afSendHelperPage(afPageDialogTarget(12), "come");
    pages = outgoing();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], bytesOf({0, 0}, std::string("Ora") + '\0' + "come" + '\0'));
    PlayerPermLevel = 999;
    // The rank is checked again at sending, so a dialog opened earlier does not help once the
    // level has dropped.
    afSendHelperPage("Ora", "come");
    EXPECT_TRUE(outgoing().empty());
}

TEST_F(ChatLineTest, BalloonColoursComeFromTheEnvironmentWhenValid) {
    // The values are indexes into colorMap4, so 3 and 2 give 203 and 202. If one of them is not
    // valid, both are dropped and the background takes index 2, the foreground index 1. 259 is 256
    // + 3 and counts as 3.
    const struct {
        const char *back, *fore;
        uint8_t bg, fg;
    } cases[] = {
        {"3", "2", 203, 202},     // both valid
        {"0", "2", 202, 201},     // a zero: colours 1 and 2
        {"3", "4", 202, 201},     // at the map's count
        {"259", "258", 203, 202}, // the low byte counts
        {"error", "2", 202, 201},
    };
    for (const auto &c : cases) {
        // Defining the procedure again replaces the one of the previous case.
        eval(std::string("proc getBalloonBackColor {noid kind} {return ") + c.back + "}");
        eval(std::string("proc getBalloonForeColor {noid kind} {return ") + c.fore + "}");
        const char text[] = "a`(b`) `Sx";
        // The position holds x in its low half and y in its high half: 0x0010 is 16 and 0x0020 is
        // 32. The text length leaves out the terminator.
        afShowBalloonText(7, "K`Sm", 4, text, sizeof text - 1, 0x00200010u, 0);
        // The newest entry is at the head of the history.
        const ChatEntry *e = reinterpret_cast<ChatEntry *>(afChatHistory()->head);
        EXPECT_STREQ(e->text, "a{b} $x");
        EXPECT_STREQ(e->name, "K$m");
        EXPECT_EQ(e->background, c.bg) << c.back << " " << c.fore;
        EXPECT_EQ(e->foreground, c.fg) << c.back << " " << c.fore;
        EXPECT_EQ(e->x, 16);
        EXPECT_EQ(e->y, 32);
    }
    // The procedures see the noid and the kind; the system balloon never
    // asks them.
    eval("proc getBalloonBackColor {noid kind} {global asked; lappend asked $noid $kind; return 3}");
    eval("set asked {}");
    // The kind reaches the procedure as its low 16 bits, so 0x10002 is recorded as 2. The
    // foreground procedure is still that of the last case and records nothing.
    afShowBalloonText(9, "", 0, "x", 1, 0, 0x10002);
    afShowBalloonText(CHAT_SYSTEM_NOID, "", 0, "x", 1, 0, 3);
    std::string asked;
    eval("set asked", &asked);
    EXPECT_EQ(asked, "9 2");
}

TEST_F(ChatLineTest, BalloonNamesAndTextsOverA16BitLengthAreCutOnACharacter) {
    // The entry keeps 16-bit lengths: 65535 bytes at most, never half of a
    // double-byte character.
    const struct {
        size_t singles; // single bytes before the double-byte character
        size_t kept;
    } cases[] = {
        {65533, 65535}, // the character ends on the last byte that fits: kept
        {65534, 65534}, // it would end one byte past: it goes whole
        {70000, 65535}, // the cut falls among the single bytes
    };
    for (const auto &c : cases) {
        // Over 64 KiB, with the double-byte character at the cut.
        std::string text = std::string(c.singles, 'a') + "가xyz";
        // The name is built like the text, since both lengths are kept in 16 bits and both have to
        // be cut the same way.
        std::string name = std::string(c.singles, 'n') + "가xyz";
        afShowBalloonText(7, name.c_str(), (uint32_t)name.size(), text.c_str(), (uint32_t)text.size(), 0, 0);
        const ChatEntry *e = reinterpret_cast<ChatEntry *>(afChatHistory()->head);
        EXPECT_EQ(e->textLength, c.kept) << c.singles;
        EXPECT_EQ(std::string(e->text, e->textLength), text.substr(0, c.kept)) << c.singles;
        EXPECT_EQ(e->nameLength, c.kept) << c.singles;
        EXPECT_EQ(std::string(e->name, e->nameLength), name.substr(0, c.kept)) << c.singles;
    }
    // All Hangul: the last whole character before the limit ends at 65534.
    std::string hangul;
    while (hangul.size() < 70000) hangul += "한";
    // 65535 is odd and the characters have 2 bytes, so 32767 of them fit, which is 65534 bytes.
    afShowBalloonText(7, "Kim", 3, hangul.c_str(), (uint32_t)hangul.size(), 0, 0);
    const ChatEntry *e = reinterpret_cast<ChatEntry *>(afChatHistory()->head);
    EXPECT_EQ(e->textLength, 65534);
    EXPECT_EQ(std::string(e->text, e->textLength), hangul.substr(0, 65534));
}

TEST_F(ChatLineTest, RegionNoticesReachTheChatThroughTheCompositionRoot) {
    // The fixture composed the client: the region notices' chat slots are ours.
    RegionNoticeHooks *h = regionNoticeHooks();
    ASSERT_NE(h->balloon, nullptr);
    // The hook takes no position, and the entry gets -1 for x and y. The text is unescaped on this
    // way too.
    h->balloon(CHAT_SYSTEM_NOID, "Kim", "hi `(x`)", CHAT_TYPE_WHISPER);
    const ChatEntry *e = reinterpret_cast<ChatEntry *>(afChatHistory()->head);
    EXPECT_STREQ(e->name, "Kim");
    EXPECT_STREQ(e->text, "hi {x}");
    EXPECT_EQ(e->x, -1);
    EXPECT_EQ(e->y, -1);
    // A null name is allowed and gives an entry with an empty name.
    h->balloon(CHAT_SYSTEM_NOID, nullptr, "system", 3);
    e = reinterpret_cast<ChatEntry *>(afChatHistory()->head);
    EXPECT_EQ(e->nameLength, 0);
    h->helpTexts("Ora", "Aco", "Helpy");
    EXPECT_STREQ(afHelpPageText(), "Helpy paged from the Help menu.");
    EXPECT_STREQ(afOracleName(), "Ora");
    // Takes back the names set through helpTexts, after which the helper's name reads as null.
    sessionHooks()->clearHelpTexts();
    EXPECT_EQ(afHelpHelperName(), nullptr);
}
