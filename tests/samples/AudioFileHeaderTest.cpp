/*
 * Builds WAV and AIFF files byte by byte, writes them to disk and reads them back with the two
 * readers. openRead runs under an allocation guard, and readFrames fills left and right buffers
 * that start with a sentinel. Accepted layouts must give the expected frame count, sample-format
 * code and first converted samples. Hostile headers must be refused in under a second, with no
 * heap allocation and no open file left behind. Further tests cover the 80-bit extended
 * sample-rate codec and a file that shrinks between the header parse and the read.
 */
#include "framework/samples/KwAudioFileAIFF.h"
#include "framework/samples/KwAudioFileWAV.h"

#include "AudioFileTestSupport.h"
#include "tests/common/KwAllocationCounter.h"

#include "tests/common/KwTestFile.h"
#include <chrono>
#include <cstring>
#include <limits>

namespace KW_TEST_FILE_ID
{

using namespace audiotest;

namespace
{
// Encodes each value as a little-endian 16-bit word, as WAV PCM stores it.
std::vector<uint8_t> int16Data(std::initializer_list<int16_t> values)
{
    std::vector<uint8_t> b;
    for (int16_t v : values)
        put16le(b, static_cast<uint16_t>(v));
    return b;
}

// Builds a RIFF-style chunk: four-letter id, little-endian body size, body, and one pad byte after
// an odd body; the pad is not counted in the size.
std::vector<uint8_t> chunk(const char* id, std::vector<uint8_t> body)
{
    std::vector<uint8_t> b;
    putId(b, id);
    put32le(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1)
        b.push_back(0);
    return b;
}

struct ReadResult
{
    uint32_t frames = 0;
    uint32_t format = 0;
    // Heap allocations are counted only while openRead runs.
    std::size_t allocations = 0; // heap allocations made by the header parse
    std::vector<float> left, right;
};

// Only openRead sits inside the guard scope, so the counted allocations belong to the header parse
// alone. The buffers start at 99, so any frame that readFrames skips keeps that value.
template <typename Reader> ReadResult readFile(const std::string& path)
{
    Reader reader;
    ReadResult r;
    {
        KwAllocationGuard guard;
        r.frames = reader.openRead(path.c_str());
        r.allocations = guard.count();
    }
    r.format = reader.sampleFormat;
    if (r.frames == 0)
    {
        EXPECT_EQ(reader.file, nullptr) << "a refused file stays open";
        return r;
    }
    r.left.assign(r.frames, 99.0f);
    r.right.assign(r.frames, 99.0f);
    EXPECT_EQ(reader.readFrames(r.left.data(), r.right.data()), 1u);
    return r;
}

ReadResult readWav(const std::vector<uint8_t>& bytes, const char* name)
{
    const std::string path = pathFor(name);
    writeBytes(path, bytes);
    return readFile<KwAudioFileWAV>(path);
}

// Copies each float's bit pattern and stores it little-endian, as a WAV float sample.
std::vector<uint8_t> floatBytes(std::initializer_list<float> values)
{
    std::vector<uint8_t> b;
    for (float v : values)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        put32le(b, u);
    }
    return b;
}

// An AIFF file: COMM with the given fields (and compression for AIFC), then SSND with the data.
struct AiffLayout
{
    const char* form = "AIFF";
    uint16_t channels = 1;
    uint32_t frames = 2;
    uint16_t bits = 16;
    const char* compression = nullptr;
    // Two big-endian 16-bit samples, 0x4000 and 0xC000, which read as 0.5 and -0.5.
    std::vector<uint8_t> data = {0x40, 0x00, 0xC0, 0x00};
    // A negative value makes makeAiff compute the SSND size from its fields, gap and data.
    int64_t ssndSize = -1;
    // Written into SSND's offset field; the gap bytes must match it for the data to be found.
    uint32_t offsetField = 0;
    std::vector<uint8_t> gap; // bytes between the SSND fields and the data
    bool ssndFirst = false;
};

// Writes all AIFF fields big-endian. COMM is 18 bytes, or 22 when a four-letter compression id
// follows. The FORM size is written as zero, so the accepted cases show that the reader walks
// chunks without relying on it.
std::vector<uint8_t> makeAiff(const AiffLayout& a)
{
    std::vector<uint8_t> comm;
    putId(comm, "COMM");
    put32be(comm, a.compression ? 22 : 18);
    put16be(comm, a.channels);
    put32be(comm, a.frames);
    put16be(comm, a.bits);
    // The 10-byte extended value of 44100, the first case in ExtendedRateDecoding.
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    comm.insert(comm.end(), rate, rate + 10);
    if (a.compression)
        putId(comm, a.compression);
    std::vector<uint8_t> ssnd;
    putId(ssnd, "SSND");
    // The SSND size counts its 8 bytes of offset and block-size fields, then the gap and the data.
    put32be(ssnd, a.ssndSize >= 0 ? static_cast<uint32_t>(a.ssndSize)
                                  : static_cast<uint32_t>(8 + a.gap.size() + a.data.size()));
    put32be(ssnd, a.offsetField);
    put32be(ssnd, 0);
    ssnd.insert(ssnd.end(), a.gap.begin(), a.gap.end());
    ssnd.insert(ssnd.end(), a.data.begin(), a.data.end());
    std::vector<uint8_t> b;
    putId(b, "FORM");
    put32be(b, 0);
    putId(b, a.form);
    // Swapping the chunk order lets a case put SSND ahead of COMM.
    const auto& first = a.ssndFirst ? ssnd : comm;
    const auto& second = a.ssndFirst ? comm : ssnd;
    b.insert(b.end(), first.begin(), first.end());
    b.insert(b.end(), second.begin(), second.end());
    return b;
}

ReadResult readAiff(const std::vector<uint8_t>& bytes, const char* name)
{
    const std::string path = pathFor(name);
    writeBytes(path, bytes);
    return readFile<KwAudioFileAIFF>(path);
}
} // namespace

