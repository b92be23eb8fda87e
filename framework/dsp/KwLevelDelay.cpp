#include "framework/dsp/KwLevelDelay.h"

#include <cstdio>
#include <new>

#include <emmintrin.h>

#include "framework/dsp/KwLaneEffectCommon.h"

using Lane = KwLaneEffectCommon;

const float KwLevelDelay::notesPerBeatTable[16] = {42.666668f, 32.0f, 21.333334f, 16.0f, 10.666667f, 8.0f,
                                                   5.333333f,  4.0f,  2.666667f,  2.0f,  1.333333f,  1.0f,
                                                   0.666667f,  0.5f,  0.333333f,  0.25f};

void KwLevelDelay::DelayTime::tick(float ticksPerMs, float rampFactor)
{
    if (target != glideTarget)
    {
        glideTarget = target;
        glideTicksLeft = 32.0f * ticksPerMs;
        glideStep = (glideValue - target) / glideTicksLeft;
    }
    if (glideValue != glideTarget)
    {
        glideTicksLeft -= 1.0f;
        glideValue -= glideStep;
        if (glideTicksLeft <= 0.0f)
        {
            glideValue = target;
            glideStep = 0.0f;
        }
    }
    kwRampTowards(glideValue, smoothed, frameStep, rampFactor, -1e-7f, 1e-7f);
}

KwLevelDelay::KwLevelDelay(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables)
    : KwEffect(typeId, static_cast<int>(Param::Count), info, timeTables)
{
    setEffectName("Vorndelay");
    for (int i = 0; i < 16; ++i)
        notesPerBeat[i] = notesPerBeatTable[i];
    lineLength = Lane::truncClamp(6.0f * systemInfo->samplesPerBeat, 1, 1 << 28);
    leftLine.allocate(static_cast<uint64_t>(lineLength), true, true, stateBuffers);
    rightLine.allocate(static_cast<uint64_t>(lineLength), true, true, stateBuffers);
    joinEffectList();
    tempoChanged();
    leftDelay.jump();
    rightDelay.jump();
    declareParameters(kParameters, true);
}

KwLevelDelay::~KwLevelDelay()
{
    leaveEffectList();
    leftLine.release();
    rightLine.release();
}

void KwLevelDelay::tempoChanged()
{
    lineLength = Lane::truncClamp(systemInfo->samplesPerBeat * 4.0f, 0, 1 << 28) + 65;
    // Runs on the audio thread inside a tick: a failed allocation leaves the lines empty, and process then
    // passes the audio through instead of touching them.
    try
    {
        leftLine.resize(static_cast<uint64_t>(lineLength));
        rightLine.resize(static_cast<uint64_t>(lineLength));
    }
    catch (const std::bad_alloc&)
    {
        leftLine.release();
        rightLine.release();
    }
    // A shorter line (a tempo rise keeps the block) must not leave the write index behind its end.
    if (writeIndex >= lineLength)
        writeIndex = 0;
    setParameter(static_cast<int>(Param::Time), timeValue);
    setParameter(static_cast<int>(Param::Width), widthValue);
}

void KwLevelDelay::prepare()
{
    // A lower rate gives back what the slowest tempo no longer needs (the kept part is all a line reads); a higher
    // one grows the lines as a tempo change does.
    const uint64_t slowest = Lane::slowestFrames(*this, 4.0) + 65;
    if (leftLine.capacity > slowest)
        leftLine.resizeExact(slowest, true);
    if (rightLine.capacity > slowest)
        rightLine.resizeExact(slowest, true);
    tempoChanged();
    leftDelay.jump();
    rightDelay.jump();
}

// The write head and both taps.
void KwLevelDelay::touchStatePages()
{
    const uint64_t length = lineLength > 0 ? static_cast<uint64_t>(lineLength) : 0;
    for (const float delay : {0.0f, leftDelay.smoothed, rightDelay.smoothed})
        Lane::touchAround(leftLine, rightLine, static_cast<double>(writeIndex) - delay, length);
}

