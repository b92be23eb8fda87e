#include "framework/core/KwSystemInfo.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/KwSpecialFolders.h"
#include "plugin/KwParamTable.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostArgs.h"
#include "tools/stepweave-host/KwHostSignals.h"
#include "tools/stepweave-host/KwHostStdout.h"
#include "tools/stepweave-host/KwStateWalk.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace kwhost;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kMainHelp = R"(usage: stepweave-host VERB [OPTIONS]

Loads the Stepweave plug-in module (libStepweave.so beside this program, or $STEPWEAVE_MODULE), built for a
plug-in format of our own making, as a host of that format does.

verbs:
  render     render a WAV file, or the built-in test loop, through one instance
  params     list the host parameters: index, name, range, default and display
  state      inspect a saved state chunk
  validate   run the checks a careful host makes of the plug-in
  effect     run one effect of the library over a file or a generated signal (linked in, no module)
  snapshot   open the editor offscreen while the loop plays, and write its window as a PNG
  edit       open the editor in an X11 window and play the loop through the instance
  preset     load a preset file into a saved state, or save one from it
  ccmap      load a MIDI controller map into a saved state, or save one from it

Every verb takes --help.
)";

const char* const kStateHelp = R"(usage: stepweave-host state show FILE

Prints a state chunk's header, records and section part readably; each record with its name and host index
(or engine index), its lane, and for an object what it holds. A file that is no state chunk is named as such.
)";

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

constexpr double kMaxSeconds = 36000.0;
constexpr double kDefaultSeconds = 8.0;
constexpr int kDefaultRate = 44100;

std::string format(const char* pattern, double a, double b = 0.0)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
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
           format("%g", kMaxSeconds) + R"( s (default: the whole input, or 8 s of the test loop); past
                           the input's end the render goes on with silence in, so the effects' tails ring out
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
  --set NAME=VALUE         the same by the parameter's name (stepweave-host params lists both)
  --bypass                 render with the host's master bypass on
  --random-automation SEED change ten random host parameters every 32 frames

A program or state the plug-in refuses, or an input cut short, fails with exit code 1 and no output.
)";
}

struct RenderOptions
{
    bool help = false;
    std::string in, out, program, stateIn, stateOut, secondsText;
    double seconds = -1.0, rateOption = 0.0, tempo = 120.0;
    long block = 512;
    bool mono = false, bypass = false, randomAutomation = false;
    uint32_t seed = 0;
    // --set KEY=VALUE in order; a key is an index or a name, resolved once the plug-in is loaded. A switch's
    // words (On, Off) are kept as they are given, to be checked against the parameter.
    struct Set
    {
        std::string key;
        double value;
        std::string word; // "On" or "Off" as given, empty for a number
    };
    std::vector<Set> sets;
};

