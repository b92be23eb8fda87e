#include "framework/core/KwSystemInfo.h"
#include "framework/samples/KwAudioFileDecoder.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwWavHeader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string describeNonRegular(const struct stat& st)
{
    return S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file";
}

uint64_t fileSize(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Standard error sent to /dev/null for the object's life.
class QuietStandardError
{
  public:
    QuietStandardError()
    {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStandardError()
    {
        if (saved < 0)
            return;
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved = -1;
};

// An ID3 tag or a Layer III frame sync at the start: the file goes to the MPEG decoder, never to libsndfile, whose
// own MPEG reading prints the decoder's messages and plays damaged frames at any level.
bool looksLikeMpeg(const std::string& path)
{
    unsigned char lead[3] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(lead), sizeof lead))
        return false;
    return std::memcmp(lead, "ID3", 3) == 0 || (lead[0] == 0xFF && (lead[1] & 0xE6) == 0xE2);
}

// The header readers' readAt over a file.
auto readerAt(std::ifstream& in)
{
    return [&in](uint64_t offset, uint8_t* buffer, size_t count)
    {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
        return in.gcount() == static_cast<std::streamsize>(count);
    };
}

// Whether an Ogg file's pages run whole to its last one.
bool oggPagesRunToTheEnd(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return kwOggPagesRunToTheEnd(readerAt(in), fileSize(path));
}

// The header's promise of a WAV or AIFF file, or the frames libsndfile found when the header does not say.
uint64_t headerFrames(const std::string& path, uint64_t found)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return found;
    auto readAt = readerAt(in);
    const uint64_t size = fileSize(path);
    KwWavPromise promise;
    if (kwReadWavPromise(readAt, size, &promise))
        return promise.dataBytes / promise.blockAlign;
    uint64_t frames = 0;
    return kwReadAiffPromise(readAt, size, &frames) ? frames : found;
}
} // namespace

bool kwCheckReadable(const std::string& path, std::string* error)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
    {
        *error = "cannot read " + path + ": " + (errno == ENOENT ? "no such file" : std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode))
    {
        *error = "cannot read " + path + ": " + describeNonRegular(st);
        return false;
    }
    return true;
}

bool kwCheckWritable(const std::string& path, std::string* error)
{
    const std::string why = KwFileWriter::checkTarget(path);
    if (why.empty())
        return true;
    *error = "cannot write " + path + ": " + why;
    return false;
}

bool kwRateAccepted(double rate)
{
    return rate >= static_cast<double>(KwSystemInfo::kMinSampleRate) &&
           rate <= static_cast<double>(KwSystemInfo::kMaxSampleRate);
}

std::string kwRateRange()
{
    char text[96];
    std::snprintf(text, sizeof text, "%g to %g Hz", static_cast<double>(KwSystemInfo::kMinSampleRate),
                  static_cast<double>(KwSystemInfo::kMaxSampleRate));
    return text;
}

std::string kwRateUsage()
{
    return "--rate takes a whole number of Hz, one the plug-in runs at (from " + kwRateRange() + ")";
}

bool kwTempoAccepted(double tempo)
{
    return tempo >= KwSystemInfo::kMinTempo && tempo < KwSystemInfo::kMaxTempo;
}

std::string kwTempoUsage()
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "--tempo takes a tempo from %g up to (not including) %g BPM, the tempos the plug-in follows; halve "
                  "or double a tempo outside them",
                  KwSystemInfo::kMinTempo, KwSystemInfo::kMaxTempo);
    return text;
}

bool kwCheckInput(const std::string& path, const KwWavReader& reader, uint64_t framesToPlay, std::string* error)
{
    if (!kwRateAccepted(reader.sampleRate))
    {
        *error = path + ": its sample rate, " + std::to_string(reader.sampleRate) +
                 " Hz, is not one the plug-in runs at (from " + kwRateRange() + "); resample it first, e.g. sox " +
                 path + " -r 48000 resampled.wav";
        return false;
    }
    if (std::min(framesToPlay, reader.promisedFrames) > reader.frames)
    {
        *error = path + ": " + reader.shortfall();
        return false;
    }
    return true;
}

