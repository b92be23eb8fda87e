/*
 * Tests sample-rate figures and period maps for analysed samples. computePeriodMap maps every
 * frame, plus one entry past the last, to the start of the cycle it lies in, and isUsablePeriodMap
 * checks such a map. KwAnalysedSample loads WAV files written by writeWav16 and refuses those too
 * short for analysis. It computes a period map or reuses the ".kwaf" cache beside the file, and
 * rewrites a cache that fails its checks. The tests also cover loading facts without audio,
 * holding a sample while it renders, searching folder trees, and adopting buffers and writing the
 * path chunk.
 */
#include "framework/samples/KwAnalysedSample.h"

#include "SampleTestSupport.h"

#include "framework/data/KwSettingsStore.h"

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <filesystem>

namespace KW_TEST_FILE_ID
{

using namespace sampletest;
namespace fs = std::filesystem;

namespace
{
// The trailing "/" lets callers append subpaths with plain string concatenation.
std::string freshFolder(const std::string& name)
{
    const fs::path p = audiotest::folder() / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string() + "/";
}

// A periodic wave of the given period, as 16-bit samples.
std::vector<int16_t> periodic(int frames, int period, int channels = 1)
{
    // Every channel gets the same value. The amplitude 12000 stays well inside the 16-bit range.
    std::vector<int16_t> s(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<std::size_t>(i * channels + c)] =
                static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * (i % period) / period)));
    return s;
}

std::vector<uint32_t> mapOf(const KwAnalysedSample& s)
{
    // Copies frameCount + 1 entries: the map holds one entry past the last frame.
    return std::vector<uint32_t>(s.periodMap, s.periodMap + s.frameCount + 1);
}
} // namespace

TEST(PeriodMap, WindowFiguresFollowTheRate)
{
    struct Case
    {
        float rate;
        int32_t window, shortest;
        float gate;
    };
    // The figures scale with rate/44100 and are truncated: 608 × 48000 / 44100 ≈ 661.8 gives 661,
    // and 30 × 1.088 ≈ 32.7 gives 32. At 50 Hz both figures truncate to 0.
    const Case cases[] = {
        {44100.0f, 608, 30, 13.0f}, {48000.0f, 661, 32, 13.0f * (48000.0f / 44100.0f)}, {88200.0f, 1216, 60, 26.0f},
        {22050.0f, 304, 15, 6.5f},  {50.0f, 0, 0, 13.0f * (50.0f / 44100.0f)},
    };
    for (const Case& c : cases)
    {
        const KwPeriodFigures f = periodMapFigures(c.rate);
        EXPECT_EQ(f.window, c.window) << c.rate;
        EXPECT_EQ(f.shortestPeriod, c.shortest) << c.rate;
        EXPECT_FLOAT_EQ(f.gate, c.gate) << c.rate;
    }
}

TEST(PeriodMap, MinimumLengthsAndCacheSize)
{
    struct Case
    {
        uint64_t rate, limit;
    };
    // The minimum lengths change in steps, not smoothly: 44100 and 48000 share 3648, 88200 and
    // 96000 share 7296, and 14699 gives 0 where 14700 gives 1216.
    const Case cases[] = {{44100, 3648}, {48000, 3648}, {88200, 7296}, {96000, 7296}, {14699, 0}, {14700, 1216}};
    for (const Case& c : cases)
        EXPECT_EQ(KwAnalysedSample::analysisMinimumFrames(c.rate), c.limit) << c.rate;
    // Four bytes per entry for frames + 1 entries: 0 frames gives 4 bytes, and 3649 frames gives
    // 3650 × 4 = 14600.
    EXPECT_EQ(periodMapCacheBytes(0), 4u);
    EXPECT_EQ(periodMapCacheBytes(3649), 14600u);
    // Only the last extension is replaced, and backslash paths keep their separators.
    EXPECT_EQ(KwAnalysedSample::cachePathFor("/loops/beat.wav"), "/loops/beat.kwaf");
    EXPECT_EQ(KwAnalysedSample::cachePathFor("C:\\loops\\beat.wav"), "C:\\loops\\beat.kwaf");
    EXPECT_EQ(KwAnalysedSample::cachePathFor("beat.x.wav"), "beat.x.kwaf");
}

