/*
 * Runs one delay line per side; each filters its input through a tone low-shelf and a DC-removing
 * stage, then feeds a main tap and a groove tap. The main taps, quantized with dither and rotated
 * between the sides, form the feedback. The groove taps, one frame late, are spread by the stereo
 * width and mixed with the dry input by a sine law. Tap lengths are tempo-scaled sixteenth counts,
 * with the groove tap scaled by a ratio. setOption picks these values, tempoChanged recomputes
 * them and update glides the taps toward them.
 */
#include "framework/dsp/library/delays/KwGrooveDelay.h"

#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"
#include "framework/dsp/library/shared/KwSeedRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr std::uint32_t kLineFramesAt44100 = 192000;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kQuantScale = 2048.0f;
constexpr float kQuantStep = 1.0f / 2048.0f;
// Feedback is rounded to steps of 1/2048 after a drawn offset scaled by this value is added.
constexpr float kDitherScale = 0.70710677f;

// Reads d frames behind position i0 (the write position the tap reads from), toward the frame before.
float readTap(const float* line, std::uint32_t length, std::uint32_t from, float d)
{
    // Example: from 10 with d = 2.25 reads 0.75 x line[8] + 0.25 x line[7]. The whole part is
    // reduced modulo the length so the index stays inside the line.
    const auto whole = static_cast<std::uint32_t>(d) % length;
    const std::uint32_t i = from >= whole ? from - whole : from + length - whole;
    const std::uint32_t before = i == 0 ? length - 1 : i - 1;
    const float f = d - std::trunc(d);
    return line[i] + f * (line[before] - line[i]);
}
} // namespace

KwGrooveDelay::KwGrooveDelay(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName(kEffectName);
    for (Line* l : {&rightLine, &leftLine})
    {
        l->mainGlide.current = 1.0f;
        l->mainGlide.target = 0.000123f;
        l->grooveGlide.current = 1.0f;
        l->grooveGlide.target = 0.000123f;
        l->line.allocate(kLineFramesAt44100, true, true, stateBuffers);
        l->length = kLineFramesAt44100;
        // Audible state: the filters, the taps and the feedback history.
        registerStateField(stateBuffers, l->shelf);
        registerStateField(stateBuffers, l->dcPrevious);
        registerStateField(stateBuffers, l->dcOne);
        registerStateField(stateBuffers, l->dcTwo);
        registerStateField(stateBuffers, l->mainOut);
        registerStateField(stateBuffers, l->mainHistory[0]);
        registerStateField(stateBuffers, l->mainHistory[1]);
        registerStateField(stateBuffers, l->grooveOut);
        registerStateField(stateBuffers, l->grooveOutPrevious);
    }
    registerStateField(stateBuffers, cross);
    // The dither draws from the context's seed word, shared with the instance's other effects.
    kwDrawSigned(systemInfo->librarySeed);
    // prepare sizes the lines and derives the tap lengths before the parameters and options are
    // set.
    prepare();
    declareParameters(kParameters, true);
    // Defaults: the length options 0 and 1 take entry 6 and the ratio options 2 and 3 take entry
    // 5.
    setOption(0, 6);
    setOption(1, 6);
    setOption(2, 5);
    setOption(3, 5);
    joinEffectList();
}

KwGrooveDelay::~KwGrooveDelay()
{
    // Unregisters the same fields the constructor registered, then releases each line.
    for (Line* l : {&rightLine, &leftLine})
    {
        unregisterStateBuffer(stateBuffers, &l->shelf);
        unregisterStateBuffer(stateBuffers, &l->dcPrevious);
        unregisterStateBuffer(stateBuffers, &l->dcOne);
        unregisterStateBuffer(stateBuffers, &l->dcTwo);
        unregisterStateBuffer(stateBuffers, &l->mainOut);
        unregisterStateBuffer(stateBuffers, &l->mainHistory[0]);
        unregisterStateBuffer(stateBuffers, &l->mainHistory[1]);
        unregisterStateBuffer(stateBuffers, &l->grooveOut);
        unregisterStateBuffer(stateBuffers, &l->grooveOutPrevious);
        l->line.release();
    }
    unregisterStateBuffer(stateBuffers, &cross);
    leaveEffectList();
}

