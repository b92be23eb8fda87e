#pragma once

#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/drumverbs/KwDrumverbBody.h"
#include "framework/dsp/library/shared/KwBiquad.h"

#include <iterator>

// A reduced relative of the drum reverbs ("Macro"): the mix scales the input (a send), two chains of three
// allpasses (coefficient 0.8) make the early pair, two cross-coupled tanks of three undamped, LFO-modulated
// allpasses (0.666667) behind a fixed low shelf (-6.48 dB below 108.7 Hz) and high shelf (-3 dB above 19.9 kHz)
// make the late pair, and each output crossfades from early to late by the tail's balance. No dry signal.
//
// Lines, in registration order: early A1..A3, early B1..B3, tank A1..A3, tank B1..B3, tank delays A and B.
class KwMoxVerb : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Macro";
    enum class Param : int
    {
        Size = 0,
        Tail = 1,
        Count = 2
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "SZ", .defaultValue = 0.5998f},
        {.name = "tail_el", .defaultValue = 0.4497f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    enum Line : int
    {
        EarlyA1,
        EarlyA2,
        EarlyA3,
        EarlyB1,
        EarlyB2,
        EarlyB3,
        TankA1,
        TankA2,
        TankA3,
        TankB1,
        TankB2,
        TankB3,
        TankDelayA,
        TankDelayB,
        LineCount
    };

    KwMoxVerb(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwMoxVerb() override;

    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    // audio thread: stores the send level (held to 0..1)
    void setMix(float m) override;
    int auxFlag() override { return 1; }
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    const KwDrumverbBody::Line& line(int i) const { return lines[i]; }
    // Lane 0 the mix, 1 and 2 the tank delays, 3..6 the centres of tank A1, A2, B1, B2.
    float lane(int i) const { return smoothValue[i]; }
    float lateBalance() const { return balance; }
    float tailRatio() const { return ratio; }
    float spreadSamples() const { return spread; }
    float earlyDelay(int i) const { return earlyDelays[i]; }
    const KwBiquadCoefficients& lowShelf() const { return low; }
    const KwBiquadCoefficients& highShelf() const { return high; }
    float highShelfFrequency() const { return highHz; }

  private:
    float sizeValue = 0.5998f, tailValue = 0.4497f, mixValue = 1.0f;
    float smoothStep[8] = {};
    float smoothValue[8] = {0.0f, 2257.0f, 802.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float wetLevel = 0.0f;
    float roomSize = 0.0f, sizeDecayScale = 0.0f, ratio = 0.0f, decayTime = 0.0f, balance = 0.0f;
    float noteZeroFrequency = 0.0f;
    float spread = 0.0f;
    float fifthRatio = 0.0f;
    float earlyDelays[6] = {};
    float tankCentreA3 = 0.0f, tankCentreB3 = 0.0f;
    float decayGainA = 0.0f, decayGainB = 0.0f, modDepth = 0.0f;
    float lfoPhase = 0.0f, lfoShiftCoef = 0.0f, lfoMemory = 0.0f, lfoQuadrature = 0.0f, lfoQuadScaled = 0.0f;
    float highHz = 0.0f;
    KwBiquadCoefficients low{}, high{};
    KwBiquadState lowStateA{}, lowStateB{};
    float highW[2][2] = {}; // w1, w2 of tank A and tank B
    // Glides of tank A2, A1, B2, B1, then the two tank delays.
    KwTickGlide glides[6]{};
    KwDrumverbBody::Line lines[LineCount];
    float tankFeedbackA = 0.0f, tankFeedbackB = 0.0f;
};
