#include "KwAudioFileDecoder.h"

#include "KwMp3CodecProbe.h"
#include "KwMpegLayer3Format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mpg123.h>
#include <new>
#include <string>

namespace
{
// The library's own start-up, once per process (a no-op in current versions, needed by older ones).
bool libraryReady()
{
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

struct HandleCloser
{
    void operator()(mpg123_handle* h) const
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
using Handle = std::unique_ptr<mpg123_handle, HandleCloser>;

// Decoded samples past this magnitude (+12 dBFS) come from damaged frames, not from any encoded signal.
constexpr float kSaneMagnitude = 4.0f;

// A handle in feed mode that answers only 32-bit float samples (so that a damaged frame shows as such instead of
// being clipped into full-scale noise), mono or stereo, at any rate it decodes; it prints nothing.
Handle openFeedHandle()
{
    if (!libraryReady())
        return nullptr;
    int error = MPG123_OK;
    Handle h(mpg123_new(nullptr, &error));
    if (!h)
        return nullptr;
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_format_none(h.get());
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(h.get()) != MPG123_OK)
        return nullptr;
    return h;
}

// The whole file, or null when it cannot be read or is larger than the limit.
std::unique_ptr<uint8_t[]> loadWholeFile(const char* path, std::size_t& size)
{
    size = 0;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return nullptr;
    std::unique_ptr<uint8_t[]> data;
    if (fseeko(f, 0, SEEK_END) == 0)
    {
        const int64_t bytes = ftello(f);
        if (bytes > 0 && static_cast<uint64_t>(bytes) <= KwAudioFileDecoder::kMaxFileBytes &&
            fseeko(f, 0, SEEK_SET) == 0)
        {
            data.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(bytes)]);
            if (data &&
                std::fread(data.get(), 1, static_cast<std::size_t>(bytes), f) == static_cast<std::size_t>(bytes))
                size = static_cast<std::size_t>(bytes);
            else
                data.reset();
        }
    }
    std::fclose(f);
    return data;
}
} // namespace

KwAudioFileDecoder::KwAudioFileDecoder() : codecProbe(&probeMp3Codec)
{
    sampleRate = 44100;
    channels = 2;
    sampleFormat = kSampleInt16Stereo;
    bitsPerSample = 16;
}

KwAudioFileDecoder::~KwAudioFileDecoder() = default;

uint32_t KwAudioFileDecoder::openRead(const char* name)
{
    frameCount = 0;
    if (codecProbe != nullptr)
        codecProbe(codecAvailable);
    failure.clear();
    if (!codecAvailable)
        return refuse("no MPEG Layer III decoder on this system");
    if (name == nullptr || *name == '\0')
        return refuse("no file named");
    path = name;
    frameCount = decode(nullptr, nullptr, 0);
    return frameCount;
}

uint32_t KwAudioFileDecoder::readFrames(float* left, float* right)
{
    if (!codecAvailable || path.empty() || left == nullptr || right == nullptr || frameCount == 0)
        return 0;
    return decode(left, right, frameCount) > 0 ? 1 : 0;
}

namespace
{
// Steps from frame header to frame header; the frames of a last frame that the data ends inside, 0 when the walk
// ends at the data's end or at bytes that are no frame header (a tag, damage).
uint32_t framesCutOff(const uint8_t* data, std::size_t length)
{
    std::size_t at = 0;
    KwMpegLayer3Format frame;
    while (at < length)
    {
        if (length - at < 4)
            return data[at] == 0xFF ? (frame.version == 3 ? 1152u : 576u) : 0u;
        if (!parseLayer3Header(data + at, length - at, frame) || frame.nBlockSize < 4)
            return 0;
        if (frame.nBlockSize > length - at)
            return frame.version == 3 ? 1152u : 576u;
        at += frame.nBlockSize;
    }
    return 0;
}
} // namespace

