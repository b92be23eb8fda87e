#include "framework/core/KwSystemInfo.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwStateWalk.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kMainHelp = R"(usage: stepweave-host VERB [OPTIONS]

Loads the Stepweave module (libStepweave.so beside this program, or $STEPWEAVE_MODULE) as an AAX host does.

verbs:
  render     render a WAV file, or the built-in test loop, through one instance
  state      inspect a saved state chunk
  validate   run the checks a careful host makes of the plug-in

Every verb takes --help.
)";

const char* const kStateHelp = R"(usage: stepweave-host state show FILE

Prints a state chunk's header, records and section part readably.
)";

struct UsageError
{
    std::string message;
};

void fail(const std::string& message)
{
    std::fprintf(stderr, "stepweave-host: %s\n", message.c_str());
}

bool parseDouble(const char* text, double* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (*end != 0 || errno != 0 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool parseLong(const char* text, long* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*end != 0 || errno != 0)
        return false;
    *out = v;
    return true;
}

class Progress
{
  public:
    explicit Progress(uint64_t total) : total(total), shown(isatty(STDERR_FILENO) != 0) {}
    void update(uint64_t done)
    {
        if (!shown || total == 0)
            return;
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == last)
            return;
        last = percent;
        char bar[41];
        const int filled = percent * 40 / 100;
        for (int i = 0; i < 40; ++i)
            bar[i] = i < filled ? '#' : '.';
        bar[40] = 0;
        std::fprintf(stderr, "\rrendering [%s] %3d%%", bar, percent);
        if (percent == 100)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }

  private:
    uint64_t total;
    bool shown;
    int last = -1;
};

// xorshift32: the automation is the same for a seed on every machine.
struct Random
{
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double unit() { return static_cast<double>(next() >> 8) / 16777215.0; }
};

// What the host is doing, for the line it prints when memory runs out.
std::string activity = "starting";
void doing(const std::string& what)
{
    activity = what;
}

constexpr double kMaxSeconds = 36000.0;
constexpr double kDefaultSeconds = 8.0;
constexpr int kDefaultRate = 44100;

// The plug-in's own limits: outside them it ignores a sample rate and clamps or ignores a tempo, so a render
// would quietly run at other timings.
bool rateAccepted(double rate)
{
    return rate >= static_cast<double>(KwSystemInfo::kMinSampleRate) &&
           rate <= static_cast<double>(KwSystemInfo::kMaxSampleRate);
}

bool tempoAccepted(double tempo)
{
    return tempo >= KwSystemInfo::kMinTempo && tempo < KwSystemInfo::kMaxTempo;
}

std::string format(const char* pattern, double a, double b = 0.0)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

std::string rateRange()
{
    return format("%g to %g Hz", static_cast<double>(KwSystemInfo::kMinSampleRate),
                  static_cast<double>(KwSystemInfo::kMaxSampleRate));
}

// One frame at the rate, rounded up so that the length printed gives a frame.
std::string secondsRange(int rate)
{
    const std::string frame =
        rate > 0 ? format("one frame (%g s at %g Hz)", std::ceil(1e9 / rate) / 1e9, rate) : std::string("one frame");
    return "--seconds takes a length from " + frame + " to " + format("%g s", kMaxSeconds);
}

uint64_t framesIn(double seconds, int rate)
{
    return static_cast<uint64_t>(seconds * rate);
}

std::string renderHelp()
{
    return std::string(R"(usage: stepweave-host render [--in IN.wav] --out OUT.wav [OPTIONS]

Renders IN (or, without --in, a built-in drum and bass loop at the tempo) through one instance, with the
transport playing from bar 1, and writes a 32-bit float WAV (RF64 past 4 GiB). Audio streams through a block at
a time, so a long render needs no more memory than a short one.

  --in IN.wav              input (mono or stereo); its sample rate is used and must be one the plug-in runs at
  --out OUT.wav            output (required); written only when the render succeeds
  --seconds S              length, one frame to )") +
           format("%g", kMaxSeconds) + R"( s (default: the whole input, or 8 s of the test loop)
  --rate HZ                sample rate without --in, )" +
           format("%g..%g", static_cast<double>(KwSystemInfo::kMinSampleRate),
                  static_cast<double>(KwSystemInfo::kMaxSampleRate)) +
           R"( (default 44100)
  --block N                frames per render call, 1..65536 (default 512)
  --tempo BPM              host tempo, )" +
           format("%g up to (not including) %g", KwSystemInfo::kMinTempo, KwSystemInfo::kMaxTempo) +
           R"( (default 120)
  --variant stereo|mono    the component to instantiate (default stereo)
  --program FILE           load a program (preset chunk) before rendering
  --state-in FILE          load a saved instance state before rendering
  --state-out FILE         save the instance state after rendering
  --set INDEX=VALUE        set host parameter INDEX (0..116) to VALUE (0..1); repeatable
  --bypass                 render with the host's master bypass on
  --random-automation SEED change ten random host parameters every 32 frames

