/*
 * Tempo-synced stereo delay whose taps pass through a state-variable filter. The tone control
 * blends the filter's low-pass and high-pass outputs, and the mix blends the dry input with that
 * tone output. Parameters set a delay target, taken from a time table or from the bar divisions,
 * and bilinear weights into KwDirectFilter's cutoff and damping grids. process runs its own
 * control tick every tickFrames frames to re-apply the size, ramp the delay and refresh the
 * damping. Selectors hold pointers to per-frame members, so process must write each source before
 * the selector that reads it.
 */
#include "framework/dsp/library/delays/KwFilterDelayVorn.h"

#include "framework/dsp/library/shared/KwDirectFilter.h"
#include "framework/dsp/library/shared/KwGridLookup.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cstdio>
#include <cstring>

// Bar divisors; the second is 0.3, not 1/3.
const float KwFilterDelayVorn::kDivisions[kDivisionCount] = {0.25f, 0.3f, 0.5f, 1,  2,  3,  4,  6,
                                                             8,     12,   16,   24, 32, 48, 64, 128};

namespace
{
constexpr float kDenormalGuard = 1e-18f;
constexpr int kGrid = KwDirectFilter::kGridSize;
} // namespace

void KwFilterDelayVorn::Selector::point(float position)
{
    // Positions outside 0..1 would select past the three sources.
    const float p = kwUnit(position);
    // a and b pick neighbouring sources and fraction is the position between them. Position 0
    // selects sources[0] twice; 0.5 gives sources[0], sources[1] and fraction 0.5; 1 selects
    // sources[1] twice with fraction 0.
    const auto a = static_cast<int>(p + 0.000001f);
    const auto b = static_cast<int>(p + 0.999999f);
    first = sources[a < 2 ? a : 2];
    second = sources[b < 2 ? b : 2];
    fraction = p - static_cast<float>(static_cast<int>(p));
}

KwFilterDelayVorn::KwFilterDelayVorn(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    // Starting the counter at a full tick makes the first processed frame run a control tick.
    tickCounter = static_cast<std::uint32_t>(systemInfo->tickFrames);
    setEffectName(kEffectName);
    // One frame past the 44.1 kHz length is allocated, and prepare keeps the buffer size one above
    // lineLength.
    leftLine.allocate(kLineFramesAt44k + 1, true, true, stateBuffers);
    rightLine.allocate(kLineFramesAt44k + 1, true, true, stateBuffers);
    for (float* word : {&tapLeft, &tapRight, &highL, &highR, &bandStateL, &bandStateR, &lowStateL, &lowStateR})
        registerStateField(stateBuffers, *word);
    // Tone selectors choose between the filter's low-pass and high-pass outputs, and mix selectors
    // between the dry input and the tone output; the third source repeats the second.
    toneSelectLeft.sources[0] = &lowL;
    toneSelectLeft.sources[1] = toneSelectLeft.sources[2] = &highL;
    toneSelectRight.sources[0] = &lowR;
    toneSelectRight.sources[1] = toneSelectRight.sources[2] = &highR;
    mixSelectLeft.sources[0] = &inLeft;
    mixSelectLeft.sources[1] = mixSelectLeft.sources[2] = &toneLeft;
    mixSelectRight.sources[0] = &inRight;
    mixSelectRight.sources[1] = mixSelectRight.sources[2] = &toneRight;
    for (Selector* s : {&toneSelectLeft, &mixSelectLeft, &toneSelectRight, &mixSelectRight})
    {
        s->first = s->sources[0];
        s->second = s->sources[1];
        s->fraction = 0.0f;
    }
    prepare();
    declareParameters(kParameters);
    // It starts away from its defaults.
    const float starts[] = {0.4799f, 0.6898f, 0.37f, 0.8398f};
    for (int i = 0; i < parameterCount; ++i)
        setParameter(i, starts[i]);
}

KwFilterDelayVorn::~KwFilterDelayVorn()
{
    for (float* word : {&tapLeft, &tapRight, &highL, &highR, &bandStateL, &bandStateR, &lowStateL, &lowStateR})
        unregisterStateBuffer(stateBuffers, word);
    leftLine.release();
    rightLine.release();
}

