#pragma once

#include "framework/core/KwAligned.h"
#include "framework/core/KwGlide.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/shared/KwDelayBank4.h"
#include "framework/dsp/library/shared/KwLibraryMath.h"

#include <cstdint>
#include <iterator>

// Eight-line feedback delay network reverb ("Reverb HQ"): two banks of four lines, the left input feeding bank A
// (lines 4, 6, 0, 2) and the right bank B (lines 5, 7, 1, 3). Each line is an all-pass diffuser on a short line,
// a long line and a one-pole absorbent filter; a Householder reflection with a lane rotation mixes each bank, an
// orthonormal butterfly couples the two. Line lengths are primes from the prime-note line tuning of the room
// size (glided over 35 ms); the gains give 60 dB of decay over the decay time, per line.
class RevOlvardoEco : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Reverb HQ";
    enum class Param : int
    {
        RoomSize = 0,
        ReverbTime = 1,
        Reflectivity = 2,
        Count = 3
    };
    // "%8.2f" of value x 100.
    static void displayHundredths(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Room Size", .defaultValue = 0.61f, .display = displayHundredths},
        {.name = "Reverb Time", .display = displayHundredths},
        {.name = "Reflectivity", .defaultValue = 0.5489f, .display = displayHundredths},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr float kDiffuserLineSamples = 3500.0f; // at 44100 Hz
    static constexpr float kLongLineSamples = 8900.0f;     // at 44100 Hz

    RevOlvardoEco(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~RevOlvardoEco() override;

    // host thread: sample-rate constants and grow-only line sizes; a new rate re-runs the tuning
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    // audio thread: zeroes the lines (coefficients, distances and indices stay)
    void release() override;
    int auxFlag() override { return 1; }
    // audio thread: the amount is reached through a ramp
    void setMix(float m) override;
    // UI thread: the table's text for the three parameters, none for a derived class's fourth, an empty text for
    // an index outside the parameters
    void getParameterDisplay(int index, float value, char* text) override;

    // The tuning's results and the network's coefficients, by line 0..7 or by bank lane.
    struct Tuning
    {
        float previousLarge[8];
        float previousPrime[8];
        float large[8];
        float table[8];
        float chosen[8];
    };

    float roomSizeValue = 0.61f;
    float reverbTimeValue = 0.5f;
    float reflectivityValue = 0.5489f;
    float mixValue = 0.5597f;
    KwTickGlide roomGlide;
    float inverseSoundSpeed = 0.0f;
    float roomSize = 0.0f;
    float travelTime = 0.0f;
    float timeRatio = 0.0f;
    float decayTime = 0.0f;
    float noteZeroFrequency = 0.0f;
    float inverseNoteZeroFrequency = 0.0f;
    float dampingRatioSquared = 0.0f;
    float dampingSlope = 0.0f;
    float firstNote = 0.0f;
    float noteStep = 0.0f;
    float samplePeriod = 0.0f;
    // The rate of the last tuning (0 before the first).
    float tunedRate = 0.0f;
    Tuning longTuning{};
    Tuning diffuserTuning{};
    float lineSeconds[2][4] = {};
    float logGainInput[2][4] = {};
    float logGain[2][4] = {};
    float gain[2][4] = {};
    float dampingPole[2][4] = {};
    float dampingGain[2][4] = {};
    float butterflyGain = 0.0f;
    float diffuserCoefficient = 0.0f;

    struct Bank
    {
        float longTarget[4] = {};
        float longDistance[4] = {};
        float longStep[4] = {};
        float diffuserTarget[4] = {};
        float diffuserDistance[4] = {};
        float diffuserStep[4] = {};
        KwDelayBank4 diffuserLines;
        KwDelayBank4 longLines;
    };
    Bank banks[2];

    // Everything a frame leaves for the next; registered, so a suspend silences the tail with the lines.
    struct FrameState
    {
        float diffuserOut[2][4];
        float diffuserFeed[2][4];
        float diffuserPrevious[2][4];
        float damped[2][4];
        float feedback[2][4]; // [0] into bank A, [1] into bank B
        float wetLeft;
        float wetRight;
    };
    FrameState frame{};
    KwRampedValue<double> mixRamp;

    // Bank lane j of bank b carries this line.
    static constexpr int kBankLines[2][4] = {{4, 6, 0, 2}, {5, 7, 1, 3}};

  protected:
    // The base part with `count` parameters, the lines and their registration; no prepare, no parameters.
    RevOlvardoEco(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables, int count);
    // The sample-rate set-up of the network (prepare without the re-tuning).
    void prepareNetwork();
    // One frame of the network for bank inputs inL and inR (already scaled); writes frame.wetLeft/wetRight.
    void networkFrame(float inL, float inR);
    // The glide and the distance ramps of update (without the mix ramp).
    void updateNetwork();
    void setNetworkParameter(int index, float value);
    void applyReflectivity(float value);
    void runTuning();
    void refreshDecay();
    void refreshDamping(int bank);
};
