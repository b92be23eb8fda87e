/*
 * Tests how KwSampleData records are written to and read back from 32-bit words, and how files are
 * loaded, scaled and exported. kwWriteWords and kwReadWords (from SampleTestSupport) wrap the
 * record writer and reader, and fill installs buffers through setSampleData. Reads either take a
 * record's frames, loop fields and name, or leave the sample as it was on a malformed record. A
 * reader refuses to replace buffers while beginPlayback holds them, and playback is refused while
 * writeLock is set.
 */
#include "framework/samples/KwSampleData.h"

#include "SampleTestSupport.h"

#include "platform/win/KwMessageBox.h"

#include "tests/common/KwTestFile.h"
#include <filesystem>

namespace KW_TEST_FILE_ID
{

using namespace sampletest;

namespace
{
constexpr uint32_t kMarkerWord = 0xE6D0324Au;

// Installs l as the left channel and r, when given, as the right; every frame count comes from l,
// so r must be at least as long.
void fill(KwSampleData& s, const std::vector<int16_t>& l, const std::vector<int16_t>* r, float rate = 44100.0f)
{
    ASSERT_TRUE(s.setSampleData(l.data(), r != nullptr ? r->data() : nullptr, static_cast<int32_t>(l.size()), rate));
}

// Copies exactly s.frames samples from c, so the guard samples stored past the last frame are left
// out of the comparison.
std::vector<int16_t> channel(const KwSampleData& s, const int16_t* c)
{
    return std::vector<int16_t>(c, c + s.frames);
}
} // namespace

TEST(SampleDataChunk, StereoRecordLayoutWithGuardInTheLastWord)
{
    KwSampleData s;
    const std::vector<int16_t> l = {1, -2, 3, -4, 5};
    const std::vector<int16_t> r = {-10, 20, -30, 40, -50};
    fill(s, l, &r, 48000.0f);
    s.embedded = 1;
    s.loopStart = 1;
    s.loopEnd = 4;
    s.loopOn = 7;
    s.name = "ab";
    const std::vector<uint32_t> w = kwWriteWords(s);
    // Seven header words, then the rate and channel count, then three words per channel (five
    // 16-bit frames plus one guard fill three halves-pairs), then a length word and one word
    // holding "ab": 7 + 2 + 3 + 3 + 2 = 17.
    ASSERT_EQ(w.size(), 7u + 2u + 3u + 3u + 2u);
    EXPECT_EQ(w[0], kMarkerWord);
    EXPECT_EQ(static_cast<int32_t>(w[0]), -422563254);
    // The header in order: marker, 1, frames 5, embedded 1, loop start 1, loop end 4, loop flag (7
    // is stored as 1), the rate as a float word, and 2 channels.
    const std::vector<uint32_t> head = {kMarkerWord, 1, 5, 1, 1, 4, 1, kwFloatWord(48000.0f), 2};
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 9), head);
    // Earlier sample in the low half; the upper half of the third word is the guard that follows the last frame,
    // as a reader restores it: with the loop on, the loop start's sample.
    EXPECT_EQ(w[9], 0xFFFE0001u);
    // Low half 5 is the last frame; upper half 0xFFFE is -2, the sample at loop start 1.
    EXPECT_EQ(w[11], 0xFFFE0005u);
    // Right channel's third word: low half 0xFFCE is -50, upper half 0x0014 is 20, the right
    // sample at loop start 1.
    EXPECT_EQ(w[14], 0x0014FFCEu);
    // With the loop off the guard is sample 0, whose value is 1; loopOn is set back on the next
    // line, though w was written before the change.
    s.loopOn = 0;
    EXPECT_EQ(kwWriteWords(s)[11], 0x00010005u);
    s.loopOn = 1;
    EXPECT_EQ(w[15], 2u);

    KwSampleData back;
    ASSERT_EQ(kwReadWords(back, w).result, 1);
    EXPECT_EQ(back.frames, 5);
    EXPECT_EQ(channel(back, back.left), l);
    EXPECT_EQ(channel(back, back.right), r);
    EXPECT_EQ(back.sampleRate, 48000.0f);
    EXPECT_EQ(back.loopStart, 1);
    EXPECT_EQ(back.loopEnd, 4);
    EXPECT_EQ(back.loopOn, 1);
    EXPECT_EQ(back.name, "ab");
    // An embedded record carries no path, so the reader sets it to "empty".
    EXPECT_EQ(back.path, "empty");
    EXPECT_EQ(back.loaded, 1);
}

