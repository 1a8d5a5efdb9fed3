// Region notices 100 and 101: the change of region, its contents, the
// player variables, the ready notice, and the new region on screen.
#include "scene_fixture.h"

#include "commands/commands.h"
#include "render/install.h"
#include "support/dbcs.h"
#include "support/text.h"
#include "support/zerorun.h"
#include "world/region.h"
#include "resources/rstore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace imgtest;
using namespace rtest;
using wtest::ObjectSpec;

namespace {

// What the notice hooks were told. The hooks are lambdas without captures, so they record into a
// global, which SetUp empties before each test.
struct Seen {
    std::vector<std::string> help;
    int ready = 0;
    std::vector<int> userStates;
    int arrivalSounds = 0;
    int clockStarts = 0;
};
Seen g_seen;

// Addressed to noid 0, which is also the noid of the region object in regionContents. An empty
// payload skips the append, since the data pointer of an empty vector may be null.
Message *notice(uint16_t number, const std::vector<uint8_t> &payload) {
    Message *m = msgNew((uint32_t)payload.size());
    msgSetNoid(m, 0);
    msgSetNumber(m, number);
    if (!payload.empty()) msgAppend(m, payload.data(), (uint32_t)payload.size());
    return m;
}

// The payload of 101: help texts, player fields and the packed contents.
std::vector<uint8_t> hereIs(uint16_t actor, uint16_t flags, const std::vector<uint8_t> &contents,
                            int lengthSlack = 0) {
    // Zero filling ends each name inside its 32-byte field and clears the high bytes of the
    // numbers, so only low bytes need setting below: 3 at byte 101 for the permission level and 9
    // at byte 107 for the permission flags.
    std::vector<uint8_t> p(REGION_HERE_IS_HEAD, 0);
    std::memcpy(&p[0], "wizard", 6);
    std::memcpy(&p[32], "guide", 5);
    std::memcpy(&p[64], "helper", 6);
    p[96] = (uint8_t)(actor >> 8), p[97] = (uint8_t)actor;
    p[98] = (uint8_t)(flags >> 8), p[99] = (uint8_t)flags;
    p[101] = 3;
    p[107] = 9;
    uint32_t packedLength = 0;
    uint8_t *packed = afPackZeroRuns(contents.data(), (uint32_t)contents.size(), &packedLength);
    setBE32(p, 108, packedLength + lengthSlack);
    p.insert(p.end(), packed, packed + packedLength);
    std::free(packed);
    return p;
}

// The last field, horizon, goes beyond what objectBytes writes; regionContents appends its two
// bytes by hand. Changing the end of this definition means changing that as well.
const char *kRegionDef =
    "b u2 class; b c p2, 2; b c name, 32; c u4 rinfo; c u4 waiters; c u4 state; c u2 bcolor; c u2 w50; "
    "c u4 r52; b u4 layer; b u2 noid; b u2 container; b i2 x; b i2 y; b i2 z; b u2 facing; b i2 variant; "
    "b c p74, 2; b c image, 36; b u4 imagever; b u2 style; b c colors, 16; b c p134, 2; c u2 w136; "
    "c u2 stateidx; b i2 ncontents; b c p142, 2; c u2 slots, 4; b u2 horizon;;";

// The demo world's kind of region: the region object, scenery, an avatar
// and a thing on the floor.
std::vector<uint8_t> regionContents(uint16_t avatarNoid, int16_t avatarX) {
    std::vector<uint8_t> v;
    // The region object is framed here with its own length because of the extra horizon word
    // (512), and the length is taken after that word is added. The remaining four objects are
    // framed by wtest::contents, which makes five in all.
    std::vector<uint8_t> region = wtest::objectBytes(ObjectSpec{CLASS_REGION, 0, 0, 0, 0, 0, 0, "plaza"});
    be16(region, 512);
    be16(v, (uint32_t)region.size());
    v.insert(v.end(), region.begin(), region.end());
    std::vector<uint8_t> rest = wtest::contents({{100, 30, 0, 0, 0, 0, OBJ_LAYER_MIDDLE, "backdrop"},
                                                 {CLASS_AVATAR, avatarNoid, 0, avatarX, 2, 0, 0, "me"},
                                                 {100, 31, 0, 20, 8, 0, 0, "chest"},
                                                 {100, 32, 0, 0, 0, 0, OBJ_LAYER_TOP, "sky"}});
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

} // namespace

// Fixture for the notices. It stores a region class and one image for all objects, hooks up the
// recorders and offers change() for a complete move to another region.
class RegionNotices : public SceneTest {
public:
    void SetUp() override {
        SceneTest::SetUp();
        // Gives the region class a script method for number 200, a notice that
        // OtherNumbersGoToTheRegionObjectsMethod expects to end up in the script.
        storeMethod(0x00050020, 200, "set ran 200");
        storeClass(CLASS_REGION, 0, {0x00050020}, kRegionDef);
        // Every object shows style 7: a solid 4 x 4 cel of colour 6.
        storeImage(7, simpleImage({rawCel(4, 4, solid(4, 4, 6))}));
        // Installed before the hooks are filled in, so that nothing done by the installation can
        // replace the recorders.
        renderInstall();
        RegionNoticeHooks *h = regionNoticeHooks();
        h->helpTexts = [](const char *a, const char *b, const char *c) { g_seen.help = {a, b, c}; };
        h->sendReady = [] { g_seen.ready++; };
        h->setUserState = [](int s) { g_seen.userStates.push_back(s); };
        h->arrivalSound = [] { g_seen.arrivalSounds++; };
        h->startConnectionClock = [] { g_seen.clockStarts++; };
        g_seen = Seen{};
        // The ready notice goes out once across changes, so without a fresh start an earlier test
        // in the same process could have used it up.
        regionNoticesReset();
        PlayerFlags = PlayerPermLevel = PlayerPermFlags = 0;
    }
    void TearDown() override {
        // A test may end between the two notices, or with contents that were refused, and then the
        // kept list is still there to be freed.
        objListFree(&regionPrevious);
        // Hooks outlive the fixture; left in place they would go on recording during other tests.
        regionResetNoticeHooks();
        SceneTest::TearDown();
    }
    // A move takes two notices: the first sets the old region aside, the second brings the
    // contents. For actor 0xFFFF, which names no player, the avatar in the contents still gets
    // noid 40 so that it can be looked up afterwards.
    void change(uint16_t actor, int16_t avatarX = 4) {
        msgDispatch(notice(MSG_REGION_NEW_CV, {}));
        msgDispatch(notice(MSG_REGION_HERE_IS,
                           hereIs(actor, 5, regionContents(actor == 0xFFFF ? 40 : actor, avatarX))));
    }
};

TEST_F(RegionNotices, AChangeOfRegionFillsTheLayersAndThePlayer) {
    change(40);
    // The three objects without a layer stand in order of falling y: chest 31 at 8, avatar 40 at
    // 2, region 0 at 0. The middle layer (30) and the top layer (32) follow.
    EXPECT_EQ(regionOrder(), (std::vector<uint16_t>{31, 40, 0, 30, 32}));
    EXPECT_EQ(objNoid(regionCurrent->middle->object), 30);
    EXPECT_EQ(objNoid(regionCurrent->top->object), 32);
    EXPECT_EQ(PlayerActor, 40);
    EXPECT_EQ(PlayerFlags, 5);
    EXPECT_EQ(PlayerPermLevel, 3);
    EXPECT_EQ(PlayerPermFlags, 9);
    // The hook receives the three texts in the reverse of their order in the payload, where wizard
    // comes first.
    EXPECT_EQ(g_seen.help, (std::vector<std::string>{"helper", "guide", "wizard"}));
    EXPECT_EQ(g_seen.ready, 1);
    EXPECT_EQ(g_seen.clockStarts, 1);
    EXPECT_EQ(g_seen.arrivalSounds, 1); // the region was empty
    // One complete change switches the user state to 1 and then back to 0.
    EXPECT_EQ(g_seen.userStates, (std::vector<int>{1, 0}));
    EXPECT_EQ(wtest::bridge.block, 0x40u);
    // The old list is kept just for the time between the two notices.
    EXPECT_EQ(regionPrevious, nullptr);
}

TEST_F(RegionNotices, TheReadyNoticeGoesOnceAndPlayerFFFFKeepsThePlayer) {
    change(40);
    change(0xFFFF);
    // Two complete changes, still one ready notice.
    EXPECT_EQ(g_seen.ready, 1);
    EXPECT_EQ(PlayerActor, 40);
    EXPECT_EQ(PlayerFlags, 5);
    EXPECT_NE(regionFindObject(40), nullptr);
}

// Follows the kept list through two changes in a row: the first sets aside the five objects, the
// second replaces them with the list current at that moment, which is empty because no contents
// had arrived. The contents then fill the current list as usual.
TEST_F(RegionNotices, ASecondChangeBeforeTheContentsFreesTheFirstList) {
    change(40);
    msgDispatch(notice(MSG_REGION_NEW_CV, {}));
    // This pointer is for the check of the five objects; the next notice frees the list, so it
    // must not be used after that.
    RegionList *kept = regionPrevious;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->queue.count, 5u);
    msgDispatch(notice(MSG_REGION_NEW_CV2, {}));
    // The first kept list is gone (the sanitizer build checks it is not leaked).
    EXPECT_NE(regionPrevious, nullptr);
    EXPECT_EQ(regionPrevious->queue.count, 0u);
    msgDispatch(notice(MSG_REGION_HERE_IS, hereIs(40, 5, regionContents(40, 4))));
    EXPECT_EQ(regionCurrent->queue.count, 5u);
}