TEST(PeriodMap, PeriodicMaterialMapsToItsCycleStarts)
{
    const int period = 200;
    const int frames = 20000;
    const std::vector<int16_t> s16 = periodic(frames, period);
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i)
        x[static_cast<std::size_t>(i)] = s16[static_cast<std::size_t>(i)] / 32768.0f;
    std::vector<uint32_t> map(frames + 1);
    // The last argument is the mode; mode 0 gives the cycle-start map checked below.
    computePeriodMap(x.data(), map.data(), frames, 44100.0f, 0);
    // Periods are found while a whole 2W window lies ahead (starts below 20000 - 1216): the last at 18600. The
    // tail after the last period holds its own start, 18800.
    for (int i = 0; i < 18800; ++i)
        ASSERT_EQ(map[static_cast<std::size_t>(i)], static_cast<uint32_t>(i / period * period)) << i;
    for (int i = 18800; i <= frames; ++i)
        ASSERT_EQ(map[static_cast<std::size_t>(i)], 18800u) << i;
    EXPECT_TRUE(isUsablePeriodMap(map.data(), frames, 0));

    // Spread evenly: K starts, frames 0..S-1 hold 0, then S + 1 frames per start, never past the last one.
    std::vector<uint32_t> even(frames + 1);
    // Worked numbers: k = 18600 / 200 + 1 = 94 starts and segment = 20000 / 94 = 212. Frames 0 to
    // 211 hold 0, frames 212 to 424 hold 200 (213 frames), and 425 holds 400.
    computePeriodMap(x.data(), even.data(), frames, 44100.0f, 2);
    const uint32_t last = 18600;
    const uint64_t k = last / period + 1;
    const uint64_t segment = frames / k;
    EXPECT_EQ(even[segment - 1], 0u);
    EXPECT_EQ(even[segment], static_cast<uint32_t>(period));
    EXPECT_EQ(even[2 * segment], static_cast<uint32_t>(period));
    EXPECT_EQ(even[2 * segment + 1], static_cast<uint32_t>(2 * period));
    for (int i = 0; i <= frames; ++i)
        ASSERT_LE(even[static_cast<std::size_t>(i)], last) << i;
}

// 6000 frames of silence, then a square wave with a period of 100.
TEST(PeriodMap, GatedSilenceGivesValidEntries)
{
    const uint64_t frames = 10000;
    std::vector<float> x(frames, 0.0f);
    for (uint64_t i = 6000; i < frames; ++i)
        x[i] = (i % 100) < 50 ? 0.5f : -0.5f;
    for (uint32_t mode : {0u, 1u, 2u, 3u})
    {
        // Filling the map with 0xFFFFFFFF makes any entry left unwritten fail the usability check.
        std::vector<uint32_t> map(frames + 1, 0xFFFFFFFFu);
        computePeriodMap(x.data(), map.data(), frames, 44100.0f, mode);
        EXPECT_TRUE(isUsablePeriodMap(map.data(), frames, mode)) << mode;
    }
}

