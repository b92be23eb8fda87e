/*
 * Implements the eight-line reverb. The constructor sizes and registers the lines, and prepare
 * sets the rate constants and tunes again only when the rate changes. Room Size reaches the
 * network only through update: each tick of its 35 ms glide reruns runTuning, which picks prime
 * line lengths and then recomputes decay and damping. Reverb Time and Reflectivity recompute gains
 * and poles at once from the last tuning. process runs networkFrame once per sample.
 */
#include "framework/dsp/library/reverbs/RevOlvardoEco.h"

#include "framework/dsp/library/shared/KwPlayableInput.h"
#include "framework/dsp/library/shared/KwPrimes.h"

#include <cmath>
#include <cstdio>

namespace
{
// 0.381966 x 0.9229^(7 - line), as the class stores them.
constexpr float kDiffuserFactorSteps[8] = {0.5702727f, 0.6179138f, 0.6695350f, 0.7254686f,
                                           0.7860750f, 0.8517445f, 0.9229f,    1.0f};
// The constructor seeds previousLarge and previousPrime with this value, so the first selectLength
// call for a lane sees a change.
constexpr float kUnsetLength = -1234.1234f;

// Notes of a frequency as the class computes them: 39.884094 x log10 of the ratio to MIDI note 0.
float noteOf(float frequency)
{
    // The 1e-8 keeps log10 finite at frequency 0. Example: 81.758 Hz is ten times 8.1758, log10
    // gives 1, so the result is 39.884094 notes.
    return 39.884094f * std::log10(static_cast<float>((frequency + 1e-8f) / 8.1758f));
}

std::int32_t lineFrames(float samplesAt44100, float ratio)
{
    // Scales a length given at 44100 Hz by the rate ratio and truncates it into 1..INT32_MAX; 3500
    // at ratio 2 gives 7000 frames.
    return kwTruncClamp(static_cast<double>(samplesAt44100 * ratio), 1, INT32_MAX);
}

// One lane of the length selection: a raw length above the table becomes the large length, else the table
// length; a new prime is taken, else a new large length, else the chosen length stays.
void selectLength(RevOlvardoEco::Tuning& t, int k, float raw)
{
    // Each call changes only one of large[k] and table[k], so the prime comes from the last raw
    // length at or below 44099. A large length wins only on a call where that prime stays the
    // same.
    if (raw > 44099.0f)
        t.large[k] = raw;
    else
        t.table[k] = raw;
    const float prime = kwLargestPrimeAtMost(t.table[k]);
    if (prime != t.previousPrime[k])
    {
        t.chosen[k] = prime;
        t.previousPrime[k] = prime;
    }
    else if (t.large[k] != t.previousLarge[k])
        t.chosen[k] = t.large[k];
    // previousLarge follows even when a new prime won, so that large length is not applied on a
    // later call.
    if (t.large[k] != t.previousLarge[k])
        t.previousLarge[k] = t.large[k];
}
} // namespace

constexpr int RevOlvardoEco::kBankLines[2][4];

RevOlvardoEco::RevOlvardoEco(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables, int count)
    : KwEffect(typeId, count, info, timeTables)
{
    setEffectName(kEffectName);
    for (int k = 0; k < 8; ++k)
    {
        longTuning.previousLarge[k] = longTuning.previousPrime[k] = kUnsetLength;
        diffuserTuning.previousLarge[k] = diffuserTuning.previousPrime[k] = kUnsetLength;
    }
    const float ratio = systemInfo->sampleRateRatio;
    banks[0].diffuserLines.allocate(lineFrames(kDiffuserLineSamples, ratio), stateBuffers);
    banks[0].longLines.allocate(lineFrames(kLongLineSamples, ratio), stateBuffers);
    banks[1].diffuserLines.allocate(lineFrames(kDiffuserLineSamples, ratio), stateBuffers);
    banks[1].longLines.allocate(lineFrames(kLongLineSamples, ratio), stateBuffers);
    registerStateField(stateBuffers, frame);
}

