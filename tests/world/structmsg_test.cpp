// Message packing: prep4wire of each kind of message, unpacking a message's
// content (single and multi-part), and cooked copies and frees through the
// message hooks.
#include "world/message.h"
#include "world/structcodec.h"

#include "tests/world/hex_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using wtest::hexBytes;

// A fake resource store holding the descriptor of message 5000.
CUTESI *g_desc5000 = nullptr;
// Counts successful lookups: fakeGet returns null for another id before reaching the increment, so
// a failed lookup leaves this at 0.
int g_gets = 0;
int g_releases = 0;
CUTESI *fakeGet(uint32_t rawId) {
    if (rawId != (0x00040000u | 5000)) return nullptr;
    g_gets++;
    return g_desc5000;
}
void fakeRelease(CUTESI *) { g_releases++; }

// Gives each test a freshly compiled descriptor, zeroed counters and installed message hooks.
// These live in globals, so TearDown has to undo them before the next test.
class MessagePacking : public ::testing::Test {
protected:
    void SetUp() override {
        g_desc5000 = cutesiCompile("b u2 kind; b s text; c u2 local; b o who; b u1 n; b u2 v, n;;");
        ASSERT_NE(g_desc5000, nullptr);
        g_gets = g_releases = 0;
        StructDescriptorProcs procs{fakeGet, fakeRelease};
        structSetDescriptorProcs(&procs);
        structInstallMessageHooks();
    }
    void TearDown() override {
        structSetDescriptorProcs(nullptr);
        *msgStructHooks() = MsgStructHooks{};
        // Freed last, once the descriptor procs are reset and can no longer hand it out.
        cutesiFree(g_desc5000);
    }

    // A cooked message of number 5000 as message building makes it.
    Message *cooked(uint16_t kind, const char *text, uint16_t who, std::vector<uint16_t> values) {
        // In-memory layout of the descriptor's fields: kind at 0, text slot at 2, local at 6, who
        // at 8, n at 10, v slot at 11; 2+4+2+2+1+4 = 15 bytes without padding.
        uint8_t s[15] = {};
        std::memcpy(s, &kind, 2);
        structStoreSlot(s + 2, structStringNew(text, std::strlen(text)));
        // A recognizable value for the client-side field: if packing let it through, 7777 would
        // show up in the expected frame.
        uint16_t local = 0x7777;
        std::memcpy(s + 6, &local, 2);
        std::memcpy(s + 8, &who, 2);
        s[10] = (uint8_t)values.size();
        uint32_t array = structArrayNew((uint32_t)values.size(), 2);
        // The array exists even with no values; the copy is skipped because data() of an empty
        // vector may be null.
        if (!values.empty()) std::memcpy(structArrayGet(array)->bytes, values.data(), values.size() * 2);
        structStoreSlot(s + 11, array);
        Message *m = msgNew(sizeof s);
        msgAppend(m, s, sizeof s);
        msgSetNumber(m, 5000);
        msgSetNoid(m, 1234);
        msgAddFlags(m, MSG_COOKED);
        return m;
    }
};

Bytes frame(const Message *m) { return Bytes(m->buffer, m->buffer + msgGetWireSize(m)); }

TEST_F(MessagePacking, CookedMessageIsPackedIntoWireForm) {
    Message *m = cooked(3, "hi", 0x1234, {1, 2});
    // Both slots are read now because prep4wire frees m, and the checks below need the handles.
    uint32_t text = structLoadSlot(m->data + 2);
    uint32_t array = structLoadSlot(m->data + 11);
    Message *w = prep4wire(m);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w, m);
    // Header big-endian: noid 1234, number 5000, 14 payload bytes; the
    // client-side field stays home.
    EXPECT_EQ(frame(w), hexBytes("04d2 1388 0000000e  0003 686900 00001234 02 0001 0002"));
    EXPECT_EQ(msgGetFlags(w) & (MSG_COOKED | MSG_WIREORDER), MSG_WIREORDER);
    EXPECT_EQ(msgGetNoid(w), 1234);
    // 2 (kind) + 3 ("hi" and its zero) + 4 (who, widened from 2) + 1 (n) + 4 (two values) = 14,
    // against 15 in memory.
    EXPECT_EQ(msgGetLength(w), 14u);
    // The cooked message went with its text and array.
    EXPECT_EQ(structStringText(text), nullptr);
    EXPECT_EQ(structArrayGet(array), nullptr);
    EXPECT_GE(g_gets, 1);
    // Packing may look the descriptor up more than once, but each get must be matched by a
    // release.
    EXPECT_EQ(g_gets, g_releases);
    msgFree(w);
}

TEST_F(MessagePacking, CookedMessageWithoutDescriptorIsRefused) {
    Message *m = cooked(3, "hi", 1, {});
    // fakeGet knows 5000 alone, so renumbering the finished message makes its lookup fail.
    msgSetNumber(m, 4999);
    // Without a descriptor nothing can free its references: the test does.
    structStringFree(structLoadSlot(m->data + 2));
    structArrayFree(structLoadSlot(m->data + 11), false);
    // Refused and freed (the sanitizer build sees a leak otherwise).
    EXPECT_EQ(prep4wire(m), nullptr);
    EXPECT_EQ(g_gets, 0);
}

