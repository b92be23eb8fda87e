// The effect verb: one library effect, linked into the host, over a WAV file or a generated signal.
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/KwLibraryCatalog.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostArgs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace kwhost;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr double kMaxSeconds = 600.0;
constexpr double kPrerollSeconds = 0.25;
constexpr double kTailSeconds = 2.0;
constexpr double kGeneratedSeconds = 4.0;
constexpr float kSignalLevel = 0.5f;
constexpr double kSilenceLevel = 0.001; // -60 dBFS

const char* const kEffectHelp =
    R"(usage: stepweave-host effect NAME [--in IN.wav | --impulse | --sine HZ | --sweep] --out OUT.wav [OPTIONS]
       stepweave-host effect --list

Runs one effect of the library (NAME as --list shows it) over a WAV file or a generated signal and writes a
stereo 32-bit float WAV. The effect is driven as the engine drives it: prepared for the rate and tempo, its
defaults and the given values applied, then per control tick setMix, update and process. It first runs 0.25 s
of silence so that its glides and ramps settle; the output starts after that.

  --in IN.wav          input, mono or stereo (its sample rate is used); the output adds 2 s of tail
  --impulse            a full-scale impulse at frame 0
  --sine HZ            a sine at HZ, -6 dBFS
  --sweep              a logarithmic sweep from 20 Hz to 20 kHz (or 0.45 of the rate), -6 dBFS
  --out OUT.wav        output (required unless --list)
  --param I=V          parameter I (0 up to the effect's count) to V (0..1); repeatable
  --option W=V         setOption(W, V) for an option W the effect lists, V from 0 to its count - 1; repeatable
  --mix M              0..1 (default 1, fully wet)
  --tempo BPM          45 up to (not including) 500 (default 120)
  --rate HZ            sample rate of a generated signal, 11050..196000 (default 44100)
  --seconds S          length of the output (default: the input plus 2 s, or 4 s of a generated signal);
                       at most 600 s
  --report             print the first frame above -60 dBFS, the peak and the RT60 of the tail
  --list               list the effects with their parameters and options
)";

// "I=V" into its two halves.
bool splitAssignment(const std::string& text, std::string* left, std::string* right)
{
    const std::size_t at = text.find('=');
    if (at == std::string::npos)
        return false;
    *left = text.substr(0, at);
    *right = text.substr(at + 1);
    return true;
}

enum class Source
{
    None,
    File,
    Impulse,
    Sine,
    Sweep
};

struct EffectOptions
{
    bool help = false, list = false, report = false;
    std::string name, in, out;
    Source source = Source::None;
    double sineHz = 0.0, mix = 1.0, tempo = 120.0, rate = 44100.0, seconds = -1.0;
    bool rateGiven = false;
    std::vector<std::pair<std::string, std::string>> params, options;
};

EffectOptions parseEffectOptions(int argc, char** argv)
{
    EffectOptions o;
    auto setSource = [&](Source s, const std::string& flag)
    {
        if (o.source != Source::None)
            throw UsageError{flag + ": give one input, --in, --impulse, --sine or --sweep"};
        o.source = s;
    };
    for (int i = 0; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw UsageError{a + " needs a value"};
            return argv[++i];
        };
        if (a == "--help" || a == "-h")
        {
            o.help = true;
            return o;
        }
        if (a == "--list")
            o.list = true;
        else if (a == "--report")
            o.report = true;
        else if (a == "--in")
        {
            setSource(Source::File, a);
            o.in = value();
        }
        else if (a == "--impulse")
            setSource(Source::Impulse, a);
        else if (a == "--sweep")
            setSource(Source::Sweep, a);
        else if (a == "--sine")
        {
            setSource(Source::Sine, a);
            if (!parseDouble(value(), &o.sineHz) || o.sineHz <= 0.0)
                throw UsageError{"--sine takes a frequency in Hz above 0"};
        }
        else if (a == "--out")
            o.out = value();
        else if (a == "--param" || a == "--option")
        {
            std::string left, right;
            if (!splitAssignment(value(), &left, &right))
                throw UsageError{a + " takes INDEX=VALUE"};
            (a == "--param" ? o.params : o.options).emplace_back(left, right);
        }
        else if (a == "--mix")
        {
            if (!parseDouble(value(), &o.mix) || o.mix < 0.0 || o.mix > 1.0)
                throw UsageError{"--mix takes a value from 0 to 1"};
        }
        else if (a == "--tempo")
        {
            if (!parseDouble(value(), &o.tempo) || o.tempo < KwSystemInfo::kMinTempo ||
                o.tempo >= KwSystemInfo::kMaxTempo)
                throw UsageError{"--tempo takes a tempo from 45 up to (not including) 500 BPM"};
        }
        else if (a == "--rate")
        {
            o.rateGiven = true;
            if (!parseDouble(value(), &o.rate) || o.rate != std::floor(o.rate) ||
                o.rate < static_cast<double>(KwSystemInfo::kMinSampleRate) ||
                o.rate > static_cast<double>(KwSystemInfo::kMaxSampleRate))
                throw UsageError{"--rate takes a whole number of Hz from 11050 to 196000"};
        }
        else if (a == "--seconds")
        {
            if (!parseDouble(value(), &o.seconds) || o.seconds <= 0.0 || o.seconds > kMaxSeconds)
                throw UsageError{"--seconds takes a length above 0 s and at most 600 s"};
        }
        else if (!a.empty() && a[0] == '-')
            throw UsageError{"unknown option " + a + " (try effect --help)"};
        else if (o.name.empty())
            o.name = a;
        else
            throw UsageError{"one effect at a time: " + o.name + " and " + a};
    }
    return o;
}

