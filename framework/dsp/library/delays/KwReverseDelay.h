#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>

// Reverse delay as a fixed network of small units over four sample tables: per channel one table records the
// input while the other plays the previous segment backwards, and the two swap at every segment boundary; a
// 24 Hz follower crossfades between them and a 32-frame dip softens each boundary. An output stage moves from
// the input to the reversed signal by a position smoothed at 24 Hz; the base mix gains blend the result with the
// input. One parameter: the segment length, up to four beats (held to the tables' length).
class KwReverseDelay : public KwEffect
{
  public:
    enum class Param : int
    {
        Length = 0,
        Count = 1
    };
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "", .maximum = 4.0f, .unit = "beats"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    static constexpr std::uint32_t kTableValuesAt44k = 192000;
    static constexpr int kDipLength = 32;

    // A value table of the sample memory: interpolated reads (0 outside the values) and direct writes.
    struct SampleTable
    {
        AlignedFloatBuffer values;
        std::uint32_t count = 0;

        // Set-up thread: count values (plus one guard), zeroed.
        void resize(std::uint32_t n);
        void reset() { values.clearContents(); }
        float read(float position) const;
    };

    // A bilinear one-pole whose recursion reaches back two frames: y = a (y[n-2] + 1e-16) + b (x + x[n-1]).
    struct Smoother
    {
        float a = 0.0f, b = 0.0f;
        float previousInput = 0.0f;
        float last = 0.0f, beforeLast = 0.0f;

        float step(float x);
    };

    KwReverseDelay(std::uint32_t typeId, KwSystemInfo* info);
    ~KwReverseDelay() override;

    // audio thread (inside a tick): re-applies the segment length
    void tempoChanged() override;
    // host thread: smoother coefficients and the tables for the sample rate
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    // any thread: index 0 the segment length; 1 to 4 ignored; others reported
    void setParameter(int index, float value) override;
    // set-up thread
    void clear() override;

    float segmentFrames() const { return segment; }
    float limitFrames() const { return limit; }
    float dipStartFrame() const { return dipStart; }
    std::uint32_t tableValues() const { return tables[0].count; }
    float outputPosition() const { return position.last; }
    float follower() const { return follow.last; }
    float counter() const { return frameCounter; }
    float half() const { return halfIndex; }

  private:
    float rawLength = 1.0f;
    float segment = 0.0f;
    float limit = 0.0f;
    float dipStart = 0.0f;
    Smoother position;
    // The output stage moves to the reversed signal: the position smoother's input.
    float positionInput = 1.0f;
    float frameCounter = 0.0f;
    float halfIndex = 0.0f;
    Smoother follow;
    float previousHalf = 0.0f;
    // Left A, left B, right A, right B.
    SampleTable tables[4];
    std::int32_t dipCounter = 0;
    float dipLastTrigger = 0.0f;
};
