#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwPercentText.h"
#include "framework/dsp/KwEffect.h"

#include <atomic>
#include <cstdint>
#include <iterator>

// Slice reverser: records continuously into two lines of four beats and, while its gate ("trig") is open, plays
// the most recent slice (a tempo division) from its end to its start, with a crossfade at both ends of every
// slice and an optional fade-out over the slice, mixed with the input by an equal-power law ramped per block.
//
// The lines are plain blocks (not in the state-buffer list) reserved for the slowest tempo when built and
// prepared, so tempoChanged on the audio thread only sets their length.
class KwGatedReverser : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Reverser";
    enum class Param : int
    {
        Size = 0,
        XFade = 1,
        Decay = 2,
        Trig = 3,
        Count = 4
    };
    // "%3.2f %%" of value x 100.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size"},
        {.name = "XFade", .maximum = 100.0f, .unit = "%", .display = kwPercentFixedDisplay<kDisplayTextSize>},
        {.name = "dec"},
        {.name = "trig"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    KwGatedReverser(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwGatedReverser() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread: reserves the lines, then as tempoChanged, and zeroes them
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread
    void clear() override;
    // audio thread, once per control tick
    void update() override;
    // audio thread, when the gate falls
    void release() override;
    int auxFlag() override { return 1; }
    // audio thread: the mix target, held to 0..1
    void setMix(float m) override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;
    void getValueNames(int index, KwStringList& names) override;
    float getValueCount(int index) override;

    // 2 while tempoChanged rebuilds the lines, else 0.
    std::atomic<std::int32_t> bufferState{0};

    std::uint32_t lineFrames() const { return lineLength; }
    std::uint32_t sliceFrames() const { return sliceSize; }
    std::uint32_t pendingSliceFrames() const { return pendingSize; }
    bool running() const { return isRunning; }
    bool muted() const { return isMuted; }
    float fadeGain() const { return fade; }
    float fadeStep() const { return fadeIncrement; }
    float mixValue() const { return mixNow; }
    std::uint32_t writePosition() const { return writePos; }

  private:
    std::uint32_t sliceFor(float value) const;
    void recomputeFadeStep();
    void reserveLines();

    float mixNow = 0.0f;
    float mixIncrement = 0.0f;
    AlignedFloatBuffer leftLine;
    AlignedFloatBuffer rightLine;
    bool retrigger = false;
    float sliceCrossfade = 0.0f;
    std::uint32_t lineLength = 0;
    std::uint32_t writePos = 0;
    std::uint32_t readPos = 0;
    std::uint32_t positionInSlice = 0;
    std::uint32_t sliceSize = 100;
    std::uint32_t pendingSize = 100;
    float trigValue = 0.0f;
    float crossfadeValue = 0.0f;
    float decay = 1.0f;
    float fade = 1.0f;
    float fadeIncrement = 0.0f;
    bool isRunning = false;
    bool hasPending = false;
    bool isMuted = true;
};
