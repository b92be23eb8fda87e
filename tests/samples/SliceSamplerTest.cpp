/*
 * Exercises the slice sampler through its public fields and calls. It covers the constructor
 * state, the word chunk it writes and reads, and sample loading and relocation through folders set
 * in the registry. It also covers the three ways of placing slice points, and voice triggering,
 * envelopes and rendering. The chunk is two header words, then 16 slot records of points, count,
 * optional window words and a path string with its reference block. Most tests build a fresh
 * Fixture, write their WAVs with the support helpers and load them with loadSampleIntoSlot before
 * setting points or windows by hand. Tests that set a registry value or the clipboard call
 * writeRegistryValue with nullptr or clear samplerClipboard before returning.
 */
#include "SliceSamplerTestSupport.h"

#include "framework/data/KwChunk.h"
#include "framework/data/KwCopyHelper.h"
#include "framework/data/KwSettingsStore.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/common/KwChunkWords.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
using slicetest::writeMonoWav;

// A version-4 chunk whose slots carry no file; slot 0 gets the given count and points.
std::vector<uint32_t> emptySlotsChunk(int32_t count0, int32_t version = 4)
{
    std::vector<uint32_t> w = {static_cast<uint32_t>(KwSliceSampler::kMagic), static_cast<uint32_t>(version)};
    // Each of the 16 slot records holds 17 point words (slot 0 gets 0, 100, ... 1600), then the
    // count word, then two zeroed window words from version 3 on, then the path string. A path of
    // "empty" is followed by no reference block.
    for (int s = 0; s < 16; ++s)
    {
        for (int i = 0; i < 17; ++i)
            w.push_back(s == 0 ? static_cast<uint32_t>(100 * i) : 0u);
        w.push_back(s == 0 ? static_cast<uint32_t>(count0) : 0u);
        if (version >= 3)
        {
            w.push_back(0);
            w.push_back(0);
        }
        // In the chunk the string "empty" takes three words, starting with its length word of 5.
        kwPutString(w, "empty");
    }
    return w;
}

struct Fixture
{
    KwSystemInfo info;
    // Passing 0 as the last argument registers the sampler in info.initInterfaces; the
    // construction test shows that 1 does not.
    KwSliceSampler sampler{&info, 7, 0};
};

// Constant sample value for every WAV written here except the click tracks.
float half(std::size_t)
{
    return 0.5f;
}

TEST(SliceSamplerTest, ConstructionSetsTheDocumentedFigures)
{
    Fixture f;
    const KwSliceSampler& s = f.sampler;
    EXPECT_EQ(s.loadCounter.load(), 1234u);
    EXPECT_EQ(s.voiceCounter.load(), 431u);
    EXPECT_EQ(s.sensitivity, 0.5f);
    EXPECT_EQ(s.pendingSlice.load(), -1.0f);
    EXPECT_EQ(s.selectedSlice, -1.0f);
    for (int slot = 0; slot < 16; ++slot)
    {
        EXPECT_EQ(s.slotName[slot], "empty");
        EXPECT_EQ(s.bufferIndex[slot], 20u);
        EXPECT_EQ(s.slotRate[slot], 1.0f);
        EXPECT_EQ(s.slotBuffer(slot), nullptr) << "buffer index 20 means none";
    }
    ASSERT_EQ(f.info.initInterfaces.size(), 1u);
    {
        // A second sampler built with last argument 1 leaves the list at one entry, and it is
        // destroyed at the end of this inner block.
        KwSliceSampler unregistered(&f.info, 7, 1);
        EXPECT_EQ(f.info.initInterfaces.size(), 1u);
    }
}

TEST(SliceSamplerTest, ChunkLayoutOfAnEmptySampler)
{
    Fixture f;
    const auto w = kwWriteWords(f.sampler);
    // An empty slot record is 17 points, the count, two window words and the three-word string
    // "empty", with no reference block: 2 + 16 * 23 = 370 words.
    ASSERT_EQ(w.size(), 2u + 16u * (17u + 3u + 3u));
    // The magic word is checked in hex and in decimal notation; both constants are the same value.
    EXPECT_EQ(w[0], 0x7364636Du);
    EXPECT_EQ(w[0], 1935958893u);
    EXPECT_EQ(w[1], 4u);
    // Word 20 of slot 0's record comes after 17 points, the count and the two window words, so it
    // is the path string's length word.
    EXPECT_EQ(w[2 + 20], 5u) << "the string \"empty\"";
}

