#include "framework/samples/KwAudioFileDecoder.h"
#include "framework/samples/KwAudioFileFactory.h"
#include "framework/samples/KwMpegLayer3Format.h"

#include "AudioFileTestSupport.h"
#include "DamagedMp3Fixture.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

using namespace audiotest;

namespace
{
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

bool canWriteMp3()
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = kMp3;
    return sf_format_check(&info) != 0;
}

// Correlation of a decoded channel with the source channel, frame for frame (the decoder drops the encoder's
// delay and padding, so no lag is allowed).
double correlation(const std::vector<float>& source, int channels, int channel, const std::vector<float>& decoded)
{
    const std::size_t n = std::min(source.size() / static_cast<std::size_t>(channels), decoded.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double x = source[i * channels + channel];
        const double y = decoded[i];
        sxy += x * y, sxx += x * x, syy += y * y;
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

// A rising sweep (no period, so a correlation peak marks the one true alignment), the right channel an octave up.
std::vector<float> chirp(int frames, int channels, int rate)
{
    std::vector<float> s(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c)
            s[static_cast<std::size_t>(i) * channels + c] =
                static_cast<float>(0.8 * std::sin(2.0 * M_PI * (150.0 + 900.0 * t) * t * (c + 1)));
    }
    return s;
}

std::vector<uint8_t> id3Tag(uint32_t bodyBytes)
{
    std::vector<uint8_t> tag = {'I',
                                'D',
                                '3',
                                3,
                                0,
                                0,
                                uint8_t((bodyBytes >> 21) & 0x7F),
                                uint8_t((bodyBytes >> 14) & 0x7F),
                                uint8_t((bodyBytes >> 7) & 0x7F),
                                uint8_t(bodyBytes & 0x7F)};
    tag.resize(10 + bodyBytes, 0);
    return tag;
}

struct Mp3Case
{
    int rate;
    int channels;
    bool id3;
    bool trailingTag;
};

class Mp3Decode : public ::testing::TestWithParam<Mp3Case>
{
};
} // namespace