// Throws UsageError for a bad option; stops at --help.
RenderOptions parseRenderOptions(int argc, char** argv)
{
    RenderOptions o;
    for (OptionReader options(argc, argv); options.next();)
    {
        const std::string a = options.option();
        if (a == "--help" || a == "-h")
        {
            o.help = true;
            return o;
        }
        else if (a == "--in")
            o.in = options.value();
        else if (a == "--out")
            o.out = options.value();
        else if (a == "--program")
            o.program = options.value();
        else if (a == "--state-in")
            o.stateIn = options.value();
        else if (a == "--state-out")
            o.stateOut = options.value();
        else if (a == "--seconds")
        {
            o.secondsText = options.value();
            if (!parseDouble(o.secondsText.c_str(), &o.seconds) || o.seconds <= 0.0 || o.seconds > kMaxSeconds)
                throw UsageError{secondsRange(0)};
        }
        else if (a == "--rate")
        {
            if (!parseDouble(options.value(), &o.rateOption) || o.rateOption != std::floor(o.rateOption) ||
                !kwRateAccepted(o.rateOption))
                throw UsageError{kwRateUsage()};
        }
        else if (a == "--block")
        {
            if (!parseLong(options.value(), &o.block) || o.block < 1 || o.block > 65536)
                throw UsageError{"--block takes a frame count from 1 to 65536"};
        }
        else if (a == "--tempo")
        {
            if (!parseDouble(options.value(), &o.tempo) || !kwTempoAccepted(o.tempo))
                throw UsageError{kwTempoUsage()};
        }
        else if (a == "--variant")
        {
            const std::string v = options.value();
            if (v != "stereo" && v != "mono")
                throw UsageError{"--variant is stereo or mono"};
            o.mono = v == "mono";
        }
        else if (a == "--set")
        {
            const std::string v = options.value();
            const size_t eq = v.rfind('=');
            long index = -1;
            double x = 0;
            const std::string key = eq == std::string::npos ? std::string() : v.substr(0, eq);
            const std::string text = eq == std::string::npos ? std::string() : v.substr(eq + 1);
            const bool numbered = parseLong(key, &index);
            // The words params shows for a switch: Off is 0, On is 1.
            const bool on = ::strcasecmp(text.c_str(), "On") == 0;
            const bool word = on || ::strcasecmp(text.c_str(), "Off") == 0;
            if (word)
                x = on ? 1.0 : 0.0;
            if (key.empty() || (!word && !parseDouble(text, &x)) ||
                (numbered && (index < 0 || index >= kHostParamCount)))
                throw UsageError{"--set takes INDEX=VALUE or NAME=VALUE with INDEX 0..116 and VALUE 0..1, or On or "
                                 "Off for a switch (stepweave-host params lists them)"};
            if (x < 0.0 || x > 1.0)
                throw UsageError{"--set " + v + ": " + text +
                                 " is out of range: a host parameter takes a value from 0 to 1 (On or Off for a "
                                 "switch)"};
            o.sets.push_back({key, x, word ? text : std::string()});
        }
        else if (a == "--bypass")
            o.bypass = true;
        else if (a == "--random-automation")
        {
            long s = 0;
            if (!parseLong(options.value(), &s) || s < 0 || s > 0xFFFFFFFFL)
                throw UsageError{"--random-automation takes a seed from 0 to 4294967295"};
            o.randomAutomation = true;
            o.seed = static_cast<uint32_t>(s);
        }
        else
            throw UsageError{"unknown option " + a};
    }
    if (o.out.empty())
        throw UsageError{"render needs --out"};
    if (const std::string refused =
            kwOutputsError({{"--in", o.in}, {"--program", o.program}, {"--state-in", o.stateIn}},
                           {{"--out", o.out, KwOutputKind::wav, "render"},
                            {"--state-out", o.stateOut, KwOutputKind::state, "--state-out"}});
        !refused.empty())
        throw UsageError{refused};
    return o;
}

// The rate and the frames to render, from the input's header or the options.
struct RenderLength
{
    int rate = kDefaultRate;
    uint64_t total = 0;
    uint64_t fromInput = 0; // frames read from the input; the rest of the total is silence
};

// Opens the input, if any, and settles the length; false (with its line printed) when the input cannot be
// rendered as it is. Mismatched options throw UsageError.
bool openInput(const RenderOptions& o, KwWavReader& reader, RenderLength* length)
{
    std::string error;
    int rate = o.rateOption != 0.0 ? static_cast<int>(o.rateOption) : kDefaultRate;
    uint64_t total = 0;
    if (!o.in.empty())
    {
        doing("reading " + o.in);
        if (!reader.open(o.in, &error))
            return fail(error), false;
        // The rate first: the options below are read against it.
        if (!kwCheckInput(o.in, reader, 0, &error))
            return fail(error), false;
        if (o.rateOption != 0.0 && static_cast<int>(o.rateOption) != reader.sampleRate)
            throw UsageError{"--rate differs from the input's sample rate (" + std::to_string(reader.sampleRate) +
                             "); this host does not resample"};
        rate = reader.sampleRate;
        total = reader.promisedFrames;
    }
    else
        total = framesIn(kDefaultSeconds, rate);
    if (o.seconds > 0.0)
    {
        const uint64_t wanted = framesIn(o.seconds, rate);
        if (wanted < 1)
            throw UsageError{"--seconds " + o.secondsText + " is less than one frame; " + secondsRange(rate)};
        total = wanted;
    }
    const uint64_t fromInput = o.in.empty() ? 0 : std::min(total, reader.promisedFrames);
    if (!o.in.empty() && !kwCheckInput(o.in, reader, fromInput, &error))
    {
        std::string line = error + "; nothing was rendered";
        if (reader.frames > 0)
            line += format("; --seconds %.6f renders what is there",
                           std::floor(static_cast<double>(reader.frames) / rate * 1e6) / 1e6);
        return fail(line), false;
    }
    length->rate = rate;
    length->total = total;
    length->fromInput = fromInput;
    return true;
}

