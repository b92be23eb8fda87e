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

// The header's promise of a WAV file, or the frames libsndfile found when the header does not say.
uint64_t headerFrames(const std::string& path, uint64_t found)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return found;
    auto readAt = [&in](uint64_t offset, uint8_t* buffer, std::size_t count)
    {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
        return in.gcount() == static_cast<std::streamsize>(count);
    };
    KwWavPromise promise;
    if (!kwReadWavPromise(readAt, fileSize(path), &promise))
        return found;
    return promise.dataBytes / promise.blockAlign;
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
    struct stat st = {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
    {
        *error = "cannot write " + path + ": " + describeNonRegular(st);
        return false;
    }
    // An output is written beside its target and renamed over it, which the folder alone allows: a file the user
    // may not write is refused as a write into it would be. Root passes access() for any file, so a file with
    // no write permission for anyone is refused to root too.
    if (exists)
    {
        const int denied = ::access(path.c_str(), W_OK) != 0 ? errno : (st.st_mode & 0222) == 0 ? EACCES : 0;
        if (denied != 0)
        {
            *error = "cannot write " + path + ": " + std::strerror(denied);
            return false;
        }
    }
    // The file goes into a folder that must be there and take new files.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        *error = "cannot write " + path + ": the folder " + folder +
                 (::stat(folder.c_str(), &st) != 0 && errno == ENOENT ? " does not exist" : " is not a folder");
        return false;
    }
    if (::access(folder.c_str(), W_OK) != 0)
    {
        *error =
            "cannot write " + path + ": the folder " + folder + " does not let us write (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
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
    return true;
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

KwWavWriter::~KwWavWriter()
{
    abandon();
}

bool KwWavWriter::open(const std::string& path, int channels, int sampleRate, uint64_t totalFrames, std::string* error)
{
    if (!kwCheckWritable(path, error))
        return false;
    target = path;
    temporary = path + ".part";
    const bool rf64 = totalFrames * static_cast<uint64_t>(channels) * sizeof(float) > plainWavLimit();
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    file = sf_open(temporary.c_str(), SFM_WRITE, &info);
    if (!file)
    {
        *error = "cannot write " + path + ": " + kwSndfileReason(nullptr);
        return false;
    }
    // No PEAK chunk: it carries the time of writing, and two renders of the same input are the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    channelCount = channels;
    chunk.assign(KwWavReader::kChunkFrames * static_cast<std::size_t>(channels), 0.0f);
    chunkFrames = 0;
    return true;
}

bool KwWavWriter::write(const float* interleaved, std::size_t frameCount, std::string* error)
{
    if (!file)
    {
        *error = "cannot write " + target;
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
    const auto frames = static_cast<sf_count_t>(chunkFrames);
    chunkFrames = 0;
    errno = 0;
    if (frames > 0 && sf_writef_float(file, chunk.data(), frames) != frames)
    {
        // The system's reason when there is one (a full disk, the file-size limit), else libsndfile's.
        const int failure = errno;
        *error = "cannot write " + target + ": " + (failure != 0 ? std::strerror(failure) : kwSndfileReason(file));
        abandon();
        return false;
    }
    return true;
}

bool KwWavWriter::finish(std::string* error)
{
    return close(error) && commit(error);
}

bool KwWavWriter::close(std::string* error)
{
    if (!file)
    {
        *error = "cannot write " + target;
        return false;
    }
    if (!flush(error))
        return false;
    errno = 0;
    const int result = sf_close(file);
    const int failure = errno;
    file = nullptr;
    if (result != 0)
    {
        *error = "cannot write " + target + ": " + (failure != 0 ? std::strerror(failure) : sf_error_number(result));
        std::remove(temporary.c_str());
        return false;
    }
    closed = true;
    return true;
}

bool KwWavWriter::commit(std::string* error)
{
    if (!closed)
    {
        *error = "cannot write " + target;
        return false;
    }
    closed = false;
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        *error = "cannot write " + target + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void KwWavWriter::abandon()
{
    if (!file && !closed)
        return;
    if (file)
        sf_close(file);
    file = nullptr;
    closed = false;
    std::remove(temporary.c_str());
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
    return kwWritePart(path, bytes, error) && kwCommitPart(path, error);
}

bool kwWritePart(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    if (!kwCheckWritable(path, error))
        return false;
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // The system's reason goes with the failure: a full disk or the file-size limit, not just "cannot write".
    int failure = 0;
    for (std::size_t done = 0; done < bytes.size() && failure == 0;)
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            failure = EIO; // no progress and no reason: not to be retried for ever
        else if (errno != EINTR)
            failure = errno;
    }
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
    {
        *error = "cannot write " + path + ": " + std::strerror(failure);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool kwCommitPart(const std::string& path, std::string* error)
{
    const std::string temporary = path + ".part";
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        const int reason = errno;
        std::remove(temporary.c_str());
        *error = "cannot write " + path + ": " + std::strerror(reason);
        return false;
    }
    return true;
}
