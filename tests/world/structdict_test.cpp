// Struct dictionary commands through the interpreter.
#include "world/structdict.h"

#include "tcl/tcl.h"
#include "tcl/tclInt.h"
#include "world/structcodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Created at the first call and shared by all tests, so whatever a test changes in it, such as
// threadId, must be put back. The two queues are initialised before the commands are registered
// and can run.
Tcl_Interp *interp() {
    static Tcl_Interp *main = nullptr;
    if (!main) {
        main = Tcl_CreateInterp();
        Interp *iPtr = reinterpret_cast<Interp *>(main);
        qInit(&iPtr->contList);
        qInit(&iPtr->sideList);
        structCommandsInit(main);
    }
    return main;
}

struct Outcome {
    int code;
    std::string text;
};

Outcome eval(const std::string &script) {
    Tcl_Interp *in = interp();
    Tcl_ResetResult(in);
    int code = Tcl_Eval(in, script.c_str());
    // The result is copied into a string, because the next script replaces it in the interpreter.
    return {code, in->result};
}

// An object of the region, as the object list would show it: name at 4,
// noid at 60.
CUTESI *g_objectDesc = nullptr;
uint8_t g_object[64];
// The entry refers to g_object itself, not to a copy, so a field set through one command is seen
// by the next. The return value is 0 when the noid is known and 1 when not.
int fakeObject(uint16_t noid, StructEntry *out) {
    if (noid != 5) return 1;
    *out = StructEntry{g_objectDesc, g_object, STRUCT_FIXED, sizeof g_object, 0};
    return 0;
}
int fakeClass(uint16_t noid, StructEntry *out) {
    if (noid != 5) return 1;
    // Read in host order this is cid 21 and capacity 3. Record and descriptor are static, as the
    // entry points at them after the call has returned.
    static uint8_t record[4] = {21, 0, 3, 0};
    static CUTESI *desc = cutesiCompile("b u2 cid; b u1 capacity; b u1 pad;;");
    *out = StructEntry{desc, record, STRUCT_FIXED, sizeof record, 0};
    return 0;
}

class StructCommands : public ::testing::Test {
protected:
    void SetUp() override {
        interp();
        g_objectDesc =
            cutesiCompile("b u2 class; b c p, 2; b c name, 32; b c rest, 24; b u2 noid; b u2 container;;");
        std::memset(g_object, 0, sizeof g_object);
        std::memcpy(g_object + 4, "tester", 6);
        // Low byte of noid, at 2 + 2 + 32 + 24 = 60; the container behind it starts as 0.
        g_object[60] = 5;
        StructObjectProcs procs{fakeObject, fakeClass};
        structSetObjectProcs(&procs);
    }
    // The object procedures are removed before the descriptor that they hand out is freed. The
    // thread number is reset for the next test, which uses the same interpreter.
    void TearDown() override {
        structDictClear();
        structSetObjectProcs(nullptr);
        cutesiFree(g_objectDesc);
        reinterpret_cast<Interp *>(interp())->threadId = 0;
    }
};

struct Case {
    const char *script;
    int code;
    const char *result;
};

// The rows share one dictionary and run in order, so a row may read what an earlier one has set.
void runTable(const std::vector<Case> &cases) {
    for (const auto &c : cases) {
        Outcome r = eval(c.script);
        EXPECT_EQ(r.code, c.code) << c.script << " -> " << r.text;
        EXPECT_EQ(r.text, c.result) << c.script;
    }
}

// A new structure gets 16 filler bytes 00 to 0f although its fields need only 4. So a reads 00 01
// as 0x0100 = 256, and b reads 02 03 as 0x0302 = 770.
TEST_F(StructCommands, StructDefinesSixteenBytesAndHexdumpShowsThem) {
    runTable({
        {"struct s {b u2 a; b u2 b;;}", TCL_OK, ""},
        {"hexdump s", TCL_OK, "00: 00010203 04050607 08090a0b 0c0d0e0f \n"},
        {"@ s a", TCL_OK, "256"},
        {"@ s b", TCL_OK, "770"},
        {"hexdump nothing", TCL_OK, ""},
        {"struct t {b i2 x;}", TCL_ERROR, "bad struct def"},
        {"struct t", TCL_ERROR, "usage: struct name definition"},
        {"hexdump", TCL_ERROR, "usage: hexdump structname"},
    });
}