RevOlvardoEco::RevOlvardoEco(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : RevOlvardoEco(typeId, info, timeTables, static_cast<int>(Param::Count))
{
    // prepare runs before release, so the lines are sized and tuned before they are zeroed; it
    // tunes here because tunedRate still holds 0.
    prepare();
    release();
    declareParameters(kParameters, true);
    joinEffectList();
}

RevOlvardoEco::~RevOlvardoEco()
{
    leaveEffectList();
    unregisterStateBuffer(stateBuffers, &frame);
    banks[1].longLines.release();
    banks[1].diffuserLines.release();
    banks[0].longLines.release();
    banks[0].diffuserLines.release();
}

void RevOlvardoEco::prepareNetwork()
{
    inverseSoundSpeed = 0.002994012f;
    // Entry 36 of the note table serves as note zero; runTuning and the Reverb Time mapping add 36
    // to their notes to match.
    noteZeroFrequency = systemInfo->noteFrequencyTable[36].value;
    inverseNoteZeroFrequency = 1.0f / noteZeroFrequency;
    samplePeriod = 1.0f / systemInfo->sampleRate;
    diffuserCoefficient = -0.667f;
    const float ratio = systemInfo->sampleRateRatio;
    const std::int32_t diffuserLength = lineFrames(kDiffuserLineSamples, ratio);
    const std::int32_t longLength = lineFrames(kLongLineSamples, ratio);
    banks[0].diffuserLines.resize(diffuserLength);
    banks[0].longLines.resize(longLength);
    banks[1].diffuserLines.resize(diffuserLength);
    banks[1].longLines.resize(longLength);
    // 1/sqrt(2) scales the sum and the difference, so the butterfly keeps the energy of its two
    // inputs.
    butterflyGain = 0.70710677f;
}

void RevOlvardoEco::prepare()
{
    prepareNetwork();
    // Lengths of the last tuning are samples at its rate: at a lower rate they would read before the start of
    // the shorter lines, so a new rate tunes again and the distances take their new targets at once. The first
    // prepare tunes too (for the glide's current size): an untuned network has lossless zero-length lines, and
    // a Room Size equal to the glide's start would never tune it.
    if (tunedRate != systemInfo->sampleRate)
    {
        runTuning();
        for (Bank& bank : banks)
            for (int j = 0; j < 4; ++j)
            {
                bank.longDistance[j] = bank.longTarget[j];
                bank.longStep[j] = 0.0f;
                bank.diffuserDistance[j] = bank.diffuserTarget[j];
                bank.diffuserStep[j] = 0.0f;
            }
    }
}

void RevOlvardoEco::release()
{
    banks[0].longLines.zero();
    banks[0].diffuserLines.zero();
    banks[1].diffuserLines.zero();
    banks[1].longLines.zero();
    for (int j = 0; j < 4; ++j)
    {
        frame.diffuserPrevious[0][j] = 0.0f;
        frame.diffuserPrevious[1][j] = 0.0f;
    }
}

void RevOlvardoEco::runTuning()
{
    const float fs = systemInfo->sampleRate;
    tunedRate = fs;
    // Example: a glide at 0.61 gives 26.2 dB, a room size of about 20.4, a travelTime of about
    // 0.0611 s and a firstNote of about 12.0.
    const float roomSizeDb = 20.0f * roomGlide.current + 14.0f;
    roomSize = std::pow(10.0f, roomSizeDb / 20.0f);
    travelTime = roomSize * inverseSoundSpeed;
    firstNote = noteOf(1.0f / travelTime);
    const float longestPeriod = 1.375f * travelTime;
    const float lastNote = noteOf(1.0f / longestPeriod);
    noteStep = 0.125f * (lastNote - firstNote);
    for (int k = 0; k < 8; ++k)
    {
        const float note = noteStep * static_cast<float>(k) + firstNote;
        const float frequency = systemInfo->noteFrequency(note + 36.0f);
        const float period = 1.0f / frequency;
        selectLength(longTuning, k, period * fs);
        selectLength(diffuserTuning, k, (period * (0.381966f * kDiffuserFactorSteps[k])) * fs);
    }
    for (int b = 0; b < 2; ++b)
        for (int j = 0; j < 4; ++j)
        {
            const int line = kBankLines[b][j];
            lineSeconds[b][j] = longTuning.chosen[line] * samplePeriod;
            banks[b].longTarget[j] = longTuning.chosen[line] - samplePeriod;
            banks[b].diffuserTarget[j] = diffuserTuning.chosen[line] - samplePeriod;
            // -3 is log10 of a 60 dB amplitude drop. refreshDecay divides it by the decay time, so
            // a 0.05 s line in a 2 s decay gets 10^-0.075, about 0.841, per pass.
            logGainInput[b][j] = -3.0f * lineSeconds[b][j];
        }
    refreshDecay();
}

void RevOlvardoEco::refreshDecay()
{
    const float raw = 40.0f * (timeRatio * travelTime);
    // Clamped to samplePeriod..60 s, so the division in logGain stays finite. With timeRatio 1 and
    // the example travelTime, 40 x 0.0611 gives about 2.44 s.
    decayTime = raw > 60.0f ? 60.0f : (raw > samplePeriod ? raw : samplePeriod);
    for (int b = 0; b < 2; ++b)
    {
        for (int j = 0; j < 4; ++j)
        {
            logGain[b][j] = logGainInput[b][j] / decayTime;
            gain[b][j] = std::pow(10.0f, logGain[b][j]);
        }
        refreshDamping(b);
    }
}

void RevOlvardoEco::refreshDamping(int b)
{
    for (int j = 0; j < 4; ++j)
    {
        float pole = dampingSlope * logGain[b][j];
        // dampingSlope lies between about -5.82 and 0, and logGain is not above 0, so the pole
        // starts at 0 or above. Reflectivity 0 with a logGain of -0.075 gives a pole of about
        // 0.437. Reflectivity 1 gives a pole of 0 and a dampingGain equal to gain.
        pole = pole > 1.0f ? 1.0f : pole;
        pole = pole < 0.0f ? 0.0f : pole;
        dampingPole[b][j] = pole;
        dampingGain[b][j] = gain[b][j] * (1.0f - pole);
    }
}

void RevOlvardoEco::applyReflectivity(float value)
{
    reflectivityValue = value;
    // Reflectivity 0..1 maps to 0.09..1, so 1 - 1/ratio runs from about -10.1 to 0.
    dampingRatioSquared = 0.91f * value + 0.09f;
    dampingSlope = 0.575646f * (1.0f - 1.0f / dampingRatioSquared);
    refreshDamping(0);
    refreshDamping(1);
}

void RevOlvardoEco::setNetworkParameter(int index, float value)
{
    switch (static_cast<Param>(index))
    {
    case Param::RoomSize:
        // Only stored: updateNetwork retargets the room glide to it at the next control tick.
        roomSizeValue = value;
        break;
    case Param::ReverbTime:
    {
        reverbTimeValue = value;
        // 0 gives -12 semitones, 0.5 gives 0 and 1 gives +12 from the note-zero entry; timeRatio
        // is that note's frequency over note zero's.
        const float semitones = 24.0f * value - 12.0f;
        timeRatio = systemInfo->noteFrequency(semitones + 36.0f) * inverseNoteZeroFrequency;
        refreshDecay();
        break;
    }
    case Param::Reflectivity:
        applyReflectivity(value);
        break;
    default:
        break;
    }
}

void RevOlvardoEco::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    // Out-of-range values and NaN would reach feedback gains and filter coefficients: held to 0..1.
    value = kwUnit(value);
    values[index] = value;
    setNetworkParameter(index, value);
}

