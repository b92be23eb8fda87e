#include "plugin/KwUniClient.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace
{
constexpr int kSubBlockFrames = 64;
// Rows of subBlock: channel x kind.
constexpr int kLeftWet = 0;
constexpr int kLeftDry = 1;
constexpr int kRightWet = 2;
constexpr int kRightDry = 3;

void writeSilence(float** outputs, int32_t frames)
{
    if (!outputs || frames <= 0)
        return;
    for (int channel = 0; channel < 2; ++channel)
        if (outputs[channel])
            std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(frames));
}

// The first biased exponent the chain does not take: 2^20, 120 dB above full scale. Gains and squares along the
// chain keep anything below it finite; nothing a source plays comes near it.
constexpr uint32_t kUnplayableExponent = 127u + 20u;

// An input sample as the chain takes it: NaN, infinities, magnitudes of 2^20 and more and subnormal numbers
// become silence, so that no feedback path (effect states, the DC blocker) is poisoned, overrun or slowed by them.
// A mask rather than a branch: it runs on every input sample.
inline float audibleOrSilence(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    // Exponent 0 holds zeros and subnormals, 255 infinities and NaNs; from kUnplayableExponent on the magnitude
    // is absurd.
    const uint32_t keep = 0u - static_cast<uint32_t>(exponent - 1u < kUnplayableExponent - 1u);
    bits &= keep;
    std::memcpy(&x, &bits, sizeof(bits));
    return x;
}

// The input frames as the chain takes them, into the wet and the dry row at once; four at a time with the same
// exponent test as audibleOrSilence.
void takeAudible(const float* in, float* __restrict wet, float* __restrict dry, int32_t m)
{
    int32_t i = 0;
    const __m128i exponentMask = _mm_set1_epi32(0xFF);
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi32(static_cast<int>(kUnplayableExponent));
    for (; m - i >= 4; i += 4)
    {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i exponent = _mm_and_si128(_mm_srli_epi32(bits, 23), exponentMask);
        const __m128i keep = _mm_and_si128(_mm_cmpgt_epi32(exponent, zero), _mm_cmplt_epi32(exponent, top));
        const __m128i x = _mm_and_si128(bits, keep);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wet + i), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dry + i), x);
    }
    for (; i < m; ++i)
        wet[i] = dry[i] = audibleOrSilence(in[i]);
}

// After a block: a DC blocker state that decayed below the normal range (or was overrun) restarts from 0, so
// that silence ends in zeros rather than in subnormal numbers that the feedback would keep forever.
inline void settleDcBlocker(float* state)
{
    for (int k = 0; k < 2; ++k)
    {
        const float a = std::fabs(state[k]);
        if (!(a >= FLT_MIN && a <= FLT_MAX))
            state[k] = 0.0f;
    }
}

// The input as the output, for blocks the engine sits out: in-place buffers already hold it, separate ones get
// a copy (a missing second input reads the first; without inputs the block is silent).
void passInputThrough(float** inputs, float** outputs, int32_t frames)
{
    if (!outputs || frames <= 0)
        return;
    const float* first = inputs ? (inputs[0] ? inputs[0] : inputs[1]) : nullptr;
    if (!first)
    {
        writeSilence(outputs, frames);
        return;
    }
    const float* sources[2] = {first, inputs[1] ? inputs[1] : first};
    for (int channel = 0; channel < 2; ++channel)
        if (outputs[channel] && outputs[channel] != sources[channel])
            std::memmove(outputs[channel], sources[channel], sizeof(float) * static_cast<std::size_t>(frames));
}

// The block's channels: a missing second input reads the first, a missing first output takes the second's
// place, and the second output is dropped when it is the first one again (mono: each frame is handled once).
struct Channels
{
    const float* inLeft = nullptr;
    const float* inRight = nullptr;
    float* outFirst = nullptr;
    float* outSecond = nullptr;
};

// out[j] = (0 + wet x wetRow[j]) + dry x dryRow[j]; the rows are the object's own, never the host's buffers. A
// whole sub-block, the usual case, has a fixed count that the compiler turns into vector code.
template <int kFrames>
void mixFrames(float* __restrict out, const float* __restrict wetRow, const float* __restrict dryRow, float wet,
               float dry, int32_t m)
{
    const int32_t count = kFrames > 0 ? kFrames : m;
    for (int32_t j = 0; j < count; ++j)
        out[j] = (0.0f + wet * wetRow[j]) + dry * dryRow[j];
}

void mixSubBlock(float* out, const float* wetRow, const float* dryRow, float wet, float dry, int32_t m)
{
    if (m == kSubBlockFrames)
        mixFrames<kSubBlockFrames>(out, wetRow, dryRow, wet, dry, m);
    else
        mixFrames<0>(out, wetRow, dryRow, wet, dry, m);
}