// Values go in as text and come back as the field holds them: an expression such as 40+2 is
// evaluated, 255 in a signed byte reads -1, and a bool set to 9 reads 1. A braced list sets
// several fields by name, so it needs an even number of elements. An index equal to the element
// count is already out of bounds.
TEST_F(StructCommands, GetAndSetEveryKind) {
    eval("struct f {b u2 a; b c name, 8; b i2 values, 3; b s t; b o who; b z w; b b flag; b i1 small;;}");
    runTable({
        {"@ f values {1 -2 3}", TCL_OK, ""},
        {"@ f values", TCL_OK, "1 -2 3"},
        {"@ f values(1)", TCL_OK, "-2"},
        {"@ f values(2) 40+2", TCL_OK, ""},
        {"@ f values(2)", TCL_OK, "42"},
        {"@ f name abc", TCL_OK, ""},
        {"@ f name", TCL_OK, "abc"},
        {"@ f t {hello world}", TCL_OK, ""},
        {"@ f t", TCL_OK, "hello world"},
        {"@ f t again", TCL_OK, ""},
        {"@ f t", TCL_OK, "again"},
        {"@ f who &0x1234", TCL_OK, ""},
        {"@ f who", TCL_OK, "&0x00001234"},
        {"@ f {a 5 w 7}", TCL_OK, ""},
        {"@ f a", TCL_OK, "5"},
        {"@ f w", TCL_OK, "7"},
        {"@ f flag 9", TCL_OK, ""},
        {"@ f flag", TCL_OK, "1"},
        {"@ f small 255", TCL_OK, ""},
        {"@ f small", TCL_OK, "-1"},
        {"@ f {a 5 w}", TCL_ERROR, "name/value list has odd number of elements"},
        {"@ f values {1 2 3 4}", TCL_ERROR, "too many initialization values"},
        {"@ f values(3) 1", TCL_ERROR, "lookupField: values(3) - array index out bounds"},
        {"@ f nope", TCL_ERROR, "lookupField: nope - unknown field"},
        {"@ nostruct a", TCL_ERROR, "unknown struct nostruct"},
        {"@ f", TCL_ERROR, "usage: @ structname fieldname ?value?"},
        {"@ f who s", TCL_ERROR, "unknown struct s"},
    });
    // The char field: "abc" and five zero bytes at offset 2.
    Outcome hex = eval("hexdump f");
    // The compared length is 4 characters of offset, 20 hex digits for ten bytes and the 2 spaces
    // between the groups.
    EXPECT_EQ(hex.text.substr(0, 4 + 2 * 10 + 2), "00: 05006162 63000000 0000");
}

// The count n lies at offset 4 behind the string's slot, so it starts as the filler byte 04.
// Raising it to 6 must let the array grow and keep element 2; the final text joins "", "", "x",
// "", "", "y" with single spaces.
TEST_F(StructCommands, ReferenceSlotsOfNewStructuresHoldNothing) {
    // The filler bytes 00..0f are never taken for a text or an array.
    runTable({
        {"struct r {b s t; b u1 n; b s v, n;;}", TCL_OK, ""},
        {"@ r t", TCL_OK, ""},
        {"@ r n", TCL_OK, "4"},
        {"@ r v(2) x", TCL_OK, ""},
        {"@ r v(2)", TCL_OK, "x"},
        {"@ r n 6", TCL_OK, ""},
        {"@ r v(5) y", TCL_OK, ""},
        {"@ r v", TCL_OK, "  x   y"},
    });
}

