// Struct codec: wire forms of every field kind, modes, truncation,
// oversized counts, switches, counted arrays, freeing and copying.
#include "world/structcodec.h"

#include "tests/world/hex_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using wtest::hexBytes;

// Releases a compiled descriptor through cutesiFree. Each test declares its Desc before the Owned
// structures that borrow it: locals die in reverse order, so the structure is freed while its
// descriptor still exists.
struct DescFree {
    void operator()(CUTESI *d) const { cutesiFree(d); }
};
using Desc = std::unique_ptr<CUTESI, DescFree>;

// A definition that fails to compile is reported with its text but does not stop the test, because
// EXPECT_TRUE is not fatal; the caller then gets an empty pointer.
Desc compile(const char *text) {
    Desc d(cutesiCompile(text));
    EXPECT_TRUE(d) << text;
    return d;
}

// A structure the test owns, freed with its strings and arrays.
struct Owned {
    // Borrowed, and needed by the destructor to find the strings and arrays behind the slots. An
    // Owned must not be copied, since both copies would free the same block.
    CUTESI *desc = nullptr;
    uint8_t *data = nullptr;
    uint32_t size = 0;
    // The last argument, true, releases the block along with its references; StructFree below
    // passes false and goes on reading the block.
    ~Owned() { structFree(nullptr, desc, data, size, true); }
    Bytes bytes() const { return Bytes(data, data + size); }
};

// Flat-buffer unpack: 0 or -1.
int unpack(CUTESI *d, const Bytes &wire, Owned &out, int mode) {
    // Set before unpacking, so that the destructor has a descriptor even when the input is
    // refused.
    out.desc = d;
    return unpack_data_mode(nullptr, d, wire.data(), (uint32_t)wire.size(), &out.data, &out.size, mode);
}

// The same through a reader callback.
struct Feed {
    const Bytes *bytes;
    size_t pos = 0;
};
// All or nothing: with 2 bytes left and 4 asked for, it returns 1 and neither copies nor advances.
// As pos grows only by counts that passed this check, the subtraction cannot wrap.
int feedReader(void *arg, void *dst, uint32_t count) {
    Feed *f = static_cast<Feed *>(arg);
    if (f->bytes->size() - f->pos < count) return 1;
    std::memcpy(dst, f->bytes->data() + f->pos, count);
    f->pos += count;
    return 0;
}
int unpackByReader(CUTESI *d, const Bytes &wire, Owned &out, int mode) {
    Feed feed{&wire};
    // A null STRUCT_OWNED entry makes recvStruct allocate the block itself and leave it, with its
    // size, in the entry.
    StructEntry e{d, nullptr, STRUCT_OWNED, 0, 0};
    int r = recvStruct(nullptr, &e, &feed, feedReader, mode);
    out.desc = d;
    // Taken over whatever the result was, so that anything a failed receive left in the entry is
    // still freed by Owned.
    out.data = e.data;
    out.size = e.size;
    return r;
}

// Appends each chunk in the order it is written; the sender may therefore split its output in any
// way without changing what the tests compare.
void collect(void *arg, const void *src, uint32_t count) {
    auto *out = static_cast<Bytes *>(arg);
    out->insert(out->end(), static_cast<const uint8_t *>(src), static_cast<const uint8_t *>(src) + count);
}
Bytes send(CUTESI *d, uint8_t *data, uint32_t size, int mode) {
    // STRUCT_FIXED marks memory that the caller keeps: the entry only borrows data, which may even
    // be a local vector's buffer.
    StructEntry e{d, data, STRUCT_FIXED, size, 0};
    Bytes out;
    EXPECT_EQ(sendStruct(nullptr, &e, &out, collect, mode), 0);
    return out;
}
// pack_data output without its 8 reserved header bytes.
Bytes pack(CUTESI *d, uint8_t *data, uint32_t size) {
    uint8_t *buffer = nullptr;
    uint32_t total = 0;
    // Success is 1 here, unlike the 0 of the unpack and stream calls. The total includes the 8
    // header bytes, and the buffer belongs to the caller, who releases it with free.
    EXPECT_EQ(pack_data(d, data, size, 0, &buffer, &total), 1);
    Bytes out(buffer + 8, buffer + total);
    EXPECT_EQ(Bytes(buffer, buffer + 8), Bytes(8, 0));
    std::free(buffer);
    return out;
}

// Integers travel with the high byte first, so wire and memory differ for anything wider than a
// byte: "b i v" has no size digit, takes two bytes, and turns wire fe dc into memory dc fe. Arrays
// are reversed within each element, not as a whole.
struct KindCase {
    const char *def;
    const char *wire;   // stream bytes
    const char *memory; // packed structure (host order, little-endian here)
};

