#pragma once

#include <cstdint>
#include <iterator>

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwCurveTables.h"
#include "framework/dsp/KwEffect.h"

// Vinyl lane effect (lane mode 0): a short delay whose read distance swings with a tempo-synced sine shaped by a
// power curve, bending the pitch like a warped record; crossfaded linearly with the dry signal.
class KwVinyl : public KwEffect
{
  public:
    static constexpr int kSineSize = 1024;
    enum class Param : int
    {
        Speed = 0,
        Size = 1,
        Slope = 2,
        Gate = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "speed", .defaultValue = 0.8499f, .display = writeFixedDisplay},
        {.name = "size", .defaultValue = 1.0f, .display = writeFixedDisplay},
        {.name = "slope", .defaultValue = 0.9799f, .display = writeFixedDisplay},
        {.name = "g", .defaultValue = 1.0f, .display = writeFixedDisplay},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwVinyl(uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables = nullptr);
    ~KwVinyl() override;

    // audio (inside a tick): re-applies "speed"
    void tempoChanged() override;
    // host thread, after a sample-rate change
    void prepare() override;
    void touchStatePages() override;
    // audio
    void process(float* left, float* right, int frames) override;
    // the engine's owner
    void setParameter(int index, float value) override;
    // audio, once per control tick
    void update() override;
    int auxFlag() override { return 1; }
    // audio
    void setMix(float m) override { wetGain = 0.99f * m; }
    // UI thread: an index outside the table shows what the first parameter shows.
    void getParameterDisplay(int index, float value, char* text) override
    {
        KwEffect::getParameterDisplay(validIndex(index) ? index : 0, value, text);
    }

    float depthGoal = 0.0f;
    float depthGlideStep = 0.0f;
    float depthGlided = 0.0f;
    int32_t depthGlideTicks = 0;
    float slopeGoal = 0.0f;
    float slopeGlideStep = 0.0f;
    float slopeGlided = 0.0f;
    int32_t slopeGlideTicks = 0;
    float mixLevel = 0.0f;
    float mixStep = 0.0f;
    float lfoRate = 0.0f;
    float gateState = 0.0f;
    float lfoValue = 0.0f;
    float lfoPhase = 0.0f;
    float slopeTarget = 0.0f;
    float slopeCurrent = 0.0f;
    float slopeStep = 0.0f;
    float maxDepth = 0.0f;
    float depthTarget = 0.0f;
    float depthCurrent = 0.0f;
    float depthStep = 0.0f;
    float wetLeft = 0.0f;
    float wetRight = 0.0f;
    uint32_t writePos = 0;
    uint32_t lineLength = 0;
    AlignedFloatBuffer lineLeft;
    AlignedFloatBuffer lineRight;

  private:
    bool linesUsable() const;
};