TEST(SliceSamplerTest, StoredCountsAreReadWithinTheirLimits)
{
    struct Case
    {
        int32_t stored;
        uint64_t read;
    } cases[] = {{0, 0}, {5, 5}, {16, 16}, {17, 17}, {20, 17}, {-1, 17}, {INT32_MIN, 17}};
    for (const Case& c : cases)
    {
        Fixture f;
        EXPECT_EQ(kwReadWords(f.sampler, emptySlotsChunk(c.stored)).result, 1) << c.stored;
        EXPECT_EQ(f.sampler.pointCount[0], c.read) << c.stored;
        // The point written at index 16 is 100 * 16, whatever the count says.
        EXPECT_EQ(f.sampler.points[0][16], 1600u);
        EXPECT_EQ(f.sampler.storedPath[0], "empty");
        EXPECT_EQ(f.info.sliceCountDisplay.load(), static_cast<int32_t>(c.read) - 1);
    }
}

TEST(SliceSamplerTest, RefusedChunksLeaveTheSlotsAlone)
{
    Fixture f;
    // A good read first sets slot 0's count to 5, and each refused read below must leave it there.
    ASSERT_EQ(kwReadWords(f.sampler, emptySlotsChunk(5)).result, 1);
    auto bad = emptySlotsChunk(9);
    // Flipping the low bit of the magic word gives result 3. An unknown newer version 5 gives 2,
    // and a chunk cut short by two words gives 3 again.
    bad[0] ^= 1u;
    EXPECT_EQ(kwReadWords(f.sampler, bad).result, 3);
    auto newer = emptySlotsChunk(9, 5);
    EXPECT_EQ(kwReadWords(f.sampler, newer).result, 2);
    auto cut = emptySlotsChunk(9);
    cut.resize(cut.size() - 2);
    EXPECT_EQ(kwReadWords(f.sampler, cut).result, 3);
    // A reference block longer than the chunk.
    auto w = emptySlotsChunk(9);
    // Keep the header and slot 0's first 20 words, then put in a real path whose reference-block
    // length word claims 0x7FFFFFFF bytes, then append the chunk from slot 1's record on.
    std::vector<uint32_t> longBlock(w.begin(), w.begin() + 2 + 20);
    kwPutString(longBlock, "/nowhere/x.wav");
    longBlock.push_back(0x7FFFFFFFu);
    longBlock.insert(longBlock.end(), w.begin() + 2 + 23, w.end());
    EXPECT_EQ(kwReadWords(f.sampler, longBlock).result, 3);
    // None of the refused reads changed the count set by the first read.
    EXPECT_EQ(f.sampler.pointCount[0], 5u);
    // Version 2 records have no window words.
    Fixture g;
    // Version 2 is below the window-word threshold of 3, so each record is 21 words, and the read
    // still succeeds.
    EXPECT_EQ(kwReadWords(g.sampler, emptySlotsChunk(3, 2)).result, 1);
    EXPECT_EQ(g.sampler.pointCount[0], 3u);
}

TEST(SliceSamplerTest, ChunkRoundTripReloadsTheSampleAndWindow)
{
    const std::string path = writeMonoWav("slice-roundtrip.wav", 8000, half);
    Fixture f;
    ASSERT_TRUE(f.sampler.loadSampleIntoSlot(path, 0, 3, 0));
    f.sampler.startFrame[3] = 100;
    f.sampler.endFrame[3] = 7000;
    // A non-empty reference block, so the writer emits one after the path.
    f.sampler.fileRef[3] = {1, 2, 3, 4, 5};
    const auto words = kwWriteWords(f.sampler);
    Fixture g;
    // Reading the written words into a fresh sampler reloads the WAV from the stored path, and
    // restores its 8000 frames and the 100..7000 window.
    ASSERT_EQ(kwReadWords(g.sampler, words).result, 1);
    EXPECT_EQ(g.sampler.loaded[3], 1);
    EXPECT_EQ(g.sampler.totalFrames[3], 8000u);
    EXPECT_EQ(g.sampler.startFrame[3], 100u);
    EXPECT_EQ(g.sampler.endFrame[3], 7000u);
    EXPECT_EQ(g.sampler.storedPath[3], path);
    EXPECT_TRUE(g.sampler.fileRef[3].empty()) << "the reference block is read and dropped";
}