// Every field kind whose structure holds no reference, with both-sides
// fields so that modes 1 and 3 carry them alike.
const KindCase kKinds[] = {
    {"b b f, 3;;", "01 00 01", "01 00 01"},
    {"b c name, 4;;", "41 42 00 43", "41 42 00 43"},
    {"b i1 v;;", "ff", "ff"},
    {"b i v;;", "fe dc", "dc fe"},
    {"b i4 v;;", "01 02 03 04", "04 03 02 01"},
    {"b u1 v, 2;;", "80 7f", "80 7f"},
    {"b u2 v, 3;;", "0001 0203 0405", "0100 0302 0504"},
    {"b u4 v;;", "deadbeef", "efbeadde"},
    {"b o who;;", "00001234", "3412"},
    {"b o4 who;;", "12345678", "78563412"},
    {"b z w;;", "89abcdef", "efcdab89"},
    {"b z w, 2;;", "00000001 00000002", "01000000 02000000"},
    {"b v k,;;", "0007", "0700"},
    {"b u2 a; b c pad, 3; b i4 b;;", "0102 000000 fffffffe", "0201 000000 feffffff"},
};

// The expected bytes are checked between the steps, so a decoding error cannot be hidden by an
// encoder that makes the same mistake in reverse. The reader path must then give the same memory
// as the flat buffer.
TEST(StructCodec, EveryKindRoundTripsInModesOneAndThree) {
    for (int mode : {STREAM_COOK, STREAM_NETWORK}) {
        for (const auto &c : kKinds) {
            Desc d = compile(c.def);
            Bytes wire = hexBytes(c.wire);
            Owned s;
            ASSERT_EQ(unpack(d.get(), wire, s, mode), 0) << c.def;
            EXPECT_EQ(s.bytes(), hexBytes(c.memory)) << c.def << " mode " << mode;
            EXPECT_EQ(send(d.get(), s.data, s.size, mode), wire) << c.def << " mode " << mode;
            Owned r;
            ASSERT_EQ(unpackByReader(d.get(), wire, r, mode), 0) << c.def;
            EXPECT_EQ(r.bytes(), hexBytes(c.memory)) << c.def;
        }
    }
}

// Packs from the hand-written memory column rather than from unpacked data, so the encoder is
// checked without relying on the decoder.
TEST(StructCodec, PackedMessageGoldenBytes) {
    for (const auto &c : kKinds) {
        Desc d = compile(c.def);
        Bytes memory = hexBytes(c.memory);
        EXPECT_EQ(pack(d.get(), memory.data(), (uint32_t)memory.size()), hexBytes(c.wire)) << c.def;
    }
}

TEST(StructCodec, BoolSendsOneByteOfOneForAnyNonZeroValue) {
    // Sent one byte per element whatever the size digit; received at the
    // element's width.
    Desc d = compile("b b f, 3; b b2 g; b b4 h, 2; b u1 after;;");
    // Laid out as f = 05 00 ff, g = 0300, h = 00000000 00000100, after = 07. The second h is
    // non-zero only in its third byte, so a test of the low byte alone would wrongly send 00 for
    // it.
    Bytes memory = hexBytes("05 00 ff 0300 00000000 00000100 07");
    EXPECT_EQ(pack(d.get(), memory.data(), (uint32_t)memory.size()), hexBytes("01 00 01 01 00 01 07"));
    EXPECT_EQ(send(d.get(), memory.data(), (uint32_t)memory.size(), STREAM_COOK),
              hexBytes("01 00 01 01 00 01 07"));
    Owned s;
    // The 14 memory bytes serve as input here, because receiving takes 3, 2 and 8 bytes for the
    // bools. They are stored as they come, neither swapped nor reduced to 1: 05 stays 05. Sending
    // and receiving wide bools are therefore not inverses.
    ASSERT_EQ(unpack(d.get(), memory, s, STREAM_NETWORK), 0);
    EXPECT_EQ(s.bytes(), memory);
}

// Tries each strict prefix, the empty one included. The two entry points signal failure
// differently: -1 from the flat buffer, 1 from the reader.
TEST(StructCodec, TruncatedInputFailsForEveryKind) {
    for (const auto &c : kKinds) {
        Desc d = compile(c.def);
        Bytes wire = hexBytes(c.wire);
        for (size_t cut = 0; cut < wire.size(); cut++) {
            Bytes part(wire.begin(), wire.begin() + (long)cut);
            Owned a, b;
            uint32_t before = 99;
            // A leftover value, to prove that a failed unpack resets the size to 0 instead of
            // leaving it untouched.
            a.size = before;
            EXPECT_EQ(unpack(d.get(), part, a, STREAM_NETWORK), -1) << c.def << " cut " << cut;
            EXPECT_EQ(a.size, 0u);
            EXPECT_EQ(a.data, nullptr);
            EXPECT_EQ(unpackByReader(d.get(), part, b, STREAM_NETWORK), 1) << c.def << " cut " << cut;
        }
    }
}

