/*
 * Tests KwPreview. load decodes a WAV into float buffers scaled by 1/32768, and adoptBuffers takes
 * buffers the test has made. render either copies frames plainly or adds grains that are
 * crossfaded across the buffer wrap, in synced mode. The atomic ready flag drops to 0 when
 * playback passes the end. The buffers stay allocated until releasePreviewBuffers runs on the
 * owner's side. The synced flag is stored in the settings store, and in synced mode the stretch
 * depends on the file length.
 */
#include "framework/samples/KwPreview.h"

#include "SampleTestSupport.h"

#include "framework/data/KwSettingsStore.h"
#include "tests/common/KwAllocationCounter.h"

#include "tests/common/KwTestFile.h"
#include <filesystem>

namespace KW_TEST_FILE_ID
{

using namespace sampletest;

namespace
{
// Makes n floats whose values equal their indexes. The test frees nothing after handing the array
// to adoptBuffers.
float* ramped(int32_t n)
{
    auto* p = new float[static_cast<std::size_t>(n)];
    for (int32_t i = 0; i < n; ++i)
        p[i] = static_cast<float>(i);
    return p;
}
} // namespace

// Each case gives a length, the expected stretch and the expected grain advance. In most cases
// stretch = frames / unit x 0.25 + 0.5, with a unit of 44100, 88200 or 176400 frames, and advance
// = 2 x stretch + 0.0002.
TEST(PreviewStretch, FiguresForLengths)
{
    struct Case
    {
        float frames;
        float stretch;
        float advance;
    };
    const Case cases[] = {
        {176400.0f, 1.0f, 2.0002f},
        {300000.0f, 300000.0f / 176400.0f * 0.25f + 0.5f, 1.85054f},
        {66283.0f, 66283.0f / 44100.0f * 0.25f + 0.5f, 2.0f * (66283.0f / 44100.0f * 0.25f + 0.5f) + 0.0002f},
        {66284.0f, 66284.0f / 88200.0f * 0.25f + 0.5f, 2.0f * (66284.0f / 88200.0f * 0.25f + 0.5f) + 0.0002f},
        {44100.0f, 0.75f, 1.5002f},
        // 1.5 units round to 1 unit, where r would pass 1: the unit count grows until it does not.
        {190000.0f, 190000.0f / 176400.0f * 0.25f + 0.5f, 2.0f * (190000.0f / 176400.0f * 0.25f + 0.5f) + 0.0002f},
    };
    for (const Case& c : cases)
    {
        float stretch = 0.0f, advance = 0.0f;
        KwPreview::stretchFor(c.frames, 1.5f, stretch, advance);
        EXPECT_FLOAT_EQ(stretch, c.stretch) << c.frames;
        EXPECT_NEAR(advance, c.advance, 2e-6f) << c.frames;
        EXPECT_LE(stretch, 1.0f);
        EXPECT_GE(stretch, 0.5f);
    }
    EXPECT_NEAR(300000.0f / 176400.0f * 0.25f + 0.5f, 0.92517f, 1e-5f);

    // updateStretch recomputes the stretch from frames. Starting at 0.75 gives the same 0.92517
    // that stretchFor gives.
    KwPreview p;
    p.frames = 300000;
    p.stretch = 0.75f;
    p.updateStretch();
    EXPECT_FLOAT_EQ(p.stretch, 300000.0f / 176400.0f * 0.25f + 0.5f);
    // Below 0.5 the divisor is (0.5 - r) x 4: r = 0.25 measures with 1.0, 300000 frames in 3 units.
    p.stretch = 0.25f;
    p.updateStretch();
    EXPECT_FLOAT_EQ(p.stretch, 300000.0f / 264600.0f * 0.25f + 0.5f);
}

TEST(Preview, SyncedLoadSetsTheStretchFromTheFile)
{
    // 300000 mono frames, the length whose figures were checked above.
    const std::string path = writeWav16("preview_300000.wav", std::vector<int16_t>(300000, 100), 1);
    KwPreview p;
    p.synced = 1;
    ASSERT_TRUE(p.load(path.c_str()));
    EXPECT_EQ(p.frames, 300000);
    EXPECT_EQ(p.ready.load(), 1);
    EXPECT_NEAR(p.stretch, 0.92517f, 1e-5f);
    EXPECT_NEAR(p.grainAdvance, 1.85054f, 1e-5f);
    p.synced = 0;
    ASSERT_TRUE(p.load(path.c_str()));
    // Unsynced loading sets the advance to 1.
    EXPECT_EQ(p.grainAdvance, 1.0f);
}

TEST(Preview, PlainPlaybackOverwritesAndEnds)
{
    const std::string path = writeWav16("preview_plain.wav", {16384, -16384, 8192, 0, 4096}, 1);
    KwPreview p;
    p.synced = 0;
    ASSERT_TRUE(p.load(path.c_str()));
    std::vector<float> l(8, 9.0f), r(8, 9.0f);
    p.render(l.data(), r.data(), 3);
    // Plain playback overwrites the output instead of adding to it, copies a mono file to both
    // channels, and leaves frames beyond the count untouched. 16384 / 32768 = 0.5.
    EXPECT_EQ(l, (std::vector<float>{0.5f, -0.5f, 0.25f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f}));
    EXPECT_EQ(r, l);
    p.render(l.data(), r.data(), 8);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(l[1], 0.125f);
    // Frames 3 and 4 hold 0 and 4096 / 32768 = 0.125. After the end nothing more is written, so
    // index 2 keeps the 0.25 from the first call.
    EXPECT_EQ(l[2], 0.25f);
    EXPECT_EQ(p.ready.load(), 0);
    EXPECT_EQ(p.readPosition, 5.0);
    // The renderer stops without freeing; the owner's thread releases.
    EXPECT_EQ(p.frames, 5);
    p.render(l.data(), r.data(), 8);
    EXPECT_EQ(l[0], 0.0f);
    p.releasePreviewBuffers();
    EXPECT_EQ(p.frames, 0);
    EXPECT_EQ(p.left, nullptr);

    // Missing files and bad names are refused.
    EXPECT_FALSE(p.load(audiotest::pathFor("nothing.wav").c_str()));
    EXPECT_FALSE(p.load("x"));
}

TEST(Preview, FailedLoadsLeaveThePreviewAsItWas)
{
    const std::string path = writeWav16("preview_kept.wav", {100, 200, 300}, 1);
    // A 6-byte file that starts like RIFF but is cut short.
    audiotest::writeBytes(audiotest::pathFor("preview_bad.wav"), {'R', 'I', 'F', 'F', 1, 2});
    KwPreview p;
    ASSERT_TRUE(p.load(path.c_str()));
    EXPECT_FALSE(p.load(audiotest::pathFor("preview_bad.wav").c_str()));
    EXPECT_EQ(p.frames, 3);
    EXPECT_EQ(p.ready.load(), 1);
    // The earlier file's samples survive the failed load: 300 / 32768.
    EXPECT_EQ(p.left[2], 300.0f / 32768.0f);
}

TEST(Preview, SyncedPlaybackAddsAndCrossfadesAcrossTheWrap)
{
    KwPreview p;
    p.synced = 1;
    // The right buffer is null, and synced output still reaches both channels.
    ASSERT_TRUE(p.adoptBuffers(ramped(100), nullptr, 100));
    p.grainLength = 50.0f;
    p.crossfadeLength = 20.0f;
    p.grainAdvance = 2.0f;
    p.readPosition = 40.0;
    p.grainPhase = 40.0f;
    p.grainCountdown = 10.0f;
    std::vector<float> l(2, 1.0f), r(2, 2.0f);
    p.renderSynced(l.data(), r.data(), 1);
    // i = 80, d = 10, f = 0.5, j = (100 - 10) + 40 = 130 -> 30: (80 x 0.5 + 30 x 0.5) added to what was there.
    EXPECT_EQ(l[0], 1.0f + 55.0f);
    EXPECT_EQ(r[0], 2.0f + 55.0f);
    EXPECT_EQ(l[1], 1.0f);
    EXPECT_EQ(p.grainPhase, 41.0f);

    // A grain's end moves the read position on by advance x rate x length.
    p.grainCountdown = 1.0f;
    p.render(l.data(), r.data(), 1);
    // 40 + 2 x 50 = 140 with a rate of 1. This lies past the 100 frames, so the next render ends
    // playback.
    EXPECT_EQ(p.readPosition, 140.0);
    EXPECT_EQ(p.grainPhase, 0.0f);
    EXPECT_EQ(p.grainCountdown, 50.0f);
    p.render(l.data(), r.data(), 1);
    EXPECT_EQ(p.ready.load(), 0);
}

TEST(Preview, ReadPositionKeepsAdvancingPast2To24Frames)
{
    // The length passes 2^24, beyond which a float cannot count single frames. Only the last 16
    // frames are filled, with the values 0 to 15.
    const int32_t frames = (1 << 24) + 8;
    auto* samples = new float[static_cast<std::size_t>(frames)];
    for (int32_t i = frames - 16; i < frames; ++i)
        samples[i] = static_cast<float>(i - (frames - 16));
    KwPreview p;
    p.synced = 0;
    ASSERT_TRUE(p.adoptBuffers(samples, samples, frames));
    // Frame 2^24 is index 8 of the filled tail, so playback reads 8, 9, 10 and 11.
    p.readPosition = 16777216.0;
    std::vector<float> l(4), r(4);
    p.render(l.data(), r.data(), 4);
    EXPECT_EQ(l, (std::vector<float>{8.0f, 9.0f, 10.0f, 11.0f}));
    // readPosition moves on by whole frames past 2^24 instead of getting stuck.
    EXPECT_EQ(p.readPosition, 16777220.0);
}

// The stored value starts at 0. Setting synced to 1 before the preview goes out of scope changes
// the stored value to 1, which the next preview reads.
TEST(Preview, SyncedSettingPersists)
{
    writeSettingInt("synced preview", 0);
    {
        KwPreview p;
        EXPECT_EQ(p.synced, 0);
        p.synced = 1;
    }
    EXPECT_EQ(readSettingInt("synced preview"), 1u);
    KwPreview again;
    EXPECT_EQ(again.synced, 1);
    // Setting it back to 0 before again goes out of scope returns the stored setting to 0.
    again.synced = 0;
}

TEST(Preview, RendersWithoutAllocating)
{
    // 20000 stereo frames; 60 blocks of 512 frames (30720 frames) play past the end in both modes,
    // as ready 0 shows.
    const std::string path = writeWav16("preview_alloc.wav", std::vector<int16_t>(20000, 3000), 2);
    for (uint8_t synced : {0, 1})
    {
        KwPreview p;
        p.synced = synced;
        ASSERT_TRUE(p.load(path.c_str()));
        std::vector<float> l(512), r(512);
        // The guard counts heap allocations made while it exists, so only the render calls are
        // measured.
        KwAllocationGuard guard;
        for (int i = 0; i < 60; ++i)
            p.render(l.data(), r.data(), 512);
        EXPECT_EQ(guard.count(), 0u);
        EXPECT_EQ(p.ready.load(), 0);
    }
}

} // namespace KW_TEST_FILE_ID