// Three payloads that must leave the region empty: a length one byte too large, a vector that
// expands too far and a notice shorter than its head.
TEST_F(RegionNotices, ContentsAreReadOnlyFromWhatArrived) {
    msgDispatch(notice(MSG_REGION_NEW_CV, {}));
    // The packed length claims more than the payload holds.
    msgDispatch(notice(MSG_REGION_HERE_IS, hereIs(40, 5, regionContents(40, 4), 1)));
    EXPECT_EQ(regionCurrent->queue.count, 0u);
    // The help texts lie in the intact head, yet they are not reported either, so the length is
    // checked before any part of the notice takes effect.
    EXPECT_TRUE(g_seen.help.empty());
    // A vector that unpacks to more than 64 times its packed size is refused.
    std::vector<uint8_t> zeros(100000, 0);
    msgDispatch(notice(MSG_REGION_NEW_CV, {}));
    msgDispatch(notice(MSG_REGION_HERE_IS, hereIs(40, 5, zeros)));
    EXPECT_EQ(regionCurrent->queue.count, 0u);
    // Too short for its head: nothing is read, the gates open again.
    msgDispatch(notice(MSG_REGION_HERE_IS, std::vector<uint8_t>(50, 1)));
    EXPECT_EQ(wtest::bridge.block, 0x40u);
}

