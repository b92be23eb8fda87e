#pragma once

#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwStateVariableFilter.h"

#include <cstdint>
#include <iterator>

// Plain stereo feedback delay over two four-beat lines: one time that is free, tempo-synced or tuned to a note,
// feedback, a channel cross-mix ("Width") and a high-pass state-variable filter on the wet signal ("Cutoff").
// Time changes jump or glide the read head like a tape; with glide on, a synced change re-maps the echoes in
// the lines to the new time.
//
// The lines are reserved for four beats at the slowest tempo when the effect is built and prepared, so a tempo
// change on the audio thread only shortens or lengthens them within that room and keeps their contents.
class KwDelay : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Delay";
    enum class Param : int
    {
        Delay = 0,
        Feedback = 1,
        Width = 2,
        Cutoff = 3,
        Count = 4
    };
    enum TimeMode : std::int32_t
    {
        kFree = 0,
        kSynced = 1,
        kNoteTuned = 2
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Delay"},
        {.name = "Feedback"},
        {.name = "Width"},
        {.name = "Cutoff"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kOptionTimeMode = 0;
    static constexpr int kOptionGlide = -1;
    static constexpr const char* kTimingNames[] = {"free", "synced", "note"};
    static constexpr const char* kGlideNames[] = {"jump", "glide"};
    static constexpr KwOptionInfo kOptions[] = {
        {.which = kOptionTimeMode, .valueNames = kTimingNames, .label = "time mode"},
        {.which = kOptionGlide, .valueNames = kGlideNames, .label = "time changes"},
    };
    static constexpr std::int32_t kMinFreeDelay = 128;

    KwDelay(std::uint32_t typeId, KwSystemInfo* info);
    ~KwDelay() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void processAlternate(float* left, float* right, int frames) override;
    // audio thread
    void setParameter(int index, float value) override;
    // set-up thread
    void setOption(int which, int value) override;
    int getOption(int which) override;
    void clear() override;
    // audio thread, once per control tick
    void update() override;
    int activate() override;
    int auxFlag() override { return 1; }
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;
    float getValueCount(int index) override;

    std::uint32_t lineLength() const { return n; }
    std::int32_t delayFrames() const { return delay; }
    std::int32_t writePositionFrames() const { return writePosition; }
    float readPositionFrames() const { return readPosition; }
    float readSpeedValue() const { return readSpeed; }
    float feedbackValue() const { return feedback; }
    std::uint64_t lineCapacity() const { return leftLine.capacity; }
    const float* leftLineData() const { return leftLine.data; }

  private:
    void reserveLines();
    void remapLines(std::int32_t oldDelay, std::int32_t newDelay);
    template <bool Filtered> void run(float* left, float* right, int frames);

    std::uint32_t n = 0;
    std::int32_t delay = 0;
    std::int32_t writePosition = 0;
    std::int32_t glide = 1;
    std::int32_t timeMode = kFree;
    float width = 0.0f;
    float widthComplement = 1.0f;
    float feedback = 0.5f;
    float readPosition = 0.0f;
    float readSpeed = 1.0f;
    AlignedFloatBuffer leftLine;
    AlignedFloatBuffer rightLine;
    KwStateVariableFilter leftFilter;
    KwStateVariableFilter rightFilter;
    // Parameters the owner has set: prepare re-applies them after its clear.
    std::uint32_t setMask = 0;
};
