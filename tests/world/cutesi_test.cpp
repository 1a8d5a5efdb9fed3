// Definition compiler, layout walk and field lookup.
#include "world/cutesi.h"

#include "tests/world/hex_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Hands the descriptor to cutesiFree, so a test that leaves early at a failed ASSERT still
// releases what it compiled.
struct DescFree {
    void operator()(CUTESI *d) const { cutesiFree(d); }
};
using Desc = std::unique_ptr<CUTESI, DescFree>;

using wtest::hexBytes;

std::vector<uint8_t> bytesOf(const CUTESI *d) {
    return std::vector<uint8_t>(cutesiBytes(d), cutesiBytes(d) + cutesiTotalSize(d));
}

// walk() relies on the names in this text taking 46 bytes with their zero bytes, so adding or
// renaming a field means changing that number too.
const char *kExample =
    "b u2 kind; b v shape, 1 b i2 radius;; 2 b i2 width; b i2 height;;; c s label; b u1 n; b i2 values, n;;";

struct CompileCase {
    const char *text;
    const char *bytes;
};

// The rows for x that differ in spacing share one expected result: blanks, tabs and line breaks
// leave no trace in the descriptor, and none is needed between size and name, as in "2x".
const CompileCase kCompileCases[] = {
    {";", "0e000000 00000000 00000000 0000"},
    {"b i2 x;;", "16000000 00000000 00000000 0100  23 03 0000 1400  7800"},
    {"b i 2 x ;;", "16000000 00000000 00000000 0100  23 03 0000 1400  7800"},
    {" \tb\ri\n2x;\n;", "16000000 00000000 00000000 0100  23 03 0000 1400  7800"},
    {"b v kind,;;", "19000000 00000000 00000000 0100  07 03 0000 1400  6b696e6400"},
    {"c w s label,;;", "1a000000 00000000 00000000 0100  05 09 ffff 1400  6c6162656c00"},
    {"s z ids, 3; b m c4 tag, 0;;",
     "22000000 00000000 00000000 0200  09 02 0300 1a00  32 07 0000 1e00  69647300 74616700"},
    {"b u1 n; b i2 values, n;;",
     "23000000 00000000 00000000 0200  16 03 0000 1a00  23 03 e6ff 1c00  6e00 76616c75657300"},
    // A count may name the field itself or any earlier one, inside a case too.
    {"b v k, 1 b u1 n;; ; b x o ids, n;;",
     "2c000000 00000000 00000000 0200  07 03 0100 2400  0100 0100  16 03 0000 2600  04 13 daff 2800"
     "  6b00 6e00 69647300"},
    {kExample, "74000000 00000000 00000000 0500"
               " 26 03 0000 4600  07 03 0200 4b00  0100 0100  23 03 0000 5100"
               " 0200 0200  23 03 0000 5800  23 03 0000 5e00  05 01 0000 6500"
               " 16 03 0000 6b00  23 03 95ff 6d00"
               " 6b696e6400 736861706500 72616469757300 776964746800 68656967687400 6c6162656c00 6e00"
               " 76616c75657300"},
    // Whatever follows the closing semicolon is not part of the definition.
    {"b i2 x;; trailing \xff", "16000000 00000000 00000000 0100  23 03 0000 1400  7800"},
};

TEST(CutesiCompile, DefinitionsCompileToTheseBytes) {
    for (const auto &c : kCompileCases) {
        Desc d(cutesiCompile(c.text));
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(bytesOf(d.get()), hexBytes(c.bytes)) << c.text;
    }
}

TEST(CutesiCompile, TextWithLengthStopsAtItsEndOrZeroByte) {
    const char text[] = "b i2 x;;\0garbage";
    // sizeof counts past the inner zero byte, 17 characters in all. The result is still that of "b
    // i2 x;;" alone: 14 bytes as for an empty definition, 6 for the field record and 2 for the
    // name with its zero byte.
    Desc a(cutesiCompileN(text, sizeof text));
    ASSERT_TRUE(a);
    EXPECT_EQ(cutesiTotalSize(a.get()), 22u);
    // Cut before the closing semicolon: incomplete.
    EXPECT_EQ(cutesiCompileN("b i2 x;;", 7), nullptr);
}

