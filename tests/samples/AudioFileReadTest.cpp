/*
 * Checks the WAV and AIFF readers against libsndfile as the reference. Each parameterized case
 * writes a test signal with libsndfile in one format, then reads the file back twice: once with
 * libsndfile and once through openAudioFile and readFrames. It then compares the frame count,
 * rate, channel count and every left and right sample exactly. A second test writes formats the
 * readers do not convert and checks that opening answers zero frames, leaves no file open, and
 * that readFrames then answers zero.
 */
#include "framework/samples/KwAudioFileAIFF.h"
#include "framework/samples/KwAudioFileFactory.h"
#include "framework/samples/KwAudioFileWAV.h"

#include "AudioFileTestSupport.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

using namespace audiotest;

namespace
{
// One parameter row: the libsndfile major format and subtype, channel count, rate, and whether
// samples are 8-bit and so expected at half level; name is both the gtest name suffix and part of
// the file name.
struct FormatCase
{
    const char* name;
    int major;
    int subtype;
    int channels;
    int rate;
    bool eightBit;
};

// Masking with SF_FORMAT_TYPEMASK drops the endian flag, so the "aiff_sowt" rows (SF_FORMAT_AIFF |
// SF_ENDIAN_LITTLE) still get ".aiff".
std::string extensionFor(int major)
{
    return (major & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? ".aiff" : ".wav";
}

// Empty fixture: it only carries the FormatCase parameter into TEST_P.
class ReadsLikeLibsndfile : public ::testing::TestWithParam<FormatCase>
{
};
} // namespace

// Every sample format the readers take, as libsndfile writes it, reads back equal to libsndfile's own float read;
// 8-bit data at half that level (the readers scale 8-bit samples by 1/256).
TEST_P(ReadsLikeLibsndfile, SameFramesRateAndSamples)
{
    const FormatCase c = GetParam();
    // For example "read_wav_16_stereo.wav" in the fixture folder.
    const std::string path = pathFor(std::string("read_") + c.name + extensionFor(c.major));
    const int written = 3001; // more than two conversion blocks, and an odd size
    ASSERT_TRUE(
        writeWithSndfile(path, c.major | c.subtype, c.channels, c.rate, testSignal(written, c.channels, c.rate)))
        << "libsndfile cannot write " << c.name;
    // libsndfile pads odd 8-bit mono AIFF data with one more frame, and says so in the header.
    const SndfileRead reference = readWithSndfile(path);
    // The expected count comes from libsndfile's read, not from written, so a padded 8-bit mono
    // AIFF file is expected to report 3002 frames.
    const int frames = static_cast<int>(reference.samples.size()) / c.channels;
    ASSERT_GE(frames, written);

    std::unique_ptr<KwAudioFileBase> file;
    // openAudioFile answers the frame count, which must match libsndfile's count, pad frame
    // included.
    ASSERT_EQ(openAudioFile(file, path.c_str()), static_cast<uint32_t>(frames));
    EXPECT_EQ(file->sampleRate, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(file->channels, static_cast<uint32_t>(c.channels));
    // Prefilled with 9.0f, a value the test signal never takes, so any slot readFrames leaves
    // untouched fails the comparison.
    std::vector<float> left(frames, 9.0f), right(frames, 9.0f);
    // One call reads the whole file and answers 1 on success.
    ASSERT_EQ(file->readFrames(left.data(), right.data()), 1u);
    // For example, a libsndfile 8-bit sample of 0.5 must arrive as 0.25.
    const float scale = c.eightBit ? 0.5f : 1.0f;
    for (int i = 0; i < frames; ++i)
    {
        const float l = reference.samples[static_cast<std::size_t>(i) * c.channels];
        // For mono files the right channel is expected to repeat the left.
        const float r = c.channels == 2 ? reference.samples[static_cast<std::size_t>(i) * 2 + 1] : l;
        // Exact float equality, not a tolerance: the conversion must match libsndfile bit for bit.
        ASSERT_EQ(left[i], l * scale) << c.name << " frame " << i;
        ASSERT_EQ(right[i], r * scale) << c.name << " frame " << i;
    }
}

// The lambda names each instance after FormatCase::name, so a failure reads like
// .../aiff_sowt_24_mono.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReadsLikeLibsndfile,
    ::testing::Values(
        FormatCase{"wav_u8_mono", SF_FORMAT_WAV, SF_FORMAT_PCM_U8, 1, 44100, true},
        FormatCase{"wav_u8_stereo", SF_FORMAT_WAV, SF_FORMAT_PCM_U8, 2, 22050, true},
        FormatCase{"wav_16_mono", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 1, 44100, false},
        FormatCase{"wav_16_stereo", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 2, 48000, false},
        FormatCase{"wav_24_mono", SF_FORMAT_WAV, SF_FORMAT_PCM_24, 1, 96000, false},
        FormatCase{"wav_24_stereo", SF_FORMAT_WAV, SF_FORMAT_PCM_24, 2, 44100, false},
        FormatCase{"wav_32_mono", SF_FORMAT_WAV, SF_FORMAT_PCM_32, 1, 44100, false},
        FormatCase{"wav_32_stereo", SF_FORMAT_WAV, SF_FORMAT_PCM_32, 2, 44100, false},
        FormatCase{"wav_float_mono", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 1, 44100, false},
        FormatCase{"wav_float_stereo", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 2, 192000, false},
        FormatCase{"wav_double_mono", SF_FORMAT_WAV, SF_FORMAT_DOUBLE, 1, 44100, false},
        FormatCase{"wav_double_stereo", SF_FORMAT_WAV, SF_FORMAT_DOUBLE, 2, 44100, false},
        FormatCase{"wavex_u8_mono", SF_FORMAT_WAVEX, SF_FORMAT_PCM_U8, 1, 44100, true},
        FormatCase{"wavex_16_stereo", SF_FORMAT_WAVEX, SF_FORMAT_PCM_16, 2, 44100, false},
        FormatCase{"wavex_24_mono", SF_FORMAT_WAVEX, SF_FORMAT_PCM_24, 1, 44100, false},
        FormatCase{"wavex_32_mono", SF_FORMAT_WAVEX, SF_FORMAT_PCM_32, 1, 44100, false},
        FormatCase{"wavex_float_mono", SF_FORMAT_WAVEX, SF_FORMAT_FLOAT, 1, 44100, false},
        FormatCase{"wavex_float_stereo", SF_FORMAT_WAVEX, SF_FORMAT_FLOAT, 2, 44100, false},
        FormatCase{"wavex_double_stereo", SF_FORMAT_WAVEX, SF_FORMAT_DOUBLE, 2, 44100, false},
        FormatCase{"aiff_s8_mono", SF_FORMAT_AIFF, SF_FORMAT_PCM_S8, 1, 44100, true},
        FormatCase{"aiff_s8_stereo", SF_FORMAT_AIFF, SF_FORMAT_PCM_S8, 2, 8000, true},
        FormatCase{"aiff_16_mono", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, 1, 11025, false},
        FormatCase{"aiff_16_stereo", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, 2, 44100, false},
        FormatCase{"aiff_24_mono", SF_FORMAT_AIFF, SF_FORMAT_PCM_24, 1, 48000, false},
        FormatCase{"aiff_24_stereo", SF_FORMAT_AIFF, SF_FORMAT_PCM_24, 2, 88200, false},
        FormatCase{"aiff_32_mono", SF_FORMAT_AIFF, SF_FORMAT_PCM_32, 1, 44100, false},
        FormatCase{"aiff_32_stereo", SF_FORMAT_AIFF, SF_FORMAT_PCM_32, 2, 44100, false},
        FormatCase{"aiff_float_mono", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, 1, 44100, false},
        FormatCase{"aiff_float_stereo", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, 2, 44100, false},
        FormatCase{"aiff_double_mono", SF_FORMAT_AIFF, SF_FORMAT_DOUBLE, 1, 44100, false},
        FormatCase{"aiff_double_stereo", SF_FORMAT_AIFF, SF_FORMAT_DOUBLE, 2, 32000, false},
        FormatCase{"aiff_sowt_16_stereo", SF_FORMAT_AIFF | SF_ENDIAN_LITTLE, SF_FORMAT_PCM_16, 2, 44100, false},
        FormatCase{"aiff_sowt_24_mono", SF_FORMAT_AIFF | SF_ENDIAN_LITTLE, SF_FORMAT_PCM_24, 1, 44100, false},
        FormatCase{"aiff_sowt_32_stereo", SF_FORMAT_AIFF | SF_ENDIAN_LITTLE, SF_FORMAT_PCM_32, 2, 44100, false}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Formats whose data is not plain integer or float samples, and more than two channels, are refused rather than
// read as noise.
TEST(AudioFileRead, RefusesWhatItCannotConvert)
{
    struct Case
    {
        const char* name;
        int format;
        int channels;
    };
    // Compressed and companded encodings, unsigned 8-bit AIFF, and three and four channels.
    const Case cases[] = {
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1},       {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 2},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1},   {"msadpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2},
        {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1},      {"three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3},
        {"ulaw.aiff", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 1},     {"alaw.aiff", SF_FORMAT_AIFF | SF_FORMAT_ALAW, 1},
        {"ima.aiff", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 1}, {"u8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_U8, 1},
        {"four.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 4},
    };
    for (const Case& c : cases)
    {
        const std::string path = pathFor(std::string("refused_") + c.name);
        // A format this libsndfile build cannot write is skipped, not failed.
        if (!writeWithSndfile(path, c.format, c.channels, 44100, testSignal(2000, c.channels, 44100)))
            continue;
        std::unique_ptr<KwAudioFileBase> file;
        EXPECT_EQ(openAudioFile(file, path.c_str()), 0u) << c.name;
        // Even for a refused file openAudioFile must hand back an object, whose file handle is
        // then checked to be null.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->file, nullptr) << c.name;
        // Room for only four frames against 2000 written, so readFrames must answer 0 without
        // filling them.
        float l[4], r[4];
        EXPECT_EQ(file->readFrames(l, r), 0u) << c.name;
    }
}

} // namespace KW_TEST_FILE_ID