// The program and state files named, read before the module is loaded; empty when not named.
struct ChunkFiles
{
    std::vector<uint8_t> program, state;
};

bool readChunkFiles(const RenderOptions& o, ChunkFiles* files)
{
    std::string error;
    if (!o.program.empty())
    {
        doing("reading the program " + o.program);
        if (!kwReadChunkFile(o.program, "program", &files->program, &error))
            return fail(error), false;
    }
    if (!o.stateIn.empty())
    {
        doing("reading the state " + o.stateIn);
        if (!kwReadChunkFile(o.stateIn, "state", &files->state, &error))
            return fail(error), false;
    }
    return true;
}

// Loads the module and creates the instance at the rate and tempo, then applies the program, the state, the
// parameters set and the bypass, in that order.
bool prepareInstance(const RenderOptions& o, const ChunkFiles& files, int rate, KwHostModule& module,
                     KwHostInstance& instance)
{
    std::string error;
    doing("loading the module");
    if (!module.load(&error))
        return fail(error), false;
    doing("creating an instance");
    if (!instance.create(module, o.mono, rate, o.tempo, &error))
        return fail(error), false;
    if (!files.program.empty() && !kwLoadChunkFile(instance, o.program, "program", files.program, &error))
        return fail(error + "; nothing was rendered"), false;
    if (!files.state.empty() && !kwLoadChunkFile(instance, o.stateIn, "state", files.state, &error))
        return fail(error + "; nothing was rendered"), false;
    for (const auto& s : o.sets)
    {
        const int index = kwParameterIndex(instance, s.key, &error);
        if (index < 0)
            throw UsageError{error};
        if (!s.word.empty() && !kwParameterIsSwitch(instance, index))
            throw UsageError{"--set " + s.key + "=" + s.word + ": host parameter " + std::to_string(index) +
                             " is no switch; give it a value from 0 to 1"};
        instance.setParameter(index, s.value);
    }
    instance.setBypass(o.bypass);
    return true;
}

// Fixed-size buffers for one render call: memory does not grow with the length.
struct RenderBuffers
{
    RenderBuffers(std::size_t blockFrames, int inputChannels, int outputChannels)
        : inChannels(inputChannels), channels(outputChannels),
          inFrames(blockFrames * static_cast<size_t>(inputChannels)),
          outFrames(blockFrames * static_cast<size_t>(outputChannels))
    {
        for (int c = 0; c < 2; ++c)
        {
            inBuffers[c].assign(blockFrames, 0.0f);
            outBuffers[c].assign(blockFrames, 0.0f);
            inputs[c] = inBuffers[c].data();
            outputs[c] = outBuffers[c].data();
        }
    }

    // Interleaved input frames into the instance's channels; a mono instance takes the mean of a stereo input.
    void split(std::size_t frames)
    {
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
    }

    void interleave(std::size_t frames)
    {
        for (size_t n = 0; n < frames; ++n)
            for (int c = 0; c < channels; ++c)
                outFrames[n * static_cast<size_t>(channels) + static_cast<size_t>(c)] = outBuffers[c][n];
    }

    const int inChannels;
    const int channels;
    std::vector<float> inFrames;
    std::vector<float> outFrames;
    std::vector<float> inBuffers[2], outBuffers[2];
    float* inputs[2] = {};
    float* outputs[2] = {};
};

