#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwSystemInfo.h"

#include <cstdint>

// Small stereo filter with five types chosen per call: 0 two-pole state-variable high-pass, 1 two-pole resonator
// with a zero at 0 Hz, 2 four-pole state-variable low-pass (two sections in series), 3 comb tuned to half a
// period of the cutoff, 4 four-stage ladder low-pass; any other type leaves blocks unchanged. The state-variable
// coefficients come from two fixed 11 x 11 grids over frequency (column j: j/20 of the sample rate) and
// resonance (row); the two coefficients of types 0, 2 and 3 glide linearly over the block in which they change.
//
// A building block of several library delays: the owner calls setCutoff once per block, then one process call
// over the same frames. prepare (construction, and the owner's own prepare) sizes the comb lines for the
// context's sample rate; it may allocate and never runs on the audio thread.
class KwDirectFilter
{
  public:
    static constexpr int kGridSize = 11;
    static constexpr int kGridCells = kGridSize * kGridSize;
    static constexpr std::uint32_t kCombFramesAt44k = 1600;

    enum Type : std::int32_t
    {
        HighPass = 0,
        Resonator = 1,
        LowPass = 2,
        Comb = 3,
        Ladder = 4,
    };

    // The shared grids, cell row x 11 + column: the state-variable frequency and damping coefficients.
    static const float kCutoffGrid[kGridCells];
    static const float kDampingGrid[kGridCells];

    explicit KwDirectFilter(KwSystemInfo* info);
    virtual ~KwDirectFilter();
    KwDirectFilter(const KwDirectFilter&) = delete;
    KwDirectFilter& operator=(const KwDirectFilter&) = delete;

    // Set-up thread: the sample-rate constants and the comb lines (zeroed).
    void prepare();
    // Audio thread, once per block: a change of cutoff or resonance glides over n frames (types 0, 2, 3).
    void setCutoff(std::int32_t type, float control, float resonance, std::int32_t n);
    // Audio thread: new coefficients at once and cleared histories (the resonator's are kept).
    void reset(std::int32_t type, float control, float resonance);
    void computeCoefficients(std::int32_t type);
    // Audio thread: in place. The stereo comb clips its input to [-1, 1] and writes the clipped value back.
    void processStereo(float* left, float* right, std::int32_t frames);
    void processMono(float* block, std::int32_t frames);

    // Cutoff in Hz of a control: 20000 (0.9 c + 0.1)^3 up to 1, a value above 1 taken as Hz.
    static float cutoffForControl(float control);

    std::int32_t type() const { return filterType; }
    float cutoffHz() const { return cutoff; }
    float resonanceValue() const { return resonance; }
    float controlValue() const { return control; }
    float glideA() const { return currentA; }
    float glideB() const { return currentB; }
    float stepOfA() const { return stepA; }
    float stepOfB() const { return stepB; }
    float highPassF() const { return hpF; }
    float highPassQ() const { return hpQ; }
    float lowPassF() const { return lpF; }
    float lowPassQ() const { return lpQ; }
    float combDelay() const { return combDelayLength; }
    float combFeedbackValue() const { return combFeedback; }
    std::uint32_t combLineLength() const { return combLength; }
    float resonatorHistory() const { return resY1L; }
    const float* cutoffGridPointer() const { return cutoffGrid; }
    const float* dampingGridPointer() const { return dampingGrid; }

    // Grid lookup of the state-variable types: bilinear over the frequency position x = freqScale x cutoff and
    // the resonance position r x 10 (r already limited by the type).
    float gridLookup(const float* grid, float r) const;

    friend void initDirectFilterState(KwDirectFilter& filter);

  private:
    float resonanceFor(std::int32_t type, float r) const;
    void clearHistories();
    void takeActivePair(std::int32_t type, float& a, float& b) const;
    float combStage(AlignedFloatBuffer& line, float x, float& s, float& prevS, float& y, std::uint32_t readIndex,
                    std::uint32_t writeIndex);

    KwSystemInfo* context = nullptr;
    const float* dampingGrid = nullptr;
    const float* cutoffGrid = nullptr;
    float control = 0.0f;
    // Ladder (left y1..y4 and previous terms; right likewise), coefficients gain, p, k.
    float ladL[4] = {}, ladPrevInL = 0.0f, ladPrevL[3] = {};
    float ladR[4] = {}, ladPrevInR = 0.0f, ladPrevR[3] = {};
    float ladGain = 0.0f, ladP = 0.0f, ladK = 0.0f;
    float currentA = 0.0f, stepA = 0.0f, currentB = 0.0f, stepB = 0.0f;
    std::int32_t filterType = 0;
    float cutoff = 20.0f;
    float resonance = 0.0f;
    float freqScale = 0.0f;
    float hpF = 0.0f, hpQ = 0.0f;
    float hpBandL = 0.0f, hpLowL = 0.0f, hpHighL = 0.0f, hpBandR = 0.0f, hpLowR = 0.0f, hpHighR = 0.0f;
    float maxCutoff = 0.0f, minCutoff = 0.0f, radiansPerHz = 0.0f, quarterTurn = 1.5707964f;
    float resA0 = 0.0f, resA1 = 0.0f, resB1 = 0.0f, resB2 = 0.0f;
    float resPrevInL = 0.0f, resY2L = 0.0f, resY1L = 0.0f, resPrevInR = 0.0f, resY2R = 0.0f, resY1R = 0.0f;
    float lpF = 0.0f, lpQ = 0.0f;
    float lpL[6] = {}, lpR[6] = {}; // band1, low1, high1, band2, low2, high2
    float combFeedback = 0.0f, combDelayLength = 0.0f, samplesPerMs = 0.0f;
    std::uint32_t combWrite = 0;
    std::uint32_t combLength = kCombFramesAt44k;
    AlignedFloatBuffer combLeft;
    float dampInv = 0.0f, dampMinus = 0.0f, dampW = 0.0f;
    float combSL = 0.0f, combPrevSL = 0.0f, combYL = 0.0f;
    AlignedFloatBuffer combRight;
    float combSR = 0.0f, combPrevSR = 0.0f, combYR = 0.0f;
};

// The start state of a direct filter: grids set, type 0, comb length 1600 and write index 0, every coefficient,
// constant and history 0, cutoff and resonance -1 (unset). The constructor calls it once, before prepare.
void initDirectFilterState(KwDirectFilter& filter);