void KwGrooveDelay::prepare()
{
    const float sr = systemInfo->sampleRate;
    // k = tan(π x 35 / sr). At 48000 Hz, k ≈ 0.00229, so dcB ≈ 0.00229 and dcA ≈ 0.9954.
    const float x = 3.14159012f / sr * 35.0f;
    const float k = kwTanApprox(x);
    dcB = k / (1.0f + k);
    dcA = (1.0f - k) / (1.0f + k);
    // Tap lengths are capped at sr - 3 frames, just under one second; for example 44097 at 44100
    // Hz.
    maxDelay = sr - 3.0f;
    const auto length =
        static_cast<std::uint32_t>(static_cast<float>(kLineFramesAt44100) * systemInfo->sampleRateRatio);
    for (Line* l : {&rightLine, &leftLine})
    {
        l->line.resize(length);
        std::memset(l->line.data, 0, sizeof(float) * l->line.capacity);
        // The write position stays; past a shorter line it still lies inside the block (capacity never shrinks)
        // and wraps to 0 at its next advance.
        l->length = length;
    }
    tempoChanged();
}

float KwGrooveDelay::mainRaw(float noteLength) const
{
    // Example: at 120 bpm a sixteenth lasts 0.125 s, so a 3-sixteenth note at 48000 Hz is 18000
    // frames.
    return systemInfo->sampleRate * noteLength * secondsPerSixteenth;
}

void KwGrooveDelay::applyLength(KwTickGlide& glide, float raw)
{
    // One frame is taken off and the result held to 1..maxDelay. The glide reaches the value over
    // 16 ms of ticks, so a length or tempo change moves the taps gradually.
    float clamped = raw - 1.0f;
    clamped = std::max(1.0f, std::min(clamped, maxDelay));
    glide.retarget(clamped, 16.0f * systemInfo->ticksPerMs);
}

void KwGrooveDelay::recomputeFeedback()
{
    // Both sides share one gain taken from the longer time; longer delays and larger decay factors
    // push it toward 1. Example: decayFactor 1000 with a longest time of 0.375 s gives about
    // 0.989.
    const float longest = std::max(leftTime, rightTime);
    const float gain = std::exp(0.9999993f * -4.1446557f * (1.0f / decayFactor) / longest);
    feedbackLeft = gain;
    feedbackRight = gain;
}

void KwGrooveDelay::tempoChanged()
{
    beatsPerSecond = static_cast<float>(systemInfo->tempo / 60.0);
    sixteenthsPerSecond = beatsPerSecond * 4.0f;
    secondsPerSixteenth = 1.0f / sixteenthsPerSecond;
    leftTime = leftNoteLength * secondsPerSixteenth;
    rightTime = rightNoteLength * secondsPerSixteenth;
    applyLength(leftLine.mainGlide, mainRaw(leftNoteLength));
    applyLength(rightLine.mainGlide, mainRaw(rightNoteLength));
    applyLength(rightLine.grooveGlide, mainRaw(rightNoteLength) * rightRatio);
    applyLength(leftLine.grooveGlide, mainRaw(leftNoteLength) * leftRatio);
    recomputeFeedback();
}