TEST(SampleDataChunk, MonoRecordHasOneBlockAndReadsBackMono)
{
    KwSampleData s;
    fill(s, ramp(6), nullptr);
    s.embedded = 1;
    s.name = "";
    const std::vector<uint32_t> w = kwWriteWords(s);
    // Six frames fill exactly three words, so no guard half is stored; the name takes only its
    // zero length word.
    ASSERT_EQ(w.size(), 7u + 2u + 3u + 1u);
    // The channel count of a record without a right channel.
    EXPECT_EQ(w[8], 1u);
    KwSampleData back;
    ASSERT_EQ(kwReadWords(back, w).result, 1);
    EXPECT_EQ(back.right, nullptr);
    EXPECT_EQ(channel(back, back.left), ramp(6));
    EXPECT_EQ(back.name, "");
}

TEST(SampleDataChunk, EmptyAndZeroFrameRecords)
{
    KwSampleData empty;
    empty.loopStart = 3;
    // A sample without frames writes only the seven header words: frames 0, embedded 0, the loop
    // start 3, loop end and flag.
    EXPECT_EQ(kwWriteWords(empty), (std::vector<uint32_t>{kMarkerWord, 1, 0, 0, 3, 0, 0}));
    KwSampleData written;
    fill(written, ramp(4), nullptr);
    // writeEmpty makes the writer emit a frameless record even though the sample holds four
    // frames.
    written.writeEmpty = 1;
    EXPECT_EQ(kwWriteWords(written), (std::vector<uint32_t>{kMarkerWord, 1, 0, 0, 0, 0, 0}));

    struct Case
    {
        const char* what;
        std::vector<uint32_t> words;
    };
    // Both records hold zero frames with loop start 9, end 10 and the flag set; the old layout
    // lacks the marker and version word, so its first word is the frame count.
    const Case cases[] = {
        {"current layout", {kMarkerWord, 1, 0, 1, 9, 10, 1}},
        {"old layout", {0, 1, 9, 10, 1}},
    };
    for (const Case& c : cases)
    {
        KwSampleData s;
        fill(s, ramp(8), nullptr);
        // A zero-frame record drops the eight frames filled above, takes the loop fields and
        // consumes every word.
        const KwReadOutcome o = kwReadWords(s, c.words);
        EXPECT_EQ(o.result, 1) << c.what;
        EXPECT_EQ(o.position, c.words.size()) << c.what;
        EXPECT_EQ(s.frames, 0) << c.what;
        EXPECT_EQ(s.left, nullptr) << c.what;
        EXPECT_EQ(s.loopStart, 9) << c.what;
        EXPECT_EQ(s.loopOn, 1) << c.what;
    }
}

TEST(SampleDataChunk, OldLayoutHasNoSampleRateWord)
{
    // Old layout: frames 3, embedded 1, loop start 0, loop end 3, loop flag 0, then the channel
    // count 1 with no rate word; samples 1, 2 and 3 follow with an unused upper half.
    std::vector<uint32_t> w = {3, 1, 0, 3, 0, 1, 0x00020001u, 0x00000003u};
    kwPutString(w, "old");
    KwSampleData s;
    s.sampleRate = 22050.0f;
    const KwReadOutcome o = kwReadWords(s, w);
    ASSERT_EQ(o.result, 1);
    EXPECT_EQ(o.position, w.size());
    EXPECT_EQ(channel(s, s.left), (std::vector<int16_t>{1, 2, 3}));
    // Without a rate word the reader keeps the rate the sample already had.
    EXPECT_EQ(s.sampleRate, 22050.0f);
    EXPECT_EQ(s.name, "old");
}

TEST(SampleDataChunk, GuardsFollowTheLoopAndNeverComeFromPastTheBuffer)
{
    struct Case
    {
        int32_t loopOn;
        int32_t loopStart;
        std::vector<int16_t> guards;
    };
    // Frames 10..19; the guards are four samples from the loop start, or from 0; a loop start outside the sample
    // (from frames + 2 on the copies would come from past the buffer) falls back to sample 0.
    const Case cases[] = {
        {0, 5, {10, 11, 12, 13}},  {1, 5, {15, 16, 17, 18}},      {1, 8, {18, 19, 10, 11}},
        {1, 12, {10, 11, 12, 13}}, {1, 100000, {10, 11, 12, 13}}, {1, -7, {10, 11, 12, 13}},
    };
    for (const Case& c : cases)
    {
        KwSampleData s;
        fill(s, ramp(10, 10), nullptr);
        s.embedded = 1;
        s.loopOn = static_cast<uint8_t>(c.loopOn);
        s.loopStart = c.loopStart;
        const std::vector<uint32_t> w = kwWriteWords(s);
        KwSampleData back;
        ASSERT_EQ(kwReadWords(back, w).result, 1);
        // left + 10 is just past the last of the ten frames, where the reader puts the four guard
        // samples.
        EXPECT_EQ(std::vector<int16_t>(back.left + 10, back.left + 14), c.guards) << c.loopStart;
    }
}