TEST_F(RegionNotices, TheNewRegionIsDrawnAfterTheChange) {
    EnableFadeOuts = 1;
    change(40, 4);
    // One tick more than the frame period, so that a frame falls due.
    advance(FRAME_PERIOD_DEFAULT + 1);
    ASSERT_FALSE(recorder.frames.empty());
    // Looks up the newest frame at each call, so the same lambda serves before and after the
    // second change. Rows are 64 pixels wide in this fixture.
    auto pixel = [&](int x, int y) { return recorder.frames.back()[(size_t)y * 64 + x]; };
    EXPECT_EQ(pixel(5, 3), shown(6));  // the avatar at (4, 2)
    EXPECT_EQ(pixel(21, 9), shown(6)); // the chest at (20, 8)
    // The objects are 4 x 4, and none of them reaches this point, so the clear colour has to show.
    EXPECT_EQ(pixel(30, 20), shown(VIEW_CLEAR_COLOR));
    // Another region: the avatar elsewhere, the old picture gone.
    change(40, 40);
    advance(FRAME_PERIOD_DEFAULT + 1);
    // Nothing stands here after the second change, so a leftover of the avatar's first position
    // would show as colour 6.
    EXPECT_EQ(pixel(5, 3), shown(VIEW_CLEAR_COLOR));
    EXPECT_EQ(pixel(41, 3), shown(6));
}

