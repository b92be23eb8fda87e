/*
 * Tests the WAV and AIFF writers and KwSampleStream. It checks exact header bytes for 16-bit
 * stereo output, how float samples become int16, that libsndfile reads back exactly what was
 * written, and that a header rewritten after the frames carries the real count. A writer is driven
 * as openWrite, then writeFrames (closing when closeAfter is true), optionally writeHeader with
 * the final count, then close. Failures answer 0 and leave file null. KwFileSizeLimit caps file
 * size for its scope to stand for a full disk, which the later tests use to check that only a
 * complete file replaces the one at the path.
 */
#include "framework/samples/KwAudioFileAIFF.h"
#include "framework/samples/KwAudioFileWAV.h"
#include "framework/samples/KwSampleStream.h"

#include "AudioFileTestSupport.h"
#include "tests/common/KwFileSizeLimit.h"

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

namespace KW_TEST_FILE_ID
{

using namespace audiotest;

namespace
{
// Announces l.size() frames, writes them all with closeAfter true, and expects the writer to be
// closed before the bytes are read back.
template <typename Writer>
std::vector<uint8_t> writeFile(const std::string& path, const std::vector<float>& l, const std::vector<float>& r,
                               uint32_t rate)
{
    Writer w;
    EXPECT_EQ(w.openWrite(path.c_str(), static_cast<uint32_t>(l.size()), rate), 1u);
    if (l.empty())
        w.close(); // an empty vector has no array to hand over
    else
        EXPECT_EQ(w.writeFrames(l.data(), r.data(), static_cast<uint32_t>(l.size()), true), 1u);
    // A null handle shows the file was ended by writeFrames or close, so the bytes on disk are
    // final.
    EXPECT_EQ(w.file, nullptr);
    return readBytes(path);
}
} // namespace

TEST(AudioFileWrite, WavHeaderBytes)
{
    struct Case
    {
        uint32_t frames, rate;
    };
    // Zero frames gives an empty data chunk; 7 gives an odd frame count.
    for (const Case c : {Case{0, 44100}, Case{1000, 48000}, Case{7, 22050}})
    {
        const std::string path = pathFor("header" + std::to_string(c.frames) + ".wav");
        const std::vector<float> zeros(c.frames, 0.0f);
        const std::vector<uint8_t> b = writeFile<KwAudioFileWAV>(path, zeros, zeros, c.rate);
        // A 44-byte header plus 4 bytes per 16-bit stereo frame: 1000 frames give 4044 bytes.
        ASSERT_EQ(b.size(), 44u + c.frames * 4);
        EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
        // The RIFF size counts everything after its own 8 bytes: 1000 frames give 4000 + 36 =
        // 4036.
        EXPECT_EQ(get32le(b, 4), c.frames * 4 + 36);
        EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(get32le(b, 16), 16u);
        // Format tag and channel count read as one little-endian word: tag 1 in the low half, 2
        // channels in the high half.
        EXPECT_EQ(get32le(b, 20), 0x00020001u); // integer samples, two channels
        EXPECT_EQ(get32le(b, 24), c.rate);
        // Byte rate is rate × 4, for example 48000 × 4 = 192000.
        EXPECT_EQ(get32le(b, 28), c.rate * 4);
        EXPECT_EQ(get32le(b, 32), 0x00100004u); // block align 4, 16 bits
        EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
        EXPECT_EQ(get32le(b, 40), c.frames * 4);
    }
}

TEST(AudioFileWrite, AiffHeaderBytes)
{
    struct Case
    {
        uint32_t frames, rate;
        // The expected 10 bytes of the COMM chunk's rate field at offset 28.
        uint8_t rateBytes[10];
    };
    const Case cases[] = {
        {0, 44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {1000, 48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {3, 22050, {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {2, 1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        const std::string path = pathFor("header" + std::to_string(c.frames) + ".aiff");
        const std::vector<float> zeros(c.frames, 0.0f);
        const std::vector<uint8_t> b = writeFile<KwAudioFileAIFF>(path, zeros, zeros, c.rate);
        // 12 bytes of FORM header, 26 of COMM (8 + 18) and 16 of SSND header (id, size, offset,
        // block size) make 54.
        ASSERT_EQ(b.size(), 54u + c.frames * 4);
        EXPECT_EQ(std::memcmp(b.data(), "FORM", 4), 0);
        // The FORM size is the file size minus 8, so 46 + data bytes.
        EXPECT_EQ(get32be(b, 4), c.frames * 4 + 46);
        EXPECT_EQ(std::memcmp(b.data() + 8, "AIFFCOMM", 8), 0);
        EXPECT_EQ(get32be(b, 16), 18u);
        // Big-endian fields: channel count at 20, frame count at 22, bit depth at 26.
        EXPECT_EQ(b[20] * 256 + b[21], 2);
        EXPECT_EQ(get32be(b, 22), c.frames);
        EXPECT_EQ(b[26] * 256 + b[27], 16);
        EXPECT_EQ(std::memcmp(b.data() + 28, c.rateBytes, 10), 0) << c.rate;
        EXPECT_EQ(std::memcmp(b.data() + 38, "SSND", 4), 0);
        // The SSND size counts its offset and block-size words (8 bytes) plus the data.
        EXPECT_EQ(get32be(b, 42), c.frames * 4 + 8);
        EXPECT_EQ(get32be(b, 46), 0u);
        EXPECT_EQ(get32be(b, 50), 0u);
    }
}

TEST(AudioFileWrite, SampleValuesAreClippedAndTruncated)
{
    struct Case
    {
        float x;
        int16_t stored;
    };
    // Values scale by 32767 and truncate toward zero: 0.5 → 16383.5 → 16383, 0.99999 → 32766.67 →
    // 32766, 3e-05 → 0.98 → 0, -3.1e-05 → -1.016 → -1. Anything at or past ±1, infinity included,
    // clips to ±32767 (never -32768), and NaN stores 0.
    const Case cases[] = {{1.5f, 32767},   {1.0f, 32767},    {0.99999f, 32766},
                          {0.5f, 16383},   {0.0f, 0},        {-0.5f, -16383},
                          {-1.0f, -32767}, {-1.5f, -32767},  {std::numeric_limits<float>::quiet_NaN(), 0},
                          {1e30f, 32767},  {-1e30f, -32767}, {std::numeric_limits<float>::infinity(), 32767},
                          {3e-05f, 0},     {-3.1e-05f, -1}};
    std::vector<float> left, right;
    for (const Case& c : cases)
    {
        left.push_back(c.x);
        // The right channel gets the negated inputs, so both signs of every case are written.
        right.push_back(-c.x);
    }
    const std::vector<uint8_t> wav = writeFile<KwAudioFileWAV>(pathFor("values.wav"), left, right, 44100);
    const std::vector<uint8_t> aiff = writeFile<KwAudioFileAIFF>(pathFor("values.aiff"), left, right, 44100);
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        // WAV frames start at byte 44, 4 bytes each, little-endian, left then right.
        const int16_t wl = static_cast<int16_t>(wav[44 + i * 4] | (wav[45 + i * 4] << 8));
        const int16_t wr = static_cast<int16_t>(wav[46 + i * 4] | (wav[47 + i * 4] << 8));
        // AIFF frames start at byte 54 and are big-endian.
        const int16_t al = static_cast<int16_t>((aiff[54 + i * 4] << 8) | aiff[55 + i * 4]);
        const int16_t ar = static_cast<int16_t>((aiff[56 + i * 4] << 8) | aiff[57 + i * 4]);
        EXPECT_EQ(wl, cases[i].stored) << cases[i].x;
        EXPECT_EQ(al, cases[i].stored) << cases[i].x;
        // The right channel is checked against toInt16 itself, so both writers and the public
        // conversion must agree.
        EXPECT_EQ(wr, KwAudioFileBase::toInt16(-cases[i].x)) << cases[i].x;
        EXPECT_EQ(ar, wr) << cases[i].x;
    }
}

TEST(AudioFileWrite, LibsndfileReadsWhatWasWritten)
{
    // 2777 frames × 4 bytes = 11108 bytes, that is ten 1024-byte pieces and 868 more.
    const int frames = 2777; // several 1024-byte pieces and a rest
    const std::vector<float> signal = testSignal(frames, 2, 48000);
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i)
        left[i] = signal[i * 2], right[i] = signal[i * 2 + 1];
    for (const char* name : {"back.wav", "back.aiff"})
    {
        const std::string path = pathFor(name);
        if (std::strstr(name, ".wav"))
            writeFile<KwAudioFileWAV>(path, left, right, 48000);
        else
            writeFile<KwAudioFileAIFF>(path, left, right, 48000);
        const SndfileRead back = readWithSndfile(path);
        ASSERT_EQ(back.channels, 2) << name;
        EXPECT_EQ(back.rate, 48000) << name;
        ASSERT_EQ(back.samples.size(), static_cast<std::size_t>(frames * 2)) << name;
        for (int i = 0; i < frames; ++i)
        {
            // libsndfile reads int16 as value / 32768, so the expected float is exactly toInt16(x)
            // / 32768.
            ASSERT_EQ(back.samples[i * 2], KwAudioFileBase::toInt16(left[i]) / 32768.0f) << name << " " << i;
            ASSERT_EQ(back.samples[i * 2 + 1], KwAudioFileBase::toInt16(right[i]) / 32768.0f) << name << " " << i;
        }
    }
}

// A file written with an unknown length: header for 0 frames, the frames, then the header again for the count.
TEST(AudioFileWrite, HeaderRewrittenInPlaceAfterTheFrames)
{
    const std::vector<float> ramp = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    for (const char* name : {"later.wav", "later.aiff"})
    {
        const std::string path = pathFor(name);
        std::unique_ptr<KwAudioFileBase> w;
        if (std::strstr(name, ".wav"))
            w = std::make_unique<KwAudioFileWAV>();
        else
            w = std::make_unique<KwAudioFileAIFF>();
        // Zero frames announced: the length is unknown at open time.
        ASSERT_EQ(w->openWrite(path.c_str(), 0, 44100), 1u);
        ASSERT_EQ(w->writeFrames(ramp.data(), ramp.data(), 5, false), 1u);
        // Rewrites the header with the real count of 5 after the frames are already in the file.
        ASSERT_EQ(w->writeHeader(5, 44100), 1u);
        w->close();
        const SndfileRead back = readWithSndfile(path);
        // 5 stereo frames give 10 interleaved samples.
        ASSERT_EQ(back.samples.size(), 10u) << name;
        // Index 8 is the left sample of frame 4, the ramp's 0.5.
        EXPECT_EQ(back.samples[8], KwAudioFileBase::toInt16(0.5f) / 32768.0f) << name;
    }
}

TEST(AudioFileWrite, FailuresAnswerZeroAndCloseTheFile)
{
    KwAudioFileWAV idle;
    float x[4] = {};
    // With no file open, writeHeader and writeFrames both answer 0.
    EXPECT_EQ(idle.writeHeader(4, 44100), 0u);
    EXPECT_EQ(idle.writeFrames(x, x, 4, false), 0u);
    // The folder does not exist, so opening fails.
    EXPECT_EQ(idle.openWrite(pathFor("no/such/folder.wav").c_str(), 4, 44100), 0u);

    KwAudioFileAIFF open;
    ASSERT_EQ(open.openWrite(pathFor("nullarray.aiff").c_str(), 4, 44100), 1u);
    // A null left array is refused on an open file.
    EXPECT_EQ(open.writeFrames(nullptr, x, 4, false), 0u);

    // Size fields are 32-bit: a frame count whose file would pass 4 GiB is refused, not written with a wrapped
    // length.
    KwAudioFileWAV tooLong;
    // 0x40000000 frames × 4 bytes is 4 GiB of data alone.
    EXPECT_EQ(tooLong.openWrite(pathFor("toolong.wav").c_str(), 0x40000000u, 44100), 0u);
    EXPECT_EQ(tooLong.file, nullptr);
    KwAudioFileAIFF tooLongAiff;
    // 0x3FFFFFF5 × 4 = 0xFFFFFFD4 data bytes; adding the 46 counted by the FORM size gives
    // 0x100000002, which does not fit in 32 bits.
    EXPECT_EQ(tooLongAiff.openWrite(pathFor("toolong.aiff").c_str(), 0x3FFFFFF5u, 44100), 0u);

    // A disk that fills up part-way.
    std::vector<float> many(20000, 0.25f);
    KwAudioFileWAV full;
    ASSERT_EQ(full.openWrite(pathFor("full.wav").c_str(), 20000, 44100), 1u);
    {
        // While the limit is in scope, files stop at 4096 bytes, and 20000 frames need 80000, so
        // the write fails part-way.
        KwFileSizeLimit limit(4096);
        EXPECT_EQ(full.writeFrames(many.data(), many.data(), 20000, false), 0u);
    }
    // The failed write also closed the file.
    EXPECT_EQ(full.file, nullptr);
}

// The writers and the stream write beside the path and rename over it once closed whole: a write that stops
// part-way leaves the earlier file, a link at the name is replaced (never written through), and a replaced file
// keeps its mode.
TEST(AudioFileWrite, AWriteKeepsTheEarlierFileOnFailureAndNeverFollowsALink)
{
    const std::vector<float> many(20000, 0.25f);
    const std::vector<uint8_t> earlier = {1, 2, 3, 4};
    // Each writer lambda writes 100 frames (under the limit) or 20000 (over it) and answers
    // whether it reported the whole file put in place.
    const auto stream = [&](const std::string& path, bool fits)
    {
        KwSampleStream s;
        if (s.openWrite(path.c_str()) != 1)
            return false;
        const bool written = s.writeFrames(many.data(), many.data(), fits ? 100 : 20000) == 1;
        s.close();
        return written;
    };
    const auto wav = [&](const std::string& path, bool fits)
    {
        KwAudioFileWAV w;
        const uint32_t frames = fits ? 100 : 20000;
        return w.openWrite(path.c_str(), frames, 44100) == 1 &&
               w.writeFrames(many.data(), many.data(), frames, true) == 1;
    };
    // AIFF follows the unknown-length route: 0 frames at open, then writeHeader with the real
    // count, then close.
    const auto aiff = [&](const std::string& path, bool fits)
    {
        KwAudioFileAIFF w;
        if (w.openWrite(path.c_str(), 0, 44100) != 1 ||
            w.writeFrames(many.data(), many.data(), fits ? 100 : 20000, false) != 1)
            return false;
        const bool whole = w.writeHeader(fits ? 100 : 20000, 44100) == 1;
        w.close();
        return whole;
    };
    const struct
    {
        const char* name;
        std::function<bool(const std::string&, bool)> write;
    } writers[] = {{"stream.wav", stream}, {"writer.wav", wav}, {"writer.aiff", aiff}};
    for (const auto& w : writers)
    {
        const std::string path = pathFor(std::string("kept-") + w.name);
        const std::string precious = pathFor(std::string("precious-") + w.name);
        // Clears any file left by an earlier run so create_symlink can make the link at path.
        std::filesystem::remove(path);
        writeBytes(precious, earlier);
        // The path is a link to the earlier file, which must survive every write.
        std::filesystem::create_symlink(precious, path);
        EXPECT_TRUE(w.write(path, true)) << w.name;
        // The link's target is unchanged, so the writer replaced the link rather than writing
        // through it.
        EXPECT_EQ(readBytes(precious), earlier) << w.name;
        EXPECT_FALSE(std::filesystem::is_symlink(path)) << w.name;
        const std::vector<uint8_t> first = readBytes(path);

        // Mode set to owner read/write only, to check below that a replacement keeps it.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        {
            KwFileSizeLimit limit(4096);
            // 20000 frames run past the 4096-byte limit, so this write must report failure.
            EXPECT_FALSE(w.write(path, false)) << w.name;
        }
        // The file from the first successful write is still there, byte for byte.
        EXPECT_TRUE(readBytes(path) == first) << w.name;
        EXPECT_TRUE(w.write(path, true)) << w.name;
        // After a successful replacement the file still has the mode set above.
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << w.name;
    }
}

// A written file is put in place only by close() (or writeFrames with closeAfter), and only when it holds every
// frame its header announces: a file cut short, one the object was destroyed or opened again over, and one whose
// rename failed leave the earlier file whole and nothing beside it, and the caller is told.
TEST(AudioFileWrite, OnlyAFileHoldingEveryAnnouncedFrameIsPutInPlace)
{
    const std::filesystem::path place = folder() / "writer-endings";
    // Static so the captureless lambdas in cases, which convert to function pointers, can use it.
    static const float frames[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const std::vector<uint8_t> earlier = {1, 2, 3, 4, 5};
    // A file of each kind for the "opened again" case to read.
    const std::string readableWav = pathFor("endings-readable.wav");
    const std::string readableAiff = pathFor("endings-readable.aiff");
    ASSERT_TRUE(writeWithSndfile(readableWav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, testSignal(10, 1, 44100)));
    ASSERT_TRUE(writeWithSndfile(readableAiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 44100, testSignal(10, 1, 44100)));
    struct Case
    {
        const char* what;
        // Writes into the open file of 8 announced frames and ends it; answers what the writer reported (true: put
        // in place), false where it reports nothing.
        bool (*end)(KwAudioFileBase&, const std::string& readable);
    };
    // Each case ends the 8-frame file without completing it properly, so the earlier file must
    // stay.
    const Case cases[] = {
        {"no frames written", [](KwAudioFileBase& w, const std::string&) { return w.close(); }},
        {"cut short",
         [](KwAudioFileBase& w, const std::string&) { return w.writeFrames(frames, frames, 4, true) == 1; }},
        {"destroyed",
         [](KwAudioFileBase& w, const std::string&)
         {
             EXPECT_EQ(w.writeFrames(frames, frames, 8, false), 1u);
             // All 8 frames are written but the file is never closed; the unique_ptr's scope
             // ending destroys the writer.
             return false;
         }},
        {"opened again",
         [](KwAudioFileBase& w, const std::string& r)
         {
             EXPECT_EQ(w.writeFrames(frames, frames, 8, false), 1u);
             // Opening a file for reading on the same object abandons the write; it answers the 10
             // frames of the readable file.
             EXPECT_EQ(w.openRead(r.c_str()), 10u);
             return false;
         }},
    };
    for (const char* name : {"take.wav", "take.aiff"})
    {
        const std::string path = (place / name).string();
        const bool wav = std::strstr(name, ".wav") != nullptr;
        const std::string& readable = wav ? readableWav : readableAiff;
        const auto make = [&]() -> std::unique_ptr<KwAudioFileBase>
        {
            if (wav)
                return std::make_unique<KwAudioFileWAV>();
            return std::make_unique<KwAudioFileAIFF>();
        };
        for (const Case& c : cases)
        {
            // A fresh folder for each case, so the entry count below shows whether anything was
            // left behind.
            std::filesystem::remove_all(place);
            std::filesystem::create_directories(place);
            writeBytes(path, earlier);
            {
                std::unique_ptr<KwAudioFileBase> w = make();
                ASSERT_EQ(w->openWrite(path.c_str(), 8, 44100), 1u) << name << " " << c.what;
                EXPECT_FALSE(c.end(*w, readable)) << name << " " << c.what;
            }
            EXPECT_EQ(readBytes(path), earlier) << name << " " << c.what;
            // Exactly one entry: the earlier file, with nothing left beside it.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(place), std::filesystem::directory_iterator()),
                      1)
                << name << " " << c.what;
        }

        // A rename that fails (a folder has taken the name meanwhile), and a write the system refused before
        // close().
        std::filesystem::remove(path);
        std::unique_ptr<KwAudioFileBase> w = make();
        ASSERT_EQ(w->openWrite(path.c_str(), 8, 44100), 1u) << name;
        ASSERT_EQ(w->writeFrames(frames, frames, 8, false), 1u) << name;
        // A non-empty folder now holds the name, so the rename in close() fails.
        std::filesystem::create_directories(std::filesystem::path(path) / "inside");
        EXPECT_FALSE(w->close()) << name;
        // Only the folder remains; the file written beside it is gone.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(place), std::filesystem::directory_iterator()), 1)
            << name;
        // Removes the folder so the name is free for the next open.
        std::filesystem::remove_all(path);
        const std::vector<float> many(20000, 0.25f);
        ASSERT_EQ(w->openWrite(path.c_str(), 20000, 44100), 1u) << name;
        {
            const KwFileSizeLimit limit(4096);
            // The size limit stops the write part-way.
            EXPECT_EQ(w->writeFrames(many.data(), many.data(), 20000, false), 0u) << name;
        }
        // close() after a refused write reports failure and puts nothing at the path.
        EXPECT_FALSE(w->close()) << name;
        EXPECT_FALSE(std::filesystem::exists(path)) << name;
        // The next whole file is put in place again.
        ASSERT_EQ(w->openWrite(path.c_str(), 8, 44100), 1u) << name;
        EXPECT_EQ(w->writeFrames(frames, frames, 8, true), 1u) << name;
        EXPECT_TRUE(w->close()) << name;
        // 8 frames × 4 bytes = 32 data bytes after the 44- or 54-byte header.
        EXPECT_EQ(readBytes(path).size(), (wav ? 44u : 54u) + 32u) << name;
    }
}

// An AIFF object that read a little-endian ("sowt") file still writes a big-endian AIFF file.
TEST(AudioFileWrite, AiffWriterIsBigEndianAfterReadingALittleEndianFile)
{
    const std::string sowt = pathFor("was_sowt.aiff");
    ASSERT_TRUE(writeWithSndfile(sowt, SF_FORMAT_AIFF | SF_ENDIAN_LITTLE | SF_FORMAT_PCM_16, 1, 44100,
                                 testSignal(100, 1, 44100)));
    KwAudioFileAIFF object;
    ASSERT_EQ(object.openRead(sowt.c_str()), 100u);
    // Reading the little-endian file set bigEndian to 0 on this object.
    ASSERT_EQ(object.bigEndian, 0u);
    const std::vector<float> v = {0.5f, -0.5f};
    const std::string out = pathFor("after_sowt.aiff");
    ASSERT_EQ(object.openWrite(out.c_str(), 2, 44100), 1u);
    ASSERT_EQ(object.writeFrames(v.data(), v.data(), 2, true), 1u);
    const SndfileRead back = readWithSndfile(out);
    ASSERT_EQ(back.samples.size(), 4u);
    // 0.5 stores 16383, which libsndfile reads as 16383 / 32768.
    EXPECT_EQ(back.samples[0], 16383 / 32768.0f);
    // Index 2 is the left sample of frame 1, the -0.5.
    EXPECT_EQ(back.samples[2], -16383 / 32768.0f);
}

} // namespace KW_TEST_FILE_ID
