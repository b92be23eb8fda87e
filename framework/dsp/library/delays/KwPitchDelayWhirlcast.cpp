/*
 * Runs a stereo delay whose two lines are read by a pair of pitch-shifting heads. The shifted
 * output is limited, faded and fed back into the lines, then blended with the dry input by the mix
 * stage. Once per control tick, update turns the stored 0..1 values into per-channel delay lengths
 * and ramp targets; processPiece advances those ramps, the heads and the write position frame by
 * frame. Storage is reserved when built and in prepare, and tempoChanged only resizes within it,
 * so it must follow reserveLines.
 */
#include "framework/dsp/library/delays/KwPitchDelayWhirlcast.h"

#include "framework/dsp/KwWindowTables.h"
#include "framework/dsp/library/delays/KwTimeModes.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

// Indexed by filter mode: names with + follow the Pitch control, those with - follow its inverse,
// unsigned ones (13 to 18) filter without shifting pitch, and each Q entry (an even mode) gets the
// higher resonance.
const char* const KwPitchDelayWhirlcast::kFilterModeNames[kFilterModeCount] = {
    "Pitch",   "+LP ", "+LP Q", "+Comb ", "+Comb Q", "+HP",   "+HP Q",  "-LP ", "-LP Q", "-Comb ",
    "-Comb Q", "-HP",  "-HP Q", "LP",     "LP Q",    "Comb ", "Comb Q", "HP",   "HP Q"};

namespace
{
// Each line holds four beats; reserveLines sizes for this at the slowest tempo, tempoChanged at
// the current one.
constexpr double kLineBeats = 4.0;
// Added to every delay length; it equals the 1024-frame gap activate sets between offsetA and
// offsetB.
constexpr float kHeadSpacing = 1024.0f;

void rampTick(KwPitchDelayWhirlcast::RampedValue& v, float rampFactor)
{
    // Hands target, current and step to kwRampTick with the host's ramp factor; processPiece then
    // adds step to current once per frame.
    kwRampTick(v.target, v.current, v.step, static_cast<double>(rampFactor), 1e-8);
}

// Filter modes 7 to 12 follow the inverse of the pitch control.
bool invertsControl(std::int32_t mode)
{
    return mode >= 7 && mode <= 12;
}

float resonanceForMode(std::int32_t mode)
{
    // Even modes, the Q variants, get 0.99 and odd modes 0.74; mode 0 never reaches the filter.
    return mode % 2 == 0 ? 0.99f : 0.74f;
}
} // namespace

KwPitchDelayWhirlcast::KwPitchDelayWhirlcast(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables), filter(info)
{
    KwWindowUnit unit;
    initDspUnitTable(unit, 32);
    window = unit.window;
    spanStart = unit.lower;
    spanEnd = unit.upper;
    spanScale = unit.scale;
    mixer.init(1.0f);
    setEffectName(kEffectName);
    declareParameters(kParameters);
    // Reserved before tempoChanged, which only sizes the lines within the capacity already there.
    reserveLines();
    tempoChanged();
    // activate at the end reads these values to set delays and feedback, so they are copied first.
    std::copy(std::begin(kStartValues), std::end(kStartValues), values);
    computeLimiter();
    joinEffectList();
    // One work block holds one control tick; a reported 0 becomes 1, so the allocation and
    // process's piece size stay positive.
    workFrames = systemInfo->tickFrames > 0 ? systemInfo->tickFrames : 1;
    for (AlignedFloatBuffer& block : work)
        block.allocate(static_cast<std::uint64_t>(workFrames), false, true, nullptr);
    // activate's state, so that a block processed before the first activate reads defined heads and delays.
    activate();
}

KwPitchDelayWhirlcast::~KwPitchDelayWhirlcast()
{
    leaveEffectList();
    work[0].release();
    work[1].release();
    lineRightBuffer.release();
    lineLeftBuffer.release();
}

void KwPitchDelayWhirlcast::reserveLines()
{
    // One frame more than four slowest beats, because tempoChanged sets size to the line length
    // plus one; e.g. 48000 samples per beat gives 192001.
    const auto needed = static_cast<std::uint64_t>(systemInfo->maxSamplesPerBeat() * kLineBeats) + 1;
    for (AlignedFloatBuffer* line : {&lineLeftBuffer, &lineRightBuffer})
    {
        // An existing line only grows, so a later prepare at a faster tempo keeps its larger
        // capacity.
        if (line->empty())
            line->allocate(needed, true, true, stateBuffers);
        else if (needed > line->capacity)
            line->growKeep(needed);
    }
}

