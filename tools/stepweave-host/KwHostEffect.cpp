// The effect verb: one library effect, linked into the host, over a WAV file or a generated signal.
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/KwLibraryCatalog.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostArgs.h"

#include <fftw3.h>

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

// Runs a single library effect over a WAV file or a generated impulse, sine or sweep and writes a
// stereo float WAV, optionally with a measurement report. parseEffectOptions turns the arguments
// into EffectOptions, and kwEffectVerb routes them to the help text, listEffects or runEffect.
// runEffect validates everything against the catalog entry before it opens the output, prepares
// the effect, runs a silent pre-roll and then feeds input through it tick by tick, splitting ticks
// at trigger frames. When a report is asked for, each output frame also goes into per-bin energy
// and into DominantFrequency; rt60Text and DominantFrequency::text read those after the writer
// finishes.
constexpr int kExitFailure = 1;
// Returned for any UsageError, so a bad command line is told apart from a failed read or write
// (kExitFailure).
constexpr int kExitUsage = 2;
// Upper bound for --seconds and --trigger-at, and the cap on a file's length plus its tail.
constexpr double kMaxSeconds = 600.0;
// Silent frames run through the effect before the first output frame; none of them is written.
constexpr double kPrerollSeconds = 0.25;
// Added after a file's own length when --seconds is not given.
constexpr double kTailSeconds = 2.0;
constexpr double kGeneratedSeconds = 4.0;
constexpr float kSignalLevel = 0.5f;
// Compared with the larger absolute channel value of a frame to find the first loud frame.
constexpr double kSilenceLevel = 0.001; // -60 dBFS

// The help, its tempo and rate ranges the plug-in's own.
std::string effectHelp()
{
    // Each buffer holds one of the two ranges that are spliced into the help text below.
    char tempo[64], rate[64];
    std::snprintf(tempo, sizeof tempo, "%g up to (not including) %g", KwSystemInfo::kMinTempo, KwSystemInfo::kMaxTempo);
    std::snprintf(rate, sizeof rate, "%g..%g", static_cast<double>(KwSystemInfo::kMinSampleRate),
                  static_cast<double>(KwSystemInfo::kMaxSampleRate));
    return std::string(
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
  --tempo BPM          )") +
           tempo + R"( (default 120)
  --rate HZ            sample rate of a generated signal, )" +
           rate + R"( (default 44100)
  --seconds S          length of the output (default: the input plus 2 s, or 4 s of a generated signal);
                       at most 600 s
  --trigger-at S       fire the effect's gate or trigger S seconds into the output; repeatable. Effects with a
                       gate or a trigger (see --list) fire once at 0 s when no time is given; a gate opens at
                       each time (closing first when it is open) and stays open
  --process ROUTINE    block (default), alternate (processAlternate) or sample (processSample, frame by frame);
                       --list shows which an effect has
  --report             print the first frame above -60 dBFS, the peak, the RT60 of the tail and the dominant
                       frequency of the output (averaged spectrum of the mono sum)
  --list               list the effects with their parameters (and what 0..1 stands for where the class gives a
                       unit), options, gate or trigger and routines
)";
}