// Renders the whole length a block at a time into the output's writer, opened before.
bool renderBlocks(const RenderOptions& o, const RenderLength& length, KwWavReader& reader, KwHostInstance& instance,
                  KwWavWriter& writer)
{
    std::string error;
    doing("rendering to " + o.out);
    const int channels = instance.channels();
    const auto blockFrames = static_cast<size_t>(o.block);
    RenderBuffers buffers(blockFrames, o.in.empty() ? 2 : reader.channels, channels);
    KwTestLoop loop(length.rate, o.tempo);
    Random random(o.seed);
    Progress progress(length.total);

    uint64_t done = 0;
    while (done < length.total)
    {
        size_t frames = static_cast<size_t>(std::min<uint64_t>(blockFrames, length.total - done));
        if (o.randomAutomation)
        {
            // Ten random host parameters change every 32 frames; a call ends where they next change.
            const size_t untilChange = static_cast<size_t>(32 - done % 32);
            if (done % 32 == 0)
                for (int k = 0; k < 10; ++k)
                    instance.setParameter(static_cast<int>(random.next() % kHostParamCount), random.unit());
            frames = std::min(frames, untilChange);
        }
        // Past the input's end the instance hears silence.
        const size_t fromInput =
            done < length.fromInput ? static_cast<size_t>(std::min<uint64_t>(frames, length.fromInput - done)) : 0;
        if (fromInput < frames)
        {
            const auto width = static_cast<size_t>(buffers.inChannels);
            std::fill(buffers.inFrames.begin() + static_cast<std::ptrdiff_t>(fromInput * width),
                      buffers.inFrames.begin() + static_cast<std::ptrdiff_t>(frames * width), 0.0f);
        }
        if (o.in.empty())
            loop.render(buffers.inFrames.data(), frames);
        else if (fromInput > 0 && reader.read(buffers.inFrames.data(), fromInput) != fromInput)
        {
            writer.abandon();
            return fail("cannot read " + o.in + " after " + std::to_string(done) + " frames; nothing was rendered"),
                   false;
        }
        buffers.split(frames);
        instance.render(buffers.inputs, buffers.outputs, static_cast<int32_t>(frames));
        buffers.interleave(frames);
        if (!writer.write(buffers.outFrames.data(), frames, &error))
            return fail(error), false;
        done += frames;
        progress.update(done);
    }
    // Renamed into place with the state, once that is written too.
    if (!writer.close(&error))
        return fail(error), false;
    return true;
}

// Writes the state into its writer, opened before the render; the rename follows with the WAV's.
bool saveStateOut(const RenderOptions& o, KwHostInstance& instance, KwFileWriter& stateFile)
{
    if (o.stateOut.empty())
        return true;
    std::string error;
    doing("saving the state to " + o.stateOut);
    std::vector<uint8_t> saved;
    if (!kwStateForFile(instance, o.stateOut, &saved, &error))
        return fail(error), false;
    if (!stateFile.write(saved.data(), saved.size()) || !stateFile.finish())
        return fail(stateFile.error()), false;
    return true;
}

int render(int argc, char** argv)
{
    const RenderOptions options = parseRenderOptions(argc, argv);
    if (options.help)
    {
        std::fputs(renderHelp().c_str(), stdout);
        return 0;
    }
    // Outputs that cannot be written are named before a long render, not after it.
    std::string error;
    if (!kwCheckWritable(options.out, &error) ||
        (!options.stateOut.empty() && !kwCheckWritable(options.stateOut, &error)))
        return fail(error), kExitFailure;

    KwWavReader reader;
    RenderLength length;
    ChunkFiles files;
    if (!openInput(options, reader, &length) || !readChunkFiles(options, &files))
        return kExitFailure;
    // The instance goes before the module that made it.
    KwHostModule module;
    KwHostInstance instance;
    if (!prepareInstance(options, files, length.rate, module, instance))
        return kExitFailure;
    // Every output's writer is open before the render: a target the renames could not replace is refused now.
    // Both appear only when both were written; a writer never committed removes its file.
    KwWavWriter writer;
    KwFileWriter stateFile;
    if (!writer.open(options.out, instance.channels(), length.rate, length.total, &error))
        return fail(error), kExitFailure;
    if (!options.stateOut.empty() && !stateFile.open(options.stateOut))
        return fail(stateFile.error()), kExitFailure;
    if (!renderBlocks(options, length, reader, instance, writer) || !saveStateOut(options, instance, stateFile))
        return kExitFailure;
    if (!kwCommitOutputs({&writer.file(), options.stateOut.empty() ? nullptr : &stateFile}, &error))
        return fail(error), kExitFailure;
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
    if (!kwReadFile(argv[1], &bytes, &error, KwHostInstance::kMaxChunkBytes, "state"))
        return fail(error), kExitFailure;
    // Refused in the words the loading verbs use for the same checks.
    if (const std::string reason = kwChunkShapeReason(bytes, true); !reason.empty())
        return fail(kwRefusalLine(argv[1], "state", reason)), kExitFailure;
    std::string text;
    // The whole file is walked before a line of it is shown: a refused file prints its one line only.
    const int code = kwDescribeState(bytes, &text, &error, kwRecordLabel, kwIsValueRecord);
    if (code != 0)
        return fail(kwRefusalLine(argv[1], "state", error)), code;
    std::fputs(text.c_str(), stdout);
    return 0;
}