void KwLevelDelay::setParameter(int index, float value)
{
    if (!validIndex(index))
        return;
    values[index] = value;
    switch (static_cast<Param>(index))
    {
    case Param::Time:
    {
        timeValue = value;
        int n = Lane::truncClamp(0.5f + (1.0f - value) * 15.0f, 0, 15);
        selectedNotesPerBeat = notesPerBeat[n];
        leftDelay.target = systemInfo->samplesPerBeat / selectedNotesPerBeat;
        timeFactor = 1.0f - 0.9f * value;
        rightOffset = widthValue * 64.0f * timeFactor;
        rightDelay.target = leftDelay.target + rightOffset;
        break;
    }
    case Param::Diff:
        diffValue = value;
        crossFeed = value * 0.19f;
        break;
    case Param::Feedback:
        feedbackValue = value;
        feedback = value * 0.79f;
        break;
    case Param::Width:
        widthValue = value;
        rightOffset = value * 64.0f * timeFactor;
        rightDelay.target = leftDelay.target + rightOffset;
        break;
    case Param::Dry:
        dryTarget = value;
        break;
    default:
        break;
    }
}

void KwLevelDelay::update()
{
    const float ramp = systemInfo->rampFactor;
    leftDelay.tick(systemInfo->ticksPerMs, ramp);
    rightDelay.tick(systemInfo->ticksPerMs, ramp);
    kwRampTowards(wetTarget, wetCurrent, wetStep, ramp, -1e-7f, 1e-7f);
    kwRampTowards(dryTarget, dryCurrent, dryStep, ramp, -1e-7f, 1e-7f);
}

bool KwLevelDelay::linesUsable() const
{
    return leftLine.data != nullptr && rightLine.data != nullptr && lineLength >= 2 &&
           leftLine.capacity >= static_cast<uint64_t>(lineLength) &&
           rightLine.capacity >= static_cast<uint64_t>(lineLength);
}

// Reads the line `delay` frames behind the write index. The glide can still hold a delay from before a tempo
// rise shortened the line, so the distance is held inside the line and the position wraps only once.
namespace
{
// The tap read shared by read() and the block loop, on the line's length and write index.
inline float readLine(const float* line, float delay, int32_t lineLength, int32_t writeIndex)
{
    const float length = static_cast<float>(lineLength);
    const float maxDelay = length - 1.0f;
    if (!(delay <= maxDelay))
        delay = maxDelay;
    if (!(delay >= 0.0f))
        delay = 0.0f;
    float p = static_cast<float>(writeIndex) - delay;
    if (p <= -1.0f)
        p += length;
    int32_t i = static_cast<int32_t>(p);
    if (i >= lineLength)
        i -= lineLength;
    int32_t next = i + 1 >= lineLength ? i + 1 - lineLength : i + 1;
    return line[i] + (p - static_cast<float>(i)) * (line[next] - line[i]);
}

inline __m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline float lane3(__m128 v)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 3));
}

// x (1 - |x| / 4) lane by lane, |x| taken as x < 0 ? -x : x.
inline __m128 saturate(__m128 x)
{
    const __m128 magnitude = select(_mm_cmplt_ps(x, _mm_setzero_ps()), _mm_xor_ps(x, _mm_set1_ps(-0.0f)), x);
    return _mm_mul_ps(x, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(magnitude, _mm_set1_ps(0.25f))));
}

// Four frames into a line from position at on, wrapping at its length.
inline void writeFour(float* line, int32_t at, int32_t lineLength, __m128 v)
{
    if (at + 3 < lineLength)
    {
        _mm_storeu_ps(line + at, v);
        return;
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    for (int k = 0; k < 4; ++k)
    {
        line[at] = lanes[k];
        if (++at >= lineLength)
            at = 0;
    }
}

// readLine for four frames of two lines side by side: delays, write positions (as floats) and results per frame.
inline void readLines(const float* first, const float* second, const float* delayFirst, const float* delaySecond,
                      const float* writes, int32_t lineLength, float* outFirst, float* outSecond)
{
    const __m128 length = _mm_set1_ps(static_cast<float>(lineLength));
    const __m128 maxDelay = _mm_sub_ps(length, _mm_set1_ps(1.0f));
    const __m128i lengthI = _mm_set1_epi32(lineLength);
    const __m128 w = _mm_load_ps(writes);
    const float* lines[2] = {first, second};
    const float* delays[2] = {delayFirst, delaySecond};
    float* outs[2] = {outFirst, outSecond};
    for (int c = 0; c < 2; ++c)
    {
        __m128 d = _mm_load_ps(delays[c]);
        d = select(_mm_cmple_ps(d, maxDelay), d, maxDelay);
        d = _mm_and_ps(_mm_cmpge_ps(d, _mm_setzero_ps()), d);
        __m128 p = _mm_sub_ps(w, d);
        p = select(_mm_cmple_ps(p, _mm_set1_ps(-1.0f)), _mm_add_ps(p, length), p);
        __m128i i = _mm_cvttps_epi32(p);
        // i >= length: i - length
        i = _mm_sub_epi32(i, _mm_andnot_si128(_mm_cmpgt_epi32(lengthI, i), lengthI));
        __m128i next = _mm_add_epi32(i, _mm_set1_epi32(1));
        next = _mm_sub_epi32(next, _mm_andnot_si128(_mm_cmpgt_epi32(lengthI, next), lengthI));
        const __m128 fraction = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
        alignas(16) int32_t at[4], after[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), i);
        _mm_store_si128(reinterpret_cast<__m128i*>(after), next);
        const float* line = lines[c];
        const __m128 a = _mm_setr_ps(line[at[0]], line[at[1]], line[at[2]], line[at[3]]);
        const __m128 b = _mm_setr_ps(line[after[0]], line[after[1]], line[after[2]], line[after[3]]);
        _mm_storeu_ps(outs[c], _mm_add_ps(a, _mm_mul_ps(fraction, _mm_sub_ps(b, a))));
    }
}
} // namespace