// At the default rate, 3648 frames is exactly the minimum and is refused; 3649 is accepted, so a
// file must be longer than the minimum.
TEST(AnalysedSample, LoadsAndRefusesByLength)
{
    const std::string shortFile = writeWav16("short3648.wav", periodic(3648, 100), 1);
    const std::string longFile = writeWav16("long3649.wav", periodic(3649, 100), 1);
    // Removing the cache makes this load compute the map and write it anew.
    fs::remove(audiotest::pathFor("long3649.kwaf"));
    KwAnalysedSample s;
    EXPECT_EQ(s.loadSampleWithAnalysis(shortFile.c_str(), 0, nullptr), 0);
    EXPECT_EQ(s.left, nullptr);
    EXPECT_EQ(s.active.load(), 0);
    // A refused load still sets the display name.
    EXPECT_EQ(s.displayName, "short3648");
    KwLoadRecord record;
    record.flag = 1;
    ASSERT_EQ(s.loadSampleWithAnalysis(longFile.c_str(), 1, &record), 1);
    EXPECT_EQ(s.frameCount, 3649u);
    EXPECT_EQ(s.rangeEnd, 3649u);
    // A mono file shares one buffer for both channels.
    EXPECT_EQ(s.right, s.left);
    EXPECT_EQ(s.active.load(), 1);
    EXPECT_EQ(s.folderName, "samples");
    EXPECT_EQ(record.paths, std::vector<std::string>{longFile});
    // The 16-bit copy is the float value times 32767, truncated.
    EXPECT_EQ(s.left16[1], static_cast<int16_t>(s.left[1] * 32767.0f));
    EXPECT_EQ(fs::file_size(audiotest::pathFor("long3649.kwaf")), periodMapCacheBytes(3649));
    ASSERT_NE(s.periodMap, nullptr);
    // Each of the 16 voices gets the whole sample as both its frame count and its ramp length.
    EXPECT_EQ(s.voices.size(), 16u);
    EXPECT_EQ(s.voices[3].frames, 3649);
    EXPECT_EQ(s.voices[3].rampLength, 3649);

    // Analysis modes 4 and 5 make no map and take no minimum length.
    KwAnalysedSample plain(1, 4);
    ASSERT_EQ(plain.loadSampleWithAnalysis(shortFile.c_str(), 0, nullptr), 1);
    EXPECT_EQ(plain.periodMap, nullptr);

    const std::string stereo = writeWav16("stereo_analysed.wav", periodic(4000, 100, 2), 2);
    ASSERT_EQ(plain.loadSampleWithAnalysis(stereo.c_str(), 0, nullptr), 1);
    EXPECT_NE(plain.right, plain.left);

    // A missing file fails and its display name is marked "not found:".
    EXPECT_EQ(plain.loadSampleWithAnalysis(audiotest::pathFor("nothing.wav").c_str(), 0, nullptr), 0);
    EXPECT_EQ(plain.displayName, "not found:nothing");
}

// With loadAudio at 0, only the frame count and rate are read, and the sample stays inactive with
// no buffer. Each setLoadAudio call then loads or frees the audio, and each load calls the
// callback.
TEST(AnalysedSample, FactsOnlyWithoutAudio)
{
    const std::string file = writeWav16("facts.wav", periodic(5000, 100), 1, 48000);
    KwAnalysedSample s;
    s.loadAudio = 0;
    int calls = 0;
    KwAnalysedSample::LoadedCallback callback{[](void* c) { ++*static_cast<int*>(c); }, &calls};
    s.onLoaded = &callback;
    ASSERT_EQ(s.loadSampleWithAnalysis(file.c_str(), 0, nullptr), 1);
    EXPECT_EQ(s.frameCount, 5000u);
    EXPECT_EQ(s.sampleRate, 48000u);
    EXPECT_EQ(s.active.load(), 0);
    EXPECT_EQ(s.left, nullptr);
    EXPECT_EQ(calls, 1);
    s.setLoadAudio(1);
    EXPECT_EQ(s.active.load(), 1);
    EXPECT_NE(s.left, nullptr);
    EXPECT_EQ(calls, 2);
    s.setLoadAudio(0);
    EXPECT_EQ(s.active.load(), 0);
    EXPECT_EQ(s.left, nullptr);
}