TEST(StructCodec, DirectionsByMode) {
    // Three two-byte fields at offsets 0, 2 and 4. The mode decides which of them are on the wire
    // but not where they lie in memory, so each structure here is 6 bytes long.
    Desc d = compile("c u2 local; s u2 server; b u2 both;;");
    Owned net;
    ASSERT_EQ(unpack(d.get(), hexBytes("0102"), net, STREAM_NETWORK), 0);
    EXPECT_EQ(net.bytes(), hexBytes("0000 0000 0201")); // room kept, zero-filled
    Owned cook;
    // The cook mode carries the client field and the shared one; the server field is skipped on
    // the wire and stays zero in the middle of the structure.
    ASSERT_EQ(unpack(d.get(), hexBytes("0a0b 0102"), cook, STREAM_COOK), 0);
    EXPECT_EQ(cook.bytes(), hexBytes("0b0a 0000 0201"));
    Bytes memory = hexBytes("0b0a 0d0c 0201");
    EXPECT_EQ(send(d.get(), memory.data(), 6, STREAM_NETWORK), hexBytes("0102"));
    EXPECT_EQ(send(d.get(), memory.data(), 6, STREAM_COOK), hexBytes("0a0b 0102"));
    EXPECT_EQ(send(d.get(), memory.data(), 6, STREAM_SERVER_VIEW), hexBytes("0c0d 0102"));
    // The two "only" modes leave out the shared field too, while the server view above sends it
    // after the server field.
    EXPECT_EQ(send(d.get(), memory.data(), 6, STREAM_CLIENT_ONLY), hexBytes("0a0b"));
    EXPECT_EQ(send(d.get(), memory.data(), 6, STREAM_SERVER_ONLY), hexBytes("0c0d"));
}

TEST(StructCodec, StringsRoundTrip) {
    // Each string is a 4-byte slot holding an id, so the structure has t at 0, the two elements of
    // u at 4 and 8, and local at 12: 16 bytes in either mode. On the wire a string is its text and
    // a closing zero byte.
    Desc d = compile("b s t; b s u, 2; c s local;;");
    for (int mode : {STREAM_COOK, STREAM_NETWORK}) {
        Bytes wire =
            mode == STREAM_COOK ? hexBytes("6869 00  00  7800  6c6f6300") : hexBytes("6869 00  00  7800");
        Owned s;
        ASSERT_EQ(unpack(d.get(), wire, s, mode), 0);
        ASSERT_EQ(s.size, 16u);
        EXPECT_STREQ(structStringText(structLoadSlot(s.data)), "hi");
        EXPECT_STREQ(structStringText(structLoadSlot(s.data + 4)), ""); // a single zero byte: empty text
        EXPECT_STREQ(structStringText(structLoadSlot(s.data + 8)), "x");
        // In network mode the client-only string is not on the wire, so there is no text to
        // compare.
        if (mode == STREAM_COOK) {
            EXPECT_STREQ(structStringText(structLoadSlot(s.data + 12)), "loc");
        }
        EXPECT_EQ(send(d.get(), s.data, s.size, mode), wire);
        Owned r;
        ASSERT_EQ(unpackByReader(d.get(), wire, r, mode), 0);
        EXPECT_STREQ(structStringText(structLoadSlot(r.data)), "hi");
        // Every strict prefix is truncated input.
        for (size_t cut = 0; cut < wire.size(); cut++) {
            // A late cut fails after some strings were already made: with 4 bytes, "hi" and the
            // empty text are complete and the second element of u is missing. Such strings must
            // not leak.
            Owned a, b;
            Bytes part(wire.begin(), wire.begin() + (long)cut);
            EXPECT_EQ(unpack(d.get(), part, a, mode), -1) << cut;
            EXPECT_EQ(unpackByReader(d.get(), part, b, mode), 1) << cut;
        }
    }
}

// Sending looks the slot's id up instead of trusting it. Each of the three bad ids must produce
// just the closing zero byte, after which the count field 07 still follows in its place.
TEST(StructCodec, SlotWithoutLiveStringSendsNoText) {
    Desc d = compile("b s t; b u1 n;;");
    uint8_t memory[5] = {};
    structStoreSlot(memory, 0);
    memory[4] = 7;
    EXPECT_EQ(pack(d.get(), memory, 5), hexBytes("00 07"));
    uint32_t id = structStringNew("gone", 4);
    structStringFree(id);
    // The slot stores a bare number and does not keep the string alive, so the id outlives its
    // text.
    structStoreSlot(memory, id); // a dead id
    EXPECT_EQ(pack(d.get(), memory, 5), hexBytes("00 07"));
    // In memory this is 00 01 02 03, the start of the filler that a new dictionary structure
    // holds.
    structStoreSlot(memory, 0x03020100); // bytes that never were an id
    EXPECT_EQ(pack(d.get(), memory, 5), hexBytes("00 07"));
}