std::string kwSndfileReason(SNDFILE* file)
{
    std::string text = sf_strerror(file);
    // "System error : No such file or directory." is the system's reason in libsndfile's frame.
    const std::string system = "System error";
    if (text.rfind(system, 0) == 0)
    {
        const size_t colon = text.find(':');
        text = colon == std::string::npos ? "the system refused" : text.substr(colon + 1);
    }
    else if (text.find("unknown format") != std::string::npos || text.find("not recognised") != std::string::npos)
        text = "not an audio file this host reads (WAV, AIFF, FLAC, Ogg, MP3 and the other formats of libsndfile)";
    // libsndfile's own words for a header whose sample rate is 0 (a channel count of 0 has a reason of its own).
    else if (text.find("SF_INFO struct incomplete") != std::string::npos)
        text = "its header gives a sample rate of 0 Hz; there is no rate to play it at";
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.erase(0, 1);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text.empty() ? "unknown reason" : text;
}

// ---- reading -----------------------------------------------------------------------------------------------

KwWavReader::~KwWavReader()
{
    if (file)
        sf_close(file);
}

bool KwWavReader::open(const std::string& path, std::string* error)
{
    // A FIFO would block the open; a folder is no audio file.
    if (!kwCheckReadable(path, error))
        return false;
    if (looksLikeMpeg(path))
        return openMpeg(path, error);
    SF_INFO info{};
    {
        // libsndfile's own MPEG probe prints the decoder's messages; nothing of it reaches the user.
        const QuietStandardError quiet;
        file = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (!file)
    {
        // The file was found readable above: libsndfile's "does not exist" for a stream it could not take names
        // no real reason.
        const std::string reason = kwSndfileReason(nullptr);
        *error = "cannot read " + path + ": " +
                 (reason.find("does not exist") != std::string::npos ? "not a sound file this host reads" : reason);
        // A file of ours given as audio is named as what it is.
        std::vector<uint8_t> bytes;
        std::string ignored;
        if (kwReadFile(path, &bytes, &ignored, KwHostInstance::kMaxChunkBytes))
            if (const std::string kind = kwOtherKindReason(bytes, KwWantedFile::audio); !kind.empty())
                *error = "cannot read " + path + ": " + kind;
        return false;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG &&
        (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_MPEG_LAYER_III)
    {
        sf_close(file);
        file = nullptr;
        return openMpeg(path, error);
    }
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0 || info.frames < 0)
    {
        *error = path + ": only mono and stereo files with a sample rate can be rendered";
        return false;
    }
    channels = info.channels;
    sampleRate = info.samplerate;
    frames = static_cast<uint64_t>(info.frames);
    promisedFrames = std::max(frames, headerFrames(path, frames));
    // A stream whose header gives no length (a FLAC written to a pipe, an Ogg stream whose end cannot be found) is as
    // long as what decodes, counted before it plays, so that every verb knows its length.
    if (info.frames == SF_COUNT_MAX)
    {
        uint64_t decoded = 0;
        if (!countDecodedFrames(path, &decoded, error))
            return false;
        frames = promisedFrames = decoded;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && !oggPagesRunToTheEnd(path))
    {
        // What the cut took is not known: any length but what the whole pages hold is more than the file has.
        endMissing = true;
        promisedFrames = std::numeric_limits<uint64_t>::max();
        return true;
    }
    if (info.frames == SF_COUNT_MAX && frames == 0)
    {
        *error = "cannot read " + path + ": no frame of it decodes";
        return false;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && info.frames > 0 && info.frames != SF_COUNT_MAX)
        return checkFlacLength(path, error);
    return true;
}

// libsndfile gives a FLAC stream's length as its header does. A stream whose last frame cannot be reached was cut
// short: the header's length is the promise, and the frames that decode are counted.
bool KwWavReader::checkFlacLength(const std::string& path, std::string* error)
{
    float last[2];
    if (sf_seek(file, static_cast<sf_count_t>(frames) - 1, SEEK_SET) >= 0 && sf_readf_float(file, last, 1) == 1 &&
        sf_seek(file, 0, SEEK_SET) == 0)
        return true;
    uint64_t decoded = 0;
    if (!countDecodedFrames(path, &decoded, error))
        return false;
    promisedFrames = frames;
    frames = std::min(decoded, frames);
    return true;
}

// Counts the frames that decode from the start, then opens the file again for the reading: a seek that failed
// leaves the decoder stopped, and a count that ran to the end leaves nothing to read.
bool KwWavReader::countDecodedFrames(const std::string& path, uint64_t* decoded, std::string* error)
{
    auto reopen = [&]
    {
        sf_close(file);
        SF_INFO info{};
        file = sf_open(path.c_str(), SFM_READ, &info);
        if (file && info.channels == channels)
            return true;
        *error = "cannot read " + path + ": " + (file ? "it changed while it was read" : kwSndfileReason(nullptr));
        return false;
    };
    if (!reopen())
        return false;
    *decoded = 0;
    chunk.resize(kChunkFrames * static_cast<std::size_t>(channels));
    for (sf_count_t got = 0; (got = sf_readf_float(file, chunk.data(), static_cast<sf_count_t>(kChunkFrames))) > 0;)
        *decoded += static_cast<uint64_t>(got);
    return reopen();
}

bool KwWavReader::openMpeg(const std::string& path, std::string* error)
{
    KwAudioFileDecoder decoder;
    const uint32_t count = decoder.openRead(path.c_str());
    std::vector<float> left(count), right(count);
    if (count == 0 || decoder.readFrames(left.data(), right.data()) == 0)
    {
        *error = "cannot read " + path + ": " + (decoder.failure.empty() ? "it does not decode" : decoder.failure);
        return false;
    }
    channels = decoder.channels == 1 ? 1 : 2;
    sampleRate = static_cast<int>(decoder.sampleRate);
    frames = count;
    promisedFrames = static_cast<uint64_t>(count) + decoder.missingFrames;
    mpegStream = true;
    chunk.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
    for (uint32_t i = 0; i < count; ++i)
    {
        chunk[static_cast<std::size_t>(i) * channels] = left[i];
        if (channels == 2)
            chunk[static_cast<std::size_t>(i) * 2 + 1] = right[i];
    }
    chunkFrames = count;
    chunkPos = 0;
    decodedWhole = true;
    return true;
}

std::string KwWavReader::shortfall() const
{
    if (endMissing)
        return "the stream stops before its last page: the file holds " + std::to_string(frames) +
               " frames (cut short?)";
    if (mpegStream)
        return "the stream ends inside its last frame: whole, it would give " + std::to_string(promisedFrames) +
               " frames, the file holds " + std::to_string(frames) + " (cut short?)";
    return "the header promises " + std::to_string(promisedFrames) + " frames but the file holds " +
           std::to_string(frames) + " (cut short?)";
}

std::size_t KwWavReader::read(float* interleaved, std::size_t frameCount)
{
    if (decodedWhole)
    {
        const auto width = static_cast<std::size_t>(channels);
        const std::size_t n = std::min(frameCount, chunkFrames - chunkPos);
        std::memcpy(interleaved, chunk.data() + chunkPos * width, n * width * sizeof(float));
        chunkPos += n;
        return n;
    }
    if (!file)
        return 0;
    const auto width = static_cast<std::size_t>(channels);
    chunk.resize(kChunkFrames * width);
    std::size_t done = 0;
    while (done < frameCount)
    {
        if (chunkPos == chunkFrames)
        {
            const sf_count_t got = sf_readf_float(file, chunk.data(), static_cast<sf_count_t>(kChunkFrames));
            chunkFrames = got > 0 ? static_cast<std::size_t>(got) : 0;
            chunkPos = 0;
            if (chunkFrames == 0)
                break;
        }
        const std::size_t n = std::min(frameCount - done, chunkFrames - chunkPos);
        std::memcpy(interleaved + done * width, chunk.data() + chunkPos * width, n * width * sizeof(float));
        chunkPos += n;
        done += n;
    }
    return done;
}

// ---- writing -----------------------------------------------------------------------------------------------

namespace
{
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the samples go to the file as they are in memory");

void put16(uint8_t*& p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p += 2;
}

void put32(uint8_t*& p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    p += 4;
}

void put64(uint8_t*& p, uint64_t v)
{
    put32(p, static_cast<uint32_t>(v));
    put32(p, static_cast<uint32_t>(v >> 32));
}

void putTag(uint8_t*& p, const char* tag)
{
    std::memcpy(p, tag, 4);
    p += 4;
}

constexpr uint32_t kFormatFloat = 3;
// RIFF, fmt (18 bytes: a format other than PCM carries the size of its extension, 0), fact and the data chunk's
// head; RF64 adds its ds64 chunk (28 bytes, no table) after RIFF.
constexpr std::size_t kPlainHeaderBytes = 12 + 8 + 18 + 8 + 4 + 8;
constexpr std::size_t kRf64HeaderBytes = kPlainHeaderBytes + 8 + 28;

// The header of a 32-bit float file of `frames` frames.
std::size_t wavHeader(uint8_t* out, bool rf64, int channels, int sampleRate, uint64_t frames)
{
    const auto blockAlign = static_cast<uint32_t>(channels) * 4u;
    const uint64_t dataBytes = frames * blockAlign;
    const std::size_t headerBytes = rf64 ? kRf64HeaderBytes : kPlainHeaderBytes;
    const uint64_t riffBytes = headerBytes - 8 + dataBytes;
    uint8_t* p = out;
    putTag(p, rf64 ? "RF64" : "RIFF");
    put32(p, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(riffBytes));
    putTag(p, "WAVE");
    if (rf64)
    {
        putTag(p, "ds64");
        put32(p, 28);
        put64(p, riffBytes);
        put64(p, dataBytes);
        put64(p, frames);
        put32(p, 0);
    }
    putTag(p, "fmt ");
    put32(p, 18);
    put16(p, kFormatFloat);
    put16(p, static_cast<uint32_t>(channels));
    put32(p, static_cast<uint32_t>(sampleRate));
    put32(p, static_cast<uint32_t>(sampleRate) * blockAlign);
    put16(p, blockAlign);
    put16(p, 32);
    put16(p, 0);
    putTag(p, "fact");
    put32(p, 4);
    put32(p, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(frames));
    putTag(p, "data");
    put32(p, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(dataBytes));
    return static_cast<std::size_t>(p - out);
}
} // namespace

uint64_t KwWavWriter::plainWavLimit()
{
    const uint64_t limit = 0xFFFFFFFFull - 4096;
    const char* text = std::getenv("STEPWEAVE_HOST_WAV_LIMIT");
    if (!text || !*text)
        return limit;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return *end == 0 && value < limit ? value : limit;
}

bool KwWavWriter::open(const std::string& path, int channels, int sampleRate, uint64_t totalFrames, std::string* error)
{
    abandon();
    channelCount = channels;
    rate = sampleRate;
    frameBytes = static_cast<std::size_t>(channels) * sizeof(float);
    rf64 = totalFrames * static_cast<uint64_t>(channels) * sizeof(float) > plainWavLimit();
    framesInFile = 0;
    headerFrames = 0;
    stopped = false;
    stopReason.clear();
    failureNumber = 0;
    uint8_t header[kRf64HeaderBytes];
    headerBytes = wavHeader(header, rf64, channels, sampleRate, 0);
    // The header goes first with no frames, so that a file cut short anywhere still reads as what it holds.
    if (!writer.open(path) || !writer.write(header, headerBytes))
    {
        *error = writer.error();
        return false;
    }
    chunk.assign(KwWavReader::kChunkFrames * static_cast<std::size_t>(channels), 0.0f);
    chunkFrames = 0;
    return true;
}

bool KwWavWriter::write(const float* interleaved, std::size_t frameCount, std::string* error)
{
    if (writer.descriptor() < 0 || stopped)
    {
        *error = stopReason.empty() ? "cannot write " + writer.target() : stopReason;
        return false;
    }
    const auto width = static_cast<std::size_t>(channelCount);
    std::size_t done = 0;
    while (done < frameCount)
    {
        const std::size_t n = std::min(frameCount - done, KwWavReader::kChunkFrames - chunkFrames);
        std::memcpy(chunk.data() + chunkFrames * width, interleaved + done * width, n * width * sizeof(float));
        chunkFrames += n;
        done += n;
        if (chunkFrames == KwWavReader::kChunkFrames && !flush(error))
            return false;
    }
    return true;
}

bool KwWavWriter::flush(std::string* error)
{
    const std::size_t bytes = chunkFrames * frameBytes;
    chunkFrames = 0;
    const int fd = writer.descriptor();
    int failure = 0;
    if (!kwWriteAll(fd, chunk.data(), bytes, &failure))
    {
        // What reached the file is kept to its last whole frame, for a writer that keeps what it could write (edit's
        // recording); the header tells it at the close.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        const uint64_t audioBytes =
            end > static_cast<off_t>(headerBytes) ? static_cast<uint64_t>(end) - headerBytes : 0;
        framesInFile = audioBytes / frameBytes;
        if (::ftruncate(fd, static_cast<off_t>(headerBytes + framesInFile * frameBytes)) == 0)
            ::lseek(fd, 0, SEEK_END);
        return stop(failure, error);
    }
    framesInFile += bytes / frameBytes;
    // The header follows the frames, so that a rewrite that fails at the close still finds a true one on the disk.
    bool touched = false;
    if (bytes > 0 && !writeHeader(framesInFile, &failure, &touched))
    {
        // The file goes back to what the header on the disk tells, so that what is said to be kept is.
        if (!backToHeader(touched))
            framesInFile = 0;
        return stop(failure, error);
    }
    return true;
}

bool KwWavWriter::writeHeader(uint64_t frames, int* failure, bool* touched)
{
    uint8_t header[kRf64HeaderBytes];
    wavHeader(header, rf64, channelCount, rate, frames);
    const int fd = writer.descriptor();
    *touched = false;
    for (std::size_t done = 0; done < headerBytes;)
    {
        const ssize_t n = ::pwrite(fd, header + done, headerBytes - done, static_cast<off_t>(done));
        if (n > 0)
        {
            done += static_cast<std::size_t>(n);
            *touched = true;
        }
        else if (n == 0 || errno != EINTR)
        {
            *failure = n == 0 ? EIO : errno;
            return false;
        }
    }
    headerFrames = frames;
    return true;
}

bool KwWavWriter::backToHeader(bool touched)
{
    framesInFile = headerFrames;
    if (::ftruncate(writer.descriptor(), static_cast<off_t>(headerBytes + headerFrames * frameBytes)) != 0)
        return false;
    // A header cut part-way is neither the old one nor the new: the old one goes back.
    int failure = 0;
    return !touched || writeHeader(headerFrames, &failure, &touched);
}

bool KwWavWriter::stop(int failure, std::string* error)
{
    if (!stopped)
    {
        stopped = true;
        failureNumber = failure != 0 ? failure : EIO;
        stopReason = "cannot write " + writer.target() + ": " + std::strerror(failureNumber);
    }
    *error = stopReason;
    return false;
}

bool KwWavWriter::finish(std::string* error)
{
    return close(error) && commit(error);
}

bool KwWavWriter::close(std::string* error)
{
    return closeFile(false, error);
}

bool KwWavWriter::closeKeeping(std::string* error)
{
    return closeFile(true, error);
}

bool KwWavWriter::closeFile(bool keeping, std::string* error)
{
    if (writer.descriptor() < 0)
    {
        *error = writer.error().empty() ? "cannot write " + writer.target() : writer.error();
        return false;
    }
    if (!stopped && !flush(error) && !keeping)
        return false;
    // The header now gives the frames the file holds.
    int failure = 0;
    bool touched = false;
    if (!writeHeader(framesInFile, &failure, &touched))
    {
        if (!keeping || !backToHeader(touched))
        {
            writer.fail(failure);
            *error = writer.error();
            return false;
        }
        stop(failure, error);
    }
    int unflushed = 0;
    if (!writer.finish(keeping ? &unflushed : nullptr))
    {
        *error = writer.error();
        return false;
    }
    if (unflushed != 0)
        stop(unflushed, error);
    if (keeping && stopped && framesInFile == 0)
    {
        // Nothing whole to keep: the target keeps whatever it held.
        *error = stopReason;
        writer.discard();
        return false;
    }
    return true;
}

bool KwWavWriter::commit(std::string* error)
{
    if (writer.commit())
        return true;
    *error = writer.error();
    return false;
}

void KwWavWriter::abandon()
{
    writer.discard();
    chunkFrames = 0;
}

// ---- the built-in loop -------------------------------------------------------------------------------------

KwTestLoop::KwTestLoop(int rate, double tempo) : sampleRate(rate), samplesPerBeat(rate * 60.0 / tempo) {}

// Kick on every beat, snare on 2 and 4, closed hats on eighths (off-beats a little to the right) and a bass line
// of sixteenths over A, C, D and G, two bars long, repeated.
void KwTestLoop::render(float* interleaved, std::size_t frameCount)
{
    static const int bassNotes[32] = {33, 33, 45, 33, 33, 36, 33, 38, 33, 33, 45, 33, 31, 31, 43, 31,
                                      36, 36, 48, 36, 36, 38, 36, 40, 38, 38, 50, 38, 31, 33, 36, 38};
    // The parts peak at 0.45 (kick), 0.24 (snare), 0.306 (bass) and 0.36 (hat), 1.356 together: this keeps any
    // sum of them at -1.5 dBFS or below.
    constexpr float kMix = 0.62f;
    const double pi = 3.14159265358979323846;
    const double sixteenth = samplesPerBeat / 4.0;
    for (std::size_t i = 0; i < frameCount; ++i, ++position)
    {
        const double n = static_cast<double>(position);
        const double beatPos = n / samplesPerBeat;
        const auto beat = static_cast<uint64_t>(beatPos);
        const double inBeat = (beatPos - static_cast<double>(beat)) * samplesPerBeat / sampleRate;
        const auto step = static_cast<uint64_t>(n / sixteenth);
        const double inStep = (n - static_cast<double>(step) * sixteenth) / sampleRate;
        const double inEighth = std::fmod(n, samplesPerBeat / 2.0) / sampleRate;

        const double kickFreq = 45.0 + 110.0 * std::exp(-inBeat * 30.0);
        const float kick = static_cast<float>(std::sin(2.0 * pi * kickFreq * inBeat) * std::exp(-inBeat * 9.0));
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
        const float snare =
            (beat % 2 == 1) ? static_cast<float>(white * 0.5 * std::exp(-inBeat * 18.0) +
                                                 std::sin(2.0 * pi * 190.0 * inBeat) * 0.3 * std::exp(-inBeat * 25.0))
                            : 0.0f;
        const float high = white - hatState;
        hatState = white;
        const float hat = static_cast<float>(high * 0.18 * std::exp(-inEighth * 60.0));
        const bool offBeat = std::fmod(n, samplesPerBeat) >= samplesPerBeat / 2.0;

        const int note = bassNotes[step % 32];
        const double freq = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        bassPhase += freq / sampleRate;
        bassPhase -= std::floor(bassPhase);
        const double saw = 2.0 * bassPhase - 1.0;
        const float bass =
            static_cast<float>((0.6 * std::sin(2.0 * pi * bassPhase) + 0.25 * saw) * std::exp(-inStep * 6.0) * 0.45);

        const float centre = 0.45f * kick + 0.3f * snare + 0.8f * bass;
        interleaved[2 * i] = kMix * (centre + hat * (offBeat ? 0.7f : 1.0f));
        interleaved[2 * i + 1] = kMix * (centre + hat * (offBeat ? 1.0f : 0.7f));
    }
}

// ---- small files -------------------------------------------------------------------------------------------

bool kwReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error, uint64_t maxBytes,
                const char* what)
{
    if (!kwCheckReadable(path, error))
        return false;
    const uint64_t size = fileSize(path);
    if (size > maxBytes)
    {
        *error = kwRefusalLine(path, what,
                               "its " + std::to_string(size) + " bytes are more than the " + std::to_string(maxBytes) +
                                   " the plug-in reads");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size) || in.bad())
    {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool kwWriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    return KwFileWriter::writeFile(path, bytes.data(), bytes.size(), error);
}
