#pragma once

#include <atomic>
#include <cstdint>

// Ramped dry/wet mix stage of the time-mode delays: four gains (dry left, dry right, wet left, wet right) from
// one mix value by one of seven laws; a change moves the gains in a straight line over rampLength frames,
// across block boundaries. process leaves the mix in the dry blocks.
//
// Threads: process runs on the audio thread; setMix may come from any thread. Mix values only cross threads
// through atomics: setMix never writes the gains or the ramp. A value given while process runs waits in
// pendingMix and is applied by the first run without a ramp; a value given between runs is applied when the
// next run starts, exactly where applying it at once would have left it, and drops an older waiting value, so
// the last value given is the one that stays.
class KwCrossfadeMixer
{
  public:
    static constexpr std::uint32_t kLawCount = 7;

    // Law, mix m, no forced dry, no pending value, 32-frame ramps, at rest with the law's gains for m.
    void init(float m, std::uint32_t mixLaw = 0);
    // any thread
    void setMix(float m);
    // audio thread: the four blocks hold `frames` floats each; the result replaces the dry blocks. The wet
    // blocks are scaled in place except on the copy path.
    void process(float* dryLeft, float* dryRight, float* wetLeft, float* wetRight, std::uint32_t frames);

    // Set-up thread (not while process runs): every applied mix value then aims at the dry signal alone.
    void setForceDry(bool on) { forceDry = on ? 1.0f : 0.0f; }

    // The law's target gains for m (dry left, dry right, wet left, wet right); false for a law above 6.
    static bool lawGains(std::uint32_t law, float m, float out[4]);

    // Audio thread (or once no process runs).
    float currentGain(int lane) const { return gain[lane]; }
    float targetGainOf(int lane) const { return targetGain[lane]; }
    std::uint32_t rampFrames() const { return rampFramesLeft; }
    float pending() const { return pendingMix.load(std::memory_order_acquire); }
    float mixValue() const { return mix; }
    bool isBusy() const { return busy.load(std::memory_order_acquire) != 0; }

    std::uint32_t law = 0;
    std::uint32_t rampLength = 32;

    // Tests hold the stage busy to reach the deferral without a second thread.
    friend struct KwCrossfadeMixerTestAccess;

  private:
    void apply(float m);
    void run(float* dryLeft, float* dryRight, float* wetLeft, float* wetRight, std::uint32_t frames);

    float mix = 0.0f;
    float forceDry = 0.0f;
    std::uint32_t rampFramesLeft = 0;
    alignas(16) float targetGain[4] = {};
    alignas(16) float gain[4] = {};
    // -1.0: none.
    std::atomic<float> pendingMix{-1.0f};
    // A value given between runs, applied at the start of the next run.
    std::atomic<float> directMix{0.0f};
    std::atomic<bool> hasDirectMix{false};
    std::atomic<std::uint8_t> busy{0};
};