// analysisRuns counts map computations. The second load reuses the cache and adds no run.
TEST(AnalysedSample, TheCacheIsReusedButNeverTrusted)
{
    const std::string file = writeWav16("cached.wav", periodic(8000, 150), 1);
    const std::string cache = audiotest::pathFor("cached.kwaf");
    fs::remove(cache);
    KwAnalysedSample s;
    ASSERT_EQ(s.loadSampleWithAnalysis(file.c_str(), 0, nullptr), 1);
    EXPECT_EQ(s.analysisRuns, 1u);
    const std::vector<uint32_t> computed = mapOf(s);
    const std::vector<uint8_t> good = audiotest::readBytes(cache);
    ASSERT_EQ(good.size(), periodMapCacheBytes(8000));

    ASSERT_EQ(s.loadSampleWithAnalysis(file.c_str(), 0, nullptr), 1);
    EXPECT_EQ(s.analysisRuns, 1u);
    EXPECT_EQ(mapOf(s), computed);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> pastEnd = good;
    // Writing 0x7F into a byte of entry 7000 makes that entry point past the sample's end.
    pastEnd[4 * 7000 + 2] = 0x7F;
    std::vector<uint8_t> backwards = good;
    std::fill(backwards.begin() + 4 * 7000, backwards.end(), 0);
    std::vector<uint8_t> ahead = good;
    // Entry 10's start becomes larger than frame 10.
    ahead[4 * 10] = 200;
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 4)},
        {"empty", {}},
        {"longer", longer},
        {"entry past the sample", pastEnd},
        {"entries going back", backwards},
        {"a start after its frame", ahead},
    };
    uint64_t runs = s.analysisRuns;
    // Each bad cache is refused: the map is computed again, matches the first one, and the cache
    // is rewritten with the good bytes.
    for (const Case& c : cases)
    {
        audiotest::writeBytes(cache, c.bytes);
        ASSERT_EQ(s.loadSampleWithAnalysis(file.c_str(), 0, nullptr), 1) << c.what;
        EXPECT_EQ(s.analysisRuns, ++runs) << c.what;
        EXPECT_EQ(mapOf(s), computed) << c.what;
        EXPECT_EQ(audiotest::readBytes(cache), good) << c.what;
    }
}

