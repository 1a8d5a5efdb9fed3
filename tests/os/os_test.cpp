#include "os/os.h"

#include <gtest/gtest.h>
#include <cstring>

static uint32_t fixedClock(void) { return 0xFFFFFFF0u; }

TEST(OsClock, ReplaceableClockIsUsedAndRestored) {
    osSetClock(fixedClock);
    EXPECT_EQ(osTickCount(), 0xFFFFFFF0u);
    osSetClock(nullptr);
    uint32_t a = osTickCount();
    uint32_t b = osTickCount();
    EXPECT_LE((int32_t)(a - b), 0);
}

TEST(OsText, KoreanLiteralsAreCp949AtRunTime) {
    // "정보" is C1 A4 BA B8 in cp949.
    const char *s = "정보";
    ASSERT_EQ(std::strlen(s), 4u);
    EXPECT_EQ((unsigned char)s[0], 0xC1);
    EXPECT_EQ((unsigned char)s[1], 0xA4);
    EXPECT_EQ((unsigned char)s[2], 0xBA);
    EXPECT_EQ((unsigned char)s[3], 0xB8);
}

TEST(OsWidths, LongIsNotAssumed) {
    EXPECT_EQ(sizeof(int32_t), 4u);
    EXPECT_GE(sizeof(void *), 4u);
}