TEST_P(Mp3Decode, DecodesCloseToTheSourceAndReportsTheDecodedRate)
{
    if (!canWriteMp3())
        GTEST_SKIP() << "libsndfile here cannot write MPEG Layer III";
    const Mp3Case c = GetParam();
    const int frames = c.rate; // one second
    const std::vector<float> source = chirp(frames, c.channels, c.rate);
    const std::string plain = pathFor("plain" + std::to_string(c.rate) + "_" + std::to_string(c.channels) + ".mp3");
    ASSERT_TRUE(writeWithSndfile(plain, kMp3, c.channels, c.rate, source));
    std::vector<uint8_t> bytes = readBytes(plain);
    if (c.id3)
    {
        std::vector<uint8_t> tagged = id3Tag(257);
        tagged.insert(tagged.end(), bytes.begin(), bytes.end());
        bytes = tagged;
    }
    if (c.trailingTag)
    {
        std::vector<uint8_t> tail(128, 0x20);
        tail[0] = 'T', tail[1] = 'A', tail[2] = 'G';
        bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    const std::string path = plain + (c.id3 ? ".id3" : "") + (c.trailingTag ? ".tag" : "") + ".mp3";
    writeBytes(path, bytes);

    std::unique_ptr<KwAudioFileBase> file;
    const uint32_t count = openAudioFile(file, path.c_str());
    ASSERT_NE(dynamic_cast<KwAudioFileDecoder*>(file.get()), nullptr);
    // The encoder's delay and padding are removed: exactly the frames that went in.
    ASSERT_EQ(count, static_cast<uint32_t>(frames));
    EXPECT_EQ(file->sampleRate, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(file->channels, static_cast<uint32_t>(c.channels));
    std::vector<float> left(count), right(count);
    ASSERT_EQ(file->readFrames(left.data(), right.data()), 1u);
    EXPECT_GT(correlation(source, c.channels, 0, left), 0.99);
    if (c.channels == 2)
        EXPECT_GT(correlation(source, 2, 1, right), 0.99);
    else
        EXPECT_EQ(left, right);
}

INSTANTIATE_TEST_SUITE_P(Rates, Mp3Decode,
                         ::testing::Values(Mp3Case{44100, 2, false, false}, Mp3Case{48000, 2, false, false},
                                           Mp3Case{22050, 2, false, false}, Mp3Case{44100, 2, true, false},
                                           Mp3Case{48000, 1, true, false}, Mp3Case{22050, 1, false, true},
                                           Mp3Case{44100, 1, false, false}));

TEST(Mp3Framing, FirstFrameHeaderFillsTheSourceFormat)
{
    struct Case
    {
        uint8_t b1, b2, b3;
        uint16_t channels;
        uint32_t rate, kbps, flags;
        uint16_t blockSize;
    };
    // FF FB: MPEG-1 Layer III; FF F3: MPEG-2 Layer III.
    const Case cases[] = {
        {0xFB, 0x90, 0x64, 2, 44100, 128, 2, 417}, // 128 kbit/s, 44.1 kHz, joint stereo
        {0xFB, 0x92, 0xC4, 1, 44100, 128, 1, 418}, // padding on, single channel
        {0xFB, 0x94, 0x00, 2, 48000, 128, 2, 384},
        {0xFB, 0xE8, 0x00, 2, 32000, 320, 2, 1440},
        // MPEG-2 frames hold 576 samples: half the block of MPEG-1 at the same rate and bit rate.
        {0xF3, 0x80, 0xC0, 1, 22050, 64, 2, 208}, // MPEG-2 64 kbit/s
        {0xF3, 0x82, 0xC0, 1, 22050, 64, 1, 209}, // padding on
        {0xF3, 0x18, 0x00, 2, 16000, 8, 2, 36},
    };
    for (const Case& c : cases)
    {
        const uint8_t header[4] = {0xFF, c.b1, c.b2, c.b3};
        KwMpegLayer3Format f;
        ASSERT_TRUE(parseLayer3Header(header, 4, f)) << int(c.b1) << " " << int(c.b2);
        EXPECT_EQ(f.wFormatTag, 85);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
        EXPECT_EQ(f.nAvgBytesPerSec, c.kbps * 128);
        EXPECT_EQ(f.fdwFlags, c.flags);
        EXPECT_EQ(f.nBlockSize, c.blockSize) << c.rate << " " << c.kbps;
        EXPECT_EQ(f.nCodecDelay, 1393);
        EXPECT_EQ(f.cbSize, 12);
    }
}

TEST(Mp3Framing, RefusesWhatIsNoLayerThreeHeader)
{
    const std::vector<std::vector<uint8_t>> refused = {
        {0xFF, 0xFD, 0x90, 0x00}, // Layer II
        {0xFF, 0xFF, 0x90, 0x00}, // Layer I
        {0xFF, 0xE3, 0x90, 0x00}, // MPEG-2.5
        {0xFF, 0xEB, 0x90, 0x00}, // reserved version
        {0xFF, 0xFB, 0x9C, 0x00}, // reserved sample-rate index
        {0xFF, 0xFB, 0x00, 0x00}, // free format
        {0xFF, 0xFB, 0xF0, 0x00}, // bit-rate index 15
        {0xFE, 0xFB, 0x90, 0x00}, // no sync
        {0x00, 0xFF, 0xFB, 0x90}, // junk before the sync: no search further on
        {0xFF, 0xFB, 0x90},       // too short
    };
    for (const auto& bytes : refused)
    {
        KwMpegLayer3Format f;
        EXPECT_FALSE(parseLayer3Header(bytes.data(), bytes.size(), f)) << int(bytes[1]) << " " << int(bytes[2]);
    }
}

TEST(Mp3Framing, TagsAreSkippedAndBrokenLengthsRefused)
{
    struct Case
    {
        std::vector<uint8_t> head; // leading bytes; the buffer is padded with zeros to `size`
        std::size_t size;
        bool ok;
        std::size_t start, length;
    };
    std::vector<uint8_t> trailing(300, 0);
    const Case cases[] = {
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}, 400, true, 267, 133},  // 257-byte tag body: audio from byte 267
        {{'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 5}, 100, true, 25, 75}, // a footer adds ten bytes
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 90}, 100, true, 100, 0},   // tag fills the file
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 91}, 100, false, 0, 0},    // tag longer than the file
        {{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 100, false, 0, 0},
        {{'I', 'D', '3', 3, 0, 0, 0x80, 0, 0, 0}, 100, false, 0, 0}, // a size byte with its top bit set
        {{'I', 'D', '3'}, 9, true, 0, 9},                            // too short for a tag header
        {{0xFF, 0xFB}, 50, true, 0, 50},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> buffer = c.head;
        buffer.resize(c.size, 0);
        std::size_t start = 99, length = 99;
        EXPECT_EQ(locateLayer3Stream(buffer.data(), buffer.size(), start, length), c.ok) << c.size;
        if (c.ok)
        {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(length, c.length);
        }
    }
    // A trailing 128-byte "TAG" block is cut; a leading ID3 tag keeps it in the stream.
    trailing[300 - 128] = 'T', trailing[301 - 128] = 'A', trailing[302 - 128] = 'G';
    std::size_t start = 0, length = 0;
    ASSERT_TRUE(locateLayer3Stream(trailing.data(), trailing.size(), start, length));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(length, 172u);
    trailing[0] = 'I', trailing[1] = 'D', trailing[2] = '3', trailing[9] = 10;
    ASSERT_TRUE(locateLayer3Stream(trailing.data(), trailing.size(), start, length));
    EXPECT_EQ(start, 20u);
    EXPECT_EQ(length, 280u);
}

