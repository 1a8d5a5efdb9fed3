/*
 * Tests trace output by comparing the complete log file with the expected bytes. Each test has a
 * temporary directory for the log and starts with an empty mask and the debug switch on. A line is
 * written when its bits meet the mask, and is then split into pieces, with the pump run after
 * each. The other tests cover the mask operations, the hex dump and the dump procedures.
 */
#include "support/settings.h"
#include "support/trace.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int g_pumps;

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Directs the log into the temporary directory, so this has to come before the first trace
        // call.
        iniSetDirectory(dir.str().c_str());
        traceClearBits(0xFFFFFFFF);
        traceSetDebugSwitch(1);
        g_pumps = 0;
        osSetPumpHook([]() {
            ++g_pumps;
            return 0;
        });
    }
    void TearDown() override {
        osSetPumpHook(nullptr);
        traceClearBits(0xFFFFFFFF);
        traceSetDebugSwitch(0);
        iniSetDirectory("");
    }
    // Reads the whole file each time, so an expected text within one test includes all lines
    // written before.
    std::string log() { return readFile(dir.file("dump.log")); }
    TempDir dir;
};

TEST_F(TraceTest, PiecesEndAtLineFeedsAndAfterSixtyOneBytes) {
    traceSetBits(TRACE_MSG_IN);
    tracePrintf(TRACE_MSG_IN, "abc\n");
    // The line feed stays in the piece it ends, and the log adds its own "\r\n" after it.
    EXPECT_EQ(log(), std::string("abc\n\r\n"));
    EXPECT_EQ(g_pumps, 1);

    std::string line(150, 'x');
    tracePrintf(TRACE_MSG_IN, "%s", line.c_str());
    // The 150 characters split into 61 + 61 + 28; with the piece before, that makes four pump
    // calls.
    std::string expected = "abc\n\r\n" + std::string(61, 'x') + "\r\n" + std::string(61, 'x') + "\r\n" +
                           std::string(28, 'x') + "\r\n";
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(g_pumps, 4); // the pump runs after every piece
}

TEST_F(TraceTest, ExactlySixtyOneBytesThenALineFeed) {
    std::string text = std::string(61, 'y') + "\nz";
    WinLogWrite(text.data(), text.size());
    // The 61 letters already fill a piece, so the line feed after them becomes a piece by itself.
    EXPECT_EQ(log(), std::string(61, 'y') + "\r\n\n\r\nz\r\n");
}

TEST_F(TraceTest, MaskSelectsLinesAndDebugSwitchGatesTheFile) {
    traceSetBits(0x40);
    tracePrintf(0x40000000, "region\n");
    tracePrintf(0x40, "in\n");
    tracePrintf(0x20000001, "either\n"); // neither bit set
    // Bits are added to the mask, which is now 0x41. One shared bit is enough, so 0x20000001
    // passes through bit 0.
    traceSetBits(0x1);
    tracePrintf(0x20000001, "either\n");
    EXPECT_EQ(log(), std::string("in\n\r\neither\n\r\n"));

    traceSetDebugSwitch(0);
    // The earlier log is deleted so that its absence afterwards shows that nothing was written.
    std::remove(dir.file("dump.log").c_str());
    tracePrintf(0x40, "in\n");
    EXPECT_FALSE(fileExists(dir.file("dump.log")));
}

TEST_F(TraceTest, TracedPercentSignsAreNotFormattedAgain) {
    traceSetBits(0x40);
    tracePrintf(0x40, "%s\n", "100%s %d %n");
    EXPECT_EQ(log(), std::string("100%s %d %n\n\r\n"));
}

TEST_F(TraceTest, LongLinesAreCutAtTheirBuffer) {
    traceSetBits(0x40);
    std::string huge(5000, 'q');
    tracePrintf(0x40, "%s", huge.c_str());
    std::string written = log();
    size_t qs = 0;
    // The letters are counted because line ends stand between the pieces and would distort the
    // file size.
    for (char c : written) qs += c == 'q';
    EXPECT_EQ(qs, (size_t)TRACE_LINE_MAX);
}

TEST_F(TraceTest, MaskBitOperations) {
    traceSetBits(0x0F);
    traceClearBits(0x05);
    EXPECT_EQ(traceGetMask(), 0x0Au);
    // Toggling returns the bits it was given, not the new mask: 0x0A with 0x03 toggled is 0x09.
    EXPECT_EQ(traceToggleBits(0x03), 0x03u);
    EXPECT_EQ(traceGetMask(), 0x09u);
}

TEST(TraceMaskText, HexadecimalDigitsOfTheSetting) {
    struct Case {
        const char *text;
        uint32_t mask;
    } cases[] = {
        {"", 0},
        {"40", 0x40},
        {"0x1F", 0x1F}, // 0 and x count as zero digits
        {"17ff67ee", 0x17FF67EE},
        {"17FF67EE", 0x17FF67EE},
        {"zz", 0},
        {"123456789", 0x23456789}, // the high digit shifts out
        {"00000000000000001", 0},  // only the first 16 characters count
    };
    // Each character shifts the mask left by four bits, so after nine digits the first is gone. In
    // the last case sixteen zeros use up the characters read, and the 1 after them is ignored.
    for (const Case &c : cases) EXPECT_EQ(traceMaskFromText(c.text), c.mask) << c.text;
    EXPECT_EQ(traceMaskFromText(nullptr), 0u);
}

TEST_F(TraceTest, DumpRunsWithTheFullMaskAndRestoresIt) {
    static uint32_t maskDuringDump;
    maskDuringDump = 0;
    traceSetDumpProc(4, []() {
        maskDuringDump = traceGetMask();
        tracePrintf(TRACE_DUMP, "summary\n");
    });
    traceDump(4);
    // The mask was cleared in SetUp, so the line of the dump procedure gets through only because
    // the dump raises the mask for the duration of the call.
    EXPECT_EQ(maskDuringDump, 0x7FFFFFFFu);
    EXPECT_EQ(traceGetMask(), 0u);
    EXPECT_EQ(log(), std::string("summary\n\r\n"));
    traceDump(9); // unknown: nothing
    traceSetDumpProc(4, nullptr);
    traceDump(4);
}

TEST_F(TraceTest, HexDumpLayout) {
    traceSetBits(0x1000);
    uint8_t data[20];
    // Bytes run from 0x3E to 0x51; the first three are then replaced by values that are shown as
    // dots, so the text column starts at 'A' (0x41).
    for (int i = 0; i < 20; ++i) data[i] = (uint8_t)(0x3E + i);
    data[0] = 0x00;
    data[1] = 0x7F;
    data[2] = 0x80;
    traceHexDump(0x1000, 0x100, data, sizeof data);
    // A row holds 16 bytes in groups of four. The second has only 4, and its hex part is filled
    // with blanks to keep the text column in place.
    std::string expected = "0100: 007F8041 42434445 46474849 4A4B4C4D ...A BCDE FGHI JKLM\r\n"
                           "0110: 4E4F5051                            NOPQ\r\n";
    EXPECT_EQ(log(), expected);
    // A full line is exactly one piece of the log.
    EXPECT_EQ(expected.find("\r\n"), (size_t)WINLOG_PIECE);
}

TEST_F(TraceTest, LogStubsReportAnEmptyLog) {
    traceLogOpen();
    traceLogReset();
    EXPECT_EQ(traceLogSize(), 0u);
    // Starts at 5 so that the 0 afterwards must have been written by the call.
    uint32_t count = 5;
    traceLogRead(0, &count);
    EXPECT_EQ(count, 0u);
}

} // namespace