TEST_F(RegionNotices, OtherNumbersGoToTheRegionObjectsMethod) {
    change(40);
    // The release notice is handled without a script and reports 1, whereas 200 has no such
    // handling and goes to the class method stored in SetUp.
    EXPECT_EQ(msgDispatch(notice(MSG_REGION_RELEASE, {1, 2, 3})), 1);
    msgDispatch(notice(200, {}));
    const char *last = Tcl_GetVar(scriptCreateInterp(), "last", TCL_GLOBAL_ONLY);
    ASSERT_NE(last, nullptr);
    // The script's record pairs the noid of the object, 0, with the number of the notice.
    EXPECT_NE(std::string(last).find("0 200"), std::string::npos) << last;
}

namespace {
// One call of the balloon hook. The equality operator lets a whole vector of calls be compared at
// once, order included.
struct Balloon {
    uint16_t speaker;
    std::string name, text;
    int kind;
    bool operator==(const Balloon &o) const {
        return speaker == o.speaker && name == o.name && text == o.text && kind == o.kind;
    }
};
std::vector<Balloon> g_balloons;
std::vector<std::string> g_evals, g_partners, g_notices;
std::vector<std::pair<uint32_t, std::string>> g_api;

// Writes two big-endian words and then the strings, each ended by a zero byte. That is the layout
// of definitions 70, 110 and 111; number 116 starts with a four-byte tag and is assembled by hand
// in its test.
std::vector<uint8_t> textPayload(std::initializer_list<std::string> parts, uint16_t kind, uint16_t flag) {
    std::vector<uint8_t> p;
    be16(p, kind);
    be16(p, flag);
    for (const std::string &s : parts) {
        p.insert(p.end(), s.begin(), s.end());
        p.push_back(0);
    }
    return p;
}
} // namespace

// Adds the text notices to the region fixture. The low half of each stored key is the notice
// number, for example 0x6E = 110, and the definition under it tells how that payload is taken
// apart.
class RegionTexts : public RegionNotices {
public:
    void SetUp() override {
        RegionNotices::SetUp();
        storeText(0x00040046, "b u2 kind; b u2 pad; b s text;;");                        // 70
        storeText(0x0004006E, "b u2 kind; b u2 ignorable; b s sender; b s text;;");      // 110
        storeText(0x0004006F, "b u2 kind; b u2 pad; b s sender; b s text;;");            // 111
        storeText(0x00040074, "b u4 tag; b s sender; b u4 length; b u1 data, length;;"); // 116
        RegionNoticeHooks *h = regionNoticeHooks();
        h->balloon = [](uint16_t s, const char *n, const char *t, int k) {
            // System texts and warnings have no sender, so a null name is recorded as an empty
            // string.
            g_balloons.push_back(Balloon{s, n ? n : "", t, k});
        };
        h->evalLine = [](const char *line) { g_evals.push_back(line); };
        h->addPartner = [](const char *n, int flag) {
            g_partners.push_back(std::string(n) + ":" + std::to_string(flag));
        };
        // The name pest is the one sender treated as ignored here, which lets the test compare a
        // dropped page with pages that get through.
        h->ignored = [](const char *n) { return std::string(n) == "pest" ? 1 : 0; };
        // With page dialogs enabled, a page of kind 3 goes to the notice window instead of a
        // balloon.
        h->preference = [](const char *key) { return std::string(key) == "PageDialogEnabled" ? 1 : 0; };
        h->noticeWindow = [](const char *t) { g_notices.push_back(t); };
        // This name decides which application data counts as the player's own.
        h->ownName = []() -> const char * { return "me"; };
        h->apiReceive = [](uint32_t tag, const char *, uint32_t length, const uint8_t *data) {
            g_api.push_back({tag, std::string(reinterpret_cast<const char *>(data), length)});
        };
        g_balloons.clear();
        g_evals.clear();
        g_partners.clear();
        g_notices.clear();
        g_api.clear();
    }
    void wire(uint16_t number, const std::vector<uint8_t> &payload) { msgDispatch(notice(number, payload)); }
};

