/*
 * Tests sample editing on KwSampleData and KwRompler: peaks, normalizing, zero-crossing snaps of
 * loop points, loop crossfades, trims and truncation. sampleOf adds a zone to a rompler and fills
 * its sample, so the rompler-wide edits reach every sample created that way. Most expected values
 * are derived in the test from the same formulas the code applies, such as a gain of 0.99 × level
 * × 32767 / peak.
 */
#include "framework/samples/KwRompler.h"

#include "SampleTestSupport.h"

#include "platform/win/KwMessageBox.h"

#include "tests/common/KwTestFile.h"
#include <cmath>

namespace KW_TEST_FILE_ID
{

using namespace sampletest;

namespace
{
// The returned reference points into a zone the rompler owns, so it stays usable while that
// rompler lives.
KwSampleData& sampleOf(KwRompler& rompler, const std::vector<int16_t>& l, const std::vector<int16_t>* r = nullptr)
{
    KwSampleZone* zone = rompler.addZone();
    EXPECT_TRUE(zone->sample.setSampleData(l.data(), r != nullptr ? r->data() : nullptr, static_cast<int32_t>(l.size()),
                                           44100.0f));
    return zone->sample;
}

std::vector<int16_t> channel(const KwSampleData& s, const int16_t* c)
{
    return std::vector<int16_t>(c, c + s.frames);
}
} // namespace

TEST(SampleEditing, PeakMeasuresBothChannelsIn32Bits)
{
    KwRompler rompler;
    const std::vector<int16_t> quiet = {1, 2, 3};
    // The peak of -32768 is 32768, which needs more than 16 bits; the right channel counts as
    // well, so 900 in the second case wins.
    EXPECT_EQ(sampleOf(rompler, {5, -32768, 7}, &quiet).getPeak(), 32768.0f);
    const std::vector<int16_t> loud = {1, -900, 3};
    EXPECT_EQ(sampleOf(rompler, {5, 6, 7}, &loud).getPeak(), 900.0f);
    KwSampleData empty;
    EXPECT_EQ(empty.getPeak(), 0.0f);
}

TEST(SampleEditing, NormalizeScalesToTheLevelAndLeavesSilenceAlone)
{
    KwRompler rompler;
    KwSampleData& s = sampleOf(rompler, {16384, -8192, 100});
    s.normalize(1.0f);
    // g = 0.99 × 1 × 32767 / 16384 ≈ 1.97996, so 16384 × g ≈ 32439.7, truncated to 32439.
    const float g = 0.99f * 1.0f * (32767.0f / 16384.0f);
    EXPECT_EQ(channel(s, s.left),
              (std::vector<int16_t>{static_cast<int16_t>(16384 * g), static_cast<int16_t>(-8192 * g),
                                    static_cast<int16_t>(100 * g)}));
    EXPECT_EQ(s.left[0], 32439);
    KwSampleData& silent = sampleOf(rompler, {0, 0, 0});
    // A silent sample has a peak of 0, so no gain is applied and no division by zero reaches the
    // samples.
    silent.normalize(1.0f);
    EXPECT_EQ(channel(silent, silent.left), (std::vector<int16_t>{0, 0, 0}));
}

TEST(SampleEditing, ZeroCrossingSearches)
{
    KwRompler rompler;
    // Rising crossings (negative to positive) fall at frames 2 and 4.
    KwSampleData& s = sampleOf(rompler, {100, -100, 100, -100, 100, -100});
    s.loopEnd = 6;
    // Searching from 0 moves the loop start to the first rising crossing, at frame 2.
    s.snapLoopPointsForward(0, -1);
    EXPECT_EQ(s.loopStart, 2);
    s.loopStart = 0;
    s.snapLoopPointBack(true, 2);
    EXPECT_EQ(s.loopStart, 1);
    s.loopStart = 0;
    s.loopEnd = 6;
    s.snapLoopPointBack(false, -1);
    EXPECT_EQ(s.loopEnd, 3);
    // Positions past the sample are held to its last frame.
    s.snapLoopPointBack(false, 1000);
    EXPECT_EQ(s.loopEnd, 3);

    // The only sign change passes through an exact 0, so no crossing is found and neither the loop
    // points nor the start offset move.
    KwSampleData& zero = sampleOf(rompler, {-5, -5, 0, 5, 5, 5, 5});
    zero.loopStart = 0;
    zero.loopEnd = 7;
    zero.snapLoopPointsForward(0, 0);
    zero.snapLoopPointBack(true, 6);
    zero.findStartCrossing();
    EXPECT_EQ(zero.loopStart, 0);
    EXPECT_EQ(zero.loopEnd, 7);
    EXPECT_EQ(zero.startOffset, 0);
}

TEST(SampleEditing, SnapToTheNextRisingZeroCrossing)
{
    // Rising crossings (previous sample negative, this one positive) at frames 2 and 6; a fall at 4 and a touch of
    // zero at 8 are none.
    const std::vector<int16_t> wave = {50, -50, 50, 50, -50, -50, 50, -50, 0, 50};
    struct Case
    {
        bool start;
        int32_t from, loopStart, loopEnd;
        int32_t wantStart, wantEnd;
    };
    const Case cases[] = {
        {true, 0, 0, 9, 2, 9},   // the first crossing after frame 0
        {true, 2, 0, 9, 6, 9},   // strictly after `from`
        {true, -1, 3, 9, 6, 9},  // -1: from the start point's present value
        {true, 0, 0, 2, 0, 2},   // a start that would reach the end stays
        {false, -1, 0, 3, 0, 6}, // -1: from the end point's present value
        {false, 0, 4, 9, 4, 9},  // the first crossing (2) is not above the start: the search ends there
        {false, 6, 0, 9, 0, 9},  // no rising crossing after 6 (0 then 50 is not one)
        {true, -7, 5, 9, 2, 9},  // below 0 searches from 0
        {true, 10, 0, 9, 0, 9},  // at or past the end: nothing moves
    };
    KwRompler rompler;
    for (const Case& c : cases)
    {
        KwSampleData& s = sampleOf(rompler, wave);
        s.loopStart = c.loopStart;
        s.loopEnd = c.loopEnd;
        s.snapLoopToZeroCrossing(c.start, c.from);
        EXPECT_EQ(s.loopStart, c.wantStart) << c.start << " from " << c.from;
        EXPECT_EQ(s.loopEnd, c.wantEnd) << c.start << " from " << c.from;
    }
    // A sample without frames has nothing to search, so the loop start stays at 0.
    KwSampleData empty;
    empty.loopEnd = 5;
    empty.snapLoopToZeroCrossing(true, 0);
    EXPECT_EQ(empty.loopStart, 0);
}

TEST(SampleEditing, CrossfadeRewritesOnlyTheEndOfTheLoop)
{
    KwRompler rompler;
    std::vector<int16_t> source(6000);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    KwSampleData& s = sampleOf(rompler, source);
    s.loopStart = 1000;
    s.loopEnd = 5000;
    // Frame 4900 + k (k = 0..99) is mixed with frame 900 + k at weight k / 100, so frame 4900
    // keeps its value and only 4901..4999 change.
    s.crossfadeLoop(100);
    for (int i = 0; i < 6000; ++i)
    {
        if (i < 4901 || i >= 5000)
        {
            ASSERT_EQ(s.left[i], source[static_cast<std::size_t>(i)]) << i;
        }
    }
    const float t = 99.0f / 100.0f;
    // For frame 4999, k = 99: the partner is frame 999, just before the loop start.
    EXPECT_EQ(s.left[4999], static_cast<int16_t>(source[4999] * (1.0f - t) + source[999] * t));
    EXPECT_NE(s.left[4999], source[4999]);
}

TEST(SampleEditing, CrossfadeRefusesLengthsThatLeaveTheSample)
{
    struct Case
    {
        int32_t loopStart, loopEnd, n;
    };
    // Each case leaves the sample: 51 frames exceed the 50 before loop start 50, 41 frames exceed
    // the 40-frame loop, and loop end 1001 lies past the 1000 frames.
    const Case cases[] = {{50, 900, 51}, {500, 540, 41}, {100, 1001, 10}};
    for (const Case& c : cases)
    {
        // The sink collects the texts of messages shown during the edit, so the refusal's text can
        // be compared.
        KwRecordingMessageSink sink;
        KwRompler rompler;
        KwSampleData& s = sampleOf(rompler, ramp(1000));
        s.name = "pad";
        s.loopStart = c.loopStart;
        s.loopEnd = c.loopEnd;
        s.crossfadeLoop(c.n);
        EXPECT_EQ(channel(s, s.left), ramp(1000));
        char expected[200];
        std::snprintf(expected, sizeof expected,
                      "xfade problem: loops: %d, loope :%d xfadesize %d samplesize:%d name:%s", c.loopStart, c.loopEnd,
                      c.n, 1000, "pad");
        EXPECT_EQ(sink.texts(), std::vector<std::string>{expected});
    }
}

TEST(SampleEditing, RomplerNormalisation)
{
    KwRompler rompler;
    KwSampleData& a = sampleOf(rompler, {1000, -2000});
    KwSampleData& b = sampleOf(rompler, {100, 16000});
    // All zones share one gain from the largest peak over all of them, 16000 in b.
    rompler.normalizeAllZones();
    const float g = (32767.0f / 16000.0f) * 0.99f;
    EXPECT_EQ(channel(a, a.left),
              (std::vector<int16_t>{static_cast<int16_t>(1000 * g), static_cast<int16_t>(-2000 * g)}));
    EXPECT_EQ(b.left[1], static_cast<int16_t>(16000 * g));

    const int16_t before = a.left[1];
    rompler.normalizeEachZone();
    // Per zone, a's own peak is the magnitude of its second sample, already scaled by the shared
    // gain above.
    const float each = (32767.0f / static_cast<float>(-before)) * 0.99f;
    EXPECT_EQ(a.left[1], static_cast<int16_t>(before * each));

    // A silent set has no gain: it stays silent and nothing turns into NaN.
    KwRompler silent;
    KwSampleData& quiet = sampleOf(silent, {0, 0, 0});
    silent.normalizeAllZones();
    EXPECT_EQ(channel(quiet, quiet.left), (std::vector<int16_t>{0, 0, 0}));
}

TEST(SampleEditing, TrimsAndTruncation)
{
    KwRompler rompler;
    const std::vector<int16_t> second = ramp(10, 50);
    KwSampleData& s = sampleOf(rompler, ramp(10), &second);
    s.path = "p";
    s.name = "n";
    s.loopStart = 2;
    s.loopEnd = 9;
    // Three frames are cut from both channels; loop points, path and name are not adjusted.
    rompler.trimStart(3);
    EXPECT_EQ(channel(s, s.left), ramp(7, 4));
    EXPECT_EQ(channel(s, s.right), ramp(7, 53));
    EXPECT_EQ(s.loopStart, 2);
    EXPECT_EQ(s.loopEnd, 9);
    EXPECT_EQ(s.path, "p");
    EXPECT_EQ(s.name, "n");
    // Four more frames go, leaving three, and the loop end of 9 is clipped to the new frame count
    // of 3.
    rompler.trimEnd(4);
    EXPECT_EQ(s.frames, 3);
    EXPECT_EQ(s.framesF, 3.0f);
    EXPECT_EQ(s.loopEnd, 3);
    s.loopEnd = 2;
    // Truncation keeps the frames before the loop end, 2 of them.
    rompler.truncateAtLoopEnd();
    EXPECT_EQ(s.frames, 2);
}

TEST(SampleEditing, TrimsThatWouldLeaveTheSampleChangeNothing)
{
    struct Case
    {
        const char* what;
        void (*edit)(KwRompler&);
    };
    // Each edit would remove every frame or use a negative count or a position outside the sample,
    // and leaves the ten frames as they were.
    const Case cases[] = {
        {"trim start by all frames", [](KwRompler& r) { r.trimStart(10); }},
        {"trim start beyond", [](KwRompler& r) { r.trimStart(1000); }},
        {"trim start negative", [](KwRompler& r) { r.trimStart(-3); }},
        {"trim end by all frames", [](KwRompler& r) { r.trimEnd(10); }},
        {"trim end negative", [](KwRompler& r) { r.trimEnd(-5); }},
        {"loop end past the sample",
         [](KwRompler& r)
         {
             r.zones[0]->sample.loopEnd = 50;
             r.truncateAtLoopEnd();
         }},
        {"negative loop end",
         [](KwRompler& r)
         {
             r.zones[0]->sample.loopEnd = -1;
             r.truncateAtLoopEnd();
         }},
    };
    for (const Case& c : cases)
    {
        KwRompler rompler;
        KwSampleData& s = sampleOf(rompler, ramp(10));
        c.edit(rompler);
        EXPECT_EQ(s.frames, 10) << c.what;
        EXPECT_EQ(channel(s, s.left), ramp(10)) << c.what;
    }
}

TEST(SampleEditing, SnapAllFollowsTheReference)
{
    KwRompler rompler;
    // The reference has no crossings; its loop points give the positions the other samples search
    // from.
    KwSampleData& ref = sampleOf(rompler, {1, 1, 1, 1, 1, 1, 1, 1});
    ref.loopStart = 1;
    ref.loopEnd = 4;
    KwSampleData& other = sampleOf(rompler, {-1, 1, -1, 1, -1, 1, -1, 1});
    other.loopStart = 0;
    other.loopEnd = 8;
    // Rising crossings in other fall at 1, 3, 5 and 7; searching strictly after 1 and 4 gives 3
    // and 5.
    rompler.snapAllLoopPoints(rompler.zones[0].get());
    EXPECT_EQ(other.loopStart, 3);
    EXPECT_EQ(other.loopEnd, 5);
    EXPECT_EQ(ref.loopStart, 1);
    EXPECT_EQ(ref.loopEnd, 4);
}

} // namespace KW_TEST_FILE_ID