TEST_F(MessagePacking, PlainWireAndComplexMessages) {
    Message *plain = msgNew(4);
    msgAppend(plain, "\x01\x02", 2);
    msgSetNoid(plain, 10);
    msgSetNumber(plain, 19);
    // The same pointer comes back: the message is converted in place, so it is freed once.
    EXPECT_EQ(prep4wire(plain), plain);
    EXPECT_EQ(frame(plain), hexBytes("000a 0013 00000002 0102"));
    EXPECT_TRUE(msgGetFlags(plain) & MSG_WIREORDER);
    msgFree(plain);

    Bytes wire = hexBytes("000a 0013 00000002 0102");
    Message *received = msgFromWire(wire.data(), (uint32_t)wire.size());
    ASSERT_NE(received, nullptr);
    // Taken before the call to show that a message already in wire order passes through unchanged.
    uint16_t flags = msgGetFlags(received);
    EXPECT_EQ(prep4wire(received), received);
    EXPECT_EQ(msgGetFlags(received), flags);
    msgFree(received);

    Message *complex = msgNewComplex(2, 4);
    EXPECT_EQ(prep4wire(complex), complex);
    msgDispose(complex);
}

TEST_F(MessagePacking, UnpackSingleAndMultiPartMessages) {
    Bytes payload = hexBytes("0003 686900 00001234 02 0001 0002");
    Bytes wire = hexBytes("04d2 1388 0000000e");
    wire.insert(wire.end(), payload.begin(), payload.end());
    Message *single = msgFromWire(wire.data(), (uint32_t)wire.size());
    Message *parts = msgNewComplex(3, (uint32_t)payload.size());
    // The cuts fall at awkward places: the first part ends after "hi" but before its zero, the
    // second ends right after the count n, and the third holds the two array values.
    msgComplexAddCopy(parts, payload.data(), 4);
    msgComplexAddCopy(parts, payload.data() + 4, 6);
    msgComplexAddCopy(parts, payload.data() + 10, (uint16_t)(payload.size() - 10));
    for (Message *m : {single, parts}) {
        // Starting from null with size 0 makes unpack_message supply the structure, which
        // structFree releases below with its last argument true.
        uint8_t *s = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(unpack_message(g_desc5000, m, &s, &size), 0);
        ASSERT_EQ(size, 15u);
        EXPECT_EQ(s[0] | s[1] << 8, 3);
        EXPECT_STREQ(structStringText(structLoadSlot(s + 2)), "hi");
        EXPECT_EQ(s[8] | s[9] << 8, 0x1234);
        StructArray *array = structArrayGet(structLoadSlot(s + 11));
        ASSERT_NE(array, nullptr);
        // Values are in host order after unpacking, so 0001 on the wire reads as bytes 01 00 here.
        EXPECT_EQ(Bytes(array->bytes, array->bytes + 4), hexBytes("0100 0200"));
        structFree(nullptr, g_desc5000, s, size, true);
    }
    // A fixed structure too small for the layout fails, size 0.
    uint8_t small[8] = {};
    // Eight bytes hold kind, text and local, but who would start at offset 8.
    uint8_t *s = small;
    uint32_t size = sizeof small;
    EXPECT_EQ(unpack_message(g_desc5000, single, &s, &size), -1);
    EXPECT_EQ(size, 0u);
    // The text slot lies inside these 8 bytes and may already be filled. The size is given
    // literally because the failed call zeroed the variable, and false because small is on the
    // stack.
    structFree(nullptr, g_desc5000, small, 8, false);
    msgFree(single);
    msgDispose(parts);

    // A multi-part message whose parts end early.
    Message *cut = msgNewComplex(1, (uint32_t)payload.size());
    // Seven bytes cover kind, the text and half of the four-byte who.
    msgComplexAddCopy(cut, payload.data(), 7);
    uint8_t *none = nullptr;
    EXPECT_EQ(unpack_message(g_desc5000, cut, &none, &size), -1);
    EXPECT_EQ(none, nullptr);
    msgDispose(cut);
}

TEST_F(MessagePacking, CookedCopyOwnsItsReferences) {
    Message *m = cooked(1, "abc", 7, {9});
    Message *c = msgCopy(m);
    ASSERT_NE(c, nullptr);
    // Different handles show that the text was duplicated; with a shared one, freeing m below
    // would leave the copy's text null.
    EXPECT_NE(structLoadSlot(c->data + 2), structLoadSlot(m->data + 2));
    EXPECT_STREQ(structStringText(structLoadSlot(c->data + 2)), "abc");
    msgFree(m);
    EXPECT_STREQ(structStringText(structLoadSlot(c->data + 2)), "abc");
    StructArray *array = structArrayGet(structLoadSlot(c->data + 11));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->bytes[0], 9);
    // prep4wire consumes the copy as well, so just w is freed. One array value instead of two and
    // a text one byte longer give 13 payload bytes.
    Message *w = prep4wire(c);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(frame(w), hexBytes("04d2 1388 0000000d  0001 61626300 00000007 01 0009"));
    msgFree(w);
}

} // namespace
