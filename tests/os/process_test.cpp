// Command lines of the programs the client starts.
#include "os/os.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// size is what the builder is told, while the buffer stays at 512 bytes, so a caller may pass less
// but not more.
std::string line(const char *dir, const char *program, const char *argument, size_t size = 512) {
    char out[512];
    if (!osBuildCommandLine(dir, program, argument, out, size)) return "(refused)";
    return out;
}

TEST(ProcessStart, PathAndArgumentAreQuotedAsOneWordEach) {
    const char S = OS_PATH_SEP;
    const std::string dir = std::string("C:") + S + "Program Files" + S + "Lumora";
    const std::string exe = "\"" + dir + S + "CRASHNOTE.EXE\"";
    struct {
        const char *argument, *quoted;
    } cases[] = {
        {"plain text", "\"plain text\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "\"C:\\dir\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"", "\"\""},
        // A trail byte of 0x5C before a quote is part of its character.
        {"\xB0\x5C\"", "\"\xB0\x5C\\\"\""},
    };
    for (auto &c : cases)
        EXPECT_EQ(line(dir.c_str(), "CRASHNOTE.EXE", c.argument), exe + " " + c.quoted) << c.argument;
    // A null argument adds nothing, not even a space, whereas an empty one adds a pair of quotes.
    EXPECT_EQ(line(dir.c_str(), "CRASHNOTE.EXE", nullptr), exe);
}

TEST(ProcessStart, RefusesWhatDoesNotFitOrCannotBeQuoted) {
    // The quoted path alone takes 12 characters, leaving no room for the terminator.
    EXPECT_EQ(line("C:\\d", "X.EXE", "text", 12), "(refused)");
    EXPECT_EQ(line("C:\\a\"b", "X.EXE", "text"), "(refused)");
    EXPECT_EQ(line(nullptr, "X.EXE", "text"), "(refused)");
}

} // namespace