// The cache replaces a link at its name (never writing through it) and keeps the mode of a cache it replaces.
TEST(AnalysedSample, TheCacheReplacesALinkAndKeepsTheMode)
{
    const std::string file = writeWav16("linked.wav", periodic(8000, 150), 1);
    const std::string cache = audiotest::pathFor("linked.kwaf");
    const std::string precious = audiotest::pathFor("precious.txt");
    fs::remove(cache);
    audiotest::writeBytes(precious, {'p'});
    fs::create_symlink(precious, cache);
    {
        KwAnalysedSample s;
        ASSERT_EQ(s.loadSampleWithAnalysis(file.c_str(), 0, nullptr), 1);
    }
    // The file behind the link is unchanged, and the link itself has been replaced by a regular
    // cache file.
    EXPECT_EQ(audiotest::readBytes(precious), std::vector<uint8_t>{'p'});
    EXPECT_FALSE(fs::is_symlink(cache));
    EXPECT_EQ(audiotest::readBytes(cache).size(), periodMapCacheBytes(8000));
    // A cache of the wrong size is made again, into a file of the mode the old one had.
    audiotest::writeBytes(cache, {1, 2, 3, 4});
    // Owner read and write only; the rewritten cache must keep exactly this mode.
    fs::permissions(cache, fs::perms::owner_read | fs::perms::owner_write);
    {
        KwAnalysedSample s;
        ASSERT_EQ(s.loadSampleWithAnalysis(file.c_str(), 0, nullptr), 1);
    }
    EXPECT_EQ(audiotest::readBytes(cache).size(), periodMapCacheBytes(8000));
    EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// While beginRender holds the sample, a new load fails and the old sample stays fully in place.
// After endRender the load succeeds.
TEST(AnalysedSample, RendererThatDoesNotLetGoLeavesTheSampleAsItWas)
{
    const std::string first = writeWav16("held_a.wav", periodic(4000, 100), 1);
    const std::string second = writeWav16("held_b.wav", periodic(5000, 100), 1);
    KwAnalysedSample s;
    ASSERT_EQ(s.loadSampleWithAnalysis(first.c_str(), 0, nullptr), 1);
    ASSERT_TRUE(s.beginRender());
    EXPECT_EQ(s.loadSampleWithAnalysis(second.c_str(), 0, nullptr), 0);
    EXPECT_EQ(s.frameCount, 4000u);
    EXPECT_EQ(s.path, first);
    EXPECT_EQ(s.active.load(), 1);
    s.endRender();
    EXPECT_EQ(s.loadSampleWithAnalysis(second.c_str(), 0, nullptr), 1);
    EXPECT_EQ(s.frameCount, 5000u);
}

// The tree holds a ".kwaf" file named "kick" one level above the WAV and a link back to the root.
// The search must still end, find only the WAV, and report its folder as "b". "Kick" is not found,
// so names are matched case-sensitively.
TEST(AnalysedSample, FindsSamplesInFolderTreesWithoutEndlessRecursion)
{
    const std::string root = freshFolder("tree");
    fs::create_directories(root + "a/b");
    writeWav16("tree/a/b/kick.wav", periodic(4000, 100), 1);
    audiotest::writeBytes(root + "a/kick.kwaf", {1, 2, 3, 4});
    // A link back to the root makes the tree endless.
    fs::create_directory_symlink(root, root + "a/loop");
    KwAnalysedSample s(1, 4);
    KwLoadRecord record;
    record.flag = 1;
    EXPECT_EQ(s.findAndLoadSample(root.c_str(), "kick", true, &record), 1);
    EXPECT_EQ(s.frameCount, 4000u);
    EXPECT_EQ(s.folderName, "b");
    EXPECT_EQ(record.paths.size(), 1u);
    EXPECT_EQ(s.findAndLoadSample(root.c_str(), "kick.wav", false, nullptr), 1);
    EXPECT_EQ(s.findAndLoadSample(root.c_str(), "snare", true, nullptr), 0);
    EXPECT_EQ(s.findAndLoadSample(root.c_str(), "Kick", true, nullptr), 0);
}

TEST(AnalysedSample, AdoptedBuffersAndThePathChunk)
{
    KwAnalysedSample s;
    float* left = KwAnalysedSample::allocateSampleBuffer(100);
    // The buffer is aligned to 16 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(left) % 16, 0u);
    left[5] = 0.5f;
    s.adoptSampleBuffers(left, left, 100, 22050);
    EXPECT_EQ(s.active.load(), 1);
    EXPECT_EQ(s.rangeEnd, 100u);
    EXPECT_EQ(s.sampleRate, 22050u);
    EXPECT_EQ(s.periodMap, nullptr);
    s.convertToInt16();
    // Adopting null buffers deactivates the sample.
    s.adoptSampleBuffers(nullptr, nullptr, 0, 44100);
    EXPECT_EQ(s.active.load(), 0);
    EXPECT_EQ(s.left, nullptr);

    ASSERT_TRUE(writeRegistryValue("contentpath", "/content"));
    s.path = "/content/Samples/Drums/kick.wav";
    KwChunk chunk;
    // The first call runs before allocateForWriting; only the second, after the position is reset
    // to 0, is checked.
    s.writePathChunk(chunk);
    chunk.allocateForWriting();
    chunk.position = 0;
    s.writePathChunk(chunk);
    // The path is stored relative to the "Samples" folder under contentpath, after a tag word and
    // the value 2.
    std::vector<uint32_t> expected = {0x736D7070u, 2};
    kwPutString(expected, "Drums/kick.wav");
    EXPECT_EQ(std::vector<uint32_t>(chunk.words, chunk.words + chunk.position), expected);
    // Clears contentpath so that later tests do not see it.
    writeRegistryValue("contentpath", nullptr);
}

} // namespace KW_TEST_FILE_ID