// The length comes from the count field, not from stored elements: with n at 3 and no element ever
// set, three zeros are printed. A huge count has to be refused before text is built for it.
TEST_F(StructCommands, ACountedArrayReadsAsItsCountUpToTheLargestArray) {
    runTable({
        {"struct big {b u4 n; b b v, n;;}", TCL_OK, ""},
        {"@ big n 3", TCL_OK, ""},
        {"@ big v", TCL_OK, "0 0 0"},
        {"@ big n 0x7fffffff", TCL_OK, ""},
        {"@ big v", TCL_ERROR, "field out of range"},
    });
}

// An object is named by an expression that gives its noid, and & before it lets the plain @
// command reach an object too. Container is set through @ and read through @obj, which shows that
// both work on the same bytes.
TEST_F(StructCommands, ObjectsAndClasses) {
    runTable({
        {"@obj 5 name", TCL_OK, "tester"},
        {"@obj 2+3 noid", TCL_OK, "5"},
        {"@obj 6 name", TCL_ERROR, "unable to find struc in @obj command"},
        {"@obj {1 +} name", TCL_ERROR, "invalid object_id in @obj command"},
        {"@obj 5", TCL_ERROR, "usage: @obj object_id fieldname ?value?"},
        {"@class 5 capacity", TCL_OK, "3"},
        {"@class 7 capacity", TCL_ERROR, "unable to find struc in @class command"},
        {"@ &5 name", TCL_OK, "tester"},
        {"@ &4+1 container 2", TCL_OK, ""},
        {"@obj 5 container", TCL_OK, "2"},
        {"struct m {b o who;;}", TCL_OK, ""},
        {"@ m who &5", TCL_OK, ""},
        {"@ m who", TCL_OK, "&0x00000005"},
    });
    // A structure name stands for its object's noid.
    structDefine("obj", static_cast<uint8_t *>(std::calloc(1, 64)), cutesiCompile("b c raw, 64;;"),
                 STRUCT_OWNED, 64, 0);
    // The entry found is the dictionary's own, so changing its data changes what the commands see.
    // The noid is taken from offset 60, low byte first, as this definition has only raw bytes and
    // no field of that name: 34 12 gives 0x1234.
    StructEntry *e = structFind(nullptr, "obj");
    ASSERT_NE(e, nullptr);
    e->data[60] = 0x34;
    e->data[61] = 0x12;
    runTable({{"@ m who obj", TCL_OK, ""}, {"@ m who", TCL_OK, "&0x00001234"}});
}

// The def command lists both cases of the switch, since it prints the definition, while dump
// follows the stored selector 2 and prints only w and h, indented. In the def lines the second
// number is 03 for fields of both sides and 01 for the client-only label.
TEST_F(StructCommands, PrintingCommands) {
    eval("struct d {b u2 kind; b v shape, 1 b i2 r;; 2 b u1 w; b u1 h;;; c s label; b u1 n; b u2 v, n;;}");
    Outcome def = eval("def d");
    EXPECT_EQ(def.text, "size: 97\nfields: 5\n"
                        "0: 26 03 'kind' [0]\n"
                        "1: 07 03 'shape' [2]\n"
                        "  case: 1\n  fields: 1\n"
                        "  0: 23 03 'r' [0]\n"
                        "  case: 2\n  fields: 2\n"
                        "  0: 16 03 'w' [0]\n"
                        "  1: 16 03 'h' [0]\n"
                        "2: 05 01 'label' [0]\n"
                        "3: 16 03 'n' [0]\n"
                        "4: 26 03 'v' [-93]\n");
    runTable({
        {"@ d {kind 1 shape 2 w 7 h 8 n 2}", TCL_OK, ""},
        {"@ d v {10 20}", TCL_OK, ""},
        {"dump d", TCL_OK,
         "kind uint16_t: 1\nshape switch: 2\n  w uint8_t: 7\n  h uint8_t: 8\nlabel string: \nn uint8_t: 2\n"
         "v uint16_t[[2]]: { 10 20 }\n"},
        {"@@ d v", TCL_OK, "v uint16_t[[2]]: { 10 20 }"},
        {"@@ d kind 3", TCL_OK, "kind uint16_t: 3"},
        {"def nothing", TCL_OK, "<no struct>"},
        {"dump", TCL_ERROR, "usage: dump structname"},
        {"=funky=echo= a {b c} d", TCL_OK, "a {b c} d"},
    });
}