TEST(StructCodec, CountedArraysByCountField) {
    struct {
        const char *def;
        const char *wire;
        uint32_t count;
        // Offset of the array's slot, which is the size of the fields in front of it. In the last
        // case that is k (2), p (1), j (2) and n (1), so 6.
        uint32_t slotAt;
        const char *elements;
    } cases[] = {
        {"b u1 n; b u2 v, n;;", "02 0001 0002", 2, 1, "0100 0200"},
        {"b u2 n; b i4 v, n;;", "0001 fffffffe", 1, 2, "feffffff"},
        {"b u4 n; b o v, n;;", "00000002 00000010 00000011", 2, 4, "1000 1100"},
        {"b u1 n; b c v, n;;", "03 616263", 3, 1, "616263"},
        {"b u1 n; b u2 v, n;;", "00", 0, 1, ""}, // count 0: no bytes, no array
        // Two cases of the same value are both laid out: the count field in
        // the second one, one behind both, one in a switch nested in the
        // second (its selector read behind the first case's fields). Char
        // counts, so that the search by name finds them.
        {"b v k, 1 b u1 a;; 1 b c n;;; b c v, n;;", "0001 aa 02 6162", 2, 4, "6162"},
        {"b v k, 1 b u1 a;; 1 b c p;;; b c n; b c v, n;;", "0001 aa 05 02 6162", 2, 5, "6162"},
        {"b v k, 1 b c p;; 1 b v j, 3 b c n;;;;; b c v, n;;", "0001 ee 0003 02 6162", 2, 6, "6162"},
    };
    for (const auto &c : cases) {
        Desc d = compile(c.def);
        Bytes wire = hexBytes(c.wire);
        // Runs each case through the flat buffer first and through the reader second; both must
        // build the same structure.
        for (int byReader = 0; byReader < 2; byReader++) {
            Owned s;
            ASSERT_EQ(byReader ? unpackByReader(d.get(), wire, s, STREAM_NETWORK)
                               : unpack(d.get(), wire, s, STREAM_NETWORK),
                      0)
                << c.def;
            // The array is the last field and takes only its 4-byte slot in the structure, however
            // many elements it has. The elements live in a separate StructArray, reached through
            // the id in the slot.
            EXPECT_EQ(s.size, c.slotAt + 4);
            StructArray *array = structArrayGet(structLoadSlot(s.data + c.slotAt));
            if (c.count == 0) {
                EXPECT_EQ(structLoadSlot(s.data + c.slotAt), 0u);
            } else {
                ASSERT_NE(array, nullptr) << c.def;
                EXPECT_EQ(array->count, c.count);
                // The array's bytes hold elements in host order and at memory width, so "0001
                // 0002" on the wire reads back as 0100 0200.
                EXPECT_EQ(Bytes(array->bytes, array->bytes + array->count * array->elementSize),
                          hexBytes(c.elements));
            }
            EXPECT_EQ(send(d.get(), s.data, s.size, STREAM_NETWORK), wire) << c.def;
            // A cut inside the elements fails even though the count itself arrived whole: a count
            // of 2 with one element behind it is not accepted as a shorter array.
            for (size_t cut = 0; cut < wire.size(); cut++) {
                Owned a;
                EXPECT_EQ(unpack(d.get(), Bytes(wire.begin(), wire.begin() + (long)cut), a, STREAM_NETWORK),
                          -1);
            }
        }
    }
}

// Two levels of reference: the slot at offset 1, right behind the one-byte count, names an array
// whose elements are themselves string slots. The third element is at byte 8 of the array and
// holds "bc"; the second is an empty text.
TEST(StructCodec, CountedStringArrayRoundTripsAndFrees) {
    Desc d = compile("b u1 n; b s names, n;;");
    Bytes wire = hexBytes("03 6100 00 626300");
    Owned s;
    ASSERT_EQ(unpack(d.get(), wire, s, STREAM_NETWORK), 0);
    StructArray *array = structArrayGet(structLoadSlot(s.data + 1));
    ASSERT_NE(array, nullptr);
    EXPECT_STREQ(structStringText(structLoadSlot(array->bytes + 8)), "bc");
    EXPECT_EQ(pack(d.get(), s.data, s.size), wire);
    // Freed with the structure, element strings included (the leak checker
    // of the sanitizer build sees any left behind).
}

// A constant count needs no array and no slot for one: v takes 2 * 2 bytes and t takes 2 * 4,
// giving 12, with the second string's slot at 4 + 4 = 8.
TEST(StructCodec, CountedArrayByConstantIsInline) {
    Desc d = compile("b u2 v, 2; b s t, 2;;");
    Bytes wire = hexBytes("0001 0002 6100 6200");
    Owned s;
    ASSERT_EQ(unpack(d.get(), wire, s, STREAM_NETWORK), 0);
    ASSERT_EQ(s.size, 12u);
    EXPECT_EQ(Bytes(s.data, s.data + 4), hexBytes("0100 0200"));
    EXPECT_STREQ(structStringText(structLoadSlot(s.data + 8)), "b");
    EXPECT_EQ(pack(d.get(), s.data, s.size), wire);
}

// The count must be weighed against the input before anything is allocated for it. 0xffffffff
// elements of 4 bytes exceed 32 bits as a byte count, so a plain 32-bit product would wrap.
TEST(StructCodec, OversizedCountsFailWithoutOverreadOrHugeAllocation) {
    Desc d = compile("b u4 n; b u4 v, n;;");
    Bytes wire = hexBytes("ffffffff 00000001 00000002");
    Owned a, b;
    EXPECT_EQ(unpack(d.get(), wire, a, STREAM_NETWORK), -1);
    EXPECT_EQ(unpackByReader(d.get(), wire, b, STREAM_NETWORK), 1);
    // A string needs at least its zero byte on the wire, so two remaining bytes can hold at most
    // two strings, far short of 0x7fffffff.
    Desc s = compile("b u4 n; b s v, n;;");
    Owned c;
    EXPECT_EQ(unpack(s.get(), hexBytes("7fffffff 00 00"), c, STREAM_NETWORK), -1);
}

