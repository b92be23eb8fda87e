#include "tools/stepweave-host/KwHost.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sndfile.h>

bool kwReadWav(const std::string& path, KwAudio* audio, std::string* error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
    {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0 || info.frames < 0)
    {
        sf_close(file);
        *error = path + ": only mono and stereo files with a sample rate can be rendered";
        return false;
    }
    audio->channels = info.channels;
    audio->sampleRate = info.samplerate;
    audio->frames.assign(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels), 0.0f);
    const sf_count_t got = sf_readf_float(file, audio->frames.data(), info.frames);
    sf_close(file);
    if (got < 0)
    {
        *error = "cannot read " + path;
        return false;
    }
    audio->frames.resize(static_cast<size_t>(got) * static_cast<size_t>(info.channels));
    return true;
}

bool kwWriteWav(const std::string& path, const KwAudio& audio, std::string* error)
{
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.sampleRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
    {
        *error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(audio.frameCount());
    const sf_count_t written = sf_writef_float(file, audio.frames.data(), frames);
    const int closed = sf_close(file);
    if (written != frames || closed != 0)
    {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

namespace
{
// A small deterministic noise source for the drums.
struct Noise
{
    uint32_t state = 0x12345678u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};
} // namespace

// Kick on every beat, snare on 2 and 4, closed hats on eighths (off-beats a little to the right) and a bass line
// of sixteenths over A, C, D and G, two bars long, repeated.
KwAudio kwTestLoop(int sampleRate, double tempo, double seconds)
{
    KwAudio audio;
    audio.channels = 2;
    audio.sampleRate = sampleRate;
    const size_t total = static_cast<size_t>(seconds * sampleRate);
    audio.frames.assign(total * 2, 0.0f);
    const double samplesPerBeat = sampleRate * 60.0 / tempo;
    const double sixteenth = samplesPerBeat / 4.0;
    static const int bassNotes[32] = {33, 33, 45, 33, 33, 36, 33, 38, 33, 33, 45, 33, 31, 31, 43, 31,
                                      36, 36, 48, 36, 36, 38, 36, 40, 38, 38, 50, 38, 31, 33, 36, 38};
    Noise noise;
    double bassPhase = 0.0;
    float hatState = 0.0f;
    const double pi = 3.14159265358979323846;
    for (size_t n = 0; n < total; ++n)
    {
        const double beatPos = static_cast<double>(n) / samplesPerBeat;
        const long beat = static_cast<long>(beatPos);
        const double inBeat = (beatPos - beat) * samplesPerBeat / sampleRate; // seconds since the beat
        const long step = static_cast<long>(static_cast<double>(n) / sixteenth);
        const double inStep = (static_cast<double>(n) - step * sixteenth) / sampleRate;
        const double inEighth = std::fmod(static_cast<double>(n), samplesPerBeat / 2.0) / sampleRate;

        const double kickFreq = 45.0 + 110.0 * std::exp(-inBeat * 30.0);
        const float kick = static_cast<float>(std::sin(2.0 * pi * kickFreq * inBeat) * std::exp(-inBeat * 9.0));
        const float white = noise.next();
        const float snare =
            (beat % 2 == 1) ? static_cast<float>(white * 0.5 * std::exp(-inBeat * 18.0) +
                                                 std::sin(2.0 * pi * 190.0 * inBeat) * 0.3 * std::exp(-inBeat * 25.0))
                            : 0.0f;
        const float high = white - hatState;
        hatState = white;
        const float hat = static_cast<float>(high * 0.18 * std::exp(-inEighth * 60.0));
        const bool offBeat = std::fmod(static_cast<double>(n), samplesPerBeat) >= samplesPerBeat / 2.0;

        const int note = bassNotes[step % 32];
        const double freq = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        bassPhase += freq / sampleRate;
        bassPhase -= std::floor(bassPhase);
        const double saw = 2.0 * bassPhase - 1.0;
        const float bass =
            static_cast<float>((0.6 * std::sin(2.0 * pi * bassPhase) + 0.25 * saw) * std::exp(-inStep * 6.0) * 0.45);

        const float centre = 0.45f * kick + 0.3f * snare + 0.8f * bass;
        audio.frames[2 * n] = centre + hat * (offBeat ? 0.7f : 1.0f);
        audio.frames[2 * n + 1] = centre + hat * (offBeat ? 1.0f : 0.7f);
    }
    return audio;
}

bool kwReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
    {
        *error = "cannot read " + path + ": no such file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        *error = "cannot read " + path;
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool kwWriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
        {
            *error = "cannot write " + path;
            return false;
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
        {
            *error = "cannot write " + path;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        *error = "cannot write " + path;
        return false;
    }
    return true;
}