void KwPitchDelayWhirlcast::computeLimiter()
{
    // A decay to 1 % in 5 ms.
    const double c = std::pow(0.01, 1.0 / (0.005 * static_cast<double>(systemInfo->sampleRate)));
    // Attack and release share one c with c^(0.005 x sampleRate) = 0.01; at 48000 Hz that is 240
    // frames, c is about 0.981, and the envelope closes about 1.9 % of its gap each frame.
    attackLeft = releaseLeft = attackRight = releaseRight = c;
}

void KwPitchDelayWhirlcast::prepare()
{
    reserveLines();
    computeLimiter();
    filter.prepare();
    // Last, so the line length is clamped against the capacity just reserved.
    tempoChanged();
}

void KwPitchDelayWhirlcast::tempoChanged()
{
    // Four beats at the current tempo, at least one frame; e.g. 24000 samples per beat gives
    // 96000.
    auto frames = static_cast<std::uint64_t>(kwTruncClamp(systemInfo->samplesPerBeat * 4.0f, 1, INT32_MAX));
    // Clamped to the reserved capacity so the audio thread never needs more; only the left
    // capacity is checked, as both lines are reserved with the same size.
    if (frames + 1 > lineLeftBuffer.capacity)
        frames = lineLeftBuffer.capacity - 1;
    lineLength = static_cast<std::uint32_t>(frames);
    // Size is one past lineLength, while readLine and the write position wrap at lineLength.
    lineLeftBuffer.size = frames + 1;
    lineRightBuffer.size = frames + 1;
}

std::int32_t KwPitchDelayWhirlcast::delaySamples(std::int32_t mode, const KwSystemInfo* info, float x)
{
    // Table modes scale the picked entry's beats by samples per beat; e.g. 0.25 beat at 24000
    // gives 6000 frames.
    if (const KwTimeTable* table = kwTimeModeTable(mode))
    {
        const double beats = table->beatsAt(table->pickIndex(x));
        return kwTruncClamp(beats * static_cast<double>(info->samplesPerBeat), 0, INT32_MAX);
    }
    // Free mode gives (1 - x) of a beat plus 64 frames, 64 up to samplesPerBeat + 64; callers pass
    // 1 - value, so value 0.75 at 24000 samples per beat gives 18064.
    if (mode == static_cast<std::int32_t>(KwTimeMode::Free))
        return kwTruncClamp(static_cast<double>((1.0f - kwUnit(x)) * info->samplesPerBeat), 0, INT32_MAX - 64) + 64;
    return 0;
}

void KwPitchDelayWhirlcast::delayTimeText(std::int32_t mode, const KwSystemInfo* info, float x, char* text)
{
    if (const KwTimeTable* table = kwTimeModeTable(mode))
    {
        std::snprintf(text, kDisplayTextSize, "%s", table->nameAt(table->pickIndex(x)));
        return;
    }
    if (mode == static_cast<std::int32_t>(KwTimeMode::Free))
    {
        const std::int32_t samples = delaySamples(mode, info, x);
        // Whole milliseconds, truncated; e.g. 18064 frames at 48000 Hz give 376, shown as "376
        // ms".
        const std::int32_t ms = kwTruncClamp(
            static_cast<double>(static_cast<float>(samples) / info->sampleRate * 1000.0f), INT32_MIN, INT32_MAX);
        // From 1000 ms the text is in seconds; below 100 ms the whole number is printed with two
        // decimals, which are always zero.
        if (ms >= 1000)
            std::snprintf(text, kDisplayTextSize, "%2.2f s", static_cast<double>(ms) / 1000.0);
        else if (ms < 100)
            std::snprintf(text, kDisplayTextSize, "%2.2f ms", static_cast<double>(ms));
        else
            std::snprintf(text, kDisplayTextSize, "%2.0f ms", static_cast<double>(ms));
        return;
    }
    // Unknown modes show a single dot.
    std::snprintf(text, kDisplayTextSize, ".");
}