std::string lastResult;
// Appends rather than replaces, since one failure can report several times; the tests compare the
// joined text, newlines included.
void captureResult(Tcl_Interp *, const char *text) { lastResult += text; }
Tcl_Interp *const kInterp = reinterpret_cast<Tcl_Interp *>(0x1);

// The result procedure is a global setting, so it is removed after each test; otherwise later
// tests would go on writing into lastResult.
class CodecErrors : public ::testing::Test {
protected:
    void SetUp() override {
        structSetResultProc(captureResult);
        lastResult.clear();
    }
    void TearDown() override { structSetResultProc(nullptr); }
};

TEST_F(CodecErrors, FixedStructureTooSmall) {
    Desc d = compile("b u2 a; b u4 b;;");
    // Field a fills bytes 0 to 1 and b needs 2 to 5, two more than the buffer has. Fixed memory
    // cannot be enlarged, so the receive fails although the stream holds enough bytes.
    uint8_t data[4] = {};
    StructEntry e{d.get(), data, STRUCT_FIXED, sizeof data, 0};
    Bytes wire = hexBytes("0001 00000002");
    Feed feed{&wire};
    EXPECT_EQ(recvStruct(kInterp, &e, &feed, feedReader, STREAM_NETWORK), 1);
    EXPECT_EQ(lastResult, "recvFieldAction: field out of range");
    // Large enough: filled in place, size becomes the bytes laid out.
    uint8_t big[16] = {};
    StructEntry f{d.get(), big, STRUCT_FIXED, sizeof big, 0};
    // A new feed starts from the first byte again, as the failed receive may already have used up
    // part of the first one.
    Feed again{&wire};
    EXPECT_EQ(recvStruct(kInterp, &f, &again, feedReader, STREAM_NETWORK), 0);
    EXPECT_EQ(f.size, 6u);
    EXPECT_EQ(Bytes(big, big + 6), hexBytes("0100 02000000"));
}

// 600 fields of 32767 bytes ask for 19,660,200 bytes. They are client-only, so network mode keeps
// room for them without reading: the empty feed is never the reason for the failure, only the size
// is.
TEST_F(CodecErrors, GrowthBeyondTheLimitIsRefused) {
    std::string def;
    for (int i = 0; i < 600; i++) def += "c c f" + std::to_string(i) + ", 32767; ";
    def += ";";
    Desc d = compile(def.c_str());
    StructEntry e{d.get(), nullptr, STRUCT_OWNED, 0, 0};
    Bytes none;
    Feed feed{&none};
    EXPECT_EQ(recvStruct(kInterp, &e, &feed, feedReader, STREAM_NETWORK), 1);
    EXPECT_EQ(lastResult, "recvFieldAction: field out of range");
    // A plain free is enough here, because char fields hold no references.
    std::free(e.data);
}

// Fills five requests with 'a' and refuses the sixth with -1. No zero byte ever arrives, so the
// string being read cannot end.
int refusingReader(void *arg, void *dst, uint32_t count) {
    int *left = static_cast<int *>(arg);
    if ((*left)-- <= 0) return -1;
    std::memset(dst, 'a', count);
    return 0;
}

TEST_F(CodecErrors, StringErrors) {
    Desc d = compile("b s t;;");
    StructEntry e{d.get(), nullptr, STRUCT_OWNED, 0, 0};
    int left = 5;
    EXPECT_EQ(recvStruct(kInterp, &e, &left, refusingReader, STREAM_NETWORK), 1);
    EXPECT_EQ(lastResult, "recvFieldAction: string too long\neotError: premature end of recv struct stream");
    std::free(e.data);

    // Messages accumulate, so the text of the previous step has to go before the next comparison.
    lastResult.clear();
    StructEntry f{d.get(), nullptr, STRUCT_OWNED, 0, 0};
    Bytes unterminated = hexBytes("616263");
    // This feed fails with 1 instead of -1, and the message names the end of the data instead of a
    // string that is too long. The outer line is the same for both.
    Feed feed{&unterminated};
    EXPECT_EQ(recvStruct(kInterp, &f, &feed, feedReader, STREAM_NETWORK), 1);
    EXPECT_EQ(lastResult,
              "recvFieldAction: EOF reading string data\neotError: premature end of recv struct stream");
    std::free(f.data);

    lastResult.clear();
    Desc n = compile("b u4 v;;");
    StructEntry g{n.get(), nullptr, STRUCT_OWNED, 0, 0};
    Bytes shortInt = hexBytes("0102");
    Feed feed2{&shortInt};
    EXPECT_EQ(recvStruct(kInterp, &g, &feed2, feedReader, STREAM_NETWORK), 1);
    // A short integer adds no line of its own; the field-level message above belongs to strings.
    EXPECT_EQ(lastResult, "eotError: premature end of recv struct stream");
    std::free(g.data);
}