uint32_t KwAudioFileDecoder::decode(float* left, float* right, uint32_t capacity)
{
    failure.clear();
    missingFrames = 0;
    std::size_t size = 0;
    const std::unique_ptr<uint8_t[]> data = loadWholeFile(path.c_str(), size);
    std::size_t start = 0;
    std::size_t length = 0;
    KwMpegLayer3Format format;
    if (!data)
        return refuse("cannot be read, or is empty or larger than 512 MiB");
    if (!locateLayer3Stream(data.get(), size, start, length) || !parseLayer3Header(data.get() + start, length, format))
        return refuse("no MPEG Layer III frame where the audio should start");
    Handle h = openFeedHandle();
    if (!h)
        return refuse("the MPEG decoder cannot be started");
    if (mpg123_feed(h.get(), data.get() + start, length) != MPG123_OK)
        return refuse(std::string("the MPEG decoder refuses the stream: ") + mpg123_strerror(h.get()));

    const bool filling = left != nullptr && right != nullptr;
    float pcm[2304];
    uint64_t frames = 0;
    int streamChannels = format.nChannels;
    long streamRate = static_cast<long>(format.nSamplesPerSec);
    bool haveFormat = false;
    // Where the frame decoded last ends in the stream, and its number: the next one that starts further on came
    // after data the decoder skipped. At first that is the frame found above, which the decoder may take as the
    // encoder's information (no audio, no number); frames it decodes only to drop (the codec's delay) have numbers
    // but are not given, and the frame after them is checked against nothing.
    off_t frameEnd = format.nBlockSize;
    off_t lastNumber = -1;
    for (;;)
    {
        off_t number = 0;
        unsigned char* audio = nullptr;
        std::size_t done = 0;
        const int result = mpg123_decode_frame(h.get(), &number, &audio, &done);
        if (result == MPG123_NEW_FORMAT)
        {
            int encoding = 0;
            long rate = 0;
            int count = 0;
            if (mpg123_getformat(h.get(), &rate, &count, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32 ||
                (count != 1 && count != 2))
                return refuse("the stream changes to a format the decoder cannot give");
            if (!haveFormat)
                streamRate = rate;
            streamChannels = count;
            haveFormat = true;
            continue;
        }
        if (result == MPG123_NEED_MORE || result == MPG123_DONE)
            break;
        if (result != MPG123_OK)
            return refuse("a frame does not decode after " + std::to_string(frames) +
                          " frames: " + mpg123_strerror(h.get()));
        mpg123_frameinfo2 frame{};
        if (mpg123_info2(h.get(), &frame) == MPG123_OK)
        {
            const off_t at = mpg123_framepos(h.get());
            if (number == lastNumber + 1 && at > frameEnd)
            {
                char where[32];
                std::snprintf(where, sizeof where, "%.2f",
                              static_cast<double>(frames) / static_cast<double>(streamRate > 0 ? streamRate : 1));
                return refuse(std::string("the stream is damaged at ") + where + " s: the decoder skipped " +
                              std::to_string(at - frameEnd) + " bytes there");
            }
            frameEnd = at + frame.framesize;
            lastNumber = number;
        }
        if (done > sizeof pcm)
            return refuse("a frame decodes to more samples than a Layer III frame holds");
        if (done > 0)
            std::memcpy(pcm, audio, done);
        const std::size_t samples = done / sizeof(float);
        const std::size_t got = samples / static_cast<std::size_t>(streamChannels);
        // A damaged frame can decode to any value, however large: the file is refused rather than played.
        for (std::size_t i = 0; i < got * static_cast<std::size_t>(streamChannels); ++i)
            if (!(std::fabs(pcm[i]) <= kSaneMagnitude))
                return refuse("a damaged frame decodes far beyond full scale (at frame " +
                              std::to_string(frames + i / static_cast<std::size_t>(streamChannels)) + ")");
        for (std::size_t i = 0; i < got; ++i, ++frames)
        {
            if (!filling)
                continue;
            // The arrays hold what openRead counted; a file that grew since then is cut there.
            if (frames >= capacity)
                break;
            const float l = pcm[i * static_cast<std::size_t>(streamChannels)];
            left[frames] = l;
            right[frames] = streamChannels == 2 ? pcm[i * 2 + 1] : l;
        }
        if (frames > 0xFFFFFFFFull)
            return refuse("holds more frames than a reader can count");
    }
    if (frames == 0)
        return refuse("no frame decodes to audio");
    missingFrames = framesCutOff(data.get() + start, length);
    sampleRate = static_cast<uint32_t>(streamRate);
    channels = static_cast<uint32_t>(streamChannels);
    sampleFormat = streamChannels == 1 ? kSampleInt16Mono : kSampleInt16Stereo;
    return filling && frames > capacity ? capacity : static_cast<uint32_t>(frames);
}

uint32_t KwAudioFileDecoder::refuse(const std::string& reason)
{
    failure = reason;
    return 0;
}