// Sends eight notices and then compares the complete record of each hook, so an extra call fails
// the test as much as a missing one. Of the eight, the ignored page leaves no record and the page
// of kind 3 goes to the notice window, which leaves six balloons.
TEST_F(RegionTexts, PagesLinesSystemTextsAndWarnings) {
    wire(MSG_REGION_SYSTEM_TEXT, textPayload({"hello"}, 0, 0));
    wire(MSG_REGION_SYSTEM_TEXT, textPayload({"alarm"}, 1, 0));
    wire(MSG_REGION_PAGE, textPayload({"pal", "hi there"}, 0, 1));
    wire(MSG_REGION_PAGE, textPayload({"pest", "buy now"}, 0, 1)); // ignored: no trace at all
    wire(MSG_REGION_PAGE, textPayload({"pal", "<b>note"}, 3, 0));
    wire(MSG_REGION_TEXT_LINE, textPayload({"friend", "psst"}, 0, 0));
    wire(MSG_REGION_TEXT_LINE, textPayload({"server", "notice"}, 1, 0));
    const char warning[] = "careful";
    // A warning is bare text without the two leading words; sizeof includes the closing zero byte.
    wire(MSG_REGION_WARNING, std::vector<uint8_t>(warning, warning + sizeof warning));
    EXPECT_EQ(g_balloons, (std::vector<Balloon>{{0xFFFF, "", "hello", 4},
                                                {0xFFFF, "", "alarm", 3},
                                                {0xFFFF, "pal", "hi there", 2},
                                                {0xFFFF, "friend", "psst", 2},
                                                {10, "server", "notice", 4},
                                                {0xFFFF, "", "careful", 3}}));
    EXPECT_EQ(g_notices, (std::vector<std::string>{"From:pal <b>note"}));
    // Both pages from pal are recorded with flag 0 and the line from friend with 1. The line of
    // kind 1 from server adds no partner.
    EXPECT_EQ(g_partners, (std::vector<std::string>{"pal:0", "pal:0", "friend:1"}));
    EXPECT_EQ(g_evals,
              (std::vector<std::string>{"pageAlert", "eraseQuip", "eraseQuip", "eraseQuip", "eraseQuip"}));
    EXPECT_STREQ(regionLastPager(), "pal");
    // The lines from friend and server arrive after the pages, and the answer is still pal.
    EXPECT_STREQ(regionLastWhisperer(), "pal");
}

// The payload is a tag, a zero-ended sender, a four-byte length and that many bytes. Two such
// notices differ in the sender; the one from me, the name given by ownName, must not reach the
// hook.
TEST_F(RegionTexts, ApplicationDataOfOthersIsPassedOn) {
    std::vector<uint8_t> p;
    be32(p, 77);
    for (char c : std::string("other")) p.push_back((uint8_t)c);
    p.push_back(0);
    be32(p, 3);
    p.insert(p.end(), {'a', 'b', 'c'});
    wire(MSG_REGION_APP_DATA, p);
    std::vector<uint8_t> own;
    be32(own, 78);
    own.insert(own.end(), {'m', 'e', 0});
    be32(own, 1);
    own.push_back('x');
    wire(MSG_REGION_APP_DATA, own); // the own avatar's data is not passed on
    EXPECT_EQ(g_api, (std::vector<std::pair<uint32_t, std::string>>{{77, "abc"}}));
}