TEST(SampleDataChunk, SkippingConsumesTheRecordAndKeepsTheSample)
{
    KwSampleData source;
    const std::vector<int16_t> second = ramp(7, 100);
    fill(source, ramp(7), &second);
    source.embedded = 1;
    source.name = "skip me";
    const std::vector<uint32_t> w = kwWriteWords(source);
    KwSampleData kept;
    fill(kept, ramp(3), nullptr);
    kept.name = "kept";
    // The third argument asks the reader to skip: the position still reaches the end of the
    // record, but the three-frame sample and its name stay.
    const KwReadOutcome o = kwReadWords(kept, w, 1);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.position, w.size());
    EXPECT_EQ(kept.frames, 3);
    EXPECT_EQ(channel(kept, kept.left), ramp(3));
    EXPECT_EQ(kept.name, "kept");
}

TEST(SampleDataChunk, ReferencedSamples)
{
    const std::string wav = writeWav16("referenced.wav", ramp(40), 1);
    struct Case
    {
        std::string path;
        int32_t result;
        int32_t frames;
        std::string keptPath;
    };
    const Case cases[] = {
        {"empty", 1, 0, "empty"},
        {wav, 1, 40, wav},
        {audiotest::pathFor("missing.wav"), 0, 0, audiotest::pathFor("missing.wav")},
    };
    for (const Case& c : cases)
    {
        // Not embedded, so frames word 40 is followed by the path; the frames themselves come from
        // the file it names.
        std::vector<uint32_t> w = {kMarkerWord, 1, 40, 0, 0, 0, 0};
        kwPutString(w, c.path);
        KwChunk chunk;
        chunk.borrow(w.data(), w.size() * 4);
        // reportFiles makes the reader collect paths that did not load into missingFiles.
        chunk.reportFiles = 1;
        KwSampleData s;
        EXPECT_EQ(s.readChunk(chunk, 0), c.result) << c.path;
        EXPECT_EQ(s.frames, c.frames) << c.path;
        EXPECT_EQ(s.path, c.keptPath) << c.path;
        if (c.result == 0)
        {
            EXPECT_EQ(chunk.missingFiles, std::vector<std::string>{c.path});
            // A reference that did not load is written back as the same record.
            EXPECT_EQ(kwWriteWords(s), w);
        }
    }
}

TEST(SampleDataChunk, MalformedRecordsLeaveTheSampleAsItWas)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> words;
    };
    // 0xFFFFFFF0 and 0xFFFFFFFF are negative as signed values, 0x7FFFFFFF frames need far more
    // words than follow, a length of 400 or a path length of 50 runs past the words, and the short
    // records stop before the fields the reader needs.
    const Case cases[] = {
        {"negative frame count", {kMarkerWord, 1, 0xFFFFFFF0u, 1, 0, 0, 0, kwFloatWord(44100.0f), 1, 0}},
        {"three channels", {kMarkerWord, 1, 2, 1, 0, 0, 0, kwFloatWord(44100.0f), 3, 0, 0, 0, 0}},
        {"negative channels", {kMarkerWord, 1, 2, 1, 0, 0, 0, kwFloatWord(44100.0f), 0xFFFFFFFFu, 0}},
        {"frames beyond the words", {kMarkerWord, 1, 0x7FFFFFFF, 1, 0, 0, 0, kwFloatWord(44100.0f), 2, 1, 2}},
        {"cut in the header", {kMarkerWord, 1, 4}},
        {"cut before the name", {kMarkerWord, 1, 2, 1, 0, 0, 0, kwFloatWord(44100.0f), 1, 0x00020001u}},
        {"name longer than the chunk", {kMarkerWord, 1, 2, 1, 0, 0, 0, kwFloatWord(44100.0f), 1, 0x00020001u, 400}},
        {"cut path", {kMarkerWord, 1, 2, 0, 0, 0, 0, 50}},
    };
    for (const Case& c : cases)
    {
        KwSampleData s;
        fill(s, ramp(5), nullptr, 32000.0f);
        s.name = "kept";
        s.loopStart = 2;
        const KwReadOutcome o = kwReadWords(s, c.words);
        // On each failure the frames, name, loop start and rate from before the read stay in
        // place.
        EXPECT_EQ(o.result, kChunkReadMalformed) << c.what;
        EXPECT_EQ(channel(s, s.left), ramp(5)) << c.what;
        EXPECT_EQ(s.name, "kept") << c.what;
        EXPECT_EQ(s.loopStart, 2) << c.what;
        EXPECT_EQ(s.sampleRate, 32000.0f) << c.what;
    }
}