// Each case is its value followed by a field list. In ";;;" after height, the first semicolon ends
// the field, the second the case's list and the third the switch; tail then belongs to the outer
// structure again.
const char *kSwitch = "b u2 kind; b v shape, 1 b i2 radius;; 2 b i2 width; b i2 height;;; b u1 tail;;";

// The structure has no fixed size: case 1 gives 2 + 2 + 2 + 1 = 7 bytes, case 2 gives 9 and an
// unknown selector 5. The position of tail must therefore be worked out from the selector, in
// packing as well as in unpacking.
TEST(StructCodecSwitch, EachCaseAndUnknownSelector) {
    Desc d = compile(kSwitch);
    struct {
        const char *wire;
        const char *memory;
    } cases[] = {
        {"0009 0001 0005 ee", "0900 0100 0500 ee"},
        {"0009 0002 0003 0004 ee", "0900 0200 0300 0400 ee"},
        {"0009 0007 ee", "0900 0700 ee"}, // no case of that value: only the selector
    };
    for (const auto &c : cases) {
        Bytes wire = hexBytes(c.wire);
        Owned s;
        ASSERT_EQ(unpack(d.get(), wire, s, STREAM_NETWORK), 0) << c.wire;
        EXPECT_EQ(s.bytes(), hexBytes(c.memory));
        EXPECT_EQ(pack(d.get(), s.data, s.size), wire);
        Owned r;
        ASSERT_EQ(unpackByReader(d.get(), wire, r, STREAM_COOK), 0);
        EXPECT_EQ(r.bytes(), hexBytes(c.memory));
        for (size_t cut = 0; cut < wire.size(); cut++) {
            Owned a;
            EXPECT_EQ(unpack(d.get(), Bytes(wire.begin(), wire.begin() + (long)cut), a, STREAM_NETWORK), -1);
        }
    }
}

// 258 is 0x102, which needs more than one byte, so a selector cut to its low byte would read 2 and
// miss the case.
TEST(StructCodecSwitch, WideSelectorTravelsAtItsWidth) {
    Desc d = compile("b v4 k, 258 b u1 a;; 1 b u1 b;;;;");
    Owned s;
    ASSERT_EQ(unpack(d.get(), hexBytes("00000102 aa"), s, STREAM_NETWORK), 0);
    EXPECT_EQ(s.bytes(), hexBytes("02010000 aa"));
    EXPECT_EQ(pack(d.get(), s.data, s.size), hexBytes("00000102 aa"));
    Owned other;
    // A selector compared by its low 16 bits would wrongly match 258 here. The aa byte is left
    // unread and the unpack still succeeds: surplus input is not an error.
    ASSERT_EQ(unpack(d.get(), hexBytes("00010102 aa"), other, STREAM_NETWORK), 0);
    EXPECT_EQ(other.size, 4u); // 0x10102 matches no case
}

TEST(StructCodecPack, PartialStructureSendsZerosForWhatItLacks) {
    // A structure built from a partial field list ends early; packing never
    // reads past it.
    Desc d = compile("b u2 a; b s t; b u1 n; b u2 v, n; b v k, 0 b u2 z;; 1 b u4 y;;; b c tag, 3;;");
    // Exactly two bytes on the heap, so that a memory checker can catch a read beyond them.
    uint8_t *partial = static_cast<uint8_t *>(std::malloc(2));
    partial[0] = 1;
    partial[1] = 0;
    EXPECT_EQ(pack(d.get(), partial, 2), hexBytes("0001 00 00 0000 0000 000000"));
    EXPECT_EQ(pack(d.get(), nullptr, 0), hexBytes("0000 00 00 0000 0000 000000"));
    std::free(partial);
}

// The count goes out as the structure states it, so the elements must match it or the receiver
// would lose its place. One element is stored, 0102, and two zero elements fill up the 3.
TEST(StructCodecPack, CountBeyondTheArrayIsPaddedNotOverread) {
    Desc d = compile("b u1 n; b u2 v, n;;");
    Owned s;
    ASSERT_EQ(unpack(d.get(), hexBytes("01 0102"), s, STREAM_NETWORK), 0);
    s.data[0] = 3; // the count grew, the array did not
    EXPECT_EQ(pack(d.get(), s.data, s.size), hexBytes("03 0102 0000 0000"));
}

TEST(StructCodecPack, CountFarBeyondTheStoredElementsIsRefused) {
    struct {
        // Bytes not listed are zero, so the array slots name no array and each element would have
        // to be padding. The second count is 0x00900000, or 9,437,184 zeros per array and twice
        // that for both, so the bound has to cover the running total.
        const char *def;
        uint8_t memory[12];
    } cases[] = {
        {"b u4 n; b u2 v, n;;", {0xff, 0xff, 0xff, 0x7f}},
        // Each array's zeros stay below the bound, both together do not.
        {"b u4 n; b c v, n; b c w, n;;", {0x00, 0x00, 0x90, 0x00}},
    };
    for (auto &c : cases) {
        Desc d = compile(c.def);
        uint8_t *buffer = nullptr;
        // Preset to prove that a refused pack clears the total and hands out no buffer.
        uint32_t total = 99;
        EXPECT_EQ(pack_data(d.get(), c.memory, sizeof c.memory, 0, &buffer, &total), 0) << c.def;
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(total, 0u);
        std::free(buffer);
    }
}