void KwGrooveDelay::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    KwEffect::setParameter(index, value);
    const float v = kwUnit(value);
    switch (static_cast<Param>(index))
    {
    case Param::Echoes:
        echoes = v;
        // Echoes 0..1 maps to 2..60 dB, and decayFactor is 10^(dB/20), which is 1000 at the top.
        decayDb = 58.0f * v + 2.0f;
        decayFactor = std::exp(decayDb / 20.0f * 2.3025849f);
        recomputeFeedback();
        break;
    case Param::Rotate:
        rotate = v;
        // Rotate 0 gives sine 0 and cosine 1: the left side takes the negated right history and
        // the right takes the left, so the loop crosses sides. At 1 each side feeds itself.
        sine = std::sin(kHalfPi * v);
        cosine = std::cos(kHalfPi * v);
        break;
    case Param::Tone:
    {
        tone = v;
        // t runs -1..1 and c is its signed square; the note number becomes Hz in semitone steps.
        // Example: v = 0.5 gives a 0 dB shelf near 1423 Hz. v = 0 gives a +6 dB boost near 4.5
        // kHz, offset by postGain ≈ 0.5. v = 1 gives a -6 dB cut near 450 Hz.
        const float t = 2.0f * v - 1.0f;
        const float c = t * std::fabs(t);
        const float note = -19.932562f * c + 89.32164f;
        const float f = 8.1757994f * std::pow(1.0594630f, note);
        const float g = -6.0f * c;
        postGain = std::exp(-std::max(0.0f, g) / 20.0f * 2.3025849f);
        const float A = std::sqrt(std::exp(2.3025851f * g * 0.05f));
        const float w = f * kTwoPi / systemInfo->sampleRate;
        const float cw = std::cos(w);
        const float turns = w / kTwoPi;
        const float wr = (turns - kwRoundHalfAway(turns)) * kTwoPi;
        const float sw = std::sin(wr);
        const float s = std::max(1.5707999f, 0.5891755f * w / wr);
        const float sh = (std::exp(0.9999993f * s) - std::exp(0.9999993f * -s)) / 2.0f;
        const float alpha = sw * sh;
        const float beta = 2.0f * std::sqrt(A) * alpha;
        shelf = kwLowShelfBeta(A, cw, beta);
        break;
    }
    case Param::Stereo:
        stereo = v;
        // Width 0..1 maps to 0.5..1. In process, 0.5 gives equal near and far gains of about
        // 0.707, blending the sides.
        stereoTarget = 0.5f + 0.5f * v;
        break;
    default:
        break;
    }
}

void KwGrooveDelay::setOption(int which, int value)
{
    if (which < 0 || which > 3)
        return;
    // Indices are capped at the table's last entry. A negative index is stored but keeps the
    // previous length or ratio.
    const int highest = which < 2 ? kLengthCount - 1 : kRatioCount - 1;
    const int v = std::min(value, highest);
    switch (which)
    {
    case 0:
        leftLengthIndex = v;
        if (v >= 0)
            leftNoteLength = kNoteLengths[v];
        leftTime = leftNoteLength * secondsPerSixteenth;
        applyLength(leftLine.mainGlide, mainRaw(leftNoteLength));
        // A length change also recomputes the feedback, because it depends on the longer side's
        // time.
        recomputeFeedback();
        applyLength(leftLine.grooveGlide, mainRaw(leftNoteLength) * leftRatio);
        break;
    case 1:
        rightLengthIndex = v;
        if (v >= 0)
            rightNoteLength = kNoteLengths[v];
        rightTime = rightNoteLength * secondsPerSixteenth;
        applyLength(rightLine.mainGlide, mainRaw(rightNoteLength));
        recomputeFeedback();
        applyLength(rightLine.grooveGlide, mainRaw(rightNoteLength) * rightRatio);
        break;
    case 2:
        // A ratio change moves only the groove tap.
        leftRatioIndex = v;
        if (v >= 0)
            leftRatio = kGrooveRatios[v];
        applyLength(leftLine.grooveGlide, mainRaw(leftNoteLength) * leftRatio);
        break;
    default:
        rightRatioIndex = v;
        if (v >= 0)
            rightRatio = kGrooveRatios[v];
        applyLength(rightLine.grooveGlide, mainRaw(rightNoteLength) * rightRatio);
        break;
    }
}

void KwGrooveDelay::getOptionValueNames(int which, KwStringList& names)
{
    appendOptionValueNames(kOptions, which, names);
}

void KwGrooveDelay::setMix(float m)
{
    mixValue = kwUnit(m);
    // The target is squared and process turns it into sine gains. Example: mix 0.5 gives wet ≈
    // 0.383 and dry ≈ 0.924.
    mixTarget = mixValue * mixValue;
}

void KwGrooveDelay::update()
{
    const float r = systemInfo->rampFactor;
    kwRampTick(mixTarget, mixCurrent, mixIncrement, r, 1e-7f);
    kwRampTick(stereoTarget, stereoCurrent, stereoIncrement, r, 1e-7f);
    // The glides advance first so the per-frame ramps below chase their new values; process adds
    // each increment once per frame.
    rightLine.mainGlide.tick();
    rightLine.grooveGlide.tick();
    leftLine.mainGlide.tick();
    leftLine.grooveGlide.tick();
    for (Line* l : {&rightLine, &leftLine})
    {
        kwRampTick(l->mainGlide.current, l->mainDelay, l->mainIncrement, r, 1e-7f);
        kwRampTick(l->grooveGlide.current, l->grooveDelay, l->grooveIncrement, r, 1e-7f);
    }
}

