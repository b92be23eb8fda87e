/*
 * Shifts pitch with two read heads that move through a short circular buffer per channel, each
 * weighted by a window at its place in the line, and feeds the band-passed output back in.
 * tempoChanged sets the span to an eighth of a beat (at least 2 frames, at most the buffer size),
 * along with the window range and the filter coefficients, so it must run after any tempo or rate
 * change. setParameter turns Pitch into the heads' drift per frame.
 */
#include "framework/dsp/library/delays/KwPitchDelay.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <cmath>

KwPitchDelay::KwPitchDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    for (OnePole& f : filters)
        f.systemInfo = info;
    initDspUnitTable(window, 32);
    length =
        static_cast<std::uint32_t>(kwTruncClamp(static_cast<double>(systemInfo->samplesPerBeat * 0.25f), 1, INT32_MAX));
    leftLine.reserve(systemInfo, stateBuffers);
    rightLine.reserve(systemInfo, stateBuffers);
    // The fed-back outputs and the filter states are sound too: suspend silences them with the lines.
    registerStateField(stateBuffers, lastLeft);
    registerStateField(stateBuffers, lastRight);
    for (OnePole& f : filters)
        registerStateField(stateBuffers, f.state);
    window.window = kwWindowTable(KwWindowShape::hannFlat);
    // The two heads start half a line apart.
    p1 = static_cast<float>(length) - 1.0f;
    p2 = static_cast<float>(length) * 0.5f;
    tempoChanged();
    declareParameters(kParameters, true);
    joinEffectList();
}

KwPitchDelay::~KwPitchDelay()
{
    unregisterStateBuffer(stateBuffers, &lastLeft);
    unregisterStateBuffer(stateBuffers, &lastRight);
    for (OnePole& f : filters)
        unregisterStateBuffer(stateBuffers, &f.state);
    leftLine.buffer.release();
    rightLine.buffer.release();
    leaveEffectList();
}

void KwPitchDelay::prepare()
{
    leftLine.reserve(systemInfo, stateBuffers);
    rightLine.reserve(systemInfo, stateBuffers);
    tempoChanged();
}

void KwPitchDelay::tempoChanged()
{
    length = static_cast<std::uint32_t>(
        kwTruncClamp(static_cast<double>(systemInfo->samplesPerBeat * 0.125f), 2, INT32_MAX));
    leftLine.follow(systemInfo->samplesPerBeat);
    rightLine.follow(systemInfo->samplesPerBeat);
    if (length > leftLine.buffer.size)
        length = static_cast<std::uint32_t>(leftLine.buffer.size);
    window.lower = 0;
    window.upper = static_cast<std::int32_t>(length);
    // Maps positions 0..length onto 0..1 of the window.
    window.scale = 1.0 / static_cast<double>(length);
    // Reapplies the stored Pitch and Window values.
    setParameter(0, values[0]);
    setParameter(1, values[1]);
    const float sr = systemInfo->sampleRate;
    // Two one-poles per side at 5000 Hz and 70 Hz; their difference in feedbackPath passes roughly
    // the band between them.
    filters[0].coefficient = onePoleFromCos(5000.0f, sr);
    filters[2].coefficient = filters[0].coefficient;
    filters[1].coefficient = onePoleFromCos(70.0f, sr);
    filters[3].coefficient = filters[1].coefficient;
    p1 = static_cast<float>(length) - 1.0f;
    p2 = static_cast<float>(length) * 0.5f;
    // A shorter line would leave the write head outside it.
    if (writePosition >= length)
        writePosition = 0;
}

void KwPitchDelay::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Pitch:
        // Heads drift by rate each frame, so the read point moves 1 − rate frames per frame: v = 0
        // plays at 0.1×, v = 1 at 2×, and v ≈ 0.474 leaves the pitch unchanged.
        rate = 0.9 - 1.9 * static_cast<double>(v);
        break;
    case Param::Window:
    {
        // Picks one of four shapes over 0..1; only v = 1 gives 4, which keeps the current shape.
        const std::int32_t k = kwTruncClamp(static_cast<double>(4.0f * v), 0, 4);
        static constexpr KwWindowShape kShapes[4] = {KwWindowShape::hannFlat, KwWindowShape::sine, KwWindowShape::hann,
                                                     KwWindowShape::triangle};
        if (k < 4)
            window.window = kwWindowTable(kShapes[k]);
        break;
    }
    case Param::Feedback:
        feedback = 0.97f * v;
        break;
    default:
        break;
    }
}