TEST(SliceSamplerTest, WritingUnderTheSamplesFolderWritesTheRelativePath)
{
    const std::string path = writeMonoWav("slice-relative.wav", 8000, half);
    // With SamplesPath set to the test folder, a path inside it writes as its name relative to
    // that folder.
    ASSERT_TRUE(writeRegistryValue("SamplesPath", audiotest::folder().string().c_str()));
    Fixture f;
    ASSERT_TRUE(f.sampler.loadSampleIntoSlot(path, 0, 0, 0));
    // Writing rewrites slotPath itself to the relative form, and a second write keeps that form.
    kwWriteWords(f.sampler);
    EXPECT_EQ(f.sampler.slotPath[0], "slice-relative.wav");
    kwWriteWords(f.sampler);
    EXPECT_EQ(f.sampler.slotPath[0], "slice-relative.wav") << "writing again keeps it";
    Fixture g;
    // A fresh sampler reading the relative name resolves it against SamplesPath.
    ASSERT_EQ(kwReadWords(g.sampler, kwWriteWords(f.sampler)).result, 1);
    EXPECT_EQ(g.sampler.loaded[0], 1) << "found through the samples folder";
    writeRegistryValue("SamplesPath", nullptr);
}

TEST(SliceSamplerTest, PathsThatWriteAsNothingWriteEmpty)
{
    // A path equal to the samples folder, and one that ends at a NUL byte at once, would write a zero-length
    // string followed by a block that no reader expects.
    ASSERT_TRUE(writeRegistryValue("SamplesPath", audiotest::folder().string().c_str()));
    Fixture f;
    // Relative to the samples folder this path is empty. The next one is empty as a C string
    // because its first byte is NUL.
    f.sampler.slotPath[0] = audiotest::folder().string() + "/";
    f.sampler.slotPath[1] = std::string("\0abc", 4);
    // Slot 0 also carries a reference block, which must not be written once its path writes as
    // "empty".
    f.sampler.fileRef[0] = {1, 2, 3};
    const auto w = kwWriteWords(f.sampler);
    EXPECT_EQ(w.size(), 2u + 16u * 23u) << "every slot record ends with the string \"empty\"";
    Fixture g;
    // The words still read back, since every record has the shape the reader expects.
    EXPECT_EQ(kwReadWords(g.sampler, w).result, 1);
    writeRegistryValue("SamplesPath", nullptr);
}

TEST(SliceSamplerTest, AMovedSampleIsFoundByNameInTheSamplesFolder)
{
    const std::string folder = (audiotest::folder() / "moved" / "deeper").string();
    std::filesystem::create_directories(folder);
    writeMonoWav("moved/deeper/drums.wav", 8000, half);
    // SamplesPath is the "moved" folder, two levels above the file, so the search has to descend
    // into subfolders.
    ASSERT_TRUE(writeRegistryValue("SamplesPath", (audiotest::folder() / "moved").string().c_str()));
    Fixture f;
    auto w = emptySlotsChunk(0);
    // Slot 0's path becomes a missing absolute path with another extension.
    std::vector<uint32_t> chunk(w.begin(), w.begin() + 2 + 20);
    // A missing absolute path whose name matches drums.wav except for the extension. The read
    // finds the file by that name despite the different extension.
    kwPutString(chunk, "/nowhere/drums.aif");
    chunk.push_back(0); // null reference block
    chunk.insert(chunk.end(), w.begin() + 2 + 23, w.end());
    ASSERT_EQ(kwReadWords(f.sampler, chunk).result, 1);
    EXPECT_EQ(f.sampler.loaded[0], 1);
    // slotPath is rewritten to the full path of the file that was found.
    EXPECT_EQ(f.sampler.slotPath[0], folder + "/drums.wav");
    writeRegistryValue("SamplesPath", nullptr);
}

