#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"

#include <array>
#include <iterator>

// The Chorus lane's effect: per channel a high-passed copy of the input runs through two cascaded modulated delay
// lines with shared feedback; one tempo-synced sine LFO modulates all four delays, the right channel blending
// towards the inverted LFO and lengthening its first delay by the width. It keeps its own control clock: the
// per-tick update runs from inside process, counted against the context's tick length.
class KwChorusVorn2 : public KwEffect
{
  public:
    static constexpr std::uint32_t kTypeId = 185;
    static constexpr int kRateSteps = 27;
    enum class Param : int
    {
        Rate = 0,
        Depth = 1,
        Feed = 2,
        Width = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "rate", .defaultValue = 0.2899f, .display = writeFixedDisplay},
        {.name = "depth", .defaultValue = 0.0499f, .display = writeFixedDisplay},
        {.name = "feed", .defaultValue = 0.0f, .display = writeFixedDisplay},
        {.name = "width", .defaultValue = 0.07f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwChorusVorn2(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables = nullptr);
    ~KwChorusVorn2() override;

    // audio thread (inside a tick): the LFO frequency follows samples per beat
    void tempoChanged() override;
    // host thread: grows the lines keeping their contents
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    // the engine's owner; indices outside 0..3 change nothing
    void setParameter(int index, float value) override;
    // audio thread: the mix target is m x 0.99
    void setMix(float m) override;
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    // Rate step for a normalised value, trunc(v x 26 + 0.5), held to the table.
    static int rateStepFor(float value);

    // A linear glide over a fixed number of control ticks, restarted whenever its target changes.
    struct Glide
    {
        float current = 0.0f;
        float step = 0.0f;
        float target = 0.0f; // the target the running glide heads for
        float ticksLeft = 0.0f;
    };

    float rateBeats[kRateSteps] = {};
    float spareA = 0.0f;
    std::uint32_t tickCounter = 0;
    const float* dryLeftSource = nullptr;
    const float* dryRightSource = nullptr;
    const float* wetLeftSource = nullptr;
    const float* wetRightSource = nullptr;
    float rateValue = 0.0f;
    float depthValue = 0.0f;
    float feedValue = 0.0f;
    float widthValue = 0.0f;
    float mixTarget = 0.0f;
    float spareB = 0.0f;
    float mixCurrent = 0.0f;
    float mixStep = 0.0f;
    float srScale = 1.0f;
    float depthSamples = 0.0f;
    float baseTarget = 0.0f;
    Glide base;
    float lfoFrequency = 0.0f;
    float lfoValue = 0.0f;
    float lfoPhase = 0.0f;
    float spareC = 0.0f;
    float spareD = 0.0f;
    float delayLeft1Target = 0.0f, delayLeft1 = 0.0f, delayLeft1Step = 0.0f;
    float feedbackTarget = 0.0f, feedbackCurrent = 0.0f, feedbackStep = 0.0f;
    float highLeft = 0.0f, bandLeft = 0.0f, lowLeft = 0.0f;
    float tapLeft1 = 0.0f;
    float lineLength = 0.0f;
    std::int32_t lineLengthInt = 0;
    AlignedFloatBuffer lineLeft1;
    float delayLeft2Target = 0.0f, delayLeft2 = 0.0f, delayLeft2Step = 0.0f;
    float tapLeft2 = 0.0f;
    AlignedFloatBuffer lineLeft2;
    float tapSumLeft = 0.0f;
    std::int32_t writeIndex = 0;
    float widthTarget = 0.0f;
    Glide widthGlide;
    float invertedLfo = 0.0f;
    float rightLfo = 0.0f;
    const float* lfoSources[3] = {};
    float delayRight1Base = 0.0f, widthOffset = 0.0f;
    float delayRight1Target = 0.0f, delayRight1 = 0.0f, delayRight1Step = 0.0f;
    float highRight = 0.0f, bandRight = 0.0f, lowRight = 0.0f;
    float tapRight1 = 0.0f;
    float lineLengthRight1 = 0.0f;
    AlignedFloatBuffer lineRight1;
    float delayRight2Target = 0.0f, delayRight2 = 0.0f, delayRight2Step = 0.0f;
    float tapRight2 = 0.0f;
    float lineLengthRight2 = 0.0f;
    AlignedFloatBuffer lineRight2;
    float tapSumRight = 0.0f;
    float inputLeft = 0.0f;
    float inputRight = 0.0f;

  private:
    // The filter states and taps that feed back into the lines: registered beside the lines so that a suspend
    // leaves no echo of the audio before it.
    std::array<float*, 10> recirculatingState();
    void tick();
    float read(const AlignedFloatBuffer& line, float position) const;
};