void KwPitchDelay::setMix(float m)
{
    mixTarget = kwUnit(m);
}

void KwPitchDelay::update()
{
    kwRampTick(static_cast<double>(mixTarget), mixCurrent, mixIncrement, static_cast<double>(systemInfo->rampFactor),
               1e-8);
}

void KwPitchDelay::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1 || length < 2)
        return;
    float* l = leftLine.buffer.data;
    float* rl = rightLine.buffer.data;
    const float fl = static_cast<float>(length);
    const float* table = window.window;
    auto gainAt = [&](float p)
    {
        // Scales the head position to a window index from 0 to 255 and interpolates the table
        // linearly, then applies a fixed 0.77 gain.
        float q = static_cast<float>((static_cast<double>(p) - window.lower) * window.scale) * 255.0f;
        q = q > 0.0f ? (q < 255.0f ? q : 255.0f) : 0.0f;
        const auto i = static_cast<std::int32_t>(q);
        return (table[i] + (q - static_cast<float>(i)) * (table[i + 1] - table[i])) * 0.77f;
    };
    auto read = [&](const float* line, float p)
    {
        // Reads p frames behind the write position, wrapping below zero by adding the length.
        double r = static_cast<double>(writePosition) - static_cast<double>(p);
        if (r < 0.0)
            r += static_cast<double>(length);
        auto i = static_cast<std::uint32_t>(r);
        if (i >= length)
            i = length - 1;
        const double f = r - static_cast<double>(i);
        const std::uint32_t j = i + 1 >= length ? 0 : i + 1;
        return line[i] + static_cast<float>(1.0 - f) * (line[j] - line[i]);
    };
    auto feedbackPath = [](OnePole& a, OnePole& b, float x)
    {
        // Each state gets a denormal guard; subtracting the 70 Hz low-pass from the 5000 Hz one
        // leaves the band between.
        a.state = a.state + 1e-18f;
        a.state = a.state + a.coefficient * (x - a.state);
        b.state = b.state + 1e-18f;
        b.state = b.state + b.coefficient * (a.state - b.state);
        return a.state - b.state;
    };
    const auto step = static_cast<float>(rate);
    for (int k = 0; k < frames; ++k)
    {
        const float g1 = gainAt(p1);
        const float g2 = gainAt(p2);
        mixCurrent += mixIncrement;
        const auto m = static_cast<float>(mixCurrent);
        const float d = 1.0f - m;

        const float inL = left[k], inR = right[k];
        const float xL = inL + feedbackPath(filters[0], filters[1], lastLeft) * feedback;
        // The sum is saturated before it is stored, so the feedback cannot grow without bound.
        l[writePosition] = kwFoldToLine(xL) + 1e-18f;
        const float yL = g1 * read(l, p1) + g2 * read(l, p2);
        lastLeft = yL;
        left[k] = inL * d + yL * m;

        const float xR = inR + feedbackPath(filters[2], filters[3], lastRight) * feedback;
        rl[writePosition] = kwFoldToLine(xR) + 1e-18f;
        const float yR = g1 * read(rl, p1) + g2 * read(rl, p2);
        lastRight = yR;
        right[k] = inR * d + yR * m;

        p1 += step;
        p2 += step;
        // A head that leaves 0..length wraps to the other end.
        if (p1 >= fl)
            p1 = 0.0f;
        else if (p1 < 0.0f)
            p1 = fl - 1.0f;
        if (p2 >= fl)
            p2 = 0.0f;
        else if (p2 < 0.0f)
            p2 = fl - 1.0f;
        if (++writePosition >= length)
            writePosition = 0;
    }
}

void KwPitchDelay::getParameterDisplay(int, float, char* text)
{
    writeFixedDisplay(text);
}