A program or state the plug-in refuses, or an input cut short, fails with exit code 1 and no output.
)";
}

bool readChunkFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    if (!kwReadFile(path, bytes, error, KwHostInstance::kMaxChunkBytes))
        return false;
    if (bytes->size() < 20 || bytes->size() % 4 != 0)
    {
        *error = path + ": malformed: not a chunk of whole words with a header";
        return false;
    }
    return true;
}

// Loads a program or state file into the instance; false with one line when the plug-in refuses it.
bool loadChunkFile(KwHostInstance& instance, const std::string& path, const char* what,
                   const std::vector<uint8_t>& bytes, std::string* error)
{
    doing(std::string("loading the ") + what + " " + path);
    bool refused = false;
    if (instance.loadState(bytes, error, &refused))
        return true;
    if (refused)
    {
        *error = path + ": the plug-in refused this " + what;
        std::string text, why;
        if (kwDescribeState(bytes, &text, &why) != 0)
            *error += " (" + why + ")";
        *error += "; nothing was rendered";
    }
    return false;
}

int render(int argc, char** argv)
{
    std::string in, out, program, stateIn, stateOut, secondsText;
    double seconds = -1.0, rateOption = 0.0, tempo = 120.0;
    long block = 512;
    bool mono = false, bypass = false, randomAutomation = false;
    uint32_t seed = 0;
    std::vector<std::pair<int, double>> sets;

    for (int i = 0; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char*
        {
            if (i + 1 >= argc)
                throw UsageError{std::string(name) + " needs a value"};
            return argv[++i];
        };
        if (a == "--help" || a == "-h")
        {
            std::fputs(renderHelp().c_str(), stdout);
            return 0;
        }
        else if (a == "--in")
            in = value("--in");
        else if (a == "--out")
            out = value("--out");
        else if (a == "--program")
            program = value("--program");
        else if (a == "--state-in")
            stateIn = value("--state-in");
        else if (a == "--state-out")
            stateOut = value("--state-out");
        else if (a == "--seconds")
        {
            secondsText = value("--seconds");
            if (!parseDouble(secondsText.c_str(), &seconds) || seconds <= 0.0 || seconds > kMaxSeconds)
                throw UsageError{secondsRange(0)};
        }
        else if (a == "--rate")
        {
            if (!parseDouble(value("--rate"), &rateOption) || rateOption != std::floor(rateOption) ||
                !rateAccepted(rateOption))
                throw UsageError{"--rate takes a whole number of Hz, one the plug-in runs at (from " + rateRange() +
                                 ")"};
        }
        else if (a == "--block")
        {
            if (!parseLong(value("--block"), &block) || block < 1 || block > 65536)
                throw UsageError{"--block takes a frame count from 1 to 65536"};
        }
        else if (a == "--tempo")
        {
            if (!parseDouble(value("--tempo"), &tempo) || !tempoAccepted(tempo))
                throw UsageError{format("--tempo takes a tempo from %g up to (not including) %g BPM, the tempos the "
                                        "plug-in follows; halve or double a tempo outside them",
                                        KwSystemInfo::kMinTempo, KwSystemInfo::kMaxTempo)};
        }
        else if (a == "--variant")
        {
            const std::string v = value("--variant");
            if (v != "stereo" && v != "mono")
                throw UsageError{"--variant is stereo or mono"};
            mono = v == "mono";
        }
        else if (a == "--set")
        {
            const std::string v = value("--set");
            const size_t eq = v.find('=');
            long index = -1;
            double x = 0;
            if (eq == std::string::npos || !parseLong(v.substr(0, eq).c_str(), &index) ||
                !parseDouble(v.substr(eq + 1).c_str(), &x) || index < 0 || index > 116 || x < 0.0 || x > 1.0)
                throw UsageError{"--set takes INDEX=VALUE with INDEX 0..116 and VALUE 0..1"};
            sets.emplace_back(static_cast<int>(index), x);
        }
        else if (a == "--bypass")
            bypass = true;
        else if (a == "--random-automation")
        {
            long s = 0;
            if (!parseLong(value("--random-automation"), &s) || s < 0 || s > 0xFFFFFFFFL)
                throw UsageError{"--random-automation takes a seed from 0 to 4294967295"};
            randomAutomation = true;
            seed = static_cast<uint32_t>(s);
        }
        else
            throw UsageError{"unknown option " + a};
    }
    if (out.empty())
        throw UsageError{"render needs --out"};

    // Outputs that cannot be written are named before a long render, not after it.
    std::string error;
    if (!kwCheckWritable(out, &error) || (!stateOut.empty() && !kwCheckWritable(stateOut, &error)))
        return fail(error), kExitFailure;

    // The length and rate, from the input's header or the options.
    KwWavReader reader;
    int rate = rateOption != 0.0 ? static_cast<int>(rateOption) : kDefaultRate;
    uint64_t total = 0;
    if (!in.empty())
    {
        doing("reading " + in);
        if (!reader.open(in, &error))
            return fail(error), kExitFailure;
        if (!rateAccepted(reader.sampleRate))
            return fail(in + ": its sample rate, " + std::to_string(reader.sampleRate) +
                        " Hz, is not one the plug-in runs at (from " + rateRange() + "); resample it first, e.g. sox " +
                        in + " -r 48000 resampled.wav"),
                   kExitFailure;
        if (rateOption != 0.0 && static_cast<int>(rateOption) != reader.sampleRate)
            throw UsageError{"--rate differs from the input's sample rate (" + std::to_string(reader.sampleRate) +
                             "); this host does not resample"};
        rate = reader.sampleRate;
        total = reader.promisedFrames;
    }
    else
        total = framesIn(kDefaultSeconds, rate);
    if (seconds > 0.0)
    {
        const uint64_t wanted = framesIn(seconds, rate);
        if (wanted < 1)
            throw UsageError{"--seconds " + secondsText + " is less than one frame; " + secondsRange(rate)};
        total = in.empty() ? wanted : std::min(total, wanted);
    }
    if (!in.empty() && total > reader.frames)
    {
        std::string line = in + ": the header promises " + std::to_string(reader.promisedFrames) +
                           " frames but the file holds " + std::to_string(reader.frames) +
                           " (cut short?); nothing was rendered";
        if (reader.frames > 0)
            line += format("; --seconds %.6f renders what is there",
                           std::floor(static_cast<double>(reader.frames) / rate * 1e6) / 1e6);
        return fail(line), kExitFailure;
    }

    std::vector<uint8_t> programBytes, stateBytes;
    if (!program.empty())
    {
        doing("reading the program " + program);
        if (!readChunkFile(program, &programBytes, &error))
            return fail(error), kExitFailure;
    }
    if (!stateIn.empty())
    {
        doing("reading the state " + stateIn);
        if (!readChunkFile(stateIn, &stateBytes, &error))
            return fail(error), kExitFailure;
    }

    doing("loading the module");
    KwHostModule module;
    if (!module.load(&error))
        return fail(error), kExitFailure;
    doing("creating an instance");
    KwHostInstance instance;
    if (!instance.create(module, mono, rate, tempo, &error))
        return fail(error), kExitFailure;
    if (!programBytes.empty() && !loadChunkFile(instance, program, "program", programBytes, &error))
        return fail(error), kExitFailure;
    if (!stateBytes.empty() && !loadChunkFile(instance, stateIn, "state", stateBytes, &error))
        return fail(error), kExitFailure;
    for (const auto& s : sets)
        instance.setParameter(s.first, s.second);
    instance.setBypass(bypass);

    doing("rendering to " + out);
    const int channels = instance.channels();
    const int inChannels = in.empty() ? 2 : reader.channels;
    KwWavWriter writer;
    if (!writer.open(out, channels, rate, total, &error))
        return fail(error), kExitFailure;
    // Fixed-size buffers: memory does not grow with the length.
    const auto blockFrames = static_cast<size_t>(block);
    std::vector<float> inFrames(blockFrames * static_cast<size_t>(inChannels));
    std::vector<float> outFrames(blockFrames * static_cast<size_t>(channels));
    std::vector<float> inBuffers[2], outBuffers[2];
    for (int c = 0; c < 2; ++c)
    {
        inBuffers[c].assign(blockFrames, 0.0f);
        outBuffers[c].assign(blockFrames, 0.0f);
    }
    float* inputs[2] = {inBuffers[0].data(), inBuffers[1].data()};
    float* outputs[2] = {outBuffers[0].data(), outBuffers[1].data()};
    KwTestLoop loop(rate, tempo);
    Random random(seed);
    Progress progress(total);

    uint64_t done = 0;
    while (done < total)
    {
        size_t frames = static_cast<size_t>(std::min<uint64_t>(blockFrames, total - done));
        if (randomAutomation)
        {
            const size_t untilChange = static_cast<size_t>(32 - done % 32);
            if (done % 32 == 0)
                for (int k = 0; k < 10; ++k)
                    instance.setParameter(static_cast<int>(random.next() % 117), random.unit());
            frames = std::min(frames, untilChange);
        }
        if (in.empty())
            loop.render(inFrames.data(), frames);
        else if (reader.read(inFrames.data(), frames) != frames)
        {
            writer.abandon();
            return fail("cannot read " + in + " after " + std::to_string(done) + " frames; nothing was rendered"),
                   kExitFailure;
        }
        for (size_t n = 0; n < frames; ++n)
        {
            const float* frame = &inFrames[n * static_cast<size_t>(inChannels)];
            const float left = frame[0];
            const float right = inChannels > 1 ? frame[1] : frame[0];
            if (channels == 1)
                inBuffers[0][n] = inChannels > 1 ? 0.5f * (left + right) : left;
            else
            {
                inBuffers[0][n] = left;
                inBuffers[1][n] = right;
            }
        }
        instance.render(inputs, outputs, static_cast<int32_t>(frames));
        for (size_t n = 0; n < frames; ++n)
            for (int c = 0; c < channels; ++c)
                outFrames[n * static_cast<size_t>(channels) + static_cast<size_t>(c)] = outBuffers[c][n];
        if (!writer.write(outFrames.data(), frames, &error))
            return fail(error), kExitFailure;
        done += frames;
        progress.update(done);
    }
    if (!writer.finish(&error))
        return fail(error), kExitFailure;

    if (!stateOut.empty())
    {
        doing("saving the state to " + stateOut);
        std::vector<uint8_t> saved;
        if (!instance.saveState(&saved, &error))
            return fail(error), kExitFailure;
        if (saved.empty())
            return fail("the plug-in gave no state to save"), kExitFailure;
        if (!kwWriteFile(stateOut, saved, &error))
            return fail(error), kExitFailure;
    }
    return 0;
}