void RevOlvardoEco::setMix(float m)
{
    mixValue = m;
    mixRamp.target = static_cast<double>(m);
}

void RevOlvardoEco::updateNetwork()
{
    roomGlide.retarget(roomSizeValue, kwGlideTicks(35.0f, systemInfo->ticksPerMs));
    // While the glide moves, each tick advances it and reruns the whole tuning; once current
    // equals target the tuning is left alone.
    if (roomGlide.current != roomGlide.target)
    {
        roomGlide.tick();
        runTuning();
    }
    const float r = systemInfo->rampFactor;
    // networkFrame adds each step once per frame, so the distances move between ticks.
    for (Bank& bank : banks)
    {
        for (int j = 0; j < 4; ++j)
            kwRampTick(bank.longTarget[j], bank.longDistance[j], bank.longStep[j], r, 1e-8f);
        for (int j = 0; j < 4; ++j)
            kwRampTick(bank.diffuserTarget[j], bank.diffuserDistance[j], bank.diffuserStep[j], r, 1e-8f);
    }
}

void RevOlvardoEco::update()
{
    mixRamp.update(static_cast<double>(systemInfo->rampFactor), static_cast<double>(1e-8f));
    updateNetwork();
}

void RevOlvardoEco::networkFrame(float inA, float inB)
{
    for (int b = 0; b < 2; ++b)
    {
        Bank& bank = banks[b];
        const float in = b == 0 ? inA : inB;
        float w[4];
        for (int j = 0; j < 4; ++j)
        {
            // feedback holds the previous frame's butterfly output for this lane, which adds a
            // one-frame delay to the loop.
            const float x = in + frame.feedback[b][j];
            const float y = 0.667f * x + frame.diffuserFeed[b][j];
            w[j] = x + diffuserCoefficient * y;
            frame.diffuserOut[b][j] = y;
            bank.longDistance[j] += bank.longStep[j];
            bank.diffuserDistance[j] += bank.diffuserStep[j];
        }
        KwDelayBank4& d = bank.diffuserLines;
        for (int j = 0; j < 4; ++j)
            d.write(j, w[j]);
        for (int j = 0; j < 4; ++j)
            d.last[j] = d.readTruncated(j, bank.diffuserDistance[j]);
        d.advance();
        for (int j = 0; j < 4; ++j)
        {
            // A diffuser read reaches y two frames later: it waits one frame in diffuserPrevious
            // and another in diffuserFeed.
            frame.diffuserFeed[b][j] = frame.diffuserPrevious[b][j];
            frame.diffuserPrevious[b][j] = d.last[j];
        }
        KwDelayBank4& l = bank.longLines;
        for (int j = 0; j < 4; ++j)
            l.write(j, frame.diffuserOut[b][j]);
        for (int j = 0; j < 4; ++j)
            l.last[j] = l.readTruncated(j, bank.longDistance[j]);
        l.advance();
    }
    float mixed[2][4];
    for (int b = 0; b < 2; ++b)
    {
        float* damped = frame.damped[b];
        for (int j = 0; j < 4; ++j)
            damped[j] = banks[b].longLines.last[j] * dampingGain[b][j] - damped[j] * dampingPole[b][j];
        // Each lane becomes its rotated value minus half the sum of all four. Example: damped (1,
        // 0, 0, 0) gives half 0.5 and, in bank A, mixed (-0.5, -0.5, -0.5, 0.5), with energy 1 as
        // before.
        const float half = 0.5f * (((damped[0] + damped[1]) + damped[2]) + damped[3]) + 1e-18f;
        // Bank A rotates its lanes one way, bank B the other.
        const int shift = b == 0 ? 1 : 3;
        for (int j = 0; j < 4; ++j)
            mixed[b][j] = damped[(j + shift) & 3] - half;
    }
    float* toA = frame.feedback[0];
    float* toB = frame.feedback[1];
    for (int j = 0; j < 4; ++j)
    {
        toB[j] = butterflyGain * (mixed[0][j] - mixed[1][j]);
        toA[j] = butterflyGain * (mixed[0][j] + mixed[1][j]);
    }
    // The wet outputs tap the feed about to enter the banks: left takes lanes 0 and 1 from bank
    // B's feed and lanes 2 and 3 from bank A's, right the opposite.
    frame.wetLeft = ((toB[0] + toB[1]) + toA[2]) + toA[3];
    frame.wetRight = ((toA[0] + toA[1]) + toB[2]) + toB[3];
}

void RevOlvardoEco::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float l = left[i], r = right[i];
        networkFrame(l * 0.25f, r * 0.25f);
        const auto m = static_cast<float>(mixRamp.next());
        left[i] = l + (frame.wetLeft - l) * m;
        right[i] = r + (frame.wetRight - r) * m;
    }
}

void RevOlvardoEco::getParameterDisplay(int index, float value, char* text)
{
    // A valid index 3, as in the derived class, is neither below Count nor invalid, so text is
    // left untouched.
    if (index < static_cast<int>(Param::Count) || !validIndex(index))
        KwEffect::getParameterDisplay(index, value, text);
}

void RevOlvardoEco::displayHundredths(float value, char* text)
{
    std::snprintf(text, kDisplayTextSize, "%8.2f", static_cast<double>(value * 100.0f));
}