TEST(CutesiCompile, BadDefinitionsGiveNone) {
    std::string longName(80, 'a');
    std::string deep;
    // Each round opens case 1 of a switch inside the case before it, so the text ends 40 levels
    // deep with none of them closed.
    for (int i = 0; i < 40; i++) deep += "b v k, 1 ";
    const std::string cases[] = {
        "",
        "   ",
        "b i2 x;", // list lacks its closing semicolon
        "b i2 x",
        "q i2 x;;", // unknown direction
        "b q x;;",  // unknown type
        "b i3 x;;", // 3 is no size: it starts the name
        "b i2 ;;",  // no name
        "b i2 x y z",
        "b i2 x, 40000;;", // count too large for the record
        "b i2 x, 3 y;;",
        "b i2 x,, ;;",
        "b i2 x, nope;;", // count names no field
        "b u1 n; b i2 v, " + longName + ";;",
        "b i2 \xb0\xa1;;",     // not 7-bit
        "b v k;;",             // switch without comma
        "b v k, 1 b i2 a;",    // case list never closed
        "b v k, x b i2 a;;;;", // selector must be digits
        "b v k, 70000 ;;;",    // selector beyond 16 bits
        deep,
    };
    for (const auto &text : cases) EXPECT_EQ(cutesiCompile(text.c_str()), nullptr) << text;
    EXPECT_EQ(cutesiCompile(nullptr), nullptr);
}

TEST(CutesiCompile, OversizedDescriptorIsRefused) {
    std::string text;
    // A field costs a 6-byte record plus its name and zero byte, so this needs 14 + 18000 + 28890
    // = 46904 bytes. The whole definition is refused, not cut short.
    for (int i = 0; i < 3000; i++) text += "b i2 field" + std::to_string(i) + ";";
    text += ";";
    EXPECT_EQ(cutesiCompile(text.c_str()), nullptr);
}

TEST(CutesiLayout, ElementSizesAndDataSizes) {
    // The sums follow the fields in order. A reference takes 4 bytes even when another size is
    // written ("s2 t"), and so does an array counted by a field, which holds a slot and not its
    // elements. Cases of one switch share their room: selector 4 plus 4 for cases of 4 and 2
    // bytes. An empty or zero count still makes room for one element.
    struct {
        const char *text;
        uint32_t size;
    } cases[] = {
        {";", 0},
        {"b b f; b c g; b i h; b o j; b s k; b u l; b z m;;", 1 + 1 + 2 + 2 + 4 + 2 + 4},
        {"b i4 a; b u1 b, 3; b c name, 32; b s2 t;;", 4 + 3 + 32 + 4},
        {"b u1 n; b i2 values, n;;", 1 + 4},
        {"b v kind,;;", 2},
        {"b v4 kind, 0 b i4 a;; 1 b i2 b;;;;", 4 + 4},
        {"c i2 a,; b i2 b, 0;;", 4},
    };
    for (const auto &c : cases) {
        Desc d(cutesiCompile(c.text));
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(structDataSize(d.get()), c.size) << c.text;
    }
}

// Records each field the walk visits with its offset and depth.
struct Visit {
    std::string name;
    uint32_t offset;
    int depth;
};
// The action moves the cursor, not the walk, so it must step over exactly the room the field
// takes, or the offsets after it go wrong.
int recordAction(Tcl_Interp *, void *context, int depth, StructEntry *entry, const CutesiField *field,
                 uint32_t *cursor) {
    auto *visits = static_cast<std::vector<Visit> *>(context);
    visits->push_back({cutesiFieldName(entry->desc, field), *cursor, depth});
    // A switch steps over its selector alone, since the walk goes on to visit the fields of the
    // selected case. An array counted by a field steps over its 4-byte slot, however many elements
    // it has.
    if (cutesiKind(field) == CUTESI_SWITCH)
        *cursor += fieldSize(field);
    else if (cutesiIsCounted(field))
        *cursor += 4;
    else
        *cursor += fieldSize(field) * (field->count > 0 ? field->count : 1);
    return 0;
}