TEST(Mp3Decoder, RefusesFilesThatDoNotStartWithALayerThreeFrame)
{
    if (!canWriteMp3())
        GTEST_SKIP() << "libsndfile here cannot write MPEG Layer III";
    const std::string good = pathFor("good.mp3");
    ASSERT_TRUE(writeWithSndfile(good, kMp3, 2, 44100, chirp(4410, 2, 44100)));
    const std::vector<uint8_t> bytes = readBytes(good);

    std::vector<uint8_t> junk = {0x00, 0x11, 0x22};
    junk.insert(junk.end(), bytes.begin(), bytes.end());
    std::vector<uint8_t> layer2 = bytes;
    layer2[1] = 0xFD;
    std::vector<uint8_t> broken = id3Tag(0);
    broken[6] = 0x7F, broken[7] = 0x7F; // claims far more than the file
    broken.insert(broken.end(), bytes.begin(), bytes.end());
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"junk.mp3", junk}, {"layer2.mp3", layer2}, {"brokenid3.mp3", broken}, {"empty.mp3", {}}, {"tiny.mp3", {'I'}}};
    for (const auto& [name, content] : cases)
    {
        const std::string path = pathFor(name);
        writeBytes(path, content);
        KwAudioFileDecoder decoder;
        EXPECT_EQ(decoder.openRead(path.c_str()), 0u) << name;
        float l[4] = {}, r[4] = {};
        EXPECT_EQ(decoder.readFrames(l, r), 0u) << name;
    }
    KwAudioFileDecoder missing;
    EXPECT_EQ(missing.openRead(pathFor("no such file.mp3").c_str()), 0u);
    EXPECT_EQ(missing.openRead(""), 0u);
    EXPECT_EQ(missing.openRead(nullptr), 0u);
}

TEST(Mp3Decoder, WithoutALayerThreeCodecTheFileIsNotTouched)
{
    KwAudioFileDecoder decoder;
    decoder.codecProbe = [](uint8_t&) {};
    // A path to a folder: had the decoder opened it, the failure would come from there, not from the probe.
    EXPECT_EQ(decoder.openRead(folder().c_str()), 0u);
    EXPECT_EQ(decoder.codecAvailable, 0);
    EXPECT_TRUE(decoder.path.empty());
    // The probe of this system finds the library's Layer III decoder.
    KwAudioFileDecoder real;
    real.codecProbe(real.codecAvailable);
    EXPECT_EQ(real.codecAvailable, 1);
}