enum class GainMode
{
    Unity,
    Constant,
    Ramp,
};

// The output stage in one pass: master gain (a constant, or a ramp that adds `step` before each of its first
// `rampFrames` frames and holds `hold` after them; `gain` ends where the block leaves it), the peak
// after the gain, the DC blocker. The peaks and the ramp run beside the blocker's feedback chains, which set the
// pace; with one channel, the right peak is the left one. The follower's queued frames run in the same loop: its
// feedback chain is independent of the blockers', so the two overlap instead of running one after the other.
template <GainMode kGain, bool kStereo>
void outputStage(float* first, float* second, int32_t n, float& gain, float step, int32_t rampFrames, float hold,
                 float* dcLeft, float* dcRight, float& peakLeft, float& peakRight, const float* followIn,
                 int32_t followCount, KwFollowerPass& follower)
{
    constexpr float pole = KwUniClient::kDcBlockerPole;
    float lx1 = dcLeft[0];
    float ly1 = dcLeft[1];
    float rx1 = kStereo ? dcRight[0] : 0.0f;
    float ry1 = kStereo ? dcRight[1] : 0.0f;
    float pl = 0.0f;
    float pr = 0.0f;
    auto frame = [&](int32_t i)
    {
        if constexpr (kGain == GainMode::Ramp)
        {
            if (i < rampFrames)
                gain += step;
            else
                gain = hold;
        }
        float xl = first[i];
        if constexpr (kGain != GainMode::Unity)
            xl *= gain;
        pl = xl > pl ? xl : pl;
        const float yl = (xl - lx1) + pole * ly1;
        lx1 = xl;
        ly1 = yl;
        first[i] = yl;
        if constexpr (kStereo)
        {
            float xr = second[i];
            if constexpr (kGain != GainMode::Unity)
                xr *= gain;
            pr = xr > pr ? xr : pr;
            const float yr = (xr - rx1) + pole * ry1;
            rx1 = xr;
            ry1 = yr;
            second[i] = yr;
        }
    };
    const int32_t both = followCount < n ? followCount : n;
    int32_t i = 0;
    for (; i < both; ++i)
    {
        frame(i);
        follower.take(followIn[i]);
    }
    for (; i < n; ++i)
        frame(i);
    for (int32_t j = both; j < followCount; ++j)
        follower.take(followIn[j]);
    dcLeft[0] = lx1;
    dcLeft[1] = ly1;
    if constexpr (kStereo)
    {
        dcRight[0] = rx1;
        dcRight[1] = ry1;
    }
    peakLeft = pl;
    peakRight = kStereo ? pr : pl;
}

template <GainMode kGain>
void outputStage(float* first, float* second, int32_t n, float& gain, float step, int32_t rampFrames, float hold,
                 float* dcLeft, float* dcRight, float& peakLeft, float& peakRight, const float* followIn,
                 int32_t followCount, KwFollowerPass& follower)
{
    if (second)
        outputStage<kGain, true>(first, second, n, gain, step, rampFrames, hold, dcLeft, dcRight, peakLeft, peakRight,
                                 followIn, followCount, follower);
    else
        outputStage<kGain, false>(first, second, n, gain, step, rampFrames, hold, dcLeft, dcRight, peakLeft, peakRight,
                                  followIn, followCount, follower);
}

Channels channelsOf(float** inputs, float** outputs)
{
    Channels c;
    if (inputs)
    {
        c.inLeft = inputs[0];
        c.inRight = inputs[1] ? inputs[1] : inputs[0];
        if (!c.inLeft)
            c.inLeft = c.inRight;
    }
    if (outputs)
    {
        c.outFirst = outputs[0];
        c.outSecond = outputs[1];
        if (!c.outFirst)
        {
            c.outFirst = c.outSecond;
            c.outSecond = nullptr;
        }
        if (c.outSecond == c.outFirst)
            c.outSecond = nullptr;
    }
    return c;
}
} // namespace