void listEffects()
{
    for (const KwLibraryEntry& e : kwLibraryCatalog())
    {
        std::printf("%s (%s, \"%s\"): %s\n", e.name.c_str(), e.family.c_str(), e.effectName.c_str(), e.summary.c_str());
        for (std::size_t i = 0; i < e.parameterNames.size(); ++i)
            std::printf("  --param %zu=V  %s (default %g)\n", i, e.parameterNames[i].c_str(),
                        i < e.defaults.size() ? static_cast<double>(e.defaults[i]) : 0.5);
        for (const KwLibraryOption& option : e.options)
        {
            std::printf("  --option %d=0..%d", option.which, option.count - 1);
            for (std::size_t k = 0; k < option.names.size(); ++k)
                std::printf("%s%zu %s", k == 0 ? "  " : ", ", k, option.names[k].c_str());
            std::printf("\n");
        }
    }
}

// Frames of the generated signals.
class Generator
{
  public:
    Generator(Source source, double hz, double rate, std::uint64_t frames)
        : source(source), hz(hz), rate(rate), frames(frames)
    {
    }
    void fill(float* left, float* right, std::size_t count)
    {
        const double top = std::min(20000.0, 0.45 * rate);
        for (std::size_t k = 0; k < count; ++k, ++position)
        {
            float x = 0.0f;
            const double t = static_cast<double>(position) / rate;
            if (source == Source::Impulse)
                x = position == 0 ? 1.0f : 0.0f;
            else if (source == Source::Sine)
                x = kSignalLevel * static_cast<float>(std::sin(2.0 * M_PI * hz * t));
            else if (source == Source::Sweep)
            {
                // Phase of an exponential sweep from 20 Hz to top over the whole length.
                const double length = static_cast<double>(frames) / rate;
                const double k = std::log(top / 20.0);
                const double phase = 2.0 * M_PI * 20.0 * length / k * (std::exp(t / length * k) - 1.0);
                x = kSignalLevel * static_cast<float>(std::sin(phase));
            }
            left[k] = x;
            right[k] = x;
        }
    }

  private:
    Source source;
    double hz, rate;
    std::uint64_t frames;
    std::uint64_t position = 0;
};

// Output energy is kept per bin of this many frames: ten minutes at 196 kHz stay below 300 MB.
constexpr std::uint64_t kEnergyBin = 32;

// RT60 from Schroeder's backward integral of the output energy (per bin, binRate bins a second) after its peak:
// the time the integral takes from -5 to -35 dB (T30), or from -5 to -25 dB (T20) when it does not fall that far,
// scaled to 60 dB.
std::string rt60Text(const std::vector<double>& energy, std::size_t from, double binRate)
{
    if (from >= energy.size())
        return "n/a (no tail)";
    std::vector<double> integral(energy.size() - from);
    double sum = 0.0;
    for (std::size_t k = energy.size(); k-- > from;)
    {
        sum += energy[k];
        integral[k - from] = sum;
    }
    if (!(sum > 0.0))
        return "n/a (silent)";
    auto timeTo = [&](double db) -> double
    {
        const double level = sum * std::pow(10.0, db / 10.0);
        for (std::size_t k = 0; k < integral.size(); ++k)
            if (integral[k] <= level)
                return static_cast<double>(k) / binRate;
        return -1.0;
    };
    const double start = timeTo(-5.0);
    for (double end : {-35.0, -25.0})
    {
        const double t = timeTo(end);
        if (start >= 0.0 && t > start)
        {
            char text[96];
            std::snprintf(text, sizeof text, "%.3f s (from the -5 to %.0f dB decay)", (t - start) * 60.0 / (-end - 5.0),
                          end);
            return text;
        }
    }
    return "n/a (the tail does not decay by 25 dB within the output)";
}