// --- the demo world's region ------------------------------------------------------

namespace {
// A file that cannot be opened gives an empty vector, the same as an empty file; the demo test
// reads an empty region as a sign to skip.
std::vector<uint8_t> readFile(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
    std::fclose(f);
    return bytes;
}
} // namespace

// Loads the resources dumped from the demo world in place of the test classes and shows them in a
// view of full size. If the dump cannot be made, SetUp stops early and region stays empty.
class DemoRegion : public SceneTest {
public:
    // Set in the constructor because SceneTest::SetUp has to find the flag already cleared.
    DemoRegion() { testClasses = false; }
    void SetUp() override {
        SceneTest::SetUp();
        renderInstall();
        regionNoticesReset();
        const char *src = std::getenv("TESS_SOURCE_DIR");
        const char *bin = std::getenv("TESS_BINARY_DIR");
#if defined(RENDER_TEST_SOURCE_DIR)
        if (!src) src = RENDER_TEST_SOURCE_DIR;
        if (!bin) bin = RENDER_TEST_BINARY_DIR;
#endif
        if (!src || !bin) return;
        out = std::string(bin) + "/demo_region";
        std::string cmd = "python3 '" + std::string(src) + "/tests/render/dump_demo.py' '" + out + "'";
        if (std::system(cmd.c_str()) != 0) return;
        for (const auto &entry : std::filesystem::directory_iterator(out)) {
            std::string name = entry.path().filename().string();
            // Resource files are named by eight hex digits and .bin, 12 characters together. The
            // region payload, region101.bin, has 13 and is passed over here; it is read separately
            // below.
            if (name.size() != 12 || name.substr(8) != ".bin") continue;
            std::vector<uint8_t> bytes = readFile(entry.path().string());
            // The file name is the resource key in hex, so 00040046.bin would be stored under
            // 0x00040046.
            rm_update((uint32_t)std::stoul(name.substr(0, 8), nullptr, 16), 2, bytes.data(),
                      (uint32_t)bytes.size(), (uint32_t)bytes.size());
        }
        region = readFile(out + "/region101.bin");
        // The region's own view size.
        viewDestroy(0);
        viewCreate(VIEW_WIDTH, VIEW_HEIGHT, 0);
        viewClear(0);
        afShowView(0, VIEW_WIDTH, VIEW_HEIGHT);
        viewSlots[0].shown = 1;
        recorder.width = VIEW_WIDTH;
        recorder.height = VIEW_HEIGHT;
    }
    void TearDown() override {
        objListFree(&regionPrevious);
        regionResetNoticeHooks();
        SceneTest::TearDown();
    }
    // The frame shown last, as a picture file to look at.
    void writePicture(const std::string &path) {
        const uint8_t *frame = viewDisplayPixels(0);
        const PaletteEntry *p = afLogicalPalette();
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", VIEW_WIDTH, VIEW_HEIGHT);
        // Rows are stored from the bottom up, while this picture format begins with the top row,
        // so they are written in reverse.
        for (int y = VIEW_HEIGHT - 1; y >= 0; y--)
            for (int x = 0; x < VIEW_WIDTH; x++) {
                // Pixels are palette indexes; the palette turns each into the three colour bytes
                // of the file.
                const PaletteEntry &e = p[frame[(size_t)y * VIEW_WIDTH + x]];
                std::fputc(e.red, f), std::fputc(e.green, f), std::fputc(e.blue, f);
            }
        std::fclose(f);
    }
    // Reads what is on display at the moment of the call, with y counted from the bottom.
    uint8_t pixel(int x, int y) { return viewDisplayPixels(0)[(size_t)y * VIEW_WIDTH + x]; }
    std::string out;
    std::vector<uint8_t> region;
};