// The block process: entry checks, the frames in runs between control ticks (one every tickFrames frames), and the
// output stage. The sub-block is cut at every tick and at the block end, so the chain never sees more than 64
// frames.
void KwUniClient::processReplacingBody(float** inputs, float** outputs, int32_t frames)
{
    KW_ASSERT_AUDIO_THREAD();
    // A program load owns the engine. The block is heard dry rather than dropped, so a program change never
    // gaps the sound.
    if (programLoadBusy.load() == 1)
    {
        passInputThrough(inputs, outputs, frames);
        return;
    }
    audioHandOver.processCallCount.fetch_add(1, std::memory_order_relaxed);
    // Announce the visit before looking at the hold flag: a writer raises the flag first and then waits for
    // this one to drop, so one of the two always sees the other.
    audioHandOver.inProcessFlag.store(1);
    if (audioHandOver.audioHoldCount.load() != 0)
    {
        writeSilence(outputs, frames);
        int32_t constructing = 0;
        engineState.compare_exchange_strong(constructing, 1);
        audioHandOver.inProcessFlag.store(0);
        return;
    }
    // A block of no frames has nothing due: queued changes, the host's time, the gain ramp, the meters and the
    // DC blockers all wait for the next block with frames, so an empty block (hosts send them to flush
    // parameters) leaves the output as if it had not come.
    if (frames <= 0)
    {
        audioHandOver.inProcessFlag.store(0);
        return;
    }
    // The engine is this thread's for the block: changes queued by other threads apply first, in order.
    markAudioBlockStart();

    const Channels ch = channelsOf(inputs, outputs);
    const int32_t n = frames;
    readHostTransport(n);

    if (ch.outFirst)
    {
        // Sub-block by sub-block: a run of frames ends at the next tick, at a full sub-block or at the block end.
        int32_t i = 0;
        while (i < n)
        {
            const auto tickFrames = static_cast<uint32_t>(systemInfo().tickFrames);
            if (systemInfo().tickFrameCounter.load() >= tickFrames)
                runControlTick(ch.outFirst, ch.outSecond, i);
            // The rows hold 64 frames whatever the tick length says.
            if (outputBus.bufferedFrames >= kSubBlockFrames)
                flushSubBlock(ch.outFirst, ch.outSecond, i);
            const uint32_t counter = systemInfo().tickFrameCounter.load();
            // A tick of 0 frames still lets one frame through between ticks.
            const uint32_t untilTick = counter < tickFrames ? tickFrames - counter : 1u;
            int32_t m = n - i;
            if (m > kSubBlockFrames - outputBus.bufferedFrames)
                m = kSubBlockFrames - outputBus.bufferedFrames;
            if (static_cast<uint32_t>(m) > untilTick)
                m = static_cast<int32_t>(untilTick);
            bufferInput(ch.inLeft, ch.inRight, i, m);
            advanceSongPosition(m);
            // A host's save reads the tick phase beside this thread.
            systemInfo().tickFrameCounter.store(counter + static_cast<uint32_t>(m));
            i += m;
        }
        if (outputBus.bufferedFrames > 0)
            flushSubBlock(ch.outFirst, ch.outSecond, n);
        finishOutput(ch.outFirst, ch.outSecond, n);
    }
    else
    {
        // Nowhere to write: nothing is processed, the meters read 0.
        outputBus.outputPeakLeft = 0.0f;
        outputBus.outputPeakRight = 0.0f;
    }
    leaveEngine();
    audioHandOver.inProcessFlag.store(0);
}

void KwUniClient::runControlTick(float* outFirst, float* outSecond, int32_t frame)
{
    KW_ASSERT_AUDIO_THREAD();
    if (outputBus.bufferedFrames > 0)
        flushSubBlock(outFirst, outSecond, frame);
    systemInfo().tickFrameCounter.store(0);
    applyDueMidiEvents();
    stepClockTick();
    {
        const KwTableReadScope tables(tableReadGate);
        runLanes();
        globalMix().latchTickGains();
        runKnobTables();
        editFlagRaisedUnseen = false;
    }
    systemInfo().tickFlag.store(0, std::memory_order_relaxed);
}

KwEffect* KwUniClient::chainEffect(int lane)
{
    if (lane != kLaneVinyl)
        return lanes()[lane].effect.get();
    const int32_t mode = laneSwitches().vinylModeSwitch.state;
    if (mode == 0)
        return lanes()[lane].effect.get();
    if (mode == 1)
        return lanes()[lane].altEffect.get();
    return nullptr;
}

void KwUniClient::flushSubBlock(float* outFirst, float* outSecond, int32_t frame)
{
    const int32_t m = outputBus.bufferedFrames;
    outputBus.bufferedFrames = 0;
    if (m <= 0)
        return;
    float* const wetLeft = outputBus.subBlock[kLeftWet];
    float* const wetRight = outputBus.subBlock[kRightWet];
    for (int lane = 0; lane < kLaneCount; ++lane)
        if (KwEffect* effect = chainEffect(lane))
            effect->process(wetLeft, wetRight, m);

    // Each output frame is the wet pass added to a cleared frame, then the dry pass: (0 + wet) + dry, which is
    // what clearing the frame and adding the two passes gives, -0 turned +0 included.
    const float wet = globalMix().wetMixGain;
    const float dry = globalMix().dryMixGain;
    mixSubBlock(outFirst + (frame - m), wetLeft, outputBus.subBlock[kLeftDry], wet, dry, m);
    if (outSecond)
        mixSubBlock(outSecond + (frame - m), wetRight, outputBus.subBlock[kRightDry], wet, dry, m);
}

