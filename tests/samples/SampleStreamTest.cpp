/*
 * Exercises KwSampleStream against files built byte by byte and against libsndfile, covering both
 * reading and writing. On the read side it checks header fields, float and int16 conversion and
 * progress reports, and that each refused or truncated layout leaves the stream in its reset
 * state. On the write side it checks that the extension picks the container, that samples are
 * clipped and scaled, and that the size fields are right. It also checks that only a whole write
 * followed by close() replaces the target file. openBytes and streamAiff build the inputs, and
 * expectResetFields gives the state that failed opens and failed closes must restore.
 */
#include "framework/samples/KwSampleStream.h"

#include "AudioFileTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <filesystem>

namespace KW_TEST_FILE_ID
{

using namespace audiotest;

namespace
{
// Every failed open and every close() that returns 0 below must leave exactly these defaults:
// 44100 Hz mono, 16 bits, block size 1024, no format, closed state, no frames and no file handle.
void expectResetFields(const KwSampleStream& s)
{
    EXPECT_EQ(s.sampleRate, 44100u);
    EXPECT_EQ(s.channels, 1u);
    EXPECT_EQ(s.format, KwSampleStream::kFormatNone);
    EXPECT_EQ(s.state, KwSampleStream::kClosed);
    EXPECT_EQ(s.blockSize, 1024u);
    EXPECT_EQ(s.bitsPerSample, 16u);
    EXPECT_EQ(s.frameMode, 0u);
    EXPECT_EQ(s.frameCount, 0u);
    EXPECT_EQ(s.file, nullptr);
}

// Writes the bytes to the named test file and returns the raw openRead code. Reusing a name
// overwrites the earlier file, so one stream can be reopened on fresh contents.
int openBytes(KwSampleStream& s, const std::vector<uint8_t>& bytes, const char* name)
{
    const std::string path = pathFor(name);
    writeBytes(path, bytes);
    return s.openRead(path.c_str());
}

// A 16-bit AIFF file as the stream reads it: COMM right after the form type, then SSND.
std::vector<uint8_t> streamAiff(uint16_t channels, uint32_t frames, uint16_t bits, const uint8_t (&rate)[4],
                                const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b;
    putId(b, "FORM");
    // The FORM size stays zero, and the stream still opens these files (AiffSampleValues expects
    // 1), so its reader does not depend on that field.
    put32be(b, 0);
    putId(b, "AIFF");
    putId(b, "COMM");
    // 18 = 2 (channels) + 4 (frames) + 2 (bits) + 10 (rate field).
    put32be(b, 18);
    put16be(b, channels);
    put32be(b, frames);
    put16be(b, bits);
    b.insert(b.end(), rate, rate + 4);
    // Six zero bytes complete the 10-byte rate field after the four given bytes.
    b.insert(b.end(), 6, 0);
    putId(b, "SSND");
    // The SSND size counts the two 4-byte words that follow plus the samples, so 4 sample bytes
    // give 12.
    put32be(b, static_cast<uint32_t>(8 + data.size()));
    put32be(b, 0);
    put32be(b, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The four leading rate bytes that AiffRates pairs with 44100 Hz; the remaining six bytes are
// zero.
constexpr uint8_t kRate44100[4] = {0x40, 0x0E, 0xAC, 0x44};

// In the instantiation below, frameMode runs 0..7: AIFF adds 1, 24-bit adds 2 and stereo adds 4.
struct StreamCase
{
    const char* name;
    int format;
    int channels;
    int rate;
    uint32_t frameMode;
};

class StreamReadsLikeLibsndfile : public ::testing::TestWithParam<StreamCase>
{
};
} // namespace

// Writes 2345 frames with libsndfile, reads them back with libsndfile as the reference, then reads
// them with the stream. The comparison is exact float equality, so the stream's conversion must
// match libsndfile's bit for bit.
TEST_P(StreamReadsLikeLibsndfile, SameSamplesAndFrameMode)
{
    const StreamCase c = GetParam();
    const std::string path = pathFor(std::string("stream_") + c.name);
    const int frames = 2345;
    ASSERT_TRUE(writeWithSndfile(path, c.format, c.channels, c.rate, testSignal(frames, c.channels, c.rate)));
    const SndfileRead reference = readWithSndfile(path);
    KwSampleStream s;
    ASSERT_EQ(s.openRead(path.c_str()), KwSampleStream::kOpened);
    EXPECT_EQ(s.frameCount, static_cast<uint32_t>(frames));
    EXPECT_EQ(s.sampleRate, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(s.frameMode, c.frameMode);
    std::vector<float> left(frames), right(frames);
    // readFramesFloat takes no count and fills all frameCount frames, so each buffer must hold
    // frames floats.
    ASSERT_EQ(s.readFramesFloat(left.data(), right.data()), 1u);
    for (int i = 0; i < frames; ++i)
    {
        const float l = reference.samples[static_cast<std::size_t>(i) * c.channels];
        ASSERT_EQ(left[i], l) << i;
        // A mono file is read into both outputs, so right must repeat the left reference sample.
        ASSERT_EQ(right[i], c.channels == 2 ? reference.samples[static_cast<std::size_t>(i) * 2 + 1] : l) << i;
    }
}

// Every combination of WAV/AIFF, 16/24-bit and mono/stereo, each at its own rate, so a wrong rate
// or frameMode cannot pass by coincidence.
INSTANTIATE_TEST_SUITE_P(Layouts, StreamReadsLikeLibsndfile,
                         ::testing::Values(StreamCase{"wav16m.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 0},
                                           StreamCase{"aiff16m.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 48000, 1},
                                           StreamCase{"wav24m.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 22050, 2},
                                           StreamCase{"aiff24m.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 88200, 3},
                                           StreamCase{"wav16s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 4},
                                           StreamCase{"aiff16s.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 96000, 5},
                                           StreamCase{"wav24s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 6},
                                           StreamCase{"aiff24s.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 22050, 7}));

TEST(SampleStream, AiffSampleValues)
{
    KwSampleStream s;
    // Two big-endian mono samples: 0x7FFF is 32767 and 0x8000 is -32768.
    ASSERT_EQ(openBytes(s, streamAiff(1, 2, 16, kRate44100, {0x7F, 0xFF, 0x80, 0x00}), "values.aiff"), 1);
    float l[2], r[2];
    ASSERT_EQ(s.readFramesFloat(l, r), 1u);
    // 3.0517578e-05 is 1/32768, so 32767 gives just under 1 and -32768 gives exactly -1.0.
    EXPECT_EQ(l[0], 32767 * 3.0517578e-05f);
    EXPECT_EQ(l[1], -1.0f);
    // Mono: right holds the same value as left.
    EXPECT_EQ(r[1], -1.0f);
    // The same stream is reopened without close(); the new open replaces the old file.
    ASSERT_EQ(openBytes(s, streamAiff(2, 1, 16, kRate44100, {0x00, 0x01, 0x00, 0x02}), "stereo.aiff"), 1);
    ASSERT_EQ(s.readFramesFloat(l, r), 1u);
    // Stereo frame: big-endian 0x0001 goes to the left output and 0x0002 to the right, each
    // divided by 32768.
    EXPECT_EQ(l[0], 1.0f / 32768);
    EXPECT_EQ(r[0], 2.0f / 32768);
}

// Each four-byte rate prefix is paired with the rate the stream must report. The last prefix must
// be refused with code 2, after which every field is back at its reset value.
TEST(SampleStream, AiffRates)
{
    struct Case
    {
        uint8_t rate[4];
        int result;
        uint32_t hertz;
    };
    // Each row lists the rate bytes, the expected open code, and the hertz value that is checked
    // only when the open succeeds.
    const Case cases[] = {{{0x40, 0x0E, 0xAC, 0x44}, 1, 44100}, {{0x40, 0x0E, 0xBB, 0x80}, 1, 48000},
                          {{0x40, 0x0D, 0xAC, 0x44}, 1, 22050}, {{0x40, 0x0F, 0xAC, 0x44}, 1, 88200},
                          {{0x40, 0x0F, 0xBB, 0x80}, 1, 96000}, {{0x40, 0x0D, 0xFA, 0x00}, 2, 0}};
    for (const Case& c : cases)
    {
        KwSampleStream s;
        EXPECT_EQ(openBytes(s, streamAiff(1, 2, 16, c.rate, {1, 2, 3, 4}), "rate.aiff"), c.result) << c.hertz;
        if (c.result == 1)
            EXPECT_EQ(s.sampleRate, c.hertz);
        else
            expectResetFields(s);
    }
}

// Each layout must be refused (2), or reported as unreadable (0) for the truncated RIFF starts,
// and the stream must show its reset fields afterwards. The cases rely on WavLayout defaulting to
// one channel of 16-bit PCM.
TEST(SampleStream, WavLayoutsThatAreRefused)
{
    WavLayout floatStereo;
    // Format tag 3 with 32-bit samples is the float layout, which the stream refuses.
    floatStereo.tag = 3;
    floatStereo.channels = 2;
    floatStereo.blockAlign = 8;
    floatStereo.bits = 32;
    floatStereo.data.assign(16, 0);
    WavLayout claimsStereo; // one channel, block word of 16-bit stereo
    claimsStereo.blockAlign = 4;
    claimsStereo.data.assign(8, 0);
    WavLayout eightBit;
    // An 8-bit layout, with a block align of one byte, is refused.
    eightBit.blockAlign = 1;
    eightBit.bits = 8;
    eightBit.data.assign(8, 0);
    WavLayout beyond; // a frame count beyond the file
    beyond.data.assign(8, 0);
    // The declared data size is far larger than the 8 bytes present, so the frame count would run
    // past the file.
    beyond.dataSizeField = 0x7FFFFFF0;
    WavLayout doubledD; // "d" "data": the second d ends the first try and the scan restarts after it
    doubledD.between = {'x', 'x', 'x', 'x', 1, 0, 0, 0, 'd', 0};
    // Dropping the pad byte leaves the odd chunk's single 'd' right before the "data" id, which
    // produces the run described above.
    doubledD.between.pop_back();
    doubledD.data.assign(4, 0);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    };
    std::vector<uint8_t> notWave = makeWav(WavLayout{});
    // Offset 8 holds the RIFF form type; replacing it with "AVI " keeps the RIFF header but names
    // another form.
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    std::vector<uint8_t> aifc = streamAiff(1, 2, 16, kRate44100, {1, 2, 3, 4});
    // The same bytes as an accepted AIFF file, differing only in the form type AIFC, are refused.
    std::memcpy(aifc.data() + 8, "AIFC", 4);
    std::vector<uint8_t> cut = makeWav(WavLayout{});
    // Ten bytes cut the header short; like the two-byte "RI" file this gives 0, while the five
    // bytes of text give 2.
    cut.resize(10);
    const Case cases[] = {
        {"float.wav", makeWav(floatStereo), 2},
        {"claims.wav", makeWav(claimsStereo), 2},
        {"eight.wav", makeWav(eightBit), 2},
        {"beyond.wav", makeWav(beyond), 2},
        {"ddata.wav", makeWav(doubledD), 2},
        {"avi.wav", notWave, 2},
        {"aifc.aiff", aifc, 2},
        {"text.wav", {'h', 'e', 'l', 'l', 'o'}, 2},
        {"cut.wav", cut, 0},
        {"tiny.wav", {'R', 'I'}, 0},
    };
    for (const Case& c : cases)
    {
        KwSampleStream s;
        EXPECT_EQ(openBytes(s, c.bytes, c.name), c.result) << c.name;
        // Whatever the code returned, the stream must hold no file and its default fields.
        expectResetFields(s);
    }
}

// The LIST chunk of 4 bytes between "fmt " and "data" is skipped over. The little-endian samples
// 0x4000 and 0xC000 are 16384 and -16384, which give ±0.5.
TEST(SampleStream, OtherChunksBetweenFormatAndDataArePassedOver)
{
    WavLayout w;
    w.between = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'e'};
    w.data = {0x00, 0x40, 0x00, 0xC0};
    KwSampleStream s;
    ASSERT_EQ(openBytes(s, makeWav(w), "between.wav"), 1);
    float l[2], r[2];
    ASSERT_EQ(s.readFramesFloat(l, r), 1u);
    EXPECT_EQ(l[0], 0.5f);
    // Mono, so r[1] repeats l[1].
    EXPECT_EQ(r[1], -0.5f);
}

// A null path, a path naming no file, or a missing file gives kNoFile. A format preset to
// kFormatRefused is checked first, so even a missing file then reports kRefused, for openWrite as
// well as openRead. On a stream that was never opened, a read returns 0 and a write returns 3.
TEST(SampleStream, OpenPreconditions)
{
    KwSampleStream s;
    EXPECT_EQ(s.openRead(nullptr), KwSampleStream::kNoFile);
    EXPECT_EQ(s.openRead("a"), KwSampleStream::kNoFile);
    EXPECT_EQ(s.openRead(pathFor("missing.wav").c_str()), KwSampleStream::kNoFile);
    s.format = KwSampleStream::kFormatRefused;
    EXPECT_EQ(s.openRead(pathFor("missing.wav").c_str()), KwSampleStream::kRefused);
    EXPECT_EQ(s.openWrite(pathFor("refused.wav").c_str()), KwSampleStream::kRefused);
    float x[1] = {};
    KwSampleStream closed;
    EXPECT_EQ(closed.readFramesFloat(x, x), 0u);
    EXPECT_EQ(closed.writeFrames(x, x, 1), 3u);
}

// The callback runs before each block with the fraction already done and is never called after the
// last block. A file with no frames reports a single 0 rather than 0/0. A null context suppresses
// every report even when a callback is set.
TEST(SampleStream, ProgressIsReportedBeforeEachBlockAndNeverAsNaN)
{
    struct Log
    {
        std::vector<float> fractions;
    };
    auto record = [](float f, void* context) { static_cast<Log*>(context)->fractions.push_back(f); };

    WavLayout w;
    // The expected fractions divide 0, 1024, 2048 and 3072 by 3172, the length given here: four
    // blocks give four reports.
    w.data.assign(1024 * 3 + 100, 0); // three whole blocks and a rest
    Log log;
    KwSampleStream s;
    s.progressCallback = record;
    s.progressContext = &log;
    ASSERT_EQ(openBytes(s, makeWav(w), "progress.wav"), 1);
    // The buffers are sized from the frameCount that openRead reported.
    std::vector<float> l(s.frameCount), r(s.frameCount);
    ASSERT_EQ(s.readFramesFloat(l.data(), r.data()), 1u);
    const float total = 3172.0f;
    EXPECT_EQ(log.fractions, (std::vector<float>{0.0f, 1024 / total, 2048 / total, 3072 / total}));

    WavLayout empty; // no frames: 0 of 0 is reported as 0
    Log emptyLog;
    s.progressCallback = record;
    s.progressContext = &emptyLog;
    ASSERT_EQ(openBytes(s, makeWav(empty), "noframes.wav"), 1);
    float one[1];
    // No frames are read, so a one-element buffer is enough.
    ASSERT_EQ(s.readFramesFloat(one, one), 1u);
    ASSERT_EQ(emptyLog.fractions.size(), 1u);
    EXPECT_EQ(emptyLog.fractions[0], 0.0f);

    // Without a context nothing is reported.
    Log silent;
    s.progressCallback = record;
    s.progressContext = nullptr;
    // The same stream is reopened on the same file; only the context has changed.
    ASSERT_EQ(openBytes(s, makeWav(w), "progress.wav"), 1);
    ASSERT_EQ(s.readFramesFloat(l.data(), r.data()), 1u);
    EXPECT_TRUE(silent.fractions.empty());
}

TEST(SampleStream, WritesHeadersAndClippedFrames)
{
    struct Case
    {
        const char* name;
        bool aiff;
    };
    const std::vector<float> left = {1.5f, -1.5f, 0.5f, -1.0f, 0.99999f};
    const std::vector<float> right = {-0.5f, 2.0f, 0.0f, 1.0f, -3e-05f};
    const int16_t storedLeft[] = {32767, -32767, 16383, -32767, 32766};
    const int16_t storedRight[] = {-16383, 32767, 0, 32767, 0};
    for (const Case c : {Case{"w.AIFF", false}, Case{"w.wav", false}, Case{"w.aiff", true}, Case{"w.aif", true}})
    {
        const std::string path = pathFor(c.name);
        KwSampleStream s;
        ASSERT_EQ(s.openWrite(path.c_str()), 1) << c.name;
        EXPECT_EQ(s.format, c.aiff ? KwSampleStream::kFormatAiff : KwSampleStream::kFormatWav) << c.name;
        ASSERT_EQ(s.writeFrames(left.data(), right.data(), 5), 1u);
        s.close();
        const std::vector<uint8_t> b = readBytes(path);
        // Five stereo 16-bit frames add 20 bytes to a 54-byte AIFF header or a 44-byte WAV header.
        const std::size_t header = c.aiff ? 54 : 44;
        ASSERT_EQ(b.size(), header + 20) << c.name;
        if (c.aiff)
        {
            // The FORM size is the file size minus 8: 54 + 20 - 8 = 66 = 20 + 46.
            EXPECT_EQ(get32be(b, 4), 5u * 4 + 46);
            const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0x09, 0x09};
            // The 10-byte rate field at offset 28 must match these bytes exactly; libsndfile then
            // reads it as 44100 below.
            EXPECT_EQ(std::memcmp(b.data() + 28, rate, 10), 0);
            // The SSND size is the sample bytes plus its two 4-byte words.
            EXPECT_EQ(get32be(b, 42), 5u * 4 + 8);
        }
        else
        {
            // The RIFF size is the file size minus 8: 44 + 20 - 8 = 56 = 20 + 36.
            EXPECT_EQ(get32le(b, 4), 5u * 4 + 36);
            EXPECT_EQ(get32le(b, 24), 44100u);
            EXPECT_EQ(get32le(b, 40), 5u * 4);
        }
        for (int i = 0; i < 5; ++i)
        {
            const std::size_t at = header + static_cast<std::size_t>(i) * 4;
            // AIFF stores samples big-endian and WAV little-endian.
            const int16_t l = c.aiff ? int16_t((b[at] << 8) | b[at + 1]) : int16_t(b[at] | (b[at + 1] << 8));
            const int16_t r = c.aiff ? int16_t((b[at + 2] << 8) | b[at + 3]) : int16_t(b[at + 2] | (b[at + 3] << 8));
            EXPECT_EQ(l, storedLeft[i]) << c.name << " " << i;
            EXPECT_EQ(r, storedRight[i]) << c.name << " " << i;
        }
        // libsndfile reads the file, the AIFF rate included.
        const SndfileRead back = readWithSndfile(path);
        EXPECT_EQ(back.rate, 44100) << c.name;
        ASSERT_EQ(back.samples.size(), 10u) << c.name;
        // The clipped 1.5 was stored as 32767, which libsndfile reads back as 32767/32768.
        EXPECT_EQ(back.samples[0], 32767 / 32768.0f) << c.name;
    }
    // Writing zero frames still succeeds and leaves a file that is only a header.
    for (const char* name : {"zero.wav", "zero.aiff"})
    {
        KwSampleStream s;
        ASSERT_EQ(s.openWrite(pathFor(name).c_str()), 1);
        float none[1] = {};
        ASSERT_EQ(s.writeFrames(none, none, 0), 1u);
        s.close();
        EXPECT_EQ(readBytes(pathFor(name)).size(), std::strstr(name, "aiff") ? 54u : 44u) << name;
    }
}

// Only a writeFrames that wrote the whole file, then close(), puts it in place: every other ending leaves the
// earlier file whole, nothing beside it, and close() says so.
TEST(SampleStream, OnlyAWholeWriteIsPutInPlace)
{
    // A fresh folder, so that counting its entries below shows whether a temporary file was left
    // next to the target.
    const std::filesystem::path place = folder() / "stream-endings";
    std::filesystem::remove_all(place);
    std::filesystem::create_directories(place);
    const std::string path = (place / "take.wav").string();
    const std::string other = pathFor("other-take.wav");
    const std::vector<uint8_t> earlier = {1, 2, 3, 4, 5};
    // Static, so the capture-less lambdas below, which must convert to plain function pointers,
    // can still refer to it.
    static const float frames[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    enum class Ending
    {
        close,
        destroy,
    };
    struct Case
    {
        const char* what;
        // A plain function pointer, so the path of the other file comes in as an argument rather
        // than a capture.
        void (*write)(KwSampleStream&, const std::string& other);
        Ending ending;
    };
    const Case cases[] = {
        {"no frames written", [](KwSampleStream&, const std::string&) {}, Ending::close},
        {"frames past the size fields",
         [](KwSampleStream& s, const std::string&) { EXPECT_EQ(s.writeFrames(frames, frames, 0x40000000u), 0u); },
         Ending::close},
        {"an unknown format",
         [](KwSampleStream& s, const std::string&)
         {
             // Clearing the format after openWrite makes writeFrames refuse.
             s.format = KwSampleStream::kFormatNone;
             EXPECT_EQ(s.writeFrames(frames, frames, 4), 0u);
         },
         Ending::close},
        {"written twice",
         [](KwSampleStream& s, const std::string&)
         {
             EXPECT_EQ(s.writeFrames(frames, frames, 4), 1u);
             // Each call succeeds on its own, yet close() below still reports failure for this
             // case.
             EXPECT_EQ(s.writeFrames(frames, frames, 4), 1u);
         },
         Ending::close},
        {"destroyed", [](KwSampleStream& s, const std::string&) { EXPECT_EQ(s.writeFrames(frames, frames, 4), 1u); },
         Ending::destroy},
        {"opened again",
         [](KwSampleStream& s, const std::string& o)
         {
             EXPECT_EQ(s.writeFrames(frames, frames, 4), 1u);
             // Opening another file for reading on the same stream abandons the pending write.
             EXPECT_EQ(s.openRead(o.c_str()), 1);
         },
         Ending::destroy},
    };
    {
        // Builds a whole file outside the test folder for the "opened again" case; a whole write
        // followed by close() returns 1.
        KwSampleStream s;
        ASSERT_EQ(s.openWrite(other.c_str()), 1);
        ASSERT_EQ(s.writeFrames(frames, frames, 4), 1u);
        ASSERT_EQ(s.close(), 1u);
    }
    for (const Case& c : cases)
    {
        // The earlier contents are restored before each case so that any replacement would show.
        writeBytes(path, earlier);
        {
            KwSampleStream s;
            ASSERT_EQ(s.openWrite(path.c_str()), 1) << c.what;
            c.write(s, other);
            if (c.ending == Ending::close)
            {
                // A failed close also resets the stream.
                EXPECT_EQ(s.close(), 0u) << c.what;
                expectResetFields(s);
            }
        }
        EXPECT_EQ(readBytes(path), earlier) << c.what;
        // Exactly one entry means the target is still there and no temporary file remains beside
        // it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(place), std::filesystem::directory_iterator()), 1)
            << c.what;
    }

    // A rename that fails (a folder has taken the name meanwhile) is no success either.
    std::filesystem::remove(path);
    KwSampleStream s;
    ASSERT_EQ(s.openWrite(path.c_str()), 1);
    ASSERT_EQ(s.writeFrames(frames, frames, 4), 1u);
    // A non-empty folder now takes the target name, so the rename in close() cannot replace it.
    std::filesystem::create_directories(std::filesystem::path(path) / "inside");
    // close() returns 0, the folder stays, and no temporary file is left in the folder.
    EXPECT_EQ(s.close(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(place), std::filesystem::directory_iterator()), 1);
}

// Int16 reads go through the float value and then multiply by 32767, truncating toward zero. 16384
// gives 0.5 and then 16383; -32768 gives -32767; ±1 give 0; 32767 gives 32767 × 32767/32768 =
// 32766.0003, so 32766.
TEST(SampleStream, Int16AndCountedReads)
{
    WavLayout w;
    w.channels = 2;
    w.blockAlign = 4;
    for (int16_t v : {int16_t(16384), int16_t(-32768), int16_t(1), int16_t(-1), int16_t(32767), int16_t(0)})
        put16le(w.data, static_cast<uint16_t>(v));
    KwSampleStream s;
    ASSERT_EQ(openBytes(s, makeWav(w), "int16.wav"), 1);
    int16_t l[3], r[3];
    ASSERT_EQ(s.readFramesInt16(l, r), 1u);
    EXPECT_EQ(l[0], 16383); // trunc(0.5 x 32767)
    EXPECT_EQ(r[0], -32767);
    EXPECT_EQ(l[1], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(l[2], 32766);

    // After reopening, readFramesCounted reads only the 2 frames asked for, so two-element buffers
    // are enough.
    ASSERT_EQ(openBytes(s, makeWav(w), "int16.wav"), 1);
    float fl[2] = {9, 9}, fr[2] = {9, 9};
    ASSERT_EQ(s.readFramesCounted(fl, fr, 2), 1u);
    EXPECT_EQ(fl[0], 0.5f);
    // fr[1] is the second frame's right sample, stored as -1.
    EXPECT_EQ(fr[1], -1.0f / 32768);
}

// The file is 88 zero bytes followed by two little-endian words, 0x01020304 and 41. probeWord88
// returns the word at byte 88 and keeps the file handle while the state stays closed. probeWord92
// answers the stored 41 as 42. A 50-byte file gives 0 and drops the handle, a missing file gives
// 3, and "x" gives 0.
TEST(SampleStream, ProbesAnswerTheWordAfterTheirOffset)
{
    std::vector<uint8_t> bytes(88, 0);
    put32le(bytes, 0x01020304);
    put32le(bytes, 41);
    const std::string path = pathFor("probe.bin");
    writeBytes(path, bytes);
    KwSampleStream s;
    EXPECT_EQ(s.probeWord88(path.c_str()), 0x01020304u);
    EXPECT_NE(s.file, nullptr);
    EXPECT_EQ(s.state, KwSampleStream::kClosed);
    EXPECT_EQ(s.probeWord92(path.c_str()), 42u);
    const std::string shortPath = pathFor("probeshort.bin");
    writeBytes(shortPath, std::vector<uint8_t>(50, 1));
    EXPECT_EQ(s.probeWord88(shortPath.c_str()), 0u);
    EXPECT_EQ(s.file, nullptr);
    EXPECT_EQ(s.probeWord88(pathFor("nothere.bin").c_str()), 3u);
    EXPECT_EQ(s.probeWord92("x"), 0u);
}

} // namespace KW_TEST_FILE_ID