int state(int argc, char** argv)
{
    if (argc >= 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0))
    {
        std::fputs(kStateHelp, stdout);
        return 0;
    }
    if (argc < 1)
        throw UsageError{"state needs a sub-verb: show FILE"};
    if (std::strcmp(argv[0], "show") != 0)
        throw UsageError{std::string("unknown state sub-verb ") + argv[0]};
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(kStateHelp, stdout);
        return 0;
    }
    if (argc != 2)
        throw UsageError{"state show takes one FILE"};
    std::vector<uint8_t> bytes;
    std::string error;
    doing(std::string("reading ") + argv[1]);
    if (!kwReadFile(argv[1], &bytes, &error, KwHostInstance::kMaxChunkBytes))
        return fail(error), kExitFailure;
    std::string text;
    const int code = kwDescribeState(bytes, &text, &error);
    std::fputs(text.c_str(), stdout);
    if (code != 0)
        fail(std::string(argv[1]) + ": " + error);
    return code;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fail("no verb given: render, state or validate (try --help)");
        return kExitUsage;
    }
    const std::string verb = argv[1];
    try
    {
        if (verb == "--help" || verb == "-h" || verb == "help")
        {
            std::fputs(kMainHelp, stdout);
            return 0;
        }
        if (verb == "render")
            return render(argc - 2, argv + 2);
        if (verb == "state")
            return state(argc - 2, argv + 2);
        if (verb == "validate")
        {
            doing("validating");
            return kwValidate(argc - 2, argv + 2);
        }
        throw UsageError{"unknown verb " + verb + " (try --help)"};
    }
    catch (const UsageError& e)
    {
        fail(e.message);
        return kExitUsage;
    }
    catch (const std::bad_alloc&)
    {
        std::fprintf(stderr, "stepweave-host: out of memory while %s\n", activity.c_str());
        return kExitFailure;
    }
    catch (const std::exception& e)
    {
        fail(e.what());
        return kExitFailure;
    }
}
