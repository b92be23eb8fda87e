#include "framework/core/KwRandom.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>

namespace KW_TEST_FILE_ID
{

TEST(KwRandomTest, KnownSequenceFromSeed645637)
{
    KwRandom::setSeed(645637);
    EXPECT_EQ(-2033680829, KwRandom::next());
    EXPECT_NEAR(0.0265, KwRandom::toUnit(KwRandom::seed()), 0.00005);
    const float u = KwRandom::nextUnit();
    EXPECT_EQ(-723951435, KwRandom::seed());
    EXPECT_NEAR(0.3314, u, 0.00005);
}

// The product wraps at 32 bits and the remainder keeps the product's sign.
TEST(KwRandomTest, StepWrapsAndKeepsTheSign)
{
    struct Case
    {
        int32_t state;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 0}, // zero is a fixed point
        {1, 16807},
        {-1, -16807},
        {127773, 2147480811},  // largest product below 2^31
        {127774, -2147469678}, // the product wraps to a negative value
        {2147483647, 2147466841},
        {-2147483647, -2147466841},
        {INT32_MIN, -1}, // wrapped product INT32_MIN: one modulus is added back
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(c.expected, KwRandom::step(c.state));
    }
}

TEST(KwRandomTest, UnitNumbersStayInRange)
{
    EXPECT_EQ(0.5f, KwRandom::toUnit(0));
    EXPECT_EQ(1.0f, KwRandom::toUnit(2147483647)); // single precision rounds the top state up
    KwRandom::setSeed(12345);
    for (int i = 0; i < 10000; ++i)
    {
        const float u = KwRandom::nextUnit();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
}

} // namespace KW_TEST_FILE_ID
