#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Beat looper: keeps the last bar (four beats) of input in history rings and, when triggered (activate), loops a
// stretch of it forwards (the input captured after the trigger) or backwards (the input before it) at a variable
// speed, with a crossfade at the loop seam and a declick fade when the loop length jumps. The loop length is
// free, a tempo division or the period of a note. recordInput feeds the rings; process only plays.
//
// The buffers are reserved for a bar at the slowest tempo when built and prepared, so tempoChanged, which runs on
// the audio thread, only sets the bar length within that room and zeroes it (giving the pages back).
class KwLoop : public KwEffect
{
  public:
    static constexpr const char* kEffectName = "Looper";
    enum class Param : int
    {
        Size = 0,
        Direction = 1,
        XFade = 2,
        Count = 3
    };
    // -100..100 without a unit.
    static void showDirection(float value, char* text);
    // 0..100 without a unit.
    static void showNumber(float value, char* text);
    // Defaults are stored only: the constructor applies none.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size"},
        {.name = "Direction", .minimum = -100.0f, .maximum = 100.0f, .display = showDirection},
        {.name = "XFade", .display = showNumber},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr int kOptionSizeMode = 0;
    static constexpr const char* kSizeModeNames[] = {"free", "tempo", "note"};
    static constexpr KwOptionInfo kOptions[] = {{.which = kOptionSizeMode, .valueNames = kSizeModeNames}};
    enum SizeMode : int
    {
        kFree = 0,
        kTempo = 1,
        kNote = 2
    };
    enum Status : std::uint32_t
    {
        kReady = 0,
        kAllocationFailed = 1,
        kRebuilding = 2,
        kEmpty = 3
    };

    // Without a note table, note sizes use the context's note frequencies (MIDI note k at noteFrequency(k + 36)).
    KwLoop(std::uint32_t typeId, KwSystemInfo* info);
    // noteTable: frequencies in Hz indexed by note, at least 129 entries, owned by the caller.
    KwLoop(std::uint32_t typeId, const float* noteTable, KwSystemInfo* info);

    // audio thread (inside a tick): the bar length follows the tempo; a change zeroes the buffers
    void tempoChanged() override;
    // host thread: reserves for the slowest tempo, then as tempoChanged
    void prepare() override;
    // audio thread: plays the loop into the block, mixed with the dry input
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // set-up thread: option 0, the size mode (0 free, 1 tempo, 2 note), used at the next "Size"
    void setOption(int which, int value) override;
    void clear() override;
    // audio or set-up thread: the trigger
    int activate() override;
    void getParameterDisplay(int index, float value, char* text) override;
    int isBipolarParameter(int index) override { return index == static_cast<int>(Param::Direction) ? 1 : 0; }

    // audio thread: feeds the history rings and a running capture
    void recordInput(const float* left, const float* right, int frames);

    std::int32_t barFrames() const { return n; }
    std::int32_t loopFrames() const { return loopLength; }
    float playPosition() const { return position; }
    float playSpeed() const { return speed; }
    float crossfadeFrames() const { return crossfade; }
    float declickFade() const { return declick; }
    bool isCapturing() const { return capturing != 0; }
    std::uint32_t status() const { return auxWord; }
    std::int32_t sizeMode() const { return mode; }

  private:
    void reserve();
    void zeroBuffers();
    std::int32_t sizeFor(float v) const;

    // loop, backward history (2n each); seam, forward history (n each); [0] left, [1] right.
    AlignedFloatBuffer loop[2];
    AlignedFloatBuffer backward[2];
    AlignedFloatBuffer seam[2];
    AlignedFloatBuffer forward[2];
    float lastOut[2] = {};
    std::int32_t n = 0;
    std::int32_t loopLength = 0;
    std::int32_t forwardIndex = 0;
    std::int32_t capturePosition = 0;
    std::int32_t backwardIndex = 0;
    std::int32_t mode = kFree;
    std::int32_t capturing = 0;
    std::int32_t direction = 1;
    float position = 0.0f;
    float speed = 0.0f;
    float declick = 0.0f;
    float crossfade = 0.0f;
    float directionValue = 0.0f;
    const float* notes = nullptr;
};