std::string walk(const CUTESI *d, std::vector<uint8_t> data) {
    StructEntry e{const_cast<CUTESI *>(d), data.data(), STRUCT_FIXED, (uint32_t)data.size(), 0};
    std::vector<Visit> visits;
    uint32_t cursor = 0;
    const CutesiField *end = structForEachField(nullptr, &e, &visits, recordAction, cutesiFieldCount(d),
                                                cutesiFirstField(d), &cursor, 0);
    // The names of kExample take 5 + 6 + 7 + 6 + 7 + 6 + 2 + 7 = 46 bytes at the end of the
    // descriptor, so its records stop at 116 - 46 = 70.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(end), cutesiBytes(d) + (cutesiTotalSize(d) - 46))
        << "walk ends behind the last record";
    std::string out;
    for (const auto &v : visits)
        out += v.name + "@" + std::to_string(v.offset) + ":" + std::to_string(v.depth) + " ";
    return out;
}

TEST(CutesiLayout, SwitchLaysOutOnlyTheSelectedCase) {
    Desc d(cutesiCompile(kExample));
    ASSERT_TRUE(d);
    // kind takes bytes 0 and 1, the selector of shape bytes 2 and 3, and the selected case starts
    // at 4. Setting byte 2 alone gives small selectors on a little-endian host.
    std::vector<uint8_t> data(32, 0);
    data[2] = 1; // selector (host order)
    EXPECT_EQ(walk(d.get(), data), "kind@0:0 shape@2:0 radius@4:1 label@6:0 n@10:0 values@11:0 ");
    data[2] = 2;
    EXPECT_EQ(walk(d.get(), data), "kind@0:0 shape@2:0 width@4:1 height@6:1 label@8:0 n@12:0 values@13:0 ");
    data[2] = 7; // no such case: no room for any
    EXPECT_EQ(walk(d.get(), data), "kind@0:0 shape@2:0 label@4:0 n@8:0 values@9:0 ");
}

TEST(CutesiLayout, LowestReferenceOffsetOverEveryCase) {
    struct Case {
        const char *def;
        // UINT32_MAX means the layout has no reference; an array counted by a field counts as one.
        // In the last row "after" starts at 8 with case 1, at 44 with case 2 and at 4 when no case
        // matches, so the answer is 4.
        uint32_t lowest;
    } cases[] = {
        {"b u2 a; b c name, 8;;", UINT32_MAX},
        {"b u2 a; b c name, 8; b s t;;", 10},
        {"b u1 n; b u2 pad; b u4 list, n;;", 3},
        {"b u2 a; b s t, 3;;", 2},
        // Inside a case, and behind a switch whose selector may match no case.
        {"b u2 k; b v s, 1 b u4 w; b s t;;; b u2 x;;", 8},
        {"b u2 k; b v s, 1 b u4 w;; 2 b c big, 40;;; b s after;;", 4},
    };
    for (const Case &c : cases) {
        Desc d(cutesiCompile(c.def));
        ASSERT_TRUE(d) << c.def;
        EXPECT_EQ(cutesiLowestReferenceOffset(d.get()), c.lowest) << c.def;
    }
    EXPECT_EQ(cutesiLowestReferenceOffset(nullptr), UINT32_MAX);
}

TEST(CutesiLayout, ActionFailureStopsTheWalk) {
    Desc d(cutesiCompile("b i2 a; b i2 b; b i2 c;;"));
    ASSERT_TRUE(d);
    StructEntry e{d.get(), nullptr, STRUCT_TEMP, 0, 0};
    int calls = 0;
    uint32_t cursor = 0;
    auto failSecond = [](Tcl_Interp *, void *ctx, int, StructEntry *, const CutesiField *, uint32_t *c) {
        *c += 2;
        return ++*static_cast<int *>(ctx) == 2 ? 1 : 0;
    };
    // Null tells a stopped walk from a finished one, which returns the position behind the last
    // record.
    EXPECT_EQ(structForEachField(nullptr, &e, &calls, failSecond, 3, cutesiFirstField(d.get()), &cursor, 0),
              nullptr);
    EXPECT_EQ(calls, 2);
}