std::int32_t KwPitchDelayWhirlcast::filterTypeForMode(std::int32_t mode)
{
    // Modes 0 to 2 and any negative mode give the low-pass, which also keeps the table index below
    // from going negative.
    if (mode < 3)
        return KwDirectFilter::LowPass;
    static constexpr std::int32_t kByPair[3] = {KwDirectFilter::LowPass, KwDirectFilter::Comb,
                                                KwDirectFilter::HighPass};
    // Each following pair shares a type, cycling low-pass, comb, high-pass: mode 3 gives (2/2)%3 =
    // 1, comb; 5 gives 2, high-pass; 7 gives 0, low-pass again.
    return kByPair[((mode - 1) / 2) % 3];
}

double KwPitchDelayWhirlcast::pitchAmount(float p)
{
    // The Pitch value is held to 0..1: outside it the heads would run more than a grain per frame.
    const double q = static_cast<double>(kwUnit(p)) - 0.5;
    // Above the midpoint a runs 0 to 1, a ratio of 1 to 2; e.g. p = 0.75 gives t = 0.5 and a =
    // 0.125.
    if (q > 0.0)
    {
        const double t = q * 2.0;
        return t * t * t;
    }
    // At or below it a runs -0.5 to 0, a ratio of 0.5 to 1; e.g. p = 0.25 gives 4 x (-0.25)^3 =
    // -0.0625.
    return 4.0 * q * q * q;
}

void KwPitchDelayWhirlcast::setOption(int which, int value)
{
    switch (which)
    {
    case kOptionLeftTimeMode:
        leftTimeMode = value;
        break;
    case kOptionRightTimeMode:
        rightTimeMode = value;
        break;
    case kOptionFilterMode:
        // A mode at or past kFilterModeCount falls back to 0, no filter; the type is recomputed
        // with it so activate and processPiece see a matching pair.
        filterMode = value < kFilterModeCount ? value : 0;
        filterType = filterTypeForMode(filterMode);
        break;
    default:
        break;
    }
}

int KwPitchDelayWhirlcast::getOption(int which)
{
    switch (which)
    {
    case kOptionLeftTimeMode:
        return leftTimeMode;
    case kOptionRightTimeMode:
        return rightTimeMode;
    case kOptionFilterMode:
        return filterMode;
    default:
        return 0;
    }
}

void KwPitchDelayWhirlcast::getOptionValueNames(int which, KwStringList& names)
{
    appendOptionValueNames(kOptions, which, names);
}

void KwPitchDelayWhirlcast::setParameter(int index, float value)
{
    // Only stored; update reads the values on the next tick.
    KwEffect::setParameter(index, kwUnit(value));
}

void KwPitchDelayWhirlcast::update()
{
    // A new delay time fades its channel out, switches while the gain is at 0.001 or below, then fades back.
    auto follow = [this](std::int32_t mode, float value, float& delayNow, RampedValue& gain)
    {
        // Same mapping as activate, so an unchanged value gives an equal target and nothing fades.
        const float target = static_cast<float>(delaySamples(mode, systemInfo, 1.0f - value)) + kHeadSpacing;
        if (target != delayNow)
        {
            // Only a faded channel switches; otherwise its gain heads for 0, and a later tick,
            // once the ramp has brought it to 0.001, makes the switch and sends it back toward 1.
            if (gain.current <= 0.001)
            {
                delayNow = target;
                gain.target = 1.0;
            }
            else
            {
                gain.target = 0.0;
            }
        }
    };
    follow(leftTimeMode, values[0], delayLeft, gainLeft);
    follow(rightTimeMode, values[1], delayRight, gainRight);
    // Ticked after follow so a new target already shapes this tick's steps.
    rampTick(gainLeft, systemInfo->rampFactor);
    rampTick(gainRight, systemInfo->rampFactor);
    // Feedback ramps to the value itself; processPiece may lower it further at high pitch amounts.
    feedbackGain.target = static_cast<double>(values[2]);
    rampTick(feedbackGain, systemInfo->rampFactor);
}