void KwFilterDelayVorn::prepare()
{
    const float q = systemInfo->sampleRateRatio;
    const double n = static_cast<double>(q) * kLineFramesAt44k;
    if (static_cast<double>(leftLine.capacity) < n)
    {
        // The lines only grow, and they are cleared only when they do; a lower rate keeps the
        // larger buffer and its contents.
        const auto grown = static_cast<std::uint64_t>(n + 1.0);
        for (AlignedFloatBuffer* line : {&leftLine, &rightLine})
        {
            line->resize(grown);
            std::memset(line->data, 0, sizeof(float) * line->capacity);
        }
    }
    lineLength = static_cast<std::uint32_t>(kwTruncClamp(n, 2, INT32_MAX));
    // If the buffer cannot hold lineLength plus the extra frame, the length is cut to what the
    // capacity allows.
    if (lineLength + 1 > leftLine.size)
    {
        leftLine.size = leftLine.capacity < lineLength + 1 ? leftLine.capacity : lineLength + 1;
        rightLine.size = leftLine.size;
        lineLength = static_cast<std::uint32_t>(leftLine.size - 1);
    }
    lineLengthD = static_cast<double>(lineLength);
    if (writePos >= lineLength)
        writePos = 0;
    // This is the rate over 44100. The tone is re-applied because its grid column depends on it.
    rateFactor = systemInfo->sampleRate * 2.2675737e-05f;
    setParameter(2, values[2]);
}

void KwFilterDelayVorn::applySize()
{
    const float v = values[0];
    if (const KwTimeTable* table = selectedTimeTable(); table != nullptr && table->count > 0)
    {
        target =
            static_cast<float>(table->beatsAt(table->pickIndex(v)) * static_cast<double>(systemInfo->samplesPerBeat));
        return;
    }
    // Without a table the target is a four-beat bar over the division. For example Size 0.4799
    // gives trunc(7.70 + 0.5) = 8, an eighth of a bar, which is 11025 frames at 22050 samples per
    // beat.
    const std::int32_t k = kwTruncClamp(static_cast<double>(v * 15.0f + 0.5f), 0, kDivisionCount - 1);
    currentDivision = kDivisions[k];
    target = systemInfo->samplesPerBeat * 4.0f / currentDivision;
}

float KwFilterDelayVorn::interpolateFirstRow(const float* table) const
{
    // A first-row entry past the table carries weight 0.
    const float b1 = base + 1 < KwDirectFilter::kGridCells ? table[base + 1] : 0.0f;
    return w00 * table[base] + w01 * b1;
}

float KwFilterDelayVorn::interpolateSecondRow(const float* table) const
{
    const int last = KwDirectFilter::kGridCells - 1;
    const int i10 = base + kGrid < last ? base + kGrid : last;
    const int i11 = base + kGrid + 1 < last ? base + kGrid + 1 : last;
    // Second-row indices past the grid are held to its last cell rather than given weight 0.
    return w10 * table[i10] + w11 * table[i11];
}

void KwFilterDelayVorn::recomputeWeights()
{
    // Bilinear weights around the cell base = column + row x grid size; the four weights sum to 1.
    // g is the interpolated cutoff coefficient and r the damping.
    base = columnIndex + kGrid * rowIndex;
    const float cx = 1.0f - columnWeight, cy = 1.0f - rowWeight;
    w00 = cx * cy;
    w01 = columnWeight * cy;
    w10 = cx * rowWeight;
    w11 = columnWeight * rowWeight;
    g = interpolateFirstRow(KwDirectFilter::kCutoffGrid) + interpolateSecondRow(KwDirectFilter::kCutoffGrid);
    rFirstRow = interpolateFirstRow(KwDirectFilter::kDampingGrid);
    // The second row joins at once rather than at the next tick: without it a row weight near 1 leaves the filter
    // undamped for up to a tick.
    r = rFirstRow + interpolateSecondRow(KwDirectFilter::kDampingGrid);
}

void KwFilterDelayVorn::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    // NaN and out-of-range values would reach delay lengths and gains and stay there: held to 0..1.
    value = kwUnit(value);
    KwEffect::setParameter(index, value);
    switch (static_cast<Param>(index))
    {
    case Param::Size:
        applySize();
        break;
    case Param::Feedback:
        feedbackGain = 0.9f * value;
        break;
    case Param::Tone:
    {
        const float tone = kwUnit(value);
        // Tone is cubed and scaled to 0..0.8, so the tone selectors blend at most 0.8 of the
        // high-pass output. x grows with rateFactor, so the same tone picks a higher column at
        // higher rates. For example tone 0.37 gives t of about 0.0405 and x of about 0.505 at
        // 44100 Hz.
        t = 0.8f * tone * tone * tone;
        const float x = (t + 0.01f) * rateFactor * 10.0f;
        const KwGridSplit s = kwGridSplit(x, kGrid - 1);
        columnIndex = s.index;
        columnWeight = s.weight;
        recomputeWeights();
        toneSelectLeft.point(t);
        toneSelectRight.point(t);
        break;
    }
    case Param::Resonance:
    {
        // Held to 0..1: a row past 10 would leave the grids.
        const KwGridSplit s = kwGridSplit(8.0f * kwUnit(value), kGrid - 1);
        rowIndex = s.index;
        rowWeight = s.weight;
        recomputeWeights();
        break;
    }
    default:
        break;
    }
}

void KwFilterDelayVorn::setMix(float m)
{
    // The mix is stored raw; point holds it to 0..1 for the selectors.
    mixValue = m;
    mixSelectLeft.point(m);
    mixSelectRight.point(m);
}