TEST(CutesiLayout, FieldOffsets) {
    // n sits at 34, t at 35 and v at 39. Both t and v take a 4-byte slot, which puts noid at 43.
    Desc d(cutesiCompile("b u2 class; b c name, 32; b u1 n; b s t; b i2 v, n; b u2 noid;;"));
    ASSERT_TRUE(d);
    EXPECT_EQ(cutesiFieldOffset(nullptr, d.get(), "class"), 0u);
    EXPECT_EQ(cutesiFieldOffset(nullptr, d.get(), "name"), 2u);
    EXPECT_EQ(cutesiFieldOffset(nullptr, d.get(), "t"), 35u);
    EXPECT_EQ(cutesiFieldOffset(nullptr, d.get(), "noid"), 43u);
    // An unknown name gives 0, the same number as the first field's offset. Upper and lower case
    // differ in names.
    EXPECT_EQ(cutesiFieldOffset(nullptr, d.get(), "missing"), 0u);
    EXPECT_EQ(cutesiFieldOffset(nullptr, d.get(), "Noid"), 0u);
}

std::string lastResult;
// Appends, so a message handed over in pieces comes out whole. A test has to clear lastResult
// before it compares the next message.
void captureResult(Tcl_Interp *, const char *text) { lastResult += text; }
// Needs to be non-null and nothing more, as captureResult ignores it. No code under these tests
// may read through it.
Tcl_Interp *const kInterp = reinterpret_cast<Tcl_Interp *>(0x1);

// The result procedure is shared by the whole process, so TearDown takes it out again before tests
// outside this fixture run.
class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        structSetResultProc(captureResult);
        lastResult.clear();
    }
    void TearDown() override { structSetResultProc(nullptr); }
};

TEST_F(LookupTest, PathsIndexesAndErrors) {
    Desc d(
        cutesiCompile("b u2 kind; b v shape, 1 b i2 radius;; 2 b i2 w; b i2 h;;; b i2 values, 3; b u1 n;;"));
    ASSERT_TRUE(d);
    uint8_t data[32] = {};
    data[2] = 2; // shape selector
    StructEntry e{d.get(), data, STRUCT_FIXED, sizeof data, 0};
    FieldRef ref;

    ASSERT_EQ(lookupField(kInterp, &e, "h", &ref), 0);
    EXPECT_EQ(ref.offset, 6u);
    EXPECT_EQ(ref.element, data + 6);
    EXPECT_EQ(ref.index, -1);
    // The offset stays at the start of the array while the element pointer moves to the indexed
    // item, 8 + 2 * 2 = 12.
    ASSERT_EQ(lookupField(kInterp, &e, "values(2)", &ref), 0);
    EXPECT_EQ(ref.offset, 8u);
    EXPECT_EQ(ref.element, data + 8 + 4);
    ASSERT_EQ(lookupField(kInterp, &e, "values(0x1)", &ref), 0);
    EXPECT_EQ(ref.element, data + 10);
    // An index of -1 is accepted and gives the same index as a path without one.
    ASSERT_EQ(lookupField(kInterp, &e, "values(-1)", &ref), 0);
    EXPECT_EQ(ref.index, -1);
    ASSERT_EQ(lookupField(kInterp, &e, "n", &ref), 0);
    EXPECT_EQ(ref.offset, 14u);

    struct {
        const char *path;
        const char *error;
    } errors[] = {
        {"values(3)", "lookupField: values(3) - array index out bounds"},
        {"n(0)", "lookupField: n(0) - array index out bounds"},
        {"shape(0)", "lookupField: shape(0) - array index out bounds"},
        {"radius", "lookupField: radius - unknown field"}, // in the case not selected
        {"Kind", "lookupField: Kind - unknown field"},
    };
    for (const auto &c : errors) {
        lastResult.clear();
        EXPECT_EQ(lookupField(kInterp, &e, c.path, &ref), 1) << c.path;
        EXPECT_EQ(lastResult, c.error);
    }
    // Without an interpreter the failure is only the result code.
    lastResult.clear();
    EXPECT_EQ(lookupField(nullptr, &e, "radius", &ref), 1);
    EXPECT_EQ(lastResult, "");
}

