/*
 * Checks that TESS_ASSERT evaluates its condition once when TESS_ASSERTS is defined and not at all
 * otherwise, so a condition must not carry a side effect the program needs.
 */
#include "support/assert.h"

#include <gtest/gtest.h>

namespace {

int evaluations = 0;
bool countedTrue() {
    ++evaluations;
    return true;
}

TEST(AssertTest, HoldingConditionPassesAndIsEvaluatedOnce) {
    evaluations = 0;
    TESS_ASSERT(countedTrue());
#ifdef TESS_ASSERTS
    EXPECT_EQ(evaluations, 1);
#else
    EXPECT_EQ(evaluations, 0);
#endif
}

#ifdef TESS_ASSERTS
TEST(AssertDeathTest, FailingConditionPanicsNamingItAndItsPlace) {
    int count = 3;
    EXPECT_DEATH(TESS_ASSERT(count == 4), "assertion failed: count == 4 \\(.*assert_test\\.cpp:[0-9]+\\)");
}
#endif

} // namespace