int KwPitchDelayWhirlcast::activate()
{
    writePos = 0;
    // Delays start at their targets and gains at 1 with no step, so update finds nothing to fade.
    delayLeft = static_cast<float>(delaySamples(leftTimeMode, systemInfo, 1.0f - values[0])) + kHeadSpacing;
    delayRight = static_cast<float>(delaySamples(rightTimeMode, systemInfo, 1.0f - values[1])) + kHeadSpacing;
    gainLeft = {1.0, 1.0, 0.0};
    gainRight = {1.0, 1.0, 0.0};
    feedbackGain = {static_cast<double>(values[2]), static_cast<double>(values[2]), 0.0};
    // Clears the whole capacity, not only the current size, so a later tempo fall reads silence
    // beyond the old length.
    std::memset(lineLeftBuffer.data, 0, sizeof(float) * lineLeftBuffer.capacity);
    std::memset(lineRightBuffer.data, 0, sizeof(float) * lineRightBuffer.capacity);
    // The window span is set to the grain, 0 to 2048, replacing the span the constructor took from
    // the unit table, so weightAt maps a head's offset across the whole window.
    spanStart = 0;
    spanEnd = 2048;
    spanScale = 1.0 / kGrainFrames;
    offsetA = 1024.0;
    offsetB = 0.0;
    // Mode 0 leaves the filter untouched; other modes start it at the current control and
    // resonance.
    if (filterMode > 0)
    {
        const float p = values[3];
        filter.reset(filterType, invertsControl(filterMode) ? 1.0f - p : p, resonanceForMode(filterMode));
    }
    return 1;
}

void KwPitchDelayWhirlcast::setMix(float m)
{
    // Held to 0..1 (NaN taken as 0): the stage's square-root law has no real gains outside.
    mixer.setMix(kwUnit(m));
}

void KwPitchDelayWhirlcast::displayFeedback(float value, char* text)
{
    // e.g. value 0.5 shows "50.00".
    std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(value * 100.0f));
}

void KwPitchDelayWhirlcast::displayPitch(float value, char* text)
{
    // e.g. value 0.75 shows "50.00" and 0 shows "-100.00".
    std::snprintf(text, kDisplayTextSize, "%3.2f", static_cast<double>(value * 200.0f - 100.0f));
}

void KwPitchDelayWhirlcast::getParameterDisplay(int index, float value, char* text)
{
    // The times' texts follow each channel's time mode.
    switch (static_cast<Param>(index))
    {
    case Param::DelayLeft:
        // 1 - value matches the mapping update uses, so the text names the delay that is played.
        delayTimeText(leftTimeMode, systemInfo, 1.0f - value, text);
        break;
    case Param::DelayRight:
        delayTimeText(rightTimeMode, systemInfo, 1.0f - value, text);
        break;
    default:
        KwEffect::getParameterDisplay(index, value, text);
        break;
    }
}

float KwPitchDelayWhirlcast::readLine(const float* line, double q) const
{
    const auto length = static_cast<double>(lineLength);
    // One wrap covers the usual case of a position at most one line length out of range.
    if (q < 0.0)
        q += length;
    if (q >= length)
        q -= length;
    // A delay longer than the line (a tempo rise shrank it before the next update) would still lie outside.
    if (!(q >= 0.0 && q < length))
    {
        q = std::fmod(q, length);
        if (q < 0.0)
            q += length;
        // NaN or infinity still fail the test and read from index 0.
        if (!(q >= 0.0 && q < length))
            q = 0.0;
    }
    const auto k = static_cast<std::uint32_t>(q);
    const auto t = static_cast<float>(q - static_cast<double>(k));
    // Linear interpolation between k and its successor, which wraps to 0 at lineLength; e.g. q =
    // 10.25 gives line[10] + 0.25 x (line[11] - line[10]).
    const std::uint32_t next = k + 1 >= lineLength ? 0 : k + 1;
    return line[k] + t * (line[next] - line[k]);
}

void KwPitchDelayWhirlcast::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    // The work blocks hold one construction-time tick: a longer block goes through in pieces.
    for (int done = 0; done < frames;)
    {
        // e.g. 1000 frames with 256-frame work blocks run as 256, 256, 256 and 232.
        const int n = frames - done < workFrames ? frames - done : workFrames;
        processPiece(left + done, right + done, n);
        done += n;
    }
}