TEST(SampleDataFile, LoadsMonoAndStereoFiles)
{
    const std::vector<int16_t> stereo = {100, -100, 200, -200, -300, 300, 400, -400};
    struct Case
    {
        std::string path;
        bool stereo;
        int32_t frames;
    };
    const Case cases[] = {
        {writeWav16("mono_a3.wav", {-5, 0, 5, -7, 9, 11}, 1, 22050), false, 6},
        {writeWav16("stereo.wav", stereo, 2), true, 4},
    };
    for (const Case& c : cases)
    {
        KwSampleData s;
        s.loopStart = 1;
        s.loopOn = 1;
        // loadFile sets the loop end to the file's frame count and keeps the loop start of 1.
        ASSERT_TRUE(s.loadFile(c.path.c_str(), nullptr, nullptr)) << c.path;
        EXPECT_EQ(s.frames, c.frames);
        EXPECT_EQ(s.framesF, static_cast<float>(c.frames));
        EXPECT_EQ(s.right != nullptr, c.stereo);
        EXPECT_EQ(s.loopEnd, c.frames);
        EXPECT_EQ(s.loopStart, 1);
        EXPECT_EQ(s.path, c.path);
        // The guard sample just past the last frame equals the first sample.
        EXPECT_EQ(s.left[c.frames], s.left[0]);
    }
    KwSampleData mono;
    ASSERT_TRUE(mono.loadFile(cases[0].path.c_str(), nullptr, nullptr));
    // The name is the file name without its folder and extension.
    EXPECT_EQ(mono.name, "mono_a3");
    EXPECT_EQ(mono.sampleRate, 22050.0f);
    // x x 32767 truncated: -5/32768 x 32767 = -4.99985.
    EXPECT_EQ(mono.left[0], -4);
    // The crossing through an exact 0 (-5, 0, 5) does not count; -7 -> 9 at index 4 does.
    EXPECT_EQ(mono.startOffset, 4);

    KwSampleData s;
    fill(s, ramp(3), nullptr);
    // A missing file returns false and leaves the three earlier frames in place.
    EXPECT_FALSE(s.loadFile(audiotest::pathFor("nothing.wav").c_str(), nullptr, nullptr));
    EXPECT_EQ(channel(s, s.left), ramp(3));
}

TEST(SampleDataFile, ScaledValuesClampToSixteenBits)
{
    struct Case
    {
        float in;
        int16_t out;
    };
    // Values are truncated toward zero and clamped to the 16-bit range: 40000 becomes 32767,
    // -40000 becomes -32768, NaN becomes 0 and infinity becomes 32767.
    const Case cases[] = {{16383.9f, 16383},   {-16383.9f, -16383},      {32767.0f, 32767}, {40000.0f, 32767},
                          {-40000.0f, -32768}, {1.5f * 32767.0f, 32767}, {NAN, 0},          {INFINITY, 32767}};
    for (const Case& c : cases)
        EXPECT_EQ(KwSampleData::toSample(c.in), c.out) << c.in;

    KwSampleData s;
    fill(s, {20000, -20000, 3}, nullptr);
    // 20000 × 2 = 40000 clamps to 32767, -40000 clamps to -32768, and 3 becomes 6.
    s.applyGain(2.0f);
    EXPECT_EQ(channel(s, s.left), (std::vector<int16_t>{32767, -32768, 6}));
}

TEST(SampleDataFile, ExportsChannelOneOnBothSidesAtItsRate)
{
    KwSampleData s;
    const std::vector<int16_t> second = ramp(3);
    // The right channel, ramp(3), is not written: the exported file carries the left channel on
    // both sides.
    fill(s, {16384, -16384, 8192}, &second, 48000.0f);
    s.name = "exported";
    // The file is named after the sample, exported.wav, inside the given folder.
    EXPECT_TRUE(s.exportWav(audiotest::folder().string().c_str()));
    const audiotest::SndfileRead r = audiotest::readWithSndfile(audiotest::pathFor("exported.wav"));
    ASSERT_EQ(r.channels, 2);
    EXPECT_EQ(r.rate, 48000);
    // Samples go out as x / 32768 and come back to 16 bits as trunc(x x 32767): 16384 becomes 16383.
    const float k = 1.0f / 32768.0f;
    EXPECT_EQ(r.samples, (std::vector<float>{16383 * k, 16383 * k, -16383 * k, -16383 * k, 8191 * k, 8191 * k}));
}