TEST(SliceSamplerTest, AMovedSampleIsFoundInTheUserFoldersWithoutASamplesFolder)
{
    const std::string folder = (audiotest::folder() / "user101").string();
    std::filesystem::create_directories(folder);
    writeMonoWav("user101/loop.wav", 8000, half);
    // No SamplesPath is set, so the file has to be found through this user-folder value.
    ASSERT_TRUE(writeRegistryValue("presetuserpath101", folder.c_str()));
    Fixture f;
    auto w = emptySlotsChunk(0, 1);
    // A version-1 record: points, count and the path, no window and no reference block.
    std::vector<uint32_t> chunk(w.begin(), w.begin() + 2 + 18);
    // A Windows-style absolute path; only its final name, loop.wav, has to match a file in the
    // user folder.
    kwPutString(chunk, "C:\\Old\\loop.wav");
    chunk.insert(chunk.end(), w.begin() + 2 + 21, w.end());
    ASSERT_EQ(kwReadWords(f.sampler, chunk).result, 1);
    EXPECT_EQ(f.sampler.loaded[0], 1);
    EXPECT_EQ(f.sampler.slotPath[0], folder + "/loop.wav");
    // A version-1 record has no window words, so the window covers the whole file, 0..8000.
    EXPECT_EQ(f.sampler.startFrame[0], 0u);
    EXPECT_EQ(f.sampler.endFrame[0], 8000u);
    writeRegistryValue("presetuserpath101", nullptr);
}

TEST(SliceSamplerTest, LoadingRefusesShortAndMissingFiles)
{
    Fixture f;
    // 3648 frames is refused and 3649 accepted, so a sample needs more than 3648 frames. The
    // refused load leaves the slot unloaded and the loading flag at 0.
    EXPECT_FALSE(f.sampler.loadSampleIntoSlot(writeMonoWav("slice-short.wav", 3648, half), 0, 0, 0));
    EXPECT_EQ(f.sampler.loaded[0], 0);
    EXPECT_EQ(f.sampler.loading.load(), 0);
    EXPECT_TRUE(f.sampler.loadSampleIntoSlot(writeMonoWav("slice-long.wav", 3649, half), 0, 0, 0));
    EXPECT_FALSE(f.sampler.loadSampleIntoSlot(audiotest::pathFor("no-such.wav"), 0, 1, 0));
    EXPECT_FALSE(f.sampler.loadSampleIntoSlot("/dev/zero", 0, 1, 0)) << "only regular files";
    EXPECT_FALSE(f.sampler.loadSampleIntoSlot("", 0, 1, 0));
    // Slot 99 is outside the 16 slots.
    EXPECT_FALSE(f.sampler.loadSampleIntoSlot(audiotest::pathFor("slice-long.wav"), 0, 99, 0));
}

TEST(SliceSamplerTest, OneFileInTwoSlotsIsDecodedOnce)
{
    const std::string path = writeMonoWav("slice-shared.wav", 8000, half);
    Fixture f;
    ASSERT_TRUE(f.sampler.loadSampleIntoSlot(path, 0, 0, 0));
    ASSERT_TRUE(f.sampler.loadSampleIntoSlot(path, 0, 1, 0));
    // The second load finds the buffer already decoded and shares it, raising its users to 2.
    ASSERT_EQ(f.sampler.bufferIndex[0], f.sampler.bufferIndex[1]);
    EXPECT_EQ(f.sampler.slotBuffer(0)->users, 2);
    // A failed load into slot 0 still drops slot 0's hold on the shared buffer. Slot 1 is left as
    // its only user, with its data intact.
    EXPECT_FALSE(f.sampler.loadSampleIntoSlot("", 0, 0, 0));
    EXPECT_EQ(f.sampler.slotBuffer(1)->users, 1);
    EXPECT_TRUE(f.sampler.slotBuffer(1)->hasData());
}