TEST(WavHeader, LayoutsThatAreRead)
{
    struct Case
    {
        const char* name;
        WavLayout layout;
        uint32_t frames;
        uint32_t format;
        float firstLeft, firstRight;
    };
    WavLayout longFmt;
    // Two extra bytes after the 16 standard fmt bytes give an 18-byte fmt chunk.
    longFmt.fmtExtra = {0, 0};
    // 16384/32768 = 0.5. The file is mono, so the right channel repeats the left.
    longFmt.data = int16Data({16384, -16384});
    WavLayout fortyFmt = longFmt;
    fortyFmt.fmtExtra.assign(24, 0);
    WavLayout oddChunk = longFmt;
    // After the 3-byte LIST body comes a pad byte and then a junk chunk; the reader must step over
    // both to reach data.
    oddChunk.between = chunk("LIST", {1, 2, 3}); // odd size: a pad byte follows
    auto junk = chunk("junk", std::vector<uint8_t>(10, 'd'));
    oddChunk.between.insert(oddChunk.between.end(), junk.begin(), junk.end());
    WavLayout eightBit;
    eightBit.blockAlign = 1;
    eightBit.bits = 8;
    eightBit.data.assign(2500, 0);
    // 8-bit WAV samples are unsigned and centred on 128, so 255 reads as (255 - 128)/256 =
    // 127/256.
    eightBit.data[0] = 255, eightBit.data[1] = 0, eightBit.data[2048] = 192;
    WavLayout int32Mono;
    int32Mono.blockAlign = 4;
    int32Mono.bits = 32;
    // 2^30 / 2^31 gives 0.5, and 0x80000000 gives -1.
    put32le(int32Mono.data, 0x40000000u);
    put32le(int32Mono.data, 0x80000000u);
    WavLayout extensibleFloat; // mono 32-bit float in the extensible layout: the sub-format names the float tag
    extensibleFloat.tag = 0xFFFE;
    extensibleFloat.blockAlign = 4;
    extensibleFloat.bits = 32;
    // The 22-byte extension: cbSize 22, 32 valid bits, channel mask 4, then the 16-byte sub-format
    // GUID, whose first bytes hold 3.
    extensibleFloat.fmtExtra = {22, 0, 32,   0, 4,    0, 0, 0,    3, 0,    0,    0,
                                0,  0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    extensibleFloat.data = floatBytes({0.25f, -0.75f});
    WavLayout float64Mono; // block align 8 with the float tag: one 64-bit float, not two 32-bit ones
    float64Mono.tag = 3;
    float64Mono.blockAlign = 8;
    float64Mono.bits = 64;
    {
        const double d = -0.375;
        uint64_t u;
        std::memcpy(&u, &d, 8);
        // The double's low word is written first, so the eight bytes are little-endian.
        put32le(float64Mono.data, uint32_t(u));
        put32le(float64Mono.data, uint32_t(u >> 32));
    }
    WavLayout partialFrame;
    partialFrame.data = int16Data({8192, 4096});
    partialFrame.data.push_back(0x7F); // a trailing partial frame is ignored
    WavLayout nanSample;
    nanSample.tag = 3;
    nanSample.blockAlign = 4;
    nanSample.bits = 32;
    // The case expects a NaN sample to come out as 0.
    nanSample.data = floatBytes({std::numeric_limits<float>::quiet_NaN(), 0.5f});

    const Case cases[] = {
        {"fmt18.wav", longFmt, 2, kSampleInt16Mono, 0.5f, 0.5f},
        {"fmt40.wav", fortyFmt, 2, kSampleInt16Mono, 0.5f, 0.5f},
        {"oddchunk.wav", oddChunk, 2, kSampleInt16Mono, 0.5f, 0.5f},
        {"u8.wav", eightBit, 2500, kSampleInt8Mono, 127.0f / 256.0f, 127.0f / 256.0f},
        {"i32mono.wav", int32Mono, 2, kSampleInt32Mono, 0.5f, 0.5f},
        {"extfloat.wav", extensibleFloat, 2, kSampleFloat32Mono, 0.25f, 0.25f},
        {"f64mono.wav", float64Mono, 1, kSampleFloat64Mono, -0.375f, -0.375f},
        {"partial.wav", partialFrame, 2, kSampleInt16Mono, 0.25f, 0.25f},
        {"nan.wav", nanSample, 2, kSampleFloat32Mono, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = makeWav(c.layout);
        // The RIFF and WAVE words are not examined.
        if (std::strcmp(c.name, "fmt18.wav") == 0)
            std::memcpy(bytes.data(), "RIFX", 4), std::memcpy(bytes.data() + 8, "WAVX", 4);
        const ReadResult r = readWav(bytes, c.name);
        ASSERT_EQ(r.frames, c.frames) << c.name;
        EXPECT_EQ(r.format, c.format) << c.name;
        // For mono files the case expects the right channel to equal the left.
        EXPECT_EQ(r.left[0], c.firstLeft) << c.name;
        EXPECT_EQ(r.right[0], c.firstRight) << c.name;
    }
}

TEST(WavHeader, EightBitAndThirtyTwoBitScales)
{
    WavLayout eightBit;
    eightBit.blockAlign = 1;
    eightBit.bits = 8;
    eightBit.data = {0, 128, 255, 64};
    const ReadResult small = readWav(makeWav(eightBit), "scale8.wav");
    ASSERT_EQ(small.frames, 4u);
    // (v - 128)/256: 0 gives -0.5, 128 gives 0, 255 gives 127/256 and 64 gives -0.25.
    EXPECT_EQ(small.left, (std::vector<float>{-0.5f, 0.0f, 127.0f / 256.0f, -0.25f}));

    WavLayout wide;
    wide.blockAlign = 4;
    wide.bits = 32;
    for (uint32_t v : {0x7FFFFFFFu, 0x80000000u, 1u, 0xFFFFFFFFu})
        put32le(wide.data, v);
    const ReadResult r = readWav(makeWav(wide), "scale32.wav");
    ASSERT_EQ(r.frames, 4u);
    // 4.656612873077393e-10 is 2^-31, so 0x7FFFFFFF lands just below 1. The last two cases, 1 and
    // 0xFFFFFFFF, give +2^-31 and -2^-31.
    EXPECT_EQ(r.left[0], static_cast<float>(2147483647.0 * 4.656612873077393e-10));
    EXPECT_EQ(r.left[1], -1.0f);
    EXPECT_EQ(r.left[2], static_cast<float>(4.656612873077393e-10));
    EXPECT_EQ(r.left[3], static_cast<float>(-4.656612873077393e-10));
}

// Stereo 32-bit frames under a header whose bits field says 24: the conversion block must still hold whole
// frames, or every frame after the first block would be read from the wrong bytes.
TEST(WavHeader, ConversionBlocksHoldWholeFramesWhateverTheBitsFieldSays)
{
    WavLayout odd;
    odd.channels = 2;
    odd.blockAlign = 8;
    odd.bits = 24;
    for (int i = 0; i < 600; ++i)
    {
        // Left holds i*65536 and right holds its negation. Both sit in 4-byte slots, as block
        // align 8 over two channels implies.
        put32le(odd.data, static_cast<uint32_t>(i) << 16);
        put32le(odd.data, static_cast<uint32_t>(-i) << 16);
    }
    const ReadResult r = readWav(makeWav(odd), "bits24block8.wav");
    ASSERT_EQ(r.frames, 600u);
    for (int i = 0; i < 600; ++i)
    {
        // The expected value is i*2^16*2^-31. A frame read at the wrong offset would give another
        // frame's value or a mixed pair.
        ASSERT_EQ(r.left[i], static_cast<float>((static_cast<double>(i) * 65536.0) * 4.656612873077393e-10)) << i;
        ASSERT_EQ(r.right[i], -r.left[i]) << i;
    }
}

TEST(WavHeader, HostileHeadersAreRefusedQuicklyAndWithoutLargeAllocation)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    WavLayout base;
    base.data = int16Data({1, 2, 3, 4});

    WavLayout zeroAlign = base;
    // A block align of zero leaves no frame size to divide the data by.
    zeroAlign.blockAlign = 0;
    cases.push_back({"align0.wav", makeWav(zeroAlign)});
    WavLayout huge = base;
    huge.dataSizeField = 0xFFFFFFF0; // a frame count far beyond the file
    cases.push_back({"hugedata.wav", makeWav(huge)});
    WavLayout nearFour = base;
    // A chunk size of 2^32 - 8: in 32 bits the walk would come back to this same chunk for ever.
    nearFour.between = {'L', 'I', 'S', 'T', 0xF8, 0xFF, 0xFF, 0xFF};
    cases.push_back({"wrap.wav", makeWav(nearFour)});
    WavLayout wrapsToStart = base; // in 32 bits the next offset would wrap back into the "fmt " chunk
    wrapsToStart.between = {'L', 'I', 'S', 'T', 0xE8, 0xFF, 0xFF, 0xFF};
    cases.push_back({"loop.wav", makeWav(wrapsToStart)});
    WavLayout int64Mono = base;
    // 64-bit integer PCM is refused, both mono and stereo.
    int64Mono.blockAlign = 8;
    int64Mono.bits = 64;
    cases.push_back({"int64.wav", makeWav(int64Mono)});
    WavLayout int64Stereo = base;
    int64Stereo.channels = 2;
    int64Stereo.blockAlign = 16;
    int64Stereo.bits = 64;
    // Every case built from base after this point carries 32 data bytes.
    base.data.resize(32);
    cases.push_back({"int64s.wav", makeWav(int64Stereo)});
    WavLayout three = base;
    three.channels = 3;
    three.blockAlign = 6;
    cases.push_back({"three.wav", makeWav(three)});
    WavLayout none = base;
    none.channels = 0;
    cases.push_back({"nochannels.wav", makeWav(none)});
    WavLayout alaw = base;
    // Tag 6, tag 7, a float tag on 16-bit frames and a block align of 5 are each layouts the
    // reader does not take.
    alaw.tag = 6;
    alaw.blockAlign = 1;
    alaw.bits = 8;
    cases.push_back({"alaw.wav", makeWav(alaw)});
    WavLayout oddTag = base;
    oddTag.tag = 7;
    oddTag.blockAlign = 8;
    cases.push_back({"tag7.wav", makeWav(oddTag)});
    WavLayout floatInt = base; // a float tag on 16-bit frames
    floatInt.tag = 3;
    cases.push_back({"float16.wav", makeWav(floatInt)});
    WavLayout align5 = base;
    align5.blockAlign = 5;
    cases.push_back({"align5.wav", makeWav(align5)});
    {
        // "data" before any "fmt ": the format is unknown.
        std::vector<uint8_t> b;
        putId(b, "RIFF");
        put32le(b, 100);
        putId(b, "WAVE");
        auto d = chunk("data", int16Data({1, 2}));
        b.insert(b.end(), d.begin(), d.end());
        cases.push_back({"datafirst.wav", b});
    }
    {
        // Cut to 30 bytes, the file ends inside its own header.
        std::vector<uint8_t> cut = makeWav(base);
        cut.resize(30);
        cases.push_back({"cut.wav", cut});
        cases.push_back({"empty.wav", {}});
        cases.push_back({"short.wav", {'R', 'I', 'F', 'F'}});
    }
    for (const Case& c : cases)
    {
        // Each case must answer zero frames, allocate nothing in openRead and finish within a
        // second.
        const auto start = std::chrono::steady_clock::now();
        const ReadResult r = readWav(c.bytes, c.name);
        EXPECT_EQ(r.frames, 0u) << c.name;
        EXPECT_EQ(r.allocations, 0u) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
    }
}

TEST(AiffHeader, LayoutsThatAreRead)
{
    struct Case
    {
        const char* name;
        AiffLayout layout;
        uint32_t frames;
        uint32_t format;
        float first, second;
    };
    AiffLayout plain;
    AiffLayout sowt;
    sowt.form = "AIFC";
    sowt.compression = "sowt";
    // sowt stores samples little-endian, so 00 40 is still 0x4000, which reads as 0.5.
    sowt.data = {0x00, 0x40, 0x00, 0xC0};
    AiffLayout none = plain;
    none.form = "AIFC";
    none.compression = "NONE";
    AiffLayout fl32;
    fl32.form = "AIFC";
    fl32.compression = "fl32";
    fl32.bits = 32;
    fl32.data = {0x3E, 0x80, 0, 0, 0xBF, 0x40, 0, 0}; // 0.25, -0.75
    AiffLayout compressionOnPlainAiff = plain;        // only an AIFC form reads the compression type
    compressionOnPlainAiff.compression = "ABCD";
    AiffLayout withOffset = plain; // the offset field places the data
    withOffset.offsetField = 4;
    // Four filler bytes match the offset field of 4 and must be skipped, not read as samples.
    withOffset.gap = {9, 9, 9, 9};
    AiffLayout paddedSize; // a chunk size that counts the pad byte of odd data
    paddedSize.bits = 8;
    paddedSize.frames = 3;
    // AIFF 8-bit samples are signed: 0x40 is 64/256 = 0.25 and 0xC0 is -64/256 = -0.25. Three data
    // bytes take one pad byte, and the size of 12 counts it.
    paddedSize.data = {0x40, 0xC0, 0x20, 0x00};
    paddedSize.ssndSize = 8 + 4;
    AiffLayout stereo8;
    stereo8.channels = 2;
    stereo8.bits = 8;
    // Frame 0 is 0x80 and 0x7F: -128/256 = -0.5 on the left and 127/256 on the right.
    stereo8.data = {0x80, 0x7F, 0x00, 0x01};
    const Case cases[] = {
        {"plain.aiff", plain, 2, kSampleInt16Mono, 0.5f, -0.5f},
        {"sowt.aiff", sowt, 2, kSampleInt16Mono, 0.5f, -0.5f},
        {"none.aiff", none, 2, kSampleInt16Mono, 0.5f, -0.5f},
        {"fl32.aiff", fl32, 2, kSampleFloat32Mono, 0.25f, -0.75f},
        {"plaincomp.aiff", compressionOnPlainAiff, 2, kSampleInt16Mono, 0.5f, -0.5f},
        {"offset.aiff", withOffset, 2, kSampleInt16Mono, 0.5f, -0.5f},
        {"padded.aiff", paddedSize, 3, kSampleInt8Mono, 0.25f, -0.25f},
        {"stereo8.aiff", stereo8, 2, kSampleInt8Stereo, -0.5f, 127.0f / 256.0f},
    };
    for (const Case& c : cases)
    {
        const ReadResult r = readAiff(makeAiff(c.layout), c.name);
        ASSERT_EQ(r.frames, c.frames) << c.name;
        EXPECT_EQ(r.format, c.format) << c.name;
        EXPECT_EQ(r.left[0], c.first) << c.name;
        // Stereo cases check frame 0 of both channels; mono cases check frames 0 and 1 of the
        // left.
        if (c.layout.channels == 2)
            EXPECT_EQ(r.right[0], c.second) << c.name;
        else
            EXPECT_EQ(r.left[1], c.second) << c.name;
    }
}

TEST(AiffHeader, HostileHeadersAreRefusedQuicklyAndWithoutLargeAllocation)
{
    struct Case
    {
        const char* name;
        AiffLayout layout;
    };
    AiffLayout overflow; // frames x channels x bytes is 2^33: wraps to 0 in 32 bits
    overflow.channels = 2;
    overflow.frames = 0x80000000u;
    overflow.bits = 16;
    AiffLayout beyond;
    // 2^28 frames and an SSND size near 2 GB, in a file that holds four data bytes.
    beyond.frames = 0x10000000u;
    beyond.ssndSize = 0x7FFFFFF0;
    AiffLayout shortChunk;
    shortChunk.frames = 10; // 20 bytes of data announced, 4 in the chunk
    AiffLayout other;
    other.form = "AIFC";
    // An AIFC compression id the reader does not know.
    other.compression = "ABCD";
    AiffLayout threeChannels;
    threeChannels.channels = 3;
    AiffLayout twelveBits;
    twelveBits.bits = 12;
    AiffLayout int64;
    int64.bits = 64;
    // A 64-bit sample size is refused even when there are no frames.
    int64.frames = 0;
    AiffLayout floatMarkOn16;
    floatMarkOn16.form = "AIFC";
    // A fl32 mark on a 16-bit sample size.
    floatMarkOn16.compression = "fl32";
    AiffLayout ssndFirst;
    ssndFirst.ssndFirst = true;
    AiffLayout tinySsnd;
    // An SSND size of 4 cannot even hold its own 8 bytes of offset and block-size fields.
    tinySsnd.ssndSize = 4;
    const Case cases[] = {{"overflow.aiff", overflow}, {"beyond.aiff", beyond},          {"short.aiff", shortChunk},
                          {"abcd.aiff", other},        {"three.aiff", threeChannels},    {"twelve.aiff", twelveBits},
                          {"int64.aiff", int64},       {"fl32on16.aiff", floatMarkOn16}, {"ssndfirst.aiff", ssndFirst},
                          {"tinyssnd.aiff", tinySsnd}};
    for (const Case& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        const ReadResult r = readAiff(makeAiff(c.layout), c.name);
        EXPECT_EQ(r.frames, 0u) << c.name;
        EXPECT_EQ(r.allocations, 0u) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
    }
    std::vector<uint8_t> wrap = makeAiff(AiffLayout{});
    const std::vector<uint8_t> bigChunk = {'A', 'N', 'N', 'O', 0xFF, 0xFF, 0xFF, 0xF0};
    // An ANNO chunk sized 0xFFFFFFF0 goes right after the 12-byte FORM header. In 32 bits the next
    // chunk offset would wrap, so the walk must stop and refuse the file.
    wrap.insert(wrap.begin() + 12, bigChunk.begin(), bigChunk.end());
    EXPECT_EQ(readAiff(wrap, "wrap.aiff").frames, 0u);
}

TEST(AiffHeader, ExtendedRateDecoding)
{
    struct Case
    {
        uint8_t bytes[10];
        uint32_t rate;
    };
    // A big-endian 80-bit value: sign bit, 15-bit exponent biased by 0x3FFF, then a mantissa with
    // an explicit leading bit. For 0x400E the exponent is 15, so the top 16 mantissa bits, 0xAC44
    // = 44100, are the rate.
    const Case cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100},
        {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000},
        {{0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 22050},
        {{0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 96000},
        {{0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}, 8000},
        {{0x40, 0x0D, 0xAC, 0x44, 0x80, 0, 0, 0, 0, 0}, 22050}, // fractions are dropped
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},           // 1.0
        {{0x40, 0x1D, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},           // 2^30 and above: out of range
        {{0x40, 0x1C, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1u << 29},
        {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 0}, // negative
    };
    // Rates that are negative, equal to 1.0 or at least 2^30 decode to 0; 2^29 is the largest
    // power of two accepted.
    for (const Case& c : cases)
        EXPECT_EQ(KwAudioFileAIFF::decodeExtendedRate(c.bytes), c.rate) << c.rate;
}

TEST(AiffHeader, ExtendedRateEncodingRoundTrips)
{
    uint8_t out[10];
    KwAudioFileAIFF::encodeExtendedRate(44100, out);
    const uint8_t expected44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, expected44100, 10), 0);
    const uint8_t one[10] = {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    // Rates of 0 and 1 are both written as 1.0.
    for (uint32_t r : {0u, 1u})
    {
        KwAudioFileAIFF::encodeExtendedRate(r, out);
        EXPECT_EQ(std::memcmp(out, one, 10), 0) << r;
    }
    KwAudioFileAIFF::encodeExtendedRate(2, out);
    const uint8_t two[10] = {0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, two, 10), 0);
    // Every rate from 2 up to 2^30 - 1 must come back unchanged.
    for (uint32_t r : {2u, 3u, 8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 176400u, 192000u,
                       1234567u, (1u << 30) - 1})
    {
        KwAudioFileAIFF::encodeExtendedRate(r, out);
        EXPECT_EQ(KwAudioFileAIFF::decodeExtendedRate(out), r) << r;
    }
}