float KwLevelDelay::read(const float* line, float delay) const
{
    return readLine(line, delay, lineLength, writeIndex);
}

void KwLevelDelay::process(float* left, float* right, int frames)
{
    if (!linesUsable())
        return;
    float* lineL = leftLine.data;
    float* lineR = rightLine.data;
    if (wetCurrent <= 0.0f && wetStep <= 0.0f && dryCurrent == 1.0f && dryStep == 0.0f)
    {
        // Bypass: keep the lines flowing with silence so that no old echo returns at the next fade-in; the last
        // taps would otherwise feed one old sample back into the emptied lines.
        leftTap = 0.0f;
        rightTap = 0.0f;
        for (int n = 0; n < frames; ++n)
        {
            lineL[writeIndex] = 0.0f;
            lineR[writeIndex] = 0.0f;
            if (++writeIndex >= lineLength)
                writeIndex = 0;
        }
        return;
    }
    const float eps = 1e-18f;
    // Locals over the block: the host buffers could alias the members as far as the compiler knows.
    float leftSmoothed = leftDelay.smoothed;
    const float leftStep = leftDelay.frameStep;
    float rightSmoothed = rightDelay.smoothed;
    const float rightStep = rightDelay.frameStep;
    float wet = wetCurrent;
    const float wetS = wetStep;
    float dry = dryCurrent;
    const float dryS = dryStep;
    const float fb = feedback;
    const float cross = crossFeed;
    const int32_t length = lineLength;
    int32_t wi = writeIndex;
    float lTap = leftTap;
    float rTap = rightTap;
    float lIn = leftInput;
    float rIn = rightInput;
    float lSat = leftSaturated;
    float rSat = rightSaturated;
    // The frames go in runs of up to kRun. A run's delays, levels and write positions are laid out first; when
    // every delay (as the read clamps it) reaches further back than the run is long, no read of the run sees a
    // frame the run writes, so the taps are read first, four frames side by side, and the feedback then runs four
    // frames side by side as well (it feeds each frame from the taps of the frame before). Same arithmetic as
    // the frame loop, lane by lane; other runs take the frame loop.
    constexpr int kRun = 64;
    alignas(16) float delayL[kRun], delayR[kRun], wets[kRun], drys[kRun], writes[kRun];
    alignas(16) float tapL[kRun + 4], tapR[kRun + 4];
    const float maxDelay = static_cast<float>(length) - 1.0f;
    for (int start = 0; start < frames; start += kRun)
    {
        const int count = frames - start < kRun ? frames - start : kRun;
        const float reach = static_cast<float>(count) + 1.0f;
        bool apart = true;
        float* const outL = left + start;
        float* const outR = right + start;
        for (int k = 0, w = wi; k < count; ++k)
        {
            leftSmoothed += leftStep;
            rightSmoothed += rightStep;
            wet += wetS;
            dry += dryS;
            delayL[k] = leftSmoothed;
            delayR[k] = rightSmoothed;
            wets[k] = wet;
            drys[k] = dry;
            writes[k] = static_cast<float>(w);
            if (++w >= length)
                w = 0;
            const float l = leftSmoothed <= maxDelay ? leftSmoothed : maxDelay;
            const float r = rightSmoothed <= maxDelay ? rightSmoothed : maxDelay;
            apart = apart && l >= reach && r >= reach;
        }
        if (!apart || count < 4)
        {
            for (int k = 0; k < count; ++k)
            {
                const float inL = outL[k];
                const float inR = outR[k];

                float x = inR + fb * rTap + cross * lTap;
                rIn = x;
                x = x * (1.0f - (x < 0.0f ? -x : x) * 0.25f);
                rSat = x;
                lineR[wi] = x + eps;
                rTap = readLine(lineR, delayR[k], length, wi);

                float y = inL + fb * lTap + cross * rTap;
                lIn = y;
                y = y * (1.0f - (y < 0.0f ? -y : y) * 0.25f);
                lSat = y;
                lineL[wi] = y + eps;
                lTap = readLine(lineL, delayL[k], length, wi);

                if (++wi >= length)
                    wi = 0;
                outL[k] = lTap * wets[k] + drys[k] * inL;
                outR[k] = rTap * wets[k] + drys[k] * inR;
            }
            continue;
        }
        // Taps: tapL[k + 1] and tapR[k + 1] are frame k's; [0] holds the taps from before the run.
        tapL[0] = lTap;
        tapR[0] = rTap;
        const int groups = count & ~3;
        for (int k = 0; k < groups; k += 4)
        {
            readLines(lineR, lineL, delayR + k, delayL + k, writes + k, length, tapR + k + 1, tapL + k + 1);
        }
        for (int k = groups; k < count; ++k)
        {
            const int32_t w = static_cast<int32_t>(writes[k]);
            tapR[k + 1] = readLine(lineR, delayR[k], length, w);
            tapL[k + 1] = readLine(lineL, delayL[k], length, w);
        }
        const __m128 fbV = _mm_set1_ps(fb), crossV = _mm_set1_ps(cross), epsV = _mm_set1_ps(eps);
        for (int k = 0; k < groups; k += 4)
        {
            const __m128 inL = _mm_loadu_ps(outL + k);
            const __m128 inR = _mm_loadu_ps(outR + k);
            const __m128 beforeL = _mm_loadu_ps(tapL + k), beforeR = _mm_loadu_ps(tapR + k);
            const __m128 nowL = _mm_loadu_ps(tapL + k + 1), nowR = _mm_loadu_ps(tapR + k + 1);
            const __m128 x = _mm_add_ps(_mm_add_ps(inR, _mm_mul_ps(fbV, beforeR)), _mm_mul_ps(crossV, beforeL));
            const __m128 xs = saturate(x);
            const __m128 y = _mm_add_ps(_mm_add_ps(inL, _mm_mul_ps(fbV, beforeL)), _mm_mul_ps(crossV, nowR));
            const __m128 ys = saturate(y);
            writeFour(lineR, wi, length, _mm_add_ps(xs, epsV));
            writeFour(lineL, wi, length, _mm_add_ps(ys, epsV));
            wi += 4;
            if (wi >= length)
                wi -= length;
            const __m128 wetV = _mm_load_ps(wets + k), dryV = _mm_load_ps(drys + k);
            _mm_storeu_ps(outL + k, _mm_add_ps(_mm_mul_ps(nowL, wetV), _mm_mul_ps(dryV, inL)));
            _mm_storeu_ps(outR + k, _mm_add_ps(_mm_mul_ps(nowR, wetV), _mm_mul_ps(dryV, inR)));
            rIn = lane3(x);
            rSat = lane3(xs);
            lIn = lane3(y);
            lSat = lane3(ys);
        }
        lTap = tapL[groups];
        rTap = tapR[groups];
        for (int k = groups; k < count; ++k)
        {
            const float inL = outL[k];
            const float inR = outR[k];
            float x = inR + fb * rTap + cross * lTap;
            rIn = x;
            x = x * (1.0f - (x < 0.0f ? -x : x) * 0.25f);
            rSat = x;
            lineR[wi] = x + eps;
            rTap = tapR[k + 1];
            float y = inL + fb * lTap + cross * rTap;
            lIn = y;
            y = y * (1.0f - (y < 0.0f ? -y : y) * 0.25f);
            lSat = y;
            lineL[wi] = y + eps;
            lTap = tapL[k + 1];
            if (++wi >= length)
                wi = 0;
            outL[k] = lTap * wets[k] + drys[k] * inL;
            outR[k] = rTap * wets[k] + drys[k] * inR;
        }
    }
    leftDelay.smoothed = leftSmoothed;
    rightDelay.smoothed = rightSmoothed;
    wetCurrent = wet;
    dryCurrent = dry;
    writeIndex = wi;
    leftTap = lTap;
    rightTap = rTap;
    leftInput = lIn;
    rightInput = rIn;
    leftSaturated = lSat;
    rightSaturated = rSat;
}