TEST_F(DemoRegion, TheDemoRegionIsDrawnWithItsAvatarWalking) {
    // SetUp returns quietly when the dump fails, so the skip is decided here.
    if (region.empty()) GTEST_SKIP() << "python3 or the source tree is not at hand";
    msgDispatch(notice(MSG_REGION_NEW_CV, {}));
    msgDispatch(notice(MSG_REGION_HERE_IS, region));
    ASSERT_EQ(PlayerActor, 1000);
    uint8_t *avatar = regionFindObject(1000);
    ASSERT_NE(avatar, nullptr);
    ASSERT_NE(objImage(avatar), nullptr);
    advance(FRAME_PERIOD_DEFAULT + 1);
    ASSERT_FALSE(recorder.frames.empty());
    // The backdrop: sky at the top, ground at the bottom.
    EXPECT_EQ(pixel(2, 287), shown(176));
    EXPECT_EQ(pixel(2, 2), shown(199));
    // The avatar's shirt above its feet, wherever the walk took it.
    RenderInfo *info = objRenderInfo(avatar);
    // Kept as the start for the distance check, because the walk goes on changing info->x.
    int x0 = info->x;
    EXPECT_EQ(pixel(info->x, info->y + 20), shown(36));
    for (int i = 0; i < 4; i++) advance(FRAME_PERIOD_DEFAULT + 1);
    // Each advance gives one frame and one step, so 4 * 4 = 16 pixels. An advance that drew two
    // frames, or none, would break this sum.
    EXPECT_EQ(info->x, x0 + 16); // four more steps of 4 pixels
    EXPECT_EQ(pixel(info->x, info->y + 20), shown(36));
    // The chest holds a gem (a click on it is the chest's) and a flower.
    uint8_t *hit = lumetObjectAt(285, 50);
    EXPECT_EQ(hit ? objNoid(hit) : 0, 1004);
    hit = lumetObjectAt(310, 62);
    EXPECT_EQ(hit ? objNoid(hit) : 0, 1006);
    EXPECT_EQ(pixel(310, 62), shown(108));
    // The flower's hot spot lies 12 right of and 30 above the chest's anchor.
    RenderPoint offset;
    ASSERT_EQ(objHotspotOffset(regionFindObject(1004), 1, &offset), 1);
    EXPECT_EQ(offset.x, 12);
    EXPECT_EQ(offset.y, 30);
    writePicture(out + "/frame.ppm");
}

// Goes through the table of type operations that the resource store uses, from recognising the
// bytes to freeing the result. Unlike the handler's Swap, which returns a pointer, swap here
// reports success as 0.
TEST_F(RegionNotices, TheExternalStoreConvertsAndDecodesThroughTheTypeHandlers) {
    RsTypeOps *ops = rsTypeOps();
    ASSERT_NE(ops->typeOf, nullptr);
    std::vector<uint8_t> bytes = build(simpleImage({rawCel(4, 2, solid(4, 2, 3))}));
    EXPECT_EQ(ops->typeOf(1, bytes.data(), (uint32_t)bytes.size()), 2);
    const uint8_t text[] = "not an image";
    EXPECT_EQ(ops->typeOf(1, text, sizeof text), -1);
    // Conversion happens in place, so it gets a copy and the original bytes stay in stored order
    // for the damaged case below.
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    ASSERT_EQ(ops->swap(2, copy, (uint32_t)bytes.size()), 0);
    ImageInfo *info = static_cast<ImageInfo *>(ops->decode(2, copy, (uint32_t)bytes.size()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->celCount, 1u);
    EXPECT_EQ(imgU16(info->cels[0]), 4);
    ops->freeDecoded(2, info);
    std::vector<uint8_t> damaged = bytes;
    // The states offset occupies bytes 36 to 39, and its upper two are already zero for so small
    // an image; clearing the lower two makes the whole offset 0.
    damaged[4 * 9 + 3] = 0; // no states section
    damaged[4 * 9 + 2] = 0;
    EXPECT_NE(ops->swap(2, damaged.data(), (uint32_t)damaged.size()), 0);
}