void KwPitchDelayWhirlcast::processPiece(float* left, float* right, int frames)
{
    float* workLeft = work[0].data;
    float* workRight = work[1].data;
    const auto bytes = sizeof(float) * static_cast<std::size_t>(frames);
    // Copied so the filter and wet path work on the copies while the mixer still gets the
    // untouched dry signal.
    std::memcpy(workLeft, left, bytes);
    std::memcpy(workRight, right, bytes);

    const float p = values[3];
    // Modes 13 to 18 filter only: with a = 0 the heads keep still relative to the write head.
    const double a = filterMode < 13 ? pitchAmount(p) : 0.0;
    if (filterMode >= 1 && filterMode <= 18)
    {
        const float control = invertsControl(filterMode) ? 1.0f - kwUnit(p) : kwUnit(p);
        filter.setCutoff(filterType, control, resonanceForMode(filterMode), frames);
        filter.processStereo(workLeft, workRight, frames);
    }

    float* lineL = lineLeftBuffer.data;
    float* lineR = lineRightBuffer.data;
    const auto length = static_cast<std::int32_t>(lineLength);
    // Maps an offset in the span to 0..255 in the window table, clamped, and interpolates; with
    // activate's span, offset 1024 lands at 127.5.
    const auto weightAt = [this](double o)
    {
        double x = (o - static_cast<double>(spanStart)) * spanScale * 255.0;
        x = x > 0.0 ? (x < 255.0 ? x : 255.0) : 0.0;
        const auto j = static_cast<std::int32_t>(x);
        const auto f = static_cast<float>(x - static_cast<double>(j));
        return window[j] + f * (window[j + 1] - window[j]);
    };
    // Envelope follower on |y|; y is divided by it only when it exceeds 1, so env 2 halves y.
    const auto limit = [](float y, double& env, double attack, double release)
    {
        const double e = std::fabs(static_cast<double>(y));
        env = e + (env - e) * (e > env ? attack : release);
        if (env > 1.0)
            y = static_cast<float>(static_cast<double>(y) / env);
        return y;
    };
    for (int i = 0; i < frames; ++i)
    {
        const std::int32_t w = writePos;
        const double base = static_cast<double>(w);
        const float wA = weightAt(offsetA);
        const float wB = weightAt(offsetB);
        // Each head reads the delay behind the write position plus its own offset, scaled by the
        // window at that offset.
        float yL = wA * readLine(lineL, base - static_cast<double>(delayLeft) + offsetA) +
                   wB * readLine(lineL, base - static_cast<double>(delayLeft) + offsetB);
        float yR = wA * readLine(lineR, base - static_cast<double>(delayRight) + offsetA) +
                   wB * readLine(lineR, base - static_cast<double>(delayRight) + offsetB);
        yL = limit(yL, envLeft, attackLeft, releaseLeft);
        yR = limit(yR, envRight, attackRight, releaseRight);
        // Ramps advance once per frame by the step update set for this tick.
        feedbackGain.current += feedbackGain.step;
        double fb = feedbackGain.current;
        // Above a = 0.85 feedback drops by 1.5 per unit of a, 0.225 at a = 1.
        if (a > 0.85)
            fb -= (a - 0.85) * 1.5;
        gainLeft.current += gainLeft.step;
        gainRight.current += gainRight.step;
        yL = static_cast<float>(static_cast<double>(yL) * gainLeft.current);
        yR = static_cast<float>(static_cast<double>(yR) * gainRight.current);
        const auto fbf = static_cast<float>(fb);
        // The reads above come before this write, so a head at the write position gets the
        // previous pass's sample; the line stores the limited, faded output times feedback plus
        // the filtered input.
        lineL[w] = fbf * yL + workLeft[i];
        lineR[w] = fbf * yR + workRight[i];
        // The work buffers now hold the wet signal for the mixer.
        workLeft[i] = yL;
        workRight[i] = yR;
        writePos = w + 1 >= length ? 0 : w + 1;
        // Both heads move by the same a and wrap at the same grain length, so they stay 1024
        // frames apart modulo 2048, and each read position moves 1 + a frames per frame.
        offsetA += a;
        offsetB += a;
        if (offsetA >= kGrainFrames)
            offsetA -= kGrainFrames;
        else if (offsetA < 0.0)
            offsetA += kGrainFrames;
        if (offsetB >= kGrainFrames)
            offsetB -= kGrainFrames;
        else if (offsetB < 0.0)
            offsetB += kGrainFrames;
    }
    // Mixes the dry input with the wet work buffers back into left and right.
    mixer.process(left, right, workLeft, workRight, static_cast<std::uint32_t>(frames));
}