void KwFilterDelayVorn::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    float* lineL = leftLine.data;
    float* lineR = rightLine.data;
    const auto tick = static_cast<std::uint32_t>(systemInfo->tickFrames);
    for (int k = 0; k < frames; ++k)
    {
        if (++tickCounter >= tick)
        {
            tickCounter = 0;
            applySize();
            // Once per tick the size is re-applied, so tempo or time-table changes take effect.
            // The delay then ramps toward it, and the damping is rebuilt from the stored first
            // row.
            kwRampTick(target, current, increment, systemInfo->rampFactor, 1e-7f);
            r = rFirstRow + interpolateSecondRow(KwDirectFilter::kDampingGrid);
        }
        inLeft = left[k];
        inRight = right[k];
        current += increment;

        // p is the read position for the ramped delay, and one wrap covers a delay of up to a
        // line. For example writePos 100, delay 1000.25 and length 250000 give p 249099.75, i
        // 249099 and frac 0.75.
        double p = static_cast<double>(static_cast<float>(writePos) - current);
        if (p < -1.0)
            p += lineLengthD;
        std::uint32_t i = 0;
        double frac = 0.0;
        // A read still outside the line after one wrap reads its first sample.
        if (p >= -1.0 && p < 2.0 * lineLengthD)
        {
            i = p > 0.0 ? static_cast<std::uint32_t>(p) : 0;
            frac = p - static_cast<double>(i);
            if (i >= lineLength)
            {
                // A position in the second line length wraps back by one subtraction.
                i -= lineLength;
                if (i >= lineLength)
                    i = 0;
                if (frac < 0.0 || frac > 1.0)
                    frac = 0.0;
            }
        }
        std::uint32_t i2 = i + 1;
        if (i2 >= lineLength)
            i2 -= lineLength;
        const auto tf = static_cast<float>(frac);

        // Each line is written before it is read, so a delay near zero returns this frame's input
        // plus feedback.
        lineL[writePos] = inLeft + tapLeft * feedbackGain;
        tapLeft = lineL[i] + (lineL[i2] - lineL[i]) * tf;
        lineR[writePos] = inRight + tapRight * feedbackGain;
        tapRight = lineR[i] + (lineR[i2] - lineR[i]) * tf;
        if (++writePos >= lineLength)
            writePos = 0;

        // Two-integrator state-variable filter: the band and low states integrate with cutoff g.
        // The high output is computed last with damping r and feeds the next frame's band stage.
        bandL = g * highL + bandStateL;
        bandStateL = bandL + kDenormalGuard;
        lowL = g * bandStateL + lowStateL;
        lowStateL = lowL + kDenormalGuard;
        highL = tapLeft - r * bandStateL - lowStateL;
        bandR = g * highR + bandStateR;
        bandStateR = bandR + kDenormalGuard;
        lowR = g * bandStateR + lowStateR;
        lowStateR = lowR + kDenormalGuard;
        highR = tapRight - r * bandStateR - lowStateR;

        // Each tone output is written before the mix selector reads it through its pointer.
        toneLeft = toneSelectLeft.value();
        left[k] = mixSelectLeft.value();
        toneRight = toneSelectRight.value();
        right[k] = mixSelectRight.value();
    }
}

void KwFilterDelayVorn::getParameterDisplay(int index, float value, char* text)
{
    // The length's text follows the selected time table.
    if (static_cast<Param>(index) == Param::Size)
    {
        if (const KwTimeTable* table = selectedTimeTable(); table != nullptr && table->count > 0)
        {
            std::snprintf(text, kDisplayTextSize, "%s", table->nameAt(table->pickIndex(value)));
        }
        else
        {
            // Without a time-table list the length is a bar divided by the division table's entry.
            const std::int32_t k = kwTruncClamp(static_cast<double>(value * 15.0f + 0.5f), 0, kDivisionCount - 1);
            std::snprintf(text, kDisplayTextSize, "1/%g bar", static_cast<double>(kDivisions[k]));
        }
    }
    else
        KwEffect::getParameterDisplay(index, value, text);
}

void KwFilterDelayVorn::getValueNames(int index, KwStringList& names)
{
    const KwTimeTable* table = selectedTimeTable();
    // Names are appended to the list, and only for Size with a table selected.
    if (static_cast<Param>(index) != Param::Size || table == nullptr)
        return;
    names.reserve(names.size() + table->count);
    for (std::uint32_t k = 0; k < table->count; ++k)
        names.emplace_back(table->nameAt(k));
}

float KwFilterDelayVorn::getValueCount(int index)
{
    if (static_cast<Param>(index) != Param::Size)
        return 0.0f;
    const KwTimeTable* table = selectedTimeTable();
    // Size has as many steps as the table, or the sixteen divisions when there is none; other
    // parameters report 0.
    return table != nullptr ? table->countAsFloat : static_cast<float>(kDivisionCount);
}
