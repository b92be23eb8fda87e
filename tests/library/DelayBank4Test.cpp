#include "framework/dsp/library/shared/KwDelayBank4.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>

namespace KW_TEST_FILE_ID
{

namespace
{
// Writes 1, 2, 3, ... into lane 0 for `frames` frames; the value of frame n is n + 1.
void count(KwDelayBank4& bank, int frames)
{
    for (int n = 0; n < frames; ++n)
    {
        bank.write(0, static_cast<float>(n + 1));
        if (n + 1 < frames)
            bank.advance();
    }
}

TEST(KwDelayBank4, TruncatedReadsLandDOrDMinusOneFramesBack)
{
    KwStateBufferList list;
    KwDelayBank4 bank;
    bank.allocate(100, &list);
    EXPECT_EQ(list.size(), 4u);
    struct Case
    {
        int written;    // frames written so far (the last one at writeIndex)
        float distance; // read distance
        float value;    // the frame value read
    };
    // With D = 10 - 1/44100: D frames back while the write index is at least D, D - 1 below it (truncation
    // toward zero before the length is added).
    const float d = 10.0f - 1.0f / 44100.0f;
    const Case cases[] = {
        {50, d, 40.0f},    // index 49: 49 - 9.99998 truncates to 39, frame 40
        {105, d, 96.0f},   // index 4 after a wrap: -5.99998 truncates to -5, +100: frame 96, 9 back
        {50, 0.0f, 50.0f}, // distance 0 reads the frame just written
    };
    for (const Case& c : cases)
    {
        KwDelayBank4 b;
        b.allocate(100, nullptr);
        count(b, c.written);
        EXPECT_EQ(b.readTruncated(0, c.distance), c.value) << c.written << " " << c.distance;
    }
    // Distances no tuning gives stay inside the line.
    count(bank, 30);
    for (float hostile : {1e9f, -1e9f, 250.0f, -250.0f, std::nanf(""), INFINITY})
    {
        const std::int32_t i = bank.truncatedIndex(hostile);
        EXPECT_GE(i, 0) << hostile;
        EXPECT_LT(i, bank.length) << hostile;
    }
}

TEST(KwDelayBank4, LinearReadsWeighTheFrameBeforeByTheFraction)
{
    KwDelayBank4 bank;
    bank.allocate(64, nullptr);
    count(bank, 20); // frame 20 at index 19
    EXPECT_EQ(bank.readLinear(0, 0.0f), 20.0f);
    EXPECT_EQ(bank.readLinear(0, 3.0f), 17.0f);
    EXPECT_FLOAT_EQ(bank.readLinear(0, 3.25f), 16.75f);
    // Reads behind the start wrap to the line's end (zeros here).
    EXPECT_EQ(bank.readLinear(0, 25.0f), 0.0f);
    // Delays beyond the line are held to its ends: the read stays a blend of two stored frames.
    for (float hostile : {1e9f, -1e9f, -70.0f, 64.5f, std::nanf(""), INFINITY})
    {
        const float v = bank.readLinear(0, hostile);
        EXPECT_TRUE(v >= 0.0f && v <= 20.0f) << hostile << " read " << v;
    }
}

TEST(KwDelayBank4, ResizeGrowsOnlyAndReleaseUnregisters)
{
    KwStateBufferList list;
    KwDelayBank4 bank;
    bank.allocate(100, &list);
    count(bank, 80);
    const float* block = bank.lines[0].data;
    bank.resize(50);
    EXPECT_EQ(bank.length, 50);
    EXPECT_EQ(bank.writeIndex, 0) << "an index beyond the new length restarts";
    EXPECT_EQ(bank.lines[0].data, block) << "no new memory when the capacity holds";
    EXPECT_EQ(bank.lines[0].data[10], 11.0f);
    bank.resize(200);
    EXPECT_NE(bank.lines[0].capacity, 100u);
    EXPECT_EQ(bank.lines[0].data[10], 0.0f) << "a grown line starts silent";
    EXPECT_EQ(list.size(), 4u);
    bank.zero();
    bank.release();
    EXPECT_TRUE(list.empty());
}
} // namespace

} // namespace KW_TEST_FILE_ID