// While thread 7 is current, a name is tried with 7 appended before it is tried as it stands:
// reply finds reply7, and s falls back to the shared s. The forget command has no such fallback,
// so it leaves the shared s alone and reports no error.
TEST_F(StructCommands, PerThreadNamesAndForget) {
    eval("struct s {b u2 a;;}");
    // A reply structure of thread 7.
    CUTESI *desc = cutesiCompile("b u2 success;;");
    uint8_t *data = static_cast<uint8_t *>(std::calloc(1, 2));
    data[0] = 10;
    structDefine("reply7", data, desc, STRUCT_OWNED, -1, 7);
    reinterpret_cast<Interp *>(interp())->threadId = 7;
    runTable({
        {"@ reply success", TCL_OK, "10"},
        {"forget s", TCL_OK, ""}, // thread 7 has no s of its own
        {"@ s a", TCL_OK, "256"},
        {"forget", TCL_ERROR, "usage: forget <structname> [<structname>]"},
    });
    // The thread number is still 7 afterwards, so reply is unknown because its entry is gone, not
    // because the lookup changed.
    structForgetThread(7);
    runTable({{"@ reply success", TCL_ERROR, "unknown struct reply"}, {"@ s a", TCL_OK, "256"}});
    // forget goes by the per-thread name, the main interpreter's too.
    reinterpret_cast<Interp *>(interp())->threadId = 0;
    // The main interpreter counts as thread 0, so forget s removes s0 and the shared s survives.
    eval("struct s0 {b u2 a;;}");
    runTable(
        {{"forget s", TCL_OK, ""}, {"@ s a", TCL_OK, "256"}, {"@ s0 a", TCL_ERROR, "unknown struct s0"}});
}

// Platform fields are listed in cook mode alone, with the platform behind the c; g, a platform
// field of both sides, shows up in none of the three modes. A switch is listed by its own name,
// without the fields of its cases. The returned text is the caller's to free.
TEST(StructListing, FieldsByMode) {
    CUTESI *d =
        cutesiCompile("c s a; s u2 b; b u2 c; c m u1 d; c w u1 e; c x u1 f; b w u1 g; b v h, 1 b u1 i;;;;");
    ASSERT_NE(d, nullptr);
    struct {
        int mode;
        const char *text;
    } cases[] = {
        {STREAM_COOK, "{ a c }\n{ c b }\n{ d cmac }\n{ e cwin }\n{ f cx11 }\n{ h b }\n"},
        {STREAM_NETWORK, "{ c b }\n{ h b }\n"},
        {STREAM_SERVER_VIEW, "{ b s }\n{ c b }\n{ h b }\n"},
    };
    for (const auto &c : cases) {
        char *text = cutesiListFields(d, c.mode);
        EXPECT_STREQ(text, c.text) << c.mode;
        std::free(text);
    }
    cutesiFree(d);
}

} // namespace