// The file shrinks between the header parse and the read: the short read answers 0, and nothing is written past
// the frames the header promised.
TEST(WavHeader, ShortReadAfterTheParseAnswersZero)
{
    constexpr int kFrames = 100000; // far more than the stream's own buffer holds
    WavLayout w;
    for (int i = 0; i < kFrames; ++i)
        put16le(w.data, static_cast<uint16_t>(i & 0x7FFF));
    const std::string path = pathFor("shrinks.wav");
    writeBytes(path, makeWav(w));
    KwAudioFileWAV reader;
    ASSERT_EQ(reader.openRead(path.c_str()), static_cast<uint32_t>(kFrames));
    // Keeps 1500 bytes past the 44 the test treats as the header, which is 750 16-bit frames.
    std::filesystem::resize_file(path, 44 + 1500);
    // One buffer serves as both channels, and its extra last entry is a sentinel that must stay 5.
    std::vector<float> left(kFrames + 1, 5.0f);
    EXPECT_EQ(reader.readFrames(left.data(), left.data()), 0u);
    EXPECT_EQ(left[kFrames], 5.0f);
    // Frame 1 holds the value 1, so it reads as 1/32768: the frames read before the file ran short
    // stay in the buffer.
    EXPECT_EQ(left[1], 1.0f / 32768);
}

} // namespace KW_TEST_FILE_ID