int runEffect(const EffectOptions& o)
{
    const KwLibraryEntry* entry = kwFindLibraryEntry(o.name);
    if (entry == nullptr)
        throw UsageError{"unknown effect " + o.name + " (try effect --list)"};
    if (o.source == Source::None)
        throw UsageError{"give an input: --in IN.wav, --impulse, --sine HZ or --sweep"};
    if (o.out.empty())
        throw UsageError{"--out OUT.wav is required"};
    if (o.source == Source::File && o.rateGiven)
        throw UsageError{"--rate is for generated signals; a file brings its own rate"};

    std::vector<std::pair<int, float>> params;
    for (const auto& [left, right] : o.params)
    {
        long index = 0;
        double v = 0.0;
        const long count = static_cast<long>(entry->parameterNames.size());
        if (!parseLong(left, &index) || index < 0 || index >= count)
            throw UsageError{"--param " + left + "=" + right + ": " + entry->name + " has parameters 0 to " +
                             std::to_string(count - 1)};
        if (!parseDouble(right, &v) || v < 0.0 || v > 1.0)
            throw UsageError{"--param " + left + "=" + right + ": values run from 0 to 1"};
        params.emplace_back(static_cast<int>(index), static_cast<float>(v));
    }
    std::vector<std::pair<int, int>> options;
    for (const auto& [left, right] : o.options)
    {
        long which = 0, v = 0;
        const KwLibraryOption* option = nullptr;
        if (parseLong(left, &which))
            for (const KwLibraryOption& candidate : entry->options)
                if (candidate.which == which)
                    option = &candidate;
        if (option == nullptr)
            throw UsageError{"--option " + left + "=" + right + ": " + entry->name +
                             (entry->options.empty() ? " has no options" : " has no such option (see --list)")};
        if (!parseLong(right, &v) || v < 0 || v >= option->count)
            throw UsageError{"--option " + left + "=" + right + ": values run from 0 to " +
                             std::to_string(option->count - 1)};
        options.emplace_back(static_cast<int>(which), static_cast<int>(v));
    }

    std::string error;
    KwWavReader reader;
    double rate = o.rate;
    std::uint64_t inputFrames = 0;
    if (o.source == Source::File)
    {
        if (!reader.open(o.in, &error))
        {
            std::fprintf(stderr, "stepweave-host: %s\n", error.c_str());
            return kExitFailure;
        }
        rate = reader.sampleRate;
        if (rate < static_cast<double>(KwSystemInfo::kMinSampleRate) ||
            rate > static_cast<double>(KwSystemInfo::kMaxSampleRate))
        {
            std::fprintf(stderr, "stepweave-host: %s: its rate of %g Hz is outside 11050..196000 Hz\n", o.in.c_str(),
                         rate);
            return kExitFailure;
        }
        // As render has it: a file whose header promises more frames than it holds is refused, not played short.
        if (reader.promisedFrames > reader.frames)
        {
            std::fprintf(stderr,
                         "stepweave-host: %s: the header promises %llu frames but the file holds %llu (cut short?); "
                         "nothing was rendered\n",
                         o.in.c_str(), static_cast<unsigned long long>(reader.promisedFrames),
                         static_cast<unsigned long long>(reader.frames));
            return kExitFailure;
        }
        inputFrames = reader.frames;
    }
    const double seconds = o.seconds > 0.0 ? o.seconds
                           : o.source == Source::File
                               ? std::min(kMaxSeconds, static_cast<double>(inputFrames) / rate + kTailSeconds)
                               : kGeneratedSeconds;
    const auto frames = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(seconds * rate));

    KwStateBufferList stateBuffers;
    KwEffectList effects;
    KwSystemInfo info(1, &stateBuffers, &effects, nullptr);
    info.setSampleRate(static_cast<float>(rate));
    info.setTempo(o.tempo);
    std::unique_ptr<KwEffect> effect(entry->create(1, &info, getTimeTableList1()));
    for (KwEffect* e : effects)
        e->tempoChanged();
    effect->clear();
    effect->prepare();
    effect->activate();
    for (const auto& [which, v] : options)
        effect->setOption(which, v);
    for (std::size_t i = 0; i < entry->defaults.size(); ++i)
        effect->setParameter(static_cast<int>(i), entry->defaults[i]);
    for (const auto& [index, v] : params)
        effect->setParameter(index, v);

    KwWavWriter writer;
    if (!writer.open(o.out, 2, static_cast<int>(rate), frames, &error))
    {
        std::fprintf(stderr, "stepweave-host: %s\n", error.c_str());
        return kExitFailure;
    }
    const int tick = std::max(1, info.tickFrames);
    std::vector<float> left(static_cast<std::size_t>(tick)), right(static_cast<std::size_t>(tick)),
        interleaved(static_cast<std::size_t>(tick) * 2);
    auto runTick = [&](int n)
    {
        effect->setMix(static_cast<float>(o.mix));
        effect->update();
        effect->process(left.data(), right.data(), n);
    };
    const auto preroll = static_cast<std::uint64_t>(kPrerollSeconds * rate);
    for (std::uint64_t done = 0; done < preroll; done += static_cast<std::uint64_t>(tick))
    {
        const int n = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(tick), preroll - done));
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        runTick(n);
    }

    Generator generator(o.source, o.sineHz, rate, frames);
    std::vector<double> energy;
    if (o.report)
        energy.assign(static_cast<std::size_t>(frames / kEnergyBin + 1), 0.0);
    std::uint64_t firstLoud = UINT64_MAX, peakFrame = 0;
    double peak = 0.0;
    std::uint64_t inputLeft = inputFrames;
    for (std::uint64_t done = 0; done < frames; done += static_cast<std::uint64_t>(tick))
    {
        const int n = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(tick), frames - done));
        if (o.source == Source::File)
        {
            std::fill(interleaved.begin(), interleaved.end(), 0.0f);
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), inputLeft));
            const std::size_t got = want > 0 ? reader.read(interleaved.data(), want) : 0;
            if (got < want)
            {
                writer.abandon();
                std::fprintf(stderr, "stepweave-host: %s: the input ends before its header says\n", o.in.c_str());
                return kExitFailure;
            }
            inputLeft -= got;
            for (int k = 0; k < n; ++k)
            {
                const std::size_t at = static_cast<std::size_t>(k) * static_cast<std::size_t>(reader.channels);
                left[static_cast<std::size_t>(k)] = interleaved[at];
                right[static_cast<std::size_t>(k)] = reader.channels == 2 ? interleaved[at + 1] : interleaved[at];
            }
        }
        else
            generator.fill(left.data(), right.data(), static_cast<std::size_t>(n));
        runTick(n);
        for (int k = 0; k < n; ++k)
        {
            const float l = left[static_cast<std::size_t>(k)], r = right[static_cast<std::size_t>(k)];
            interleaved[static_cast<std::size_t>(k) * 2] = l;
            interleaved[static_cast<std::size_t>(k) * 2 + 1] = r;
            const double m = std::max(std::fabs(static_cast<double>(l)), std::fabs(static_cast<double>(r)));
            const std::uint64_t frame = done + static_cast<std::uint64_t>(k);
            if (firstLoud == UINT64_MAX && m > kSilenceLevel)
                firstLoud = frame;
            if (m > peak)
            {
                peak = m;
                peakFrame = frame;
            }
            if (o.report)
                energy[static_cast<std::size_t>(frame / kEnergyBin)] +=
                    static_cast<double>(l) * l + static_cast<double>(r) * r;
        }
        if (!writer.write(interleaved.data(), static_cast<std::size_t>(n), &error))
        {
            writer.abandon();
            std::fprintf(stderr, "stepweave-host: %s\n", error.c_str());
            return kExitFailure;
        }
    }
    if (!writer.finish(&error))
    {
        std::fprintf(stderr, "stepweave-host: %s\n", error.c_str());
        return kExitFailure;
    }
    if (o.report)
    {
        if (firstLoud == UINT64_MAX)
            std::printf("first non-silent frame: none (never above -60 dBFS)\n");
        else
            std::printf("first non-silent frame: %llu (%.6f s)\n", static_cast<unsigned long long>(firstLoud),
                        static_cast<double>(firstLoud) / rate);
        std::printf("peak: %.6f (%.2f dBFS) at frame %llu\n", peak, peak > 0.0 ? 20.0 * std::log10(peak) : -INFINITY,
                    static_cast<unsigned long long>(peakFrame));
        std::printf("rt60: %s\n", rt60Text(energy, static_cast<std::size_t>(peakFrame / kEnergyBin),
                                           rate / static_cast<double>(kEnergyBin))
                                      .c_str());
    }
    return 0;
}
} // namespace

int kwEffectVerb(int argc, char** argv)
{
    try
    {
        const EffectOptions o = parseEffectOptions(argc, argv);
        if (o.help)
        {
            std::fputs(kEffectHelp, stdout);
            return 0;
        }
        if (o.list)
        {
            if (!o.name.empty() || o.source != Source::None || !o.out.empty())
                throw UsageError{"--list takes nothing else"};
            listEffects();
            return 0;
        }
        if (o.name.empty())
            throw UsageError{"effect needs a NAME (try effect --list)"};
        return runEffect(o);
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "stepweave-host: %s\n", e.message.c_str());
        return kExitUsage;
    }
}
