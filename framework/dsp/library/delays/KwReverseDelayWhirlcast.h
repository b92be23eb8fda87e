#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwAligned.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/delays/KwTimeModes.h"
#include "framework/dsp/library/shared/KwCrossfadeMixer.h"

#include <cstdint>
#include <iterator>

// Stereo reverse echo: each channel records into a ring of six beats and plays the last D frames backwards,
// segment after segment, each shaped by a fade-in and a fade-out; the reversed signal is fed back inverted. Each
// channel has its own time and time mode (Sync, SyncTP, Free). A ramped mix stage blends dry and wet.
//
// The rings are reserved for six beats at the slowest tempo when built and prepared, so tempoChanged on the
// audio thread never allocates; they are not in the state-buffer list (only activate empties them). Blocks
// longer than the construction-time control tick are processed in pieces of that length.
class KwReverseDelayWhirlcast : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "Reverse Delay";
    enum class Param : int
    {
        TimeLeft = 0,
        TimeRight = 1,
        Feedback = 2,
        Fade = 3,
        Count = 4
    };
    // "%3.2f" of value x 100.
    static void displayHundredths(float value, char* text);
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Time Left"},
        {.name = "Time Right"},
        {.name = "Feedback", .display = displayHundredths},
        {.name = "Fade", .display = displayHundredths},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    // The values the constructor stores without applying them (the times it turns into frames itself);
    // getDefaultValue keeps the table's 0.5.
    static constexpr float kStartValues[] = {0.1f, 0.2f, 0.5f, 0.25f};
    static_assert(std::size(kStartValues) == std::size(kParameters));
    static constexpr KwOptionInfo kOptions[] = {
        {.which = 0, .valueNames = kTimeModeNames},
        {.which = 1, .valueNames = kTimeModeNames},
    };

    KwReverseDelayWhirlcast(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwReverseDelayWhirlcast() override;

    // audio thread (inside a tick)
    void tempoChanged() override;
    // host thread: reserves the rings, then as tempoChanged
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread
    void setOption(int which, int value) override;
    int getOption(int which) override;
    // UI thread
    void getOptionValueNames(int which, KwStringList& names) override;
    // audio thread, once per control tick
    void update() override;
    // set-up thread
    int activate() override;
    int auxFlag() override { return 1; }
    // any thread: forwarded to the mix stage, which defers a value that arrives while process runs
    void setMix(float m) override;
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    // Frames of a delay time for a mode at position x (0..1); 0 for an unknown mode.
    static std::uint32_t delayTimeForMode(std::int32_t mode, const KwSystemInfo* info, float x);
    // Display text of a delay time for a mode at position x, into text (kDisplayTextSize bytes).
    static void timeModeValueName(std::int32_t mode, float x, char* text);

    std::uint32_t ringLength() const { return ringFrames; }
    std::uint32_t delayTime(int channel) const { return delayFrames[channel]; }
    std::int32_t segmentLength(int channel) const { return segment[channel]; }
    std::int32_t fadeLength(int channel) const { return fade[channel]; }
    std::uint32_t writePosition() const { return writePos; }
    bool firstPass() const { return firstPassFlag; }
    double feedbackCurrent() const { return feedbackNow; }
    const KwCrossfadeMixer& mixStage() const { return mixer; }
    std::uint64_t ringCapacity() const { return rings[0].capacity; }

  private:
    void reserveRings();
    void processPiece(float* left, float* right, std::uint32_t frames);

    KwCrossfadeMixer mixer;
    // One control tick of the construction-time context each; carry the wet signal to the mix stage.
    AlignedFloatBuffer wet[2];
    std::uint32_t wetFrames = 0;
    AlignedFloatBuffer rings[2];
    double feedbackTarget = 0.0;
    double feedbackNow = 0.0;
    double feedbackIncrement = 0.0;
    std::uint32_t writePos = 0;
    std::uint32_t ringFrames = 0;
    std::uint32_t delayFrames[2] = {};
    std::int32_t segment[2] = {};
    std::int32_t fade[2] = {64, 64};
    double readPos[2] = {};
    std::int32_t countdown[2] = {};
    std::int32_t timeMode[2] = {};
    bool firstPassFlag = true;
};
