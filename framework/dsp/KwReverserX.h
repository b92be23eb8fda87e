#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/dsp/KwEffect.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

// Reverse lane: records a one-bar ring; while triggered it plays pass after pass backwards, each pass the audio
// that arrived during the previous one, with a triangular fade at both ends and an optional decay over passes.
class KwReverserX : public KwEffect
{
  public:
    enum class Param : int
    {
        Size = 0,
        XFade = 1,
        Decay = 2,
        Trigger = 3,
        Count = 4
    };
    static constexpr int kParameterCount = static_cast<int>(Param::Count);
    static void showXFade(float value, char* text);
    // Defaults are stored only: the constructor applies none.
    static constexpr KwParameterInfo kParameters[] = {
        {.name = "Size"},
        {.name = "XFade", .maximum = 100.0f, .unit = "%", .display = showXFade},
        {.name = "dec"},
        {.name = "trig"},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));

    // Any thread that builds the plug-in.
    KwReverserX(int typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~KwReverserX() override;

    // Audio thread (step clock) or a host thread on a rate change; may grow the rings.
    void tempoChanged() override;
    void prepare() override;
    void touchStatePages() override;
    // Audio thread.
    void process(float* left, float* right, int frames) override;
    // The engine's owner; an unknown index is reported, never shown from here.
    void setParameter(int index, float value) override;
    void clear() override;
    void update() override;
    void release() override;
    int auxFlag() override { return 1; }
    void setMix(float mix) override;
    // UI thread.
    void getParameterDisplay(int index, float value, char* text) override;
    void getValueNames(int index, std::vector<std::string>& names) override;
    float getValueCount(int index) override;

    float mixLevel = 0.0f;
    float mixStep = 0.0f;
    AlignedFloatBuffer ringLeft;
    AlignedFloatBuffer ringRight;
    bool restartRequest = false;
    float passShare = 0.0f;
    uint32_t ringLength = 0;
    uint32_t writePos = 0;
    uint32_t readPos = 0;
    uint32_t passPos = 0;
    uint32_t passLength = 100;
    uint32_t pendingLength = 100;
    float lastGate = 0.0f;
    float fadeShare = 0.0f;
    float decay = 1.0f;
    float decayGain = 1.0f;
    float decayStep = 0.0f;
    bool running = false;
    bool changed = false;

  protected:
    // The twin shares every field and operation; only its pass handling differs.
    KwReverserX(int typeId, KwSystemInfo* info, KwTimeTableList* timeTables, bool twin);
    void start();
    void growRings();
    void sizeRings();

    bool twin = false;
    bool muteFirstPass = false;
};

// The twin that the plug-in never builds: its first pass after a start is silent, the next plays that pass
// reversed, and the decay restarts at every pass end.
class KwReverserX2 : public KwReverserX
{
  public:
    // Any thread that builds the plug-in.
    KwReverserX2(int typeId, KwSystemInfo* info, KwTimeTableList* timeTables);

    bool isMutingFirstPass() const { return muteFirstPass; }
};