// Shelf, DC blocker, write, main tap, advance, groove tap.
void KwGrooveDelay::runLine(Line& l, float x)
{
    const float s = l.shelf.step(shelf, x) * postGain;
    // The estimate built from prepare's coefficients is subtracted at the write, so the line
    // stores the shelf output without its slow offset.
    const float lp = dcB * (s + l.dcPrevious) + dcA * l.dcTwo;
    l.dcPrevious = s;
    l.dcTwo = l.dcOne;
    l.dcOne = lp;
    float* line = l.line.data;
    line[l.writePosition] = s + 1e-18f - lp;
    // The main tap reads from the frame just written, so d = 1 is one frame back. The groove tap
    // reads after the advance, so the same d lies one frame less behind.
    l.mainOut = readTap(line, l.length, l.writePosition, l.mainDelay);
    if (++l.writePosition >= l.length)
        l.writePosition = 0;
    // The previous groove value is kept because process outputs it one frame late.
    l.grooveOutPrevious = l.grooveOut;
    l.grooveOut = readTap(line, l.length, l.writePosition, l.grooveDelay);
}

void KwGrooveDelay::process(float* left, float* right, int frames)
{
    kwTakePlayable(left, right, frames);
    if (frames < 1 || leftLine.length == 0 || rightLine.length == 0)
        return;
    for (int k = 0; k < frames; ++k)
    {
        const float inL = left[k], inR = right[k];
        mixCurrent += mixIncrement;
        rightLine.mainDelay += rightLine.mainIncrement;
        rightLine.grooveDelay += rightLine.grooveIncrement;
        leftLine.mainDelay += leftLine.mainIncrement;
        leftLine.grooveDelay += leftLine.grooveIncrement;
        stereoCurrent += stereoIncrement;

        // The right line runs first, on the cross value left by the previous frame.
        runLine(rightLine, inR + feedbackRight * cross);

        // One draw per frame advances the shared seed. The draw is subtracted on one side and
        // added on the other before rounding.
        const float noise = kwDrawSigned(systemInfo->librarySeed) * kDitherScale;
        // The left feedback uses the left main output from two frames back. The right uses the
        // right main output of the previous frame, because that history is updated only after this
        // line.
        const float qL = kwRoundHalfAway(kQuantScale * leftLine.mainHistory[1] - noise) * kQuantStep;
        const float qR = kwRoundHalfAway(kQuantScale * rightLine.mainHistory[0] + noise) * kQuantStep;
        rightLine.mainHistory[0] = rightLine.mainOut;

        const float xL = inL + feedbackLeft * (sine * qL - cosine * qR);
        // cross holds the rotated right input for the next frame's right line.
        cross = sine * qR + cosine * qL;
        runLine(leftLine, xL);
        leftLine.mainHistory[1] = leftLine.mainHistory[0];
        leftLine.mainHistory[0] = leftLine.mainOut;

        const float tR = rightLine.grooveOutPrevious, tL = leftLine.grooveOutPrevious;
        const float s = stereoCurrent, m = mixCurrent;
        // Example: stereo at 1 gives near 1 and far 0, so each side outputs only its own groove
        // tap.
        const float wet = std::sin(m * kHalfPi), dry = std::sin((1.0f - m) * kHalfPi);
        const float near = std::sin(s * kHalfPi), far = std::sin((1.0f - s) * kHalfPi);
        left[k] = wet * (tR * far + tL * near) + inL * dry;
        right[k] = wet * (tR * near + tL * far) + inR * dry;
    }
}

void KwGrooveDelay::getParameterDisplay(int index, float value, char* text)
{
    // A null text is ignored, and every index other than Echoes shows a percent.
    if (text == nullptr)
        return;
    if (index == static_cast<int>(Param::Echoes))
        displayEchoes(value, text);
    else
        formatPercent(value, text);
}

void KwGrooveDelay::displayEchoes(float value, char* text)
{
    // Truncates value x 999 and adds 1, so 0..1 shows 1..1000; for example, 0.5 shows 500.
    std::snprintf(text, kDisplayTextSize, "%d",
                  kwTruncClamp(static_cast<double>(value * 999.0f), -1000000, 1000000) + 1);
}