void KwUniClient::bufferInput(const float* inLeft, const float* inRight, int32_t from, int32_t m)
{
    const int32_t b = outputBus.bufferedFrames;
    float* const wetLeft = outputBus.subBlock[kLeftWet] + b;
    float* const wetRight = outputBus.subBlock[kRightWet] + b;
    float* const dryLeft = outputBus.subBlock[kLeftDry] + b;
    float* const dryRight = outputBus.subBlock[kRightDry] + b;
    // The input is copied before anything is written to the output, so in-place buffers are safe; what is not an
    // audible number arrives as silence.
    const auto bytes = sizeof(float) * static_cast<std::size_t>(m);
    if (inLeft)
        takeAudible(inLeft + from, wetLeft, dryLeft, m);
    else
    {
        std::memset(wetLeft, 0, bytes);
        std::memset(dryLeft, 0, bytes);
    }
    if (inRight)
        takeAudible(inRight + from, wetRight, dryRight, m);
    else
    {
        std::memset(wetRight, 0, bytes);
        std::memset(dryRight, 0, bytes);
    }
    queueFollowerInput(dryLeft, dryRight, m);
    outputBus.bufferedFrames = b + m;
}

void KwUniClient::queueFollowerInput(const float* left, const float* right, int32_t m)
{
    if (m > KwStutterFilterLanes::kFollowerQueueFrames - laneEngine.followerQueued)
        runQueuedFollowerInput();
    float* const queue = laneEngine.followerQueue + laneEngine.followerQueued;
    // left > right ? left : right, which is what maxps gives lane by lane (NaN and equal pairs take right).
    int32_t i = 0;
    for (; m - i >= 4; i += 4)
        _mm_storeu_ps(queue + i, _mm_max_ps(_mm_loadu_ps(left + i), _mm_loadu_ps(right + i)));
    for (; i < m; ++i)
        queue[i] = left[i] > right[i] ? left[i] : right[i];
    laneEngine.followerQueued += m;
}

void KwUniClient::finishOutput(float* outFirst, float* outSecond, int32_t n)
{
    // Master gain: a linear ramp from the last gain to a new target over a fixed time (512 frames at 44.1 kHz,
    // a usual block), carried across blocks, so that the output does not depend on how the host cuts its blocks
    // (a ramp over a whole 65536-frame first block was 1.5 s of near silence). Peaks after the gain, before the
    // DC blocker; a block of negative samples reads 0.
    // The follower's queue runs here too, so no frame waits past its block.
    KwFollowerPass follower(laneEngine);
    const float* const followIn = laneEngine.followerQueue;
    const int32_t followCount = laneEngine.followerQueued;
    laneEngine.followerQueued = 0;
    KwGlobalMix& mix = globalMix();
    const float target = mix.masterGainTarget;
    if (target != mix.rampTarget)
    {
        const int32_t length = masterRampFrames(systemInfo().sampleRate);
        mix.rampTarget = target;
        mix.rampFramesLeft = length;
        mix.rampStep = (target - mix.masterGain) / static_cast<float>(length);
    }
    if (mix.rampFramesLeft > 0)
    {
        const int32_t ramped = mix.rampFramesLeft < n ? mix.rampFramesLeft : n;
        outputStage<GainMode::Ramp>(outFirst, outSecond, n, mix.masterGain, mix.rampStep, ramped, target,
                                    outputBus.dcBlockerLeft, outputBus.dcBlockerRight, outputBus.outputPeakLeft,
                                    outputBus.outputPeakRight, followIn, followCount, follower);
        mix.rampFramesLeft -= ramped;
        if (mix.rampFramesLeft == 0)
            mix.masterGain = target;
    }
    else
    {
        float gain = target;
        if (target != 1.0f)
            outputStage<GainMode::Constant>(outFirst, outSecond, n, gain, 0.0f, 0, target, outputBus.dcBlockerLeft,
                                            outputBus.dcBlockerRight, outputBus.outputPeakLeft,
                                            outputBus.outputPeakRight, followIn, followCount, follower);
        else
            outputStage<GainMode::Unity>(outFirst, outSecond, n, gain, 0.0f, 0, target, outputBus.dcBlockerLeft,
                                         outputBus.dcBlockerRight, outputBus.outputPeakLeft, outputBus.outputPeakRight,
                                         followIn, followCount, follower);
        mix.masterGain = target;
    }
    follower.store(laneEngine);
    settleDcBlocker(outputBus.dcBlockerLeft);
    settleDcBlocker(outputBus.dcBlockerRight);
    editorLink().publishAudio(transport().currentStep(), laneEngine.filterCutoffSent, outputBus.outputPeakLeft,
                              outputBus.outputPeakRight);
}