// The hint of 16 is only a starting size, not a limit. The total is 8 header bytes plus 5000, so
// index 5007 is the last byte of the field.
TEST(StructCodecPack, GrowsPastTheSizeHint) {
    Desc d = compile("b c big, 5000;;");
    std::vector<uint8_t> memory(5000, 0x5a);
    uint8_t *buffer = nullptr;
    uint32_t total = 0;
    ASSERT_EQ(pack_data(d.get(), memory.data(), 5000, 16, &buffer, &total), 1);
    EXPECT_EQ(total, 5008u);
    EXPECT_EQ(buffer[5007], 0x5a);
    std::free(buffer);
}

TEST(StructFree, FreesReferencesAndZeroesSlots) {
    Desc d = compile("b s t, 2; b u1 n; b s names, n;;");
    Owned s;
    ASSERT_EQ(unpack(d.get(), hexBytes("6100 6200 02 7800 7900"), s, STREAM_NETWORK), 0);
    // The ids are read first, because freeing zeroes the slots they come from. The array's slot is
    // at 9, behind two string slots and the one-byte count.
    uint32_t text = structLoadSlot(s.data);
    uint32_t array = structLoadSlot(s.data + 9);
    // With false the block itself stays, so the slots can be inspected and the destructor can
    // release it later. Zeroed slots make these repeated calls harmless.
    structFree(nullptr, d.get(), s.data, s.size, false);
    EXPECT_EQ(structStringText(text), nullptr);
    EXPECT_EQ(structArrayGet(array), nullptr);
    EXPECT_EQ(structLoadSlot(s.data), 0u);
    EXPECT_EQ(structLoadSlot(s.data + 9), 0u);
    // Freeing again finds nothing to free.
    structFree(nullptr, d.get(), s.data, s.size, false);
}

// A copy that merely duplicated the ids would pass the size checks but lose its texts once the
// source was freed. Hence the ids must differ, and the copy must still pack to the full input
// after the source's references are gone.
TEST(StructCopy, CopyOwnsItsOwnReferences) {
    Desc d = compile("b s t; b u1 n; b s names, n; b u2 v;;");
    Bytes wire = hexBytes("686900 01 7a00 0102");
    Owned s;
    ASSERT_EQ(unpack(d.get(), wire, s, STREAM_NETWORK), 0);
    Owned c;
    c.desc = d.get();
    c.data = structCopy(d.get(), s.data, s.size);
    c.size = s.size;
    ASSERT_NE(c.data, nullptr);
    EXPECT_NE(structLoadSlot(c.data), structLoadSlot(s.data));
    EXPECT_NE(structLoadSlot(c.data + 5), structLoadSlot(s.data + 5));
    structFree(nullptr, d.get(), s.data, s.size, false);
    EXPECT_EQ(pack(d.get(), c.data, c.size), wire);
}

TEST(StructStore, CookingReaderAndFree) {
    // The store's reader delivers exactly count bytes, or gives 1 when
    // fewer are left.
    struct Record {
        Bytes bytes;
        size_t pos;
    };
    // Unlike feedReader, it hands over what is left before failing: with 2 bytes left and 4 asked
    // for, it copies 2, moves to the end and returns 1.
    auto reader = [](void *arg, void *dst, uint32_t count) -> int {
        Record *r = static_cast<Record *>(arg);
        size_t n = std::min<size_t>(count, r->bytes.size() - r->pos);
        std::memcpy(dst, r->bytes.data() + r->pos, n);
        r->pos += n;
        return n < count ? 1 : 0;
    };
    const char def[] = "b u4 msg; b u4 size; b s text; c u2 local;;";
    uint32_t blockSize = 0;
    // The length is passed separately and leaves out the terminating zero that sizeof counts.
    void *desc = structStoreCompile(def, sizeof def - 1, &blockSize);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(blockSize, cutesiTotalSize(static_cast<CUTESI *>(desc)));
    // The two trailing bytes belong to the client-only field, so the store must receive in a mode
    // that carries it. The result is 4 + 4 + 4 + 2 = 14 bytes, with the text's slot at 8 and local
    // at 12.
    Record rec{hexBytes("00000047 00000003 61626300 0102"), 0};
    void *data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(structStoreRecv(desc, reader, &rec, &data, &size), 0);
    EXPECT_EQ(size, 14u);
    uint8_t *p = static_cast<uint8_t *>(data);
    EXPECT_STREQ(structStringText(structLoadSlot(p + 8)), "abc");
    EXPECT_EQ(p[12] | p[13] << 8, 0x0102);
    structStoreFree(desc, data, size);
    Record cut{hexBytes("00000047 00000003 6162"), 0};
    // data still holds the block just freed, so a failed receive has to overwrite it with null or
    // a caller could free it twice.
    EXPECT_EQ(structStoreRecv(desc, reader, &cut, &data, &size), 1);
    EXPECT_EQ(data, nullptr);
    structStoreCompileFree(desc);
    // The 7 characters end the field but not the list, so the definition is refused and the size
    // set to 0.
    EXPECT_EQ(structStoreCompile("b u2 x;", 7, &blockSize), nullptr);
    EXPECT_EQ(blockSize, 0u);
}

} // namespace