namespace {

// Fields are matched by name, so kind widens from two bytes to four, name is cut from "abcde" to
// the 4 characters that fit, and only is dropped for lack of a partner. In both definitions n
// stands before v, so the count is there when the elements arrive.
TEST_F(StructCommands, CopyByNameThroughTheTextForm) {
    // Source and destination differ in order, widths and fields.
    CUTESI *srcDesc =
        cutesiCompile("b u2 kind; b c name, 8; b s text; b o who; b u1 n; b i2 v, n; b u2 only;;");
    CUTESI *dstDesc = cutesiCompile("b s text; b u4 kind; b u1 n; b i2 v, n; b o who; b c name, 4;;");
    uint8_t *src = nullptr;
    uint32_t srcSize = 0;
    const uint8_t wire[] = {0, 7, 'a', 'b',  'c',  'd', 'e',  0,    0, 0, 'h', 'i',
                            0, 0, 0,   0x12, 0x34, 2,   0xff, 0xfe, 0, 3, 0,   9};
    ASSERT_EQ(unpack_data(srcDesc, wire, sizeof wire, &src, &srcSize), 0);
    StructEntry dst{dstDesc, nullptr, STRUCT_OWNED, 0, 0};
    EXPECT_EQ(structCopyByName(interp(), srcDesc, src, srcSize, &dst), 0);
    // The dictionary takes over the new data and its descriptor; only the source remains for the
    // test to free, data first because that needs the descriptor.
    structDefine("copy", dst.data, dstDesc, STRUCT_OWNED, (int32_t)dst.size, 0);
    runTable({
        {"@ copy text", TCL_OK, "hi"},
        {"@ copy kind", TCL_OK, "7"},
        {"@ copy v", TCL_OK, "-2 3"},
        {"@ copy who", TCL_OK, "&0x00001234"},
        {"@ copy name", TCL_OK, "abcd"},
    });
    structFree(nullptr, srcDesc, src, srcSize, true);
    cutesiFree(srcDesc);
}

} // namespace

#include "world/handle.h"
#include "world/message.h"

namespace {

CUTESI *g_layout = nullptr;
// Answers for a single id, message number 5001 combined with 0x00040000, and gives null for the
// rest.
CUTESI *layoutOf(uint32_t rawId) { return rawId == (0x00040000u | 5001) ? g_layout : nullptr; }
// Does nothing: g_layout stays with the test, which frees it at the end.
void keepLayout(CUTESI *) {}

// A message built from a partial name/value list packs only what it holds:
// the fields it lacks go out as zeros, empty texts and empty arrays.
TEST_F(StructCommands, MessageFromPartialListPacksWhatItHolds) {
    g_layout = cutesiCompile("b u2 kind; b s text; b u1 n; b u2 v, n; b c tag, 2;;");
    StructDescriptorProcs procs{layoutOf, keepLayout};
    structSetDescriptorProcs(&procs);
    structInstallMessageHooks();
    struct {
        const char *list;
        // The frame starts with the number 5001 (0x1389) and the payload length, four bytes each.
        // For "kind 3" the payload is 2 + 1 + 1 + 2 = 6 bytes: the kind, an empty text, a count of
        // 0 and two tag bytes. Setting v(1) alone leaves element 0 as zero.
        const char *frame;
    } cases[] = {
        {"kind 3", "0000 1389 00000006  0003 00 00 0000"},
        {"text {hi there} kind 1", "0000 1389 0000000e  0001 6869207468657265 00 00 0000"},
        {"n 2 v {7 8} tag ab", "0000 1389 0000000a  0000 00 02 0007 0008 6162"},
        {"n 2 v(1) 9", "0000 1389 0000000a  0000 00 02 0000 0009 0000"},
    };
    for (const auto &c : cases) {
        Message *m = msgBuildFromListByNumber(interp(), 5001, c.list);
        ASSERT_NE(m, nullptr) << c.list << ": " << interp()->result;
        Message *w = prep4wire(m);
        ASSERT_NE(w, nullptr) << c.list;
        std::vector<uint8_t> frame(w->buffer, w->buffer + msgGetWireSize(w));
        std::vector<uint8_t> want;
        // Skips spaces and reads two digits at a time, so each group in the table must have an
        // even number of digits.
        for (const char *p = c.frame; *p;) {
            if (*p == ' ') {
                p++;
                continue;
            }
            want.push_back((uint8_t)std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
            p += 2;
        }
        EXPECT_EQ(frame, want) << c.list;
        msgFree(w);
    }
    // The procedures and hooks are global, so they are taken out before the descriptor they lead
    // to is freed.
    structSetDescriptorProcs(nullptr);
    *msgStructHooks() = MsgStructHooks{};
    cutesiFree(g_layout);
}

} // namespace
