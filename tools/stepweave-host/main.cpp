#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwStateWalk.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

const char* const kRenderHelp = R"(usage: stepweave-host render [--in IN.wav] --out OUT.wav [OPTIONS]

Renders IN (or, without --in, a built-in drum and bass loop at the tempo) through one instance, with the
transport playing from bar 1, and writes a 32-bit float WAV.

  --in IN.wav              input (mono or stereo); its sample rate is used
  --out OUT.wav            output (required)
  --seconds S              length (default: the whole input, or 8 s of the test loop)
  --rate HZ                sample rate without --in (default 44100)
  --block N                frames per render call, 1..65536 (default 512)
  --tempo BPM              host tempo, 20..999 (default 120)
  --variant stereo|mono    the component to instantiate (default stereo)
  --program FILE           load a program (preset chunk) before rendering
  --state-in FILE          load a saved instance state before rendering
  --state-out FILE         save the instance state after rendering
  --set INDEX=VALUE        set host parameter INDEX (0..116) to VALUE (0..1); repeatable
  --bypass                 render with the host's master bypass on
  --random-automation SEED change ten random host parameters every 32 frames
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
    explicit Progress(size_t total) : total(total), shown(isatty(STDERR_FILENO) != 0) {}
    void update(size_t done)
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
    size_t total;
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

bool readChunkFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    if (!kwReadFile(path, bytes, error))
        return false;
    if (bytes->size() < 20 || bytes->size() % 4 != 0)
    {
        *error = path + ": malformed: not a chunk of whole words with a header";
        return false;
    }
    return true;
}

int render(int argc, char** argv)
{
    std::string in, out, program, stateIn, stateOut;
    double seconds = -1.0, rate = 0.0, tempo = 120.0;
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
            std::fputs(kRenderHelp, stdout);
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
            if (!parseDouble(value("--seconds"), &seconds) || seconds <= 0.0 || seconds > 36000.0)
                throw UsageError{"--seconds takes a length from 0 to 36000"};
        }
        else if (a == "--rate")
        {
            if (!parseDouble(value("--rate"), &rate) || rate < 8000.0 || rate > 384000.0)
                throw UsageError{"--rate takes a sample rate from 8000 to 384000"};
        }
        else if (a == "--block")
        {
            if (!parseLong(value("--block"), &block) || block < 1 || block > 65536)
                throw UsageError{"--block takes a frame count from 1 to 65536"};
        }
        else if (a == "--tempo")
        {
            if (!parseDouble(value("--tempo"), &tempo) || tempo < 20.0 || tempo > 999.0)
                throw UsageError{"--tempo takes a tempo from 20 to 999"};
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

    std::string error;
    KwAudio input;
    if (!in.empty())
    {
        if (!kwReadWav(in, &input, &error))
            return fail(error), kExitFailure;
        if (rate != 0.0 && static_cast<int>(rate) != input.sampleRate)
            throw UsageError{"--rate differs from the input's sample rate (" + std::to_string(input.sampleRate) +
                             "); this host does not resample"};
        if (seconds > 0.0)
        {
            const size_t keep = static_cast<size_t>(seconds * input.sampleRate) * static_cast<size_t>(input.channels);
            if (keep < input.frames.size())
                input.frames.resize(keep);
        }
    }
    else
    {
        input = kwTestLoop(rate != 0.0 ? static_cast<int>(rate) : 44100, tempo, seconds > 0.0 ? seconds : 8.0);
    }

    std::vector<uint8_t> programBytes, stateBytes;
    if (!program.empty() && !readChunkFile(program, &programBytes, &error))
        return fail(error), kExitFailure;
    if (!stateIn.empty() && !readChunkFile(stateIn, &stateBytes, &error))
        return fail(error), kExitFailure;

    KwHostModule module;
    if (!module.load(&error))
        return fail(error), kExitFailure;
    KwHostInstance instance;
    if (!instance.create(module, mono, input.sampleRate, tempo, &error))
        return fail(error), kExitFailure;
    if (!programBytes.empty() && !instance.loadState(programBytes, &error))
        return fail(error), kExitFailure;
    if (!stateBytes.empty() && !instance.loadState(stateBytes, &error))
        return fail(error), kExitFailure;
    for (const auto& s : sets)
        instance.setParameter(s.first, s.second);
    instance.setBypass(bypass);

    const int channels = instance.channels();
    const size_t total = input.frameCount();
    KwAudio output;
    output.channels = channels;
    output.sampleRate = input.sampleRate;
    output.frames.assign(total * static_cast<size_t>(channels), 0.0f);
    std::vector<float> inBuffers[2], outBuffers[2];
    for (int c = 0; c < 2; ++c)
    {
        inBuffers[c].assign(static_cast<size_t>(block), 0.0f);
        outBuffers[c].assign(static_cast<size_t>(block), 0.0f);
    }
    float* inputs[2] = {inBuffers[0].data(), inBuffers[1].data()};
    float* outputs[2] = {outBuffers[0].data(), outBuffers[1].data()};
    Random random(seed);
    Progress progress(total);

    size_t done = 0;
    while (done < total)
    {
        size_t frames = std::min(static_cast<size_t>(block), total - done);
        if (randomAutomation)
        {
            const size_t untilChange = 32 - done % 32;
            if (done % 32 == 0)
                for (int k = 0; k < 10; ++k)
                    instance.setParameter(static_cast<int>(random.next() % 117), random.unit());
            frames = std::min(frames, untilChange);
        }
        for (size_t n = 0; n < frames; ++n)
        {
            const float* frame = &input.frames[(done + n) * static_cast<size_t>(input.channels)];
            const float left = frame[0];
            const float right = input.channels > 1 ? frame[1] : frame[0];
            if (channels == 1)
                inBuffers[0][n] = input.channels > 1 ? 0.5f * (left + right) : left;
            else
            {
                inBuffers[0][n] = left;
                inBuffers[1][n] = right;
            }
        }
        instance.render(inputs, outputs, static_cast<int32_t>(frames));
        for (size_t n = 0; n < frames; ++n)
            for (int c = 0; c < channels; ++c)
                output.frames[(done + n) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = outBuffers[c][n];
        done += frames;
        progress.update(done);
    }

    if (!kwWriteWav(out, output, &error))
        return fail(error), kExitFailure;
    if (!stateOut.empty())
    {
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
    if (!kwReadFile(argv[1], &bytes, &error))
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
            return kwValidate(argc - 2, argv + 2);
        throw UsageError{"unknown verb " + verb + " (try --help)"};
    }
    catch (const UsageError& e)
    {
        fail(e.message);
        return kExitUsage;
    }
    catch (const std::exception& e)
    {
        fail(e.what());
        return kExitFailure;
    }
}