TEST(Mp3Decoder, ReadFramesNeverWritesPastTheCountOpenReadAnswered)
{
    if (!canWriteMp3())
        GTEST_SKIP() << "libsndfile here cannot write MPEG Layer III";
    const std::string path = pathFor("grows.mp3");
    ASSERT_TRUE(writeWithSndfile(path, kMp3, 2, 44100, chirp(4410, 2, 44100)));
    KwAudioFileDecoder decoder;
    const uint32_t count = decoder.openRead(path.c_str());
    ASSERT_EQ(count, 4410u);
    // The file is replaced by a longer one between the two decodes.
    ASSERT_TRUE(writeWithSndfile(path, kMp3, 2, 44100, chirp(44100, 2, 44100)));
    std::vector<float> left(count + 64, 7.0f), right(count + 64, 7.0f);
    EXPECT_EQ(decoder.readFrames(left.data(), right.data()), 1u);
    for (uint32_t i = count; i < count + 64; ++i)
        ASSERT_EQ(left[i], 7.0f) << i;
}

TEST(Mp3Decoder, DamagedStreamsAreRefusedWithTheReason)
{
    // Frames that decode far beyond full scale, a stream cut inside its first frame, and junk after a good header:
    // each refused, with a reason that says what is wrong with the file (it exists).
    const std::vector<uint8_t> damaged = damagedMp3Stream();
    std::vector<uint8_t> headerThenJunk(damaged.begin(), damaged.begin() + 4);
    for (int i = 0; i < 3000; ++i)
        headerThenJunk.push_back(static_cast<uint8_t>(i * 37 + 11));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"damaged.mp3", damaged, "decodes far beyond full scale"},
        {"cut.mp3", std::vector<uint8_t>(damaged.begin(), damaged.begin() + 300), "no frame decodes"},
        {"junk.mp3", headerThenJunk, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = pathFor(c.name);
        writeBytes(path, c.bytes);
        KwAudioFileDecoder decoder;
        EXPECT_EQ(decoder.openRead(path.c_str()), 0u);
        EXPECT_FALSE(decoder.failure.empty());
        EXPECT_NE(decoder.failure.find(c.reason), std::string::npos) << decoder.failure;
        EXPECT_EQ(decoder.failure.find("exist"), std::string::npos) << decoder.failure;
    }
    KwAudioFileDecoder missing;
    EXPECT_EQ(missing.openRead(pathFor("no such file.mp3").c_str()), 0u);
    EXPECT_NE(missing.failure.find("cannot be read"), std::string::npos) << missing.failure;
}

// A stream in which the library had to skip data after the first frame is refused with the time where that
// happened: one frame in the middle zeroed, or only its header. The stream whole, and behind a leading tag, decodes
// to every frame.
TEST(Mp3Decoder, AStreamWithDataSkippedAfterItsFirstFrameIsRefusedWithWhere)
{
    if (!canWriteMp3())
        GTEST_SKIP() << "libsndfile here cannot write MPEG Layer III";
    constexpr int kRate = 44100;
    const std::string plain = pathFor("skip-plain.mp3");
    ASSERT_TRUE(writeWithSndfile(plain, kMp3, 2, kRate, chirp(5 * kRate, 2, kRate)));
    const std::vector<uint8_t> whole = readBytes(plain);
    const std::vector<std::pair<std::size_t, std::size_t>> frames = kwLayer3Frames(whole);
    ASSERT_GT(frames.size(), 150u);
    const std::size_t middle = frames.size() / 2;

    struct Case
    {
        const char* name;
        std::size_t frame;  // the damaged frame (the first is the encoder's information, no audio), 0 for none
        std::size_t zeroed; // its bytes written over with zeros, from its start; all of them when 0
        bool tagged;        // behind an ID3 tag
    };
    const Case cases[] = {
        {"whole.mp3", 0, 0, false},
        {"tagged.mp3", 0, 0, true},
        {"frame-zeroed.mp3", middle, 0, false},
        {"header-zeroed.mp3", middle, 4, false},
        {"tagged-frame-zeroed.mp3", middle, 0, true},
        {"first-audio-frame-zeroed.mp3", 1, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto [start, length] = frames[c.frame];
        std::vector<uint8_t> bytes = whole;
        if (c.frame > 0)
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), c.zeroed ? c.zeroed : length, uint8_t{0});
        if (c.tagged)
        {
            std::vector<uint8_t> tag = id3Tag(300);
            bytes.insert(bytes.begin(), tag.begin(), tag.end());
        }
        const std::string path = pathFor(std::string("skip-") + c.name);
        writeBytes(path, bytes);
        KwAudioFileDecoder decoder;
        const uint32_t count = decoder.openRead(path.c_str());
        if (c.frame == 0)
        {
            EXPECT_EQ(count, static_cast<uint32_t>(5 * kRate));
            EXPECT_TRUE(decoder.failure.empty()) << decoder.failure;
            continue;
        }
        EXPECT_EQ(count, 0u);
        const std::string lead = "the stream is damaged at ";
        if (decoder.failure.rfind(lead, 0) != 0)
        {
            ADD_FAILURE() << decoder.failure;
            continue;
        }
        // The frames decoded before the damaged one, less the codec's delay.
        const double seconds = static_cast<double>((c.frame - 1) * 1152) / kRate;
        EXPECT_NEAR(std::atof(decoder.failure.c_str() + lead.size()), seconds, 0.05) << decoder.failure;
        const std::size_t said = decoder.failure.find(" s: the decoder skipped ");
        ASSERT_NE(said, std::string::npos) << decoder.failure;
        const long skipped = std::atol(decoder.failure.c_str() + said + 24);
        // Zeros hold no frame header: the whole frame is skipped. A frame without its header may hold a false one.
        if (c.zeroed == 0)
        {
            EXPECT_EQ(skipped, static_cast<long>(length)) << decoder.failure;
        }
        EXPECT_GT(skipped, 0) << decoder.failure;
        EXPECT_LE(skipped, static_cast<long>(length)) << decoder.failure;
        EXPECT_EQ(decoder.failure.substr(decoder.failure.size() - 12), " bytes there") << decoder.failure;
    }
}