int runVerb(int argc, char** argv)
{
    if (argc < 2)
    {
        fail("no verb given: render, params, state, validate, effect, snapshot, edit, preset or ccmap (try --help)");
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
        // The plug-in keeps its settings in one file: a path the user named that cannot be one is named before
        // anything runs. The default place's problem the settings say themselves, and the run goes on. A view
        // snapshot runs on a scratch settings file of its own and never reads the person's.
        const bool helpOnly = argc > 2 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0);
        const bool viewSnapshot = verb == "snapshot" && kwIsViewSnapshot(argc - 2, argv + 2);
        if ((verb == "render" || verb == "params" || verb == "validate" || verb == "snapshot" || verb == "edit" ||
             verb == "preset" || verb == "ccmap") &&
            !helpOnly && !viewSnapshot)
            if (const std::string problem = settingsFileRefusal(); !problem.empty())
                return fail(problem), kExitFailure;
        // The output WAV's limit for its plain form is a count of bytes: any other value is named, not ignored.
        if ((verb == "render" || verb == "effect" || verb == "edit") && !helpOnly)
            if (const char* limit = std::getenv("STEPWEAVE_HOST_WAV_LIMIT"); limit)
                if (long bytes = 0; !parseLong(limit, &bytes))
                    return fail(std::string("STEPWEAVE_HOST_WAV_LIMIT must be a whole number of bytes, not \"") +
                                limit + "\""),
                           kExitUsage;
        if (verb == "render")
            return render(argc - 2, argv + 2);
        if (verb == "state")
            return state(argc - 2, argv + 2);
        if (verb == "params")
        {
            doing("listing the host parameters");
            return kwParamsVerb(argc - 2, argv + 2);
        }
        if (verb == "effect")
        {
            doing("running an effect");
            return kwEffectVerb(argc - 2, argv + 2);
        }
        if (verb == "snapshot" || verb == "edit")
            return kwScreenVerb(verb.c_str(), argc - 2, argv + 2);
        if (verb == "preset" || verb == "ccmap")
            return kwPresetFileVerb(verb.c_str(), argc - 2, argv + 2);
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
        std::fprintf(stderr, "stepweave-host: out of memory while %s\n", activity().c_str());
        return kExitFailure;
    }
    catch (const std::exception& e)
    {
        fail(e.what());
        return kExitFailure;
    }
}
} // namespace

int main(int argc, char** argv)
{
    // From the start: the module's first use may write its settings.
    kwInstallSignalCleanup();
    kwWatchStdout();
    // An ignored SIGCHLD is inherited: the kernel would then reap the dialog programs the editor runs before their
    // answers are read. The host waits for each child it starts, so it takes the default.
    std::signal(SIGCHLD, SIG_DFL);
    int code = runVerb(argc, argv);
    // A question that no one could answer took the safe answer (its line says so): what it asked about was not done.
    if (code == 0 && refusedQuestions() > 0)
        code = kExitFailure;
    // Every file of the run is in place by now: what stdout lost is said last.
    return kwEndStdout(code, "stepweave-host");
}