TEST_F(LookupTest, CountedArrayIsMadeAndGrownToItsCount) {
    Desc d(cutesiCompile("b u1 n; b i2 values, n;;"));
    ASSERT_TRUE(d);
    uint8_t data[5] = {2, 0, 0, 0, 0};
    StructEntry e{d.get(), data, STRUCT_FIXED, sizeof data, 0};
    FieldRef ref;
    EXPECT_EQ(fieldElementCount(nullptr, &e, cutesiFirstField(d.get()) + 1), 2u);
    ASSERT_EQ(lookupField(kInterp, &e, "values(1)", &ref), 0);
    // The first lookup made the array and wrote its id into the slot, which is bytes 1 to 4 of the
    // data.
    uint32_t id = structLoadSlot(data + 1);
    StructArray *array = structArrayGet(id);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->count, 2u);
    EXPECT_EQ(ref.element, array->bytes + 2);
    EXPECT_EQ(lookupField(kInterp, &e, "values(2)", &ref), 1);
    // Raising the count makes the next index reach new, zeroed storage
    // rather than run past the old array.
    data[0] = 9;
    // Index 8 is the last one a count of 9 allows. The array keeps its id and its StructArray, and
    // the element lies at 8 * 2 = 16.
    ASSERT_EQ(lookupField(kInterp, &e, "values(8)", &ref), 0);
    EXPECT_EQ(structLoadSlot(data + 1), id);
    EXPECT_EQ(array->count, 9u);
    EXPECT_EQ(ref.element, array->bytes + 16);
    EXPECT_EQ(ref.element[0] | ref.element[1], 0);
    structArrayFree(id, false);
    // A slot that holds no live array is never used as one.
    structStoreSlot(data + 1, id);
    // The slot holds the freed id again. A count of 1 keeps index 0 in range, so the lookup has to
    // make a new array under another id.
    data[0] = 1;
    ASSERT_EQ(lookupField(kInterp, &e, "values(0)", &ref), 0);
    EXPECT_NE(structLoadSlot(data + 1), id);
    structArrayFree(structLoadSlot(data + 1), false);
}

TEST(CutesiLayout, CountFieldValues) {
    // The count is read at the count field's own width; references and
    // negative values count nothing.
    struct {
        // The bytes are in host order: 0x34, 0x12 reads as 0x1234 on a little-endian machine. An
        // i1 of 0xff is -1 and so counts nothing.
        const char *text;
        std::vector<uint8_t> data;
        uint32_t count;
    } cases[] = {
        {"b u1 n; b i2 v, n;;", {5, 0, 0, 0, 0}, 5},
        {"b u2 n; b i2 v, n;;", {0x34, 0x12, 0, 0, 0, 0}, 0x1234},
        {"b u4 n; b i2 v, n;;", {1, 0, 1, 0, 0, 0, 0, 0}, 0x10001},
        {"b i1 n; b i2 v, n;;", {0xff, 0, 0, 0, 0}, 0},
        {"b s n; b i2 v, n;;", {7, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"b u1 n; b i2 v, n;;", {}, 0},   // count outside the data
        {"b i2 v, v;;", {3, 0, 0, 0}, 0}, // counts itself
    };
    for (auto &c : cases) {
        Desc d(cutesiCompile(c.text));
        ASSERT_TRUE(d) << c.text;
        StructEntry e{d.get(), c.data.data(), STRUCT_FIXED, (uint32_t)c.data.size(), 0};
        // Stepping from the first record to the last by pointer works because these definitions
        // have no switch, whose case data would lie between the records.
        const CutesiField *v = cutesiFirstField(d.get()) + cutesiFieldCount(d.get()) - 1;
        EXPECT_EQ(fieldElementCount(nullptr, &e, v), c.count) << c.text;
    }
}

} // namespace