// An export that writes no file whole (a sample without frames, a folder that is not there) answers false and
// leaves an earlier export of the same name as it was.
TEST(SampleDataFile, AnExportNotWrittenWholeKeepsTheEarlierFile)
{
    const std::string earlierPath = audiotest::pathFor("kept-export.wav");
    const std::vector<uint8_t> earlier = {1, 2, 3, 4};
    // Four stray bytes stand as the earlier export that a failed export must not overwrite.
    audiotest::writeBytes(earlierPath, earlier);
    KwSampleData empty;
    empty.name = "kept-export";
    // A sample without frames writes nothing, so the four bytes are still there.
    EXPECT_FALSE(empty.exportWav(audiotest::folder().string().c_str()));
    EXPECT_EQ(audiotest::readBytes(earlierPath), earlier);

    KwSampleData s;
    fill(s, {1, 2, 3}, nullptr);
    s.name = "nowhere";
    // A folder that does not exist also makes the export answer false.
    EXPECT_FALSE(s.exportWav((audiotest::folder() / "missing-folder").string().c_str()));
}

TEST(SampleDataHandshake, WritersGiveUpWhenPlaybackDoesNotLetGo)
{
    KwSampleData s;
    fill(s, ramp(4), nullptr);
    KwSampleData source;
    fill(source, ramp(9), nullptr);
    source.embedded = 1;
    const std::vector<uint32_t> w = kwWriteWords(source);

    // While playback holds the buffers, both a new setSampleData and a record read give up.
    ASSERT_TRUE(s.beginPlayback());
    EXPECT_FALSE(s.setSampleData(ramp(6).data(), nullptr, 6, 44100.0f));
    EXPECT_EQ(kwReadWords(s, w).result, kChunkReadMalformed);
    EXPECT_EQ(channel(s, s.left), ramp(4));
    // The writer that gave up clears its writeLock again, so later playback is not blocked.
    EXPECT_EQ(s.writeLock.load(), 0);
    s.endPlayback();

    // Once playback ends the same write succeeds.
    EXPECT_TRUE(s.setSampleData(ramp(6).data(), nullptr, 6, 44100.0f));
    EXPECT_EQ(s.frames, 6);
}

TEST(SampleDataHandshake, PlaybackIsRefusedWhileAWriterHoldsTheBuffers)
{
    KwSampleData s;
    // Setting writeLock by hand makes the buffers look taken by a writer; beginPlayback then
    // refuses and does not raise inUse.
    s.writeLock.store(1);
    EXPECT_FALSE(s.beginPlayback());
    EXPECT_EQ(s.inUse.load(), 0);
    s.writeLock.store(0);
    EXPECT_TRUE(s.beginPlayback());
    s.endPlayback();
}

TEST(SampleDataChunk, TextsEndAtTheirFirstNulByte)
{
    // Stored texts are C strings: bytes after a NUL would be lost on the next write, so the reader drops them.
    std::vector<uint32_t> w = {kMarkerWord, 1, 2, 1, 0, 0, 0, kwFloatWord(44100.0f), 1, 0x00020001u};
    // The five bytes hold a NUL at index 2; only "ab" survives, and a second write and read
    // reproduce the first write's words.
    kwPutString(w, std::string("ab\0cd", 5));
    KwSampleData s;
    ASSERT_EQ(kwReadWords(s, w).result, 1);
    EXPECT_EQ(s.name, "ab");
    const std::vector<uint32_t> once = kwWriteWords(s);
    KwSampleData again;
    ASSERT_EQ(kwReadWords(again, once).result, 1);
    EXPECT_EQ(kwWriteWords(again), once);

    std::vector<uint32_t> ref = {kMarkerWord, 1, 9, 0, 0, 0, 0};
    // A path whose first byte is NUL reads as empty, which the reader keeps as "empty" without
    // trying to open a file, and the read succeeds.
    kwPutString(ref, std::string("\0\0\0missing.wav", 14));
    KwSampleData empty;
    EXPECT_EQ(kwReadWords(empty, ref).result, 1);
    EXPECT_EQ(empty.path, "empty");
}

} // namespace KW_TEST_FILE_ID