TEST(Mp3Decoder, AGoodStreamLeavesNoFailureBehind)
{
    if (!canWriteMp3())
        GTEST_SKIP() << "libsndfile here cannot write MPEG Layer III";
    const std::string damaged = pathFor("then-damaged.mp3");
    writeBytes(damaged, damagedMp3Stream());
    const std::string good = pathFor("then-good.mp3");
    ASSERT_TRUE(writeWithSndfile(good, kMp3, 2, 44100, chirp(4410, 2, 44100)));
    KwAudioFileDecoder decoder;
    EXPECT_EQ(decoder.openRead(damaged.c_str()), 0u);
    EXPECT_FALSE(decoder.failure.empty());
    EXPECT_EQ(decoder.openRead(good.c_str()), 4410u);
    EXPECT_TRUE(decoder.failure.empty()) << decoder.failure;
}

TEST(OpenAudioFile, ChoosesTheReaderByTheLastLetterOfTheName)
{
    struct Case
    {
        const char* name;
        int kind; // 0 decoder, 1 WAV, 2 AIFF
    };
    const Case cases[] = {{"a.AIFF", 2}, {"a.aif", 2}, {"a.aifc", 0}, {"a.WAV", 1},
                          {"a.wav", 1},  {"a.mp3", 0}, {"a.txt", 0},  {"noextension", 0}};
    for (const Case& c : cases)
    {
        std::unique_ptr<KwAudioFileBase> holder;
        EXPECT_EQ(openAudioFile(holder, pathFor(c.name).c_str()), 0u);
        ASSERT_NE(holder, nullptr) << c.name;
        EXPECT_EQ(holder->fileType, static_cast<uint32_t>(c.kind)) << c.name;
        EXPECT_EQ(dynamic_cast<KwAudioFileDecoder*>(holder.get()) != nullptr, c.kind == 0) << c.name;
    }
    // A null or empty path leaves the holder's object alone.
    std::unique_ptr<KwAudioFileBase> holder = std::make_unique<KwAudioFileDecoder>();
    KwAudioFileBase* kept = holder.get();
    EXPECT_EQ(openAudioFile(holder, ""), 0u);
    EXPECT_EQ(openAudioFile(holder, nullptr), 0u);
    EXPECT_EQ(holder.get(), kept);
}

} // namespace KW_TEST_FILE_ID