namespace {

// Random definitions and random bytes: unpacking never reads past the
// input, and what packs once round-trips unchanged.
struct Rng {
    // Everything follows from this one number, so a failing round comes back on each run. The low
    // 8 bits are dropped because in a generator modulo 2^32 they repeat after short periods.
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // n must not be 0, as it is used as a divisor; callers check that a list has entries before
    // picking from it.
    uint32_t below(uint32_t n) { return next() % n; }
};

// Builds one field list, closing semicolon included; zero fields give just ";". The counter is
// shared by all nesting levels, which keeps names unique. A field enters ints only after it was
// written out, so a count always stands before the array that uses it, though it may lie inside a
// switch case.
std::string randomFields(Rng &rng, int depth, int &counter, std::vector<std::string> &ints) {
    std::string out;
    int fields = (int)rng.below(5);
    for (int i = 0; i < fields; i++) {
        std::string name = "f" + std::to_string(counter++);
        const char *dir = rng.below(4) == 0 ? "c" : "b";
        // A 9 means a switch and can only be drawn at depths 0 and 1, which ends the recursion.
        uint32_t pick = rng.below(depth < 2 ? 10 : 9);
        if (pick == 9) {
            out += std::string(dir) + " v " + name + ",";
            int cases = (int)rng.below(3);
            // Case values are 0 and 1 at most, in reach of the small input bytes. Two empty cases
            // of f0 give "b v f0, 0 ; 1 ;;", where the last semicolon closes the switch.
            for (int c = 0; c < cases; c++)
                out += " " + std::to_string(c) + " " + randomFields(rng, depth + 1, counter, ints);
            out += ";";
            continue;
        }
        static const char *types[] = {"b", "c", "i1", "i", "i4", "u1", "u2", "u4", "o", "z", "s"};
        const char *type = types[rng.below(11)];
        out += std::string(dir) + " " + type + " " + name;
        uint32_t shape = rng.below(4);
        if (shape == 1) out += ", " + std::to_string(1 + rng.below(4));
        if (shape == 2 && !ints.empty()) out += ", " + ints[rng.below((uint32_t)ints.size())];
        out += ";";
        // Only single integers of one or two bytes serve as counts. A random four-byte count would
        // nearly always exceed the input and make the unpack fail.
        if (shape == 0 && (type[0] == 'u' || type[0] == 'i') && std::string(type) != "i4" &&
            std::string(type) != "u4")
            ints.push_back(name);
    }
    return out + ";";
}

TEST(StructCodecRandom, UnpackIsBoundedAndPackRoundTrips) {
    Rng rng{12345};
    int decoded = 0;
    for (int round = 0; round < 400; round++) {
        int counter = 0;
        std::vector<std::string> ints;
        std::string def = randomFields(rng, 0, counter, ints);
        Desc d(cutesiCompile(def.c_str()));
        ASSERT_TRUE(d) << def;
        for (int sample = 0; sample < 8; sample++) {
            Bytes wire(rng.below(48));
            // Three bytes in four are 0, 1 or 2, which gives short counts, selectors that match a
            // case and zero bytes that end strings. Purely random input would seldom decode.
            for (auto &b : wire) b = (uint8_t)(rng.below(4) == 0 ? rng.next() : rng.below(3));
            for (int mode : {STREAM_COOK, STREAM_NETWORK}) {
                Owned s;
                // Refusing the input is a valid outcome; the checks below apply to what was
                // accepted.
                if (unpack(d.get(), wire, s, mode) != 0) continue;
                decoded++;
                Owned r;
                ASSERT_EQ(unpackByReader(d.get(), wire, r, mode), 0) << def;
                EXPECT_EQ(s.size, r.size) << def;
                // Types and field names contain no 'v', so finding one means the definition has a
                // switch. Its size then depends on the selector and is only compared with itself.
                EXPECT_EQ(s.size, def.find('v') == std::string::npos ? structDataSize(d.get()) : s.size)
                    << def;
                // Not compared with wire, which may have unread bytes at its end or bools such as
                // 02 that are sent as 01. What was sent once must come back the same from then on.
                Bytes once = send(d.get(), s.data, s.size, mode);
                EXPECT_EQ(send(d.get(), r.data, r.size, mode), once) << def;
                Owned again;
                ASSERT_EQ(unpack(d.get(), once, again, mode), 0) << def;
                EXPECT_EQ(send(d.get(), again.data, again.size, mode), once) << def;
                // Flat-buffer packing agrees with the writer callback.
                uint8_t *buffer = nullptr;
                uint32_t total = 0;
                if (mode == STREAM_NETWORK) {
                    ASSERT_EQ(pack_data(d.get(), again.data, again.size, 0, &buffer, &total), 1);
                    EXPECT_EQ(Bytes(buffer + 8, buffer + total), once) << def;
                    std::free(buffer);
                }
            }
        }
    }
    // The inputs must exercise decoding, not only its failures.
    EXPECT_GT(decoded, 1000);
}

} // namespace