TEST(SliceSamplerTest, EvenSlicesOfA1600FrameWindow)
{
    Fixture f;
    ASSERT_TRUE(f.sampler.loadSampleIntoSlot(writeMonoWav("slice-even.wav", 8000, half), 0, 0, 0));
    f.sampler.startFrame[0] = 0;
    f.sampler.endFrame[0] = 1600;
    // Over the window 0..1600, 16 slices of 100 frames give points 0, 100, ... 1500. The closing
    // point is end - 1 = 1599, not 1600, and the display shows 17 - 1 = 16.
    f.sampler.sliceEvenly();
    ASSERT_EQ(f.sampler.pointCount[0], 17u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(f.sampler.points[0][i], 100u * i);
    EXPECT_EQ(f.sampler.points[0][16], 1599u);
    EXPECT_EQ(f.info.sliceCountDisplay.load(), 16);

    f.sampler.startFrame[0] = 900;
    f.sampler.endFrame[0] = 500;
    f.sampler.pointCount[0] = 3;
    f.sampler.sliceEvenly();
    EXPECT_EQ(f.sampler.pointCount[0], 3u) << "a start after the end gives no slices";
}

TEST(SliceSamplerTest, RandomSlicesAreSortedInsideTheWindow)
{
    Fixture f;
    ASSERT_TRUE(f.sampler.loadSampleIntoSlot(writeMonoWav("slice-random.wav", 8000, half), 0, 0, 0));
    // Random slicing also gives 17 points, every one inside the 1000..5000 window and in
    // non-decreasing order.
    f.sampler.startFrame[0] = 1000;
    f.sampler.endFrame[0] = 5000;
    f.sampler.sliceRandomly();
    ASSERT_EQ(f.sampler.pointCount[0], 17u);
    for (int i = 0; i < 17; ++i)
    {
        EXPECT_GE(f.sampler.points[0][i], 1000u);
        EXPECT_LE(f.sampler.points[0][i], 5000u);
        if (i > 0)
        {
            EXPECT_LE(f.sampler.points[0][i - 1], f.sampler.points[0][i]);
        }
    }
}

TEST(SliceSamplerTest, ClickPointsLieInTheDetectorWindow)
{
    // Decisions fall every 200 frames and see the envelope up to the frame before; a point is the deciding frame
    // less the pre-roll of 132 frames, so it lies in (click - 132, click + 68].
    std::vector<std::size_t> clicks;
    // Seven clicks a quarter second apart at 44100 Hz: 5000, 16025, ... 71150, all before the
    // 88200-frame end.
    for (std::size_t k = 0; k < 7; ++k)
        clicks.push_back(5000 + 11025 * k);
    const std::size_t frames = 88200;
    Fixture f;
    ASSERT_TRUE(f.sampler.loadSampleIntoSlot(slicetest::writeClickTrack("slice-clicks.wav", frames, clicks), 0, 0, 0));
    ASSERT_EQ(f.sampler.pointCount[0], clicks.size() + 1) << "the sample's end closes the last slice";
    for (std::size_t k = 0; k < clicks.size(); ++k)
    {
        // For the click at 5000 the point must lie in (4868, 5068].
        EXPECT_GT(f.sampler.points[0][k] + 132, clicks[k]) << k;
        EXPECT_LE(f.sampler.points[0][k] + 132, clicks[k] + 200) << k;
    }
    // Unlike even slicing, analysis closes the last slice at the frame count itself, 88200, not
    // one less.
    EXPECT_EQ(f.sampler.points[0][clicks.size()], frames);
    EXPECT_EQ(f.info.sliceCountDisplay.load(), static_cast<int32_t>(clicks.size()));
}

TEST(SliceSamplerTest, AnalysisOfASteadySampleFindsNoSlices)
{
    Fixture f;
    // A constant 0.5 sample has no onsets, so analysis leaves no points and the display reads -1.
    ASSERT_TRUE(f.sampler.loadSampleIntoSlot(writeMonoWav("slice-steady.wav", 20000, half), 0, 0, 0));
    EXPECT_EQ(f.sampler.pointCount[0], 0u);
    EXPECT_EQ(f.info.sliceCountDisplay.load(), -1);
}

TEST(SliceSamplerTest, SensitivityOutsideItsRangeIsHeldToIt)
{
    std::vector<std::size_t> clicks = {5000, 20000, 35000};
    const std::string path = slicetest::writeClickTrack("slice-sens.wav", 50000, clicks);
    struct Case
    {
        float given;
        float held;
    } cases[] = {{5.0f, 1.0f}, {-2.0f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const Case& c : cases)
    {
        Fixture f;
        ASSERT_TRUE(f.sampler.loadSampleIntoSlot(path, 1, 0, 0));
        // analyseSlices replaces the slot's points, so the second call's result can be compared
        // with this one.
        f.sampler.analyseSlices(c.held);
        const auto expected = f.sampler.points[0];
        const auto expectedCount = f.sampler.pointCount[0];
        f.sampler.analyseSlices(c.given);
        EXPECT_EQ(f.sampler.pointCount[0], expectedCount) << c.given;
        EXPECT_EQ(f.sampler.points[0], expected) << c.given;
    }
}

// A loaded sampler with a 0.5 constant sample and hand-set slices.
struct Playing : Fixture
{
    Playing()
    {
        // A 10000-frame constant sample. The points make slice 0 span 0..1000, slice 1 only
        // 1000..1150, slice 2 1150..3000 and slice 3 3000..9999, with no slice 4.
        EXPECT_TRUE(sampler.loadSampleIntoSlot(writeMonoWav("slice-play.wav", 10000, half), 1, 0, 0));
        sampler.pointCount[0] = 5;
        const uint64_t p[5] = {0, 1000, 1150, 3000, 9999};
        for (int i = 0; i < 5; ++i)
            sampler.points[0][i] = p[i];
    }

    // Renders ticks until no voice is active or the limit is reached; the peak of the left output.
    float renderAll(int limit = 200)
    {
        float peak = 0.0f;
        for (int t = 0; t < limit; ++t)
        {
            // Each tick covers 200 output samples and is rendered under an allocation guard that
            // must count zero.
            KwAllocationGuard guard;
            sampler.renderTick();
            EXPECT_EQ(guard.count(), 0u);
            for (int i = 0; i < 200; ++i)
                peak = std::max(peak, std::fabs(sampler.outLeft[i]));
            // Stops early once every voice has ended.
            if (sampler.activeCount == 0)
                break;
        }
        return peak;
    }
};

TEST(SliceSamplerTest, ATriggeredSlicePlaysAndEnds)
{
    Playing p;
    const uint64_t before = p.sampler.voiceCounter.load();
    ASSERT_TRUE(p.sampler.triggerSlice(0, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0, -1.0f));
    const float peak = p.renderAll();
    // With these trigger arguments the constant 0.5 sample comes through at about 0.5.
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    EXPECT_EQ(p.sampler.activeCount, 0u);
    EXPECT_EQ(p.sampler.voiceCounter.load(), before + 2) << "one start and one end";
}

TEST(SliceSamplerTest, TriggersThatCannotPlayAreIgnored)
{
    struct Case
    {
        const char* what;
        uint64_t slice;
        std::function<void(KwSliceSampler&)> setUp;
    } cases[] = {
        {"a slice of 149 frames", 1, [](KwSliceSampler&) {}},
        {"past the last slice", 4, [](KwSliceSampler&) {}},
        {"a start after its end", 0, [](KwSliceSampler& s) { s.points[0][0] = 5000; }},
        {"a start past the sample", 0, [](KwSliceSampler& s) { s.points[0][0] = 0xFFFFFFFFull; }},
        {"a slot without a buffer", 0, [](KwSliceSampler& s) { s.currentSlot = 5; }},
        {"a whole-slot window that starts after it ends", 17,
         [](KwSliceSampler& s)
         {
             s.startFrame[0] = 900;
             s.endFrame[0] = 100;
         }},
    };
    // Each case changes a fresh Playing sampler so that the trigger is dropped. Slice 1 is too
    // short, and slice 4 has no end point. The moved start point lies after its end or past the
    // 10000 frames. Slot 5 has no buffer, and the whole-slot window of slice 17 starts after it
    // ends.
    for (const auto& c : cases)
    {
        Playing p;
        c.setUp(p.sampler);
        const uint64_t before = p.sampler.voiceCounter.load();
        p.sampler.triggerSlice(c.slice, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0, -1.0f);
        // One tick with a zero peak and an unchanged voice counter shows that no voice started.
        EXPECT_EQ(p.renderAll(1), 0.0f) << c.what;
        EXPECT_EQ(p.sampler.voiceCounter.load(), before) << c.what;
    }
}

TEST(SliceSamplerTest, APendingSlicePlaysEvenWhenShort)
{
    Playing p;
    // Slice 1 is too short for triggerSlice, yet as the pending slice it plays, and the tick
    // resets pendingSlice to -1.
    p.sampler.pendingSlice = 1.0f;
    EXPECT_GT(p.renderAll(), 0.0f);
    EXPECT_EQ(p.sampler.pendingSlice.load(), -1.0f);
}

TEST(SliceSamplerTest, WholeSlotPreviewToggles)
{
    Playing p;
    // With no points, slice 17 is the whole-slot preview; a second trigger of 17 stops it instead
    // of starting another voice.
    p.sampler.pointCount[0] = 0;
    p.sampler.triggerSlice(17, 0, 0, 0, 1, 0, 0, -1);
    p.sampler.renderTick();
    EXPECT_EQ(p.sampler.wholePlaying.load(), 1.0f);
    EXPECT_EQ(p.sampler.activeVoices[0]->slice, 17u);
    p.sampler.triggerSlice(17, 0, 0, 0, 1, 0, 0, -1);
    p.sampler.renderTick();
    EXPECT_EQ(p.sampler.wholePlaying.load(), 0.0f);
    EXPECT_EQ(p.sampler.activeCount, 0u);
}

TEST(SliceSamplerTest, ChokeFadesSoundingVoicesOver40Samples)
{
    Playing p;
    // With choking on, a new trigger fades out the voices already sounding over 40 samples, well
    // inside one 200-sample tick.
    p.sampler.chokeVoices = 1;
    p.sampler.triggerSlice(2, 0, 0, 1, 1, 1, 0, -1);
    for (int i = 0; i < 5; ++i)
        p.sampler.renderTick();
    ASSERT_EQ(p.sampler.activeCount, 1u);
    SliceVoice* first = p.sampler.activeVoices[0];
    p.sampler.triggerSlice(0, 0, 0, 1, 1, 1, 0, -1);
    p.sampler.renderTick();
    EXPECT_EQ(first->active, 0) << "faded within one tick of 200 samples";
    EXPECT_EQ(p.sampler.activeCount, 1u);
    // The one voice still active is the newly triggered one.
    EXPECT_NE(p.sampler.activeVoices[0], first);
}

TEST(SliceSamplerTest, ShortVoicesGetAFiniteEnvelope)
{
    Fixture f;
    float data[128] = {};
    SliceSampleBuffer buffer;
    buffer.left = buffer.right = data;
    buffer.frames = 100;
    SliceVoice v;
    // 50 output samples: remaining - 80 would wrap below zero.
    f.sampler.startVoice(v, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, 0, 50, 1.0f, buffer);
    EXPECT_EQ(v.remaining, 50u);
    EXPECT_FLOAT_EQ(v.attackStep, 1.0f / 40.0f);
    EXPECT_GE(v.holdCount, 1u);
    EXPECT_LT(v.holdCount, 100u);
    EXPECT_LT(v.releaseStep, 0.0f);
    // The pointers are cleared before buffer leaves scope, so it holds none into the local array.
    buffer.left = buffer.right = nullptr;
}

TEST(SliceSamplerTest, PitchIsHeldToTheSemitoneTable)
{
    Fixture f;
    float data[8] = {};
    SliceSampleBuffer buffer;
    buffer.left = buffer.right = data;
    struct Case
    {
        float pitch;
        float step;
    } cases[] = {{0.0f, 1.0f},
                 {12.0f, 2.0f},
                 {-12.0f, 0.5f},
                 {500.0f, std::exp2(127.0f / 12.0f)},
                 {-1000.0f, std::exp2(-128.0f / 12.0f)},
                 {std::nanf(""), 1.0f}};
    // A pitch in semitones gives a step of 2^(pitch/12), held to -128..127 semitones, so 500 and
    // -1000 land on the ends of that range. NaN plays at step 1.
    for (const Case& c : cases)
    {
        SliceVoice v;
        f.sampler.startVoice(v, c.pitch, 0, 0, 1, 0, 0, 0, 4, 1.0f, buffer);
        EXPECT_NEAR(v.step, c.step, c.step * 1e-3f) << c.pitch;
    }
    buffer.left = buffer.right = nullptr;
}

TEST(SliceSamplerTest, ReverseAndForwardVoicesFadeAtTheSampleEdge)
{
    std::vector<float> data(1001, 1.0f);
    SliceSampleBuffer buffer;
    buffer.left = buffer.right = data.data();
    Fixture f;
    SliceVoice v;
    // Set up this way the voice plays in reverse, so it starts at the last frame of its 1000-frame
    // span, 999.
    f.sampler.startVoice(v, 0, 0, 0, 1, 1, 1, 0, 1000, 1.0f, buffer);
    EXPECT_EQ(v.position, 999.0);
    // Level is forced to full, so the output shows only the edge fade, whose first sample is 1 -
    // 39/40 = 0.025.
    v.level = 1.0f;
    std::vector<float> l(40, 0.0f), r(40, 0.0f);
    KwSliceSampler::renderVoice(v, l.data(), r.data(), 40);
    // A reverse voice starts at the last frame and rises over 40 samples through the end fade.
    EXPECT_NEAR(l[0], 1.0f - 39.0f / 40.0f, 1e-6f);
    for (int i = 1; i < 40; ++i)
        EXPECT_GT(l[i], l[i - 1]);
    buffer.left = buffer.right = nullptr;
}

TEST(SliceSamplerTest, CloneOwnsItsFileReference)
{
    Fixture f;
    f.sampler.copyKey = 3;
    f.sampler.slotPath[0] = "/a/b.wav";
    f.sampler.fileRef[0] = {9, 8, 7};
    f.sampler.pointCount[0] = 4;
    std::unique_ptr<KwInitInterface> copy(f.sampler.clone());
    auto* clone = dynamic_cast<KwSliceSampler*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->copyKey, 3);
    EXPECT_EQ(clone->slotPath[0], "/a/b.wav");
    EXPECT_EQ(clone->pointCount[0], 4u);
    // Growing the original's reference to 1000 bytes must leave the clone's unchanged, so the
    // clone holds its own vector storage.
    f.sampler.fileRef[0].assign(1000, 0);
    EXPECT_EQ(clone->fileRef[0], (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_NE(clone->fileRef[0].data(), f.sampler.fileRef[0].data());
    EXPECT_EQ(f.info.initInterfaces.size(), 1u) << "a clone is not registered";
}

TEST(SliceSamplerTest, PasteTakesTheCopiedSlices)
{
    const std::string path = writeMonoWav("slice-paste.wav", 8000, half);
    Fixture f;
    f.sampler.copyKey = 77;
    ASSERT_TRUE(f.sampler.loadSampleIntoSlot(path, 1, 0, 0));
    f.sampler.startFrame[0] = 0;
    f.sampler.endFrame[0] = 1600;
    f.sampler.sliceEvenly();
    // Slot 0's sample, its 17 even points and its window go to the shared samplerClipboard. The
    // second sampler, with the same copyKey, pastes them into its current slot 2.
    f.sampler.copyToClipboard(0, 0);
    Fixture g;
    g.sampler.copyKey = 77;
    g.sampler.currentSlot = 2;
    g.sampler.pasteFromClipboard();
    EXPECT_EQ(g.sampler.loaded[2], 1);
    EXPECT_EQ(g.sampler.pointCount[2], 17u);
    EXPECT_EQ(g.sampler.points[2][16], 1599u);
    EXPECT_EQ(g.sampler.endFrame[2], 1600u);
    // samplerClipboard is shared across samplers, so it is emptied here for later tests.
    samplerClipboard.clear();
}

TEST(SliceSamplerTest, FileExtensionOf)
{
    struct Case
    {
        const char* path;
        const char* ext;
    } cases[] = {{"a/b.wav", ".wav"}, {"a.b/c", ".b/c"}, {"noext", ""}, {".hidden", ".hidden"}, {"x.", "."}};
    // The extension runs from the last dot to the end, even across a slash, so "a.b/c" gives
    // ".b/c". A path with no dot gives an empty string.
    for (const Case& c : cases)
        EXPECT_EQ(KwSliceSampler::fileExtensionOf(c.path), c.ext) << c.path;
}
} // namespace

} // namespace KW_TEST_FILE_ID