// "I=V" into its two halves.
bool splitAssignment(const std::string& text, std::string* left, std::string* right)
{
    // Only the first '=' splits, so "2=a=b" gives "2" and "a=b"; the halves are checked by the
    // caller, not here.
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

enum class Routine
{
    Block,
    Alternate,
    Sample
};

struct EffectOptions
{
    bool help = false, list = false, report = false;
    std::string name, in, out;
    // Set at most once: setSource rejects a second input flag.
    Source source = Source::None;
    // seconds stays -1 until --seconds sets it; runEffect takes any value not above 0 to mean the
    // default length.
    double sineHz = 0.0, mix = 1.0, tempo = 120.0, rate = 44100.0, seconds = -1.0;
    // Lets runEffect refuse --rate alongside --in, because a file brings its own rate.
    bool rateGiven = false;
    // Kept as raw text pairs: they can only be checked against the effect's entry, which is not
    // looked up until runEffect.
    std::vector<std::pair<std::string, std::string>> params, options;
    std::vector<double> triggerTimes;
    Routine routine = Routine::Block;
};

EffectOptions parseEffectOptions(int argc, char** argv)
{
    EffectOptions o;
    // Any second input flag is a usage error, even the same one given twice.
    auto setSource = [&](Source s, const std::string& flag)
    {
        if (o.source != Source::None)
            throw UsageError{flag + ": give one input, --in, --impulse, --sine or --sweep"};
        o.source = s;
    };
    // Flags that take a value read it through options.value(); the first argument without a
    // leading dash becomes the effect name, and any further one is an error.
    for (OptionReader options(argc, argv); options.next();)
    {
        const std::string a = options.option();
        if (a == "--help" || a == "-h")
        {
            // Help wins at once: the rest of the arguments are neither read nor checked.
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
            o.in = options.value();
        }
        else if (a == "--impulse")
            setSource(Source::Impulse, a);
        else if (a == "--sweep")
            setSource(Source::Sweep, a);
        else if (a == "--sine")
        {
            setSource(Source::Sine, a);
            if (!parseDouble(options.value(), &o.sineHz) || o.sineHz <= 0.0)
                throw UsageError{"--sine takes a frequency in Hz above 0"};
        }
        else if (a == "--out")
            o.out = options.value();
        else if (a == "--param" || a == "--option")
        {
            std::string left, right;
            if (!splitAssignment(options.value(), &left, &right))
                throw UsageError{a + " takes INDEX=VALUE"};
            (a == "--param" ? o.params : o.options).emplace_back(left, right);
        }
        else if (a == "--mix")
        {
            if (!parseDouble(options.value(), &o.mix) || o.mix < 0.0 || o.mix > 1.0)
                throw UsageError{"--mix takes a value from 0 to 1"};
        }
        else if (a == "--tempo")
        {
            if (!parseDouble(options.value(), &o.tempo) || !kwTempoAccepted(o.tempo))
                throw UsageError{kwTempoUsage()};
        }
        else if (a == "--rate")
        {
            o.rateGiven = true;
            // The rate must be a whole number as well as within the accepted range, so 44100.5 is
            // refused.
            if (!parseDouble(options.value(), &o.rate) || o.rate != std::floor(o.rate) || !kwRateAccepted(o.rate))
                throw UsageError{kwRateUsage()};
        }
        else if (a == "--trigger-at")
        {
            double t = 0.0;
            if (!parseDouble(options.value(), &t) || t < 0.0 || t > kMaxSeconds)
                throw UsageError{"--trigger-at takes a time in seconds from 0 to 600"};
            o.triggerTimes.push_back(t);
        }
        else if (a == "--process")
        {
            const std::string v = options.value();
            if (v == "block")
                o.routine = Routine::Block;
            else if (v == "alternate")
                o.routine = Routine::Alternate;
            else if (v == "sample")
                o.routine = Routine::Sample;
            else
                throw UsageError{"--process takes block, alternate or sample"};
        }
        else if (a == "--seconds")
        {
            if (!parseDouble(options.value(), &o.seconds) || o.seconds <= 0.0 || o.seconds > kMaxSeconds)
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
    // Prints one header line per catalog entry, then its parameters, options, firing and extra
    // routines.
    for (const KwLibraryEntry& e : kwLibraryCatalog())
    {
        // A class that keeps the base's name goes by its catalog name alone.
        const bool ownName = e.effectName != "KwEffect unspecified";
        // With its own name this prints, for example, NAME (family, "class name"): summary;
        // otherwise ", no name of its own" takes the place of the quoted name.
        std::printf("%s (%s%s%s%s): %s\n", e.name.c_str(), e.family.c_str(), ownName ? ", \"" : ", no name of its own",
                    ownName ? e.effectName.c_str() : "", ownName ? "\"" : "", e.summary.c_str());
        for (std::size_t i = 0; i < e.parameterNames.size(); ++i)
        {
            // An unnamed parameter is listed by what it does.
            const std::string name = i < e.parameterRoles.size()
                                         ? e.parameterRoles[i] + " (\"" + e.parameterNames[i] + "\" in the class)"
                                         : e.parameterNames[i];
            std::printf("  --param %zu=V  %s (default %g)\n", i, name.c_str(),
                        i < e.defaults.size() ? static_cast<double>(e.defaults[i]) : 0.5);
            // What 0..1 stands for, where the class's table gives a unit.
            if (i < e.parameters.size() && e.parameters[i].unit[0] != '\0')
                std::printf("      0..1 is %g to %g %s\n", static_cast<double>(e.parameters[i].minimum),
                            static_cast<double>(e.parameters[i].maximum), e.parameters[i].unit);
        }
        for (const KwLibraryOption& option : e.options)
        {
            // The range printed is 0 to count - 1, which is the same range runEffect accepts for
            // the value.
            std::printf("  --option %d=0..%d", option.which, option.count - 1);
            if (!option.label.empty())
                std::printf("  %s:", option.label.c_str());
            for (std::size_t k = 0; k < option.names.size(); ++k)
                std::printf("%s%zu %s", k > 0 ? ", " : option.label.empty() ? "  " : " ", k, option.names[k].c_str());
            std::printf("\n");
        }
        // The gate takes precedence: an entry with a gate parameter is listed as gated even if it
        // also needs a trigger.
        if (e.gateParameter >= 0)
            std::printf("  --trigger-at S  opens the gate (parameter %d)\n", e.gateParameter);
        else if (e.needs & kwNeedsTrigger)
            std::printf("  --trigger-at S  fires the trigger\n");
        // Routines are listed only when the entry offers more than the block routine.
        if (e.routines != kwRoutineBlockOnly)
            std::printf("  --process block%s%s\n", (e.routines & kwRoutineAlternate) ? ", alternate" : "",
                        (e.routines & kwRoutineSample) ? ", sample" : "");
    }
}

// How an entry is fired: through its gate parameter, through activate, or not at all.
enum class Firing
{
    None,
    Gate,
    Trigger
};

// Follows the same precedence as listEffects: a gate parameter first, then the trigger need,
// otherwise nothing fires.
Firing firingOf(const KwLibraryEntry& e)
{
    if (e.gateParameter >= 0)
        return Firing::Gate;
    return (e.needs & kwNeedsTrigger) ? Firing::Trigger : Firing::None;
}

// The dominant frequency of a mono signal from its averaged power spectrum: Hann-windowed segments of
// kSegment frames overlapping by half (one shorter segment, zero-padded, when the signal is shorter).
class DominantFrequency
{
  public:
    // At 44100 Hz one bin is 44100 / 65536, about 0.67 Hz, and a segment lasts about 1.49 s.
    static constexpr std::size_t kSegment = 65536;

    // r2c output holds kSegment / 2 + 1 complex bins, which is the size of both power sums.
    explicit DominantFrequency(double rate) : rate(rate), power(kSegment / 2 + 1, 0.0)
    {
        in = fftw_alloc_real(kSegment);
        out = fftw_alloc_complex(kSegment / 2 + 1);
        // The plan is bound to the in and out buffers, so accumulate must fill in before each
        // execute rather than pass other arrays.
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(kSegment), in, out, FFTW_ESTIMATE);
        pending.reserve(kSegment);
    }
    ~DominantFrequency()
    {
        fftw_destroy_plan(plan);
        fftw_free(out);
        fftw_free(in);
    }
    // Copying is deleted because a copy would free the same FFTW buffers and plan a second time.
    DominantFrequency(const DominantFrequency&) = delete;
    DominantFrequency& operator=(const DominantFrequency&) = delete;

    void add(double x)
    {
        pending.push_back(x);
        if (pending.size() < kSegment)
            return;
        // Once pending holds a full segment it is analysed, and then its first half is dropped, so
        // consecutive segments overlap by kSegment / 2 frames.
        accumulate(pending.size());
        pending.erase(pending.begin(), pending.begin() + kSegment / 2);
    }

    // "n/a (silent)" or the frequency in Hz.
    std::string text()
    {
        // Only when no full segment was ever taken is the partial pending data analysed, as one
        // zero-padded segment.
        if (segments == 0 && !pending.empty())
            accumulate(pending.size());
        // Sound where the window is 0 (an impulse at the very start of a short output) leaves the windowed spectrum
        // empty: the plain one then tells its frequency, and only a spectrum empty both ways is silence.
        const std::vector<double>& spectrum = power[peakOf(power)] > 1e-20 ? power : plainPower;
        // Bins 0 and 1 hold the DC offset and its window leakage.
        const std::size_t best = peakOf(spectrum);
        // peakOf starts at bin 2, so an output that is only a DC offset is reported as silent
        // here.
        if (!(spectrum[best] > 1e-20))
            return "n/a (silent)";
        // A click's spectrum is flat: no frequency stands out of it.
        double mean = 0.0;
        // The mean covers the same bins peakOf searches, bins 2 through size - 2, which is size -
        // 3 bins.
        for (std::size_t k = 2; k + 1 < spectrum.size(); ++k)
            mean += spectrum[k] / static_cast<double>(spectrum.size() - 3);
        // The peak must stand at least 5% above the mean bin; a single click spreads evenly and
        // fails this test.
        if (spectrum[best] < 1.05 * mean)
            return "none (a flat spectrum, as of a click)";
        // A parabola through the log powers of the peak bin and its neighbours places the peak between bins.
        const double a = std::log(spectrum[best - 1] + 1e-300), b = std::log(spectrum[best] + 1e-300),
                     c = std::log(spectrum[best + 1] + 1e-300);
        const double denominator = a - 2.0 * b + c;
        // The vertex is used only when the parabola opens downward (denominator < 0). With a = 1,
        // b = 2, c = 0 the denominator is -3, so the offset is 0.5 × 1 / -3 ≈ -0.17 bin, toward
        // the larger neighbour.
        const double offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2f Hz",
                      (static_cast<double>(best) + offset) * rate / static_cast<double>(kSegment));
        return buffer;
    }

  private:
    static std::size_t peakOf(const std::vector<double>& spectrum)
    {
        // The search skips bins 0 and 1 and the last bin, so the peak's neighbours at best ± 1 are
        // always in range.
        std::size_t best = 2;
        for (std::size_t k = 3; k + 1 < spectrum.size(); ++k)
            if (spectrum[k] > spectrum[best])
                best = k;
        return best;
    }

    void accumulate(std::size_t length)
    {
        // The first pass feeds the raw samples, zero-padded past length, so that plainPower keeps
        // sound where the window is 0.
        for (std::size_t k = 0; k < kSegment; ++k)
            in[k] = k < length ? pending[k] : 0.0;
        fftw_execute(plan);
        for (std::size_t k = 0; k < plainPower.size(); ++k)
            plainPower[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
        // The Hann window is stretched over the real length rather than kSegment, so a short
        // zero-padded segment is still windowed end to end; the guard avoids dividing by 0 when
        // length is 1.
        for (std::size_t k = 0; k < kSegment; ++k)
            in[k] = k < length ? pending[k] * 0.5 *
                                     (1.0 - std::cos(2.0 * M_PI * static_cast<double>(k) /
                                                     static_cast<double>(length > 1 ? length - 1 : 1)))
                               : 0.0;
        fftw_execute(plan);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
        ++segments;
    }

    double rate;
    std::vector<double> power;
    // Filled in step with power, by the unwindowed pass of accumulate.
    std::vector<double> plainPower = std::vector<double>(kSegment / 2 + 1, 0.0);
    std::vector<double> pending;
    double* in = nullptr;
    fftw_complex* out = nullptr;
    fftw_plan plan = nullptr;
    std::size_t segments = 0;
};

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
        // The sweep's upper end: at 44100 Hz, 0.45 × 44100 = 19845 Hz is below 20 kHz and is used
        // instead.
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
                // The instantaneous frequency is 20·e^(t·k/length), the derivative of this phase
                // over 2π. It goes from 20 Hz at t = 0 to top at t = length, where length is the
                // whole output and not the input.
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

// The decay rate (dB a second, negative when it decays) of the output's level from bin `from` to its end, by a
// least-squares line through the level of 10 ms windows; NaN when fewer than three windows hold sound.
double envelopeSlope(const std::vector<double>& energy, std::size_t from, double binRate)
{
    // At 44100 Hz a bin rate of 1378.125 gives round(13.78) = 14 bins, or 448 frames, about 10 ms
    // a window.
    const auto width = static_cast<std::size_t>(std::max(1.0, std::round(binRate * 0.01)));
    double n = 0.0, st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
    // Trailing bins that do not fill a whole window are left out of the fit.
    for (std::size_t start = from; start + width <= energy.size(); start += width)
    {
        double sum = 0.0;
        for (std::size_t k = start; k < start + width; ++k)
            sum += energy[k];
        // Silent windows have no finite dB level and are skipped rather than counted.
        if (!(sum > 0.0))
            continue;
        const double t = static_cast<double>(start - from) / binRate;
        const double level = 10.0 * std::log10(sum);
        n += 1.0;
        st += t;
        sl += level;
        stt += t * t;
        stl += t * level;
    }
    const double spread = n * stt - st * st;
    // The least-squares slope in dB per second, which needs at least three points at distinct
    // times.
    return n >= 3.0 && spread > 0.0 ? (n * stl - st * sl) / spread : std::nan("");
}

// RT60 from Schroeder's backward integral of the output energy (per bin, binRate bins a second) after its peak:
// the time the integral takes from -5 to -35 dB (T30), or from -5 to -25 dB (T20) when it does not fall that far,
// scaled to 60 dB. The integral holds only for a tail that has died away within the output (its end would
// otherwise steepen the curve by as much as the output is short); a tail still sounding at the end, within 45 dB
// of the peak, is measured by the slope of its level instead, so the figure does not follow the output's length.
std::string rt60Text(const std::vector<double>& energy, std::size_t from, double binRate)
{
    if (from >= energy.size())
        return "n/a (no tail)";
    // The end level is the mean bin energy over the last 10 ms, or over the whole tail when it is
    // shorter.
    const std::size_t endWidth = std::min<std::size_t>(
        energy.size() - from, static_cast<std::size_t>(std::max(1.0, std::round(binRate * 0.01))));
    double peakLevel = 0.0, endLevel = 0.0;
    for (std::size_t k = from; k < energy.size(); ++k)
        peakLevel = std::max(peakLevel, energy[k]);
    for (std::size_t k = energy.size() - endWidth; k < energy.size(); ++k)
        endLevel += energy[k] / static_cast<double>(endWidth);
    // 10^-4.5 is -45 dB in energy. A tail whose end is still within 45 dB of its loudest bin is
    // timed from its level slope instead of the backward integral.
    if (peakLevel > 0.0 && endLevel > peakLevel * std::pow(10.0, -4.5))
    {
        const double slope = envelopeSlope(energy, from, binRate);
        const double seconds = static_cast<double>(energy.size() - from) / binRate;
        if (std::isnan(slope))
            return "n/a (no tail)";
        char text[128];
        // A slope that is not steeper than -0.5 dB/s is treated as no decay. Otherwise a slope of
        // -30 dB/s gives -60 / -30 = 2 s.
        if (!(slope < -0.5))
        {
            std::snprintf(text, sizeof text, "n/a (the level does not decay over the %.3f s after the peak)", seconds);
            return text;
        }
        std::snprintf(text, sizeof text, "%.3f s (from the level's decay over the %.3f s after the peak)",
                      -60.0 / slope, seconds);
        return text;
    }
    std::vector<double> integral(energy.size() - from);
    double sum = 0.0;
    // Summed from the last bin backward, so integral[i] holds the energy from bin from + i to the
    // end, and integral[0] equals the total sum.
    for (std::size_t k = energy.size(); k-- > from;)
    {
        sum += energy[k];
        integral[k - from] = sum;
    }
    if (!(sum > 0.0))
        return "n/a (silent)";
    auto timeTo = [&](double db) -> double
    {
        // The dB figures are energy ratios, so -5 dB is sum × 10^-0.5.
        const double level = sum * std::pow(10.0, db / 10.0);
        for (std::size_t k = 0; k < integral.size(); ++k)
            if (integral[k] <= level)
                return static_cast<double>(k) / binRate;
        // -1 marks a level the integral never falls to before the output ends.
        return -1.0;
    };
    const double start = timeTo(-5.0);
    // If the integral passes -5 dB and -60 dB in the same bin, the energy ends abruptly and no
    // decay time can be read.
    if (start >= 0.0 && timeTo(-60.0) == start)
        return "n/a (no tail: the sound stops at once)";
    for (double end : {-35.0, -25.0})
    {
        const double t = timeTo(end);
        if (start >= 0.0 && t > start)
        {
            char text[96];
            // The measured span is scaled to 60 dB: ×2 for T30 and ×3 for T20. For example, -5 dB
            // at 0.1 s and -35 dB at 0.7 s give 0.6 × 2 = 1.2 s.
            std::snprintf(text, sizeof text, "%.3f s (from the -5 to %.0f dB decay)", (t - start) * 60.0 / (-end - 5.0),
                          end);
            return text;
        }
    }
    return "n/a (the tail does not decay by 25 dB within the output)";
}

int runEffect(const EffectOptions& o)
{
    // All checks that need only the arguments and the entry come before any file is opened, so a
    // usage error never leaves an output behind.
    const KwLibraryEntry* entry = kwFindLibraryEntry(o.name);
    if (entry == nullptr)
        throw UsageError{"unknown effect " + o.name + " (try effect --list)"};
    if (o.source == Source::None)
        throw UsageError{"give an input: --in IN.wav, --impulse, --sine HZ or --sweep"};
    if (o.out.empty())
        throw UsageError{"--out OUT.wav is required"};
    // Compares the input and output paths through the shared host check; any non-empty text is a
    // refusal.
    if (const std::string refused = kwOutputsError({{"--in", o.in}}, {{"--out", o.out, KwOutputKind::wav, "effect"}});
        !refused.empty())
        throw UsageError{refused};
    if (o.source == Source::File && o.rateGiven)
        throw UsageError{"--rate is for generated signals; a file brings its own rate"};
    // Above half the rate a sine folds back to another frequency.
    if (o.source == Source::Sine && o.sineHz >= o.rate / 2.0)
    {
        char text[160];
        std::snprintf(text, sizeof text, "--sine takes a frequency below half the sample rate (%g Hz at %g Hz)",
                      o.rate / 2.0, o.rate);
        throw UsageError{text};
    }

    std::vector<std::pair<int, float>> params;
    for (const auto& [left, right] : o.params)
    {
        long index = 0;
        double v = 0.0;
        const long count = static_cast<long>(entry->parameterNames.size());
        // Indexes run from 0 to the number of parameter names minus one.
        if (!parseLong(left, &index) || index < 0 || index >= count)
            throw UsageError{"--param " + left + "=" + right + ": " + entry->name + " has parameters 0 to " +
                             std::to_string(count - 1)};
        if (!parseDouble(right, &v) || v < 0.0 || v > 1.0)
            throw UsageError{"--param " + left + "=" + right + ": values run from 0 to 1"};
        // The gate belongs to the trigger schedule alone: setting it by hand would clash with
        // fire(), which closes and opens it.
        if (index == entry->gateParameter)
            throw UsageError{"--param " + left + "=" + right + ": parameter " + left + " is the gate of " +
                             entry->name + "; open it with --trigger-at"};
        params.emplace_back(static_cast<int>(index), static_cast<float>(v));
    }
    const Firing firing = firingOf(*entry);
    if (firing == Firing::None && !o.triggerTimes.empty())
        throw UsageError{"--trigger-at: " + entry->name + " has no gate or trigger (see --list)"};
    // An entry must hold every bit of the chosen routine's flag.
    const std::uint32_t wanted = o.routine == Routine::Alternate ? kwRoutineAlternate
                                 : o.routine == Routine::Sample  ? kwRoutineSample
                                                                 : kwRoutineBlockOnly;
    if ((entry->routines & wanted) != wanted)
        throw UsageError{std::string("--process ") + (o.routine == Routine::Alternate ? "alternate" : "sample") + ": " +
                         entry->name + " has no such routine (see --list)"};
    std::vector<std::pair<int, int>> options;
    for (const auto& [left, right] : o.options)
    {
        long which = 0, v = 0;
        const KwLibraryOption* option = nullptr;
        // The option id may be negative, and it is matched against the entry's listed options, the
        // last match winning.
        if (parseSignedLong(left, &which))
            for (const KwLibraryOption& candidate : entry->options)
                if (candidate.which == which)
                    option = &candidate;
        if (option == nullptr)
            throw UsageError{"--option " + left + "=" + right + ": " + entry->name +
                             (entry->options.empty() ? " has no options" : " has no such option (see --list)")};
        // Values must be whole numbers from 0 to count - 1, as listEffects prints them.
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
        // A file's own rate replaces o.rate for everything that follows, including the effect, the
        // writer and the report.
        rate = reader.sampleRate;
        // The rate in render's words; the frames are checked below.
        if (!kwCheckInput(o.in, reader, 0, &error))
        {
            std::fprintf(stderr, "stepweave-host: %s\n", error.c_str());
            return kExitFailure;
        }
        // As render has it: a file whose header promises more frames than it holds is refused, not played short.
        if (reader.promisedFrames > reader.frames)
        {
            std::fprintf(stderr, "stepweave-host: %s: %s; nothing was rendered\n", o.in.c_str(),
                         reader.shortfall().c_str());
            return kExitFailure;
        }
        inputFrames = reader.frames;
    }
    // An explicit --seconds wins. Otherwise a file gets its length plus the 2 s tail, capped at
    // 600 s; for example, 3 s of input gives 5 s. A generated signal gets 4 s.
    const double seconds = o.seconds > 0.0 ? o.seconds
                           : o.source == Source::File
                               ? std::min(kMaxSeconds, static_cast<double>(inputFrames) / rate + kTailSeconds)
                               : kGeneratedSeconds;
    // Truncated to whole frames, and never fewer than one.
    const auto frames = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(seconds * rate));
    // Trigger frames in time order; an effect with a gate or trigger fires at the start when none is given.
    std::vector<std::uint64_t> triggerFrames;
    for (double t : o.triggerTimes)
    {
        // Times are rounded to the nearest frame: 0.5 s at 44100 Hz is frame 22050. A frame at or
        // past the end can never fire, so it is refused.
        const auto at = static_cast<std::uint64_t>(std::llround(t * rate));
        if (at >= frames)
        {
            char text[128];
            std::snprintf(text, sizeof text, "--trigger-at %g: past the end of the %g s output", t, seconds);
            throw UsageError{text};
        }
        triggerFrames.push_back(at);
    }
    if (firing != Firing::None && triggerFrames.empty())
        triggerFrames.push_back(0);
    // Sorting lets the output loop walk the triggers with a single index; equal times stay as
    // separate entries and fire once each.
    std::sort(triggerFrames.begin(), triggerFrames.end());

    KwStateBufferList stateBuffers;
    KwEffectList effects;
    // The effect list given to info is what the loop below calls tempoChanged on, after the effect
    // is created with that info.
    KwSystemInfo info(1, &stateBuffers, &effects, nullptr);
    info.setSampleRate(static_cast<float>(rate));
    info.setTempo(o.tempo);
    // The effect is set up in this order: creation, clear, prepare, activate, options, catalog
    // defaults, then the given parameters, so a --param value overrides its default.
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
    // The gate stays closed through the pre-roll: it opens at the trigger times.
    if (firing == Firing::Gate)
        effect->setParameter(entry->gateParameter, 0.0f);

    // Ended by a signal or a failure, the run leaves no temporary file (the writer's and the handler's work).
    KwWavWriter writer;
    // The frame count is passed up front, so the output's length is fixed before any frame is
    // processed.
    if (!writer.open(o.out, 2, static_cast<int>(rate), frames, &error))
    {
        std::fprintf(stderr, "stepweave-host: %s\n", error.c_str());
        return kExitFailure;
    }
    // tick is both the buffer size and the control grid; each process call gets at most this many
    // frames.
    const int tick = std::max(1, info.tickFrames);
    std::vector<float> left(static_cast<std::size_t>(tick)), right(static_cast<std::size_t>(tick)),
        interleaved(static_cast<std::size_t>(tick) * 2);
    auto processBlock = [&](int n)
    {
        if (o.routine == Routine::Alternate)
            effect->processAlternate(left.data(), right.data(), n);
        else if (o.routine == Routine::Sample)
            for (int k = 0; k < n; ++k)
                effect->processSample(&left[static_cast<std::size_t>(k)], &right[static_cast<std::size_t>(k)]);
        else
            effect->process(left.data(), right.data(), n);
    };
    // A control tick sets the mix and calls update before processing; frames after a split inside
    // a tick are processed without them.
    auto runTick = [&](int n)
    {
        effect->setMix(static_cast<float>(o.mix));
        effect->update();
        processBlock(n);
    };
    bool gateOpen = false;
    // A trigger-type entry is re-activated each time. A gate already open is closed and then
    // opened, so every trigger time gives the effect a fresh rising edge.
    auto fire = [&]()
    {
        if (firing == Firing::Trigger)
        {
            effect->activate();
            return;
        }
        if (gateOpen)
            effect->setParameter(entry->gateParameter, 0.0f);
        effect->setParameter(entry->gateParameter, 1.0f);
        gateOpen = true;
    };
    const auto preroll = static_cast<std::uint64_t>(kPrerollSeconds * rate);
    // The last pre-roll chunk is shorter: at 44100 Hz the pre-roll is 11025 frames, and any
    // remainder after whole ticks forms one final call.
    for (std::uint64_t done = 0; done < preroll; done += static_cast<std::uint64_t>(tick))
    {
        const int n = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(tick), preroll - done));
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        runTick(n);
    }

    Generator generator(o.source, o.sineHz, rate, frames);
    std::vector<double> energy;
    std::unique_ptr<DominantFrequency> spectrum;
    if (o.report)
    {
        // One bin per 32 frames, plus one so that frame frames - 1 always has a slot.
        energy.assign(static_cast<std::size_t>(frames / kEnergyBin + 1), 0.0);
        spectrum = std::make_unique<DominantFrequency>(rate);
    }
    std::uint64_t firstLoud = UINT64_MAX, peakFrame = 0;
    double peak = 0.0;
    std::uint64_t inputLeft = inputFrames;
    std::size_t nextTrigger = 0;
    // Control ticks run on the tick grid; a trigger inside a tick splits its frames into two process calls.
    std::uint64_t tickEnd = 0;
    // The loop walks the output in chunks that end at the next tick boundary, the next trigger or
    // the end. With tick 64 and a trigger at 100: the chunks are 0–64 (tick), 64–100 (tick) and
    // then, after firing, 100–128 (process only).
    for (std::uint64_t done = 0, n64 = 0; done < frames; done += n64)
    {
        // Every trigger due at or before this frame fires before its chunk is processed. This also
        // guarantees the next trigger lies past done, so the chunk is never empty.
        while (nextTrigger < triggerFrames.size() && triggerFrames[nextTrigger] <= done)
        {
            fire();
            ++nextTrigger;
        }
        const bool tickStarts = done >= tickEnd;
        if (tickStarts)
            tickEnd = done + static_cast<std::uint64_t>(tick);
        std::uint64_t until = std::min(tickEnd, frames);
        if (nextTrigger < triggerFrames.size())
            until = std::min(until, triggerFrames[nextTrigger]);
        n64 = until - done;
        const int n = static_cast<int>(n64);
        if (o.source == Source::File)
        {
            // The buffer is cleared first so that frames past the input's end stay silent, which
            // is what forms the tail.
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
                // interleaved holds the file's own channel layout here; a mono frame is copied to
                // both sides.
                const std::size_t at = static_cast<std::size_t>(k) * static_cast<std::size_t>(reader.channels);
                left[static_cast<std::size_t>(k)] = interleaved[at];
                right[static_cast<std::size_t>(k)] = reader.channels == 2 ? interleaved[at + 1] : interleaved[at];
            }
        }
        else
            generator.fill(left.data(), right.data(), static_cast<std::size_t>(n));
        if (tickStarts)
            runTick(n);
        else
            processBlock(n);
        for (int k = 0; k < n; ++k)
        {
            // After processing, left and right hold the effect's output, and interleaved is reused
            // for the stereo frames to write.
            const float l = left[static_cast<std::size_t>(k)], r = right[static_cast<std::size_t>(k)];
            interleaved[static_cast<std::size_t>(k) * 2] = l;
            interleaved[static_cast<std::size_t>(k) * 2 + 1] = r;
            // The louder channel's magnitude drives both the first-loud test and the peak.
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
            {
                energy[static_cast<std::size_t>(frame / kEnergyBin)] +=
                    static_cast<double>(l) * l + static_cast<double>(r) * r;
                // The spectrum is taken from the mono average of the two output channels.
                spectrum->add(0.5 * (static_cast<double>(l) + r));
            }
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
        // The tail is measured from the peak's energy bin. The bin rate is rate / 32: 1378.125
        // bins a second at 44100 Hz.
        std::printf("rt60: %s\n", rt60Text(energy, static_cast<std::size_t>(peakFrame / kEnergyBin),
                                           rate / static_cast<double>(kEnergyBin))
                                      .c_str());
        std::printf("dominant frequency: %s\n", spectrum->text().c_str());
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
            std::fputs(effectHelp().c_str(), stdout);
            return 0;
        }
        if (o.list)
        {
            // --list must stand alone: a name, an input or an output alongside it is a usage
            // error.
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
