/*
 * Registers two effect rows for the shared harness suite: a probe effect and the bare base effect.
 * Each row gives a factory that builds the effect from system info, plus the names, defaults,
 * registered block count and output bound the effect should report. In the probe, setParameter
 * fixes the smoothing target and the delay length, update turns the target into a per-frame ramp
 * step, and process applies that step frame by frame while running the 64-entry delay line.
 */
#include "tests/dsp/EffectHarness.h"

#include "framework/dsp/KwEffect.h"

#include <algorithm>
#include <cstdint>

namespace
{
// A pass-through with a short registered delay line, a registered smoothing field and a tempo-sized buffer
// reserved in prepare: small, but it exercises every check of the harness.
class KwHarnessProbe : public KwEffect
{
  public:
    explicit KwHarnessProbe(KwSystemInfo* info) : KwEffect(9001, 2, info, getTimeTableList1())
    {
        setEffectName("HarnessProbe");
        setParameterName(0, "Gain");
        setParameterName(1, "Length");
        setDefaultValue(0, 1.0f);
        registerStateField(stateBuffers, smoothed);
        // The 64 here and the 64 used for wrapping in process must change together.
        line.allocate(64, true, true, stateBuffers);
        beat.allocate(1, true, true, stateBuffers);
        wetGain = 0.0f;
        dryGain = 1.0f;
        joinEffectList();
    }
    // Leaves the effect list and drops the registrations the constructor made, so the harness sees
    // nothing left behind.
    ~KwHarnessProbe() override
    {
        leaveEffectList();
        unregisterStateBuffer(stateBuffers, &smoothed);
        line.release();
        beat.release();
    }
    void prepare() override
    {
        // Sized for the slowest tempo so tempoChanged only ever shrinks or regrows within capacity.
        beat.resize(static_cast<std::uint64_t>(systemInfo->maxSamplesPerBeat() / 64.0f) + 1);
        tempoChanged();
    }
    // With samplesPerBeat 22050, 22050 / 64 = 344.53 truncates to 344, and adding one gives 345
    // entries.
    void tempoChanged() override { beat.resize(static_cast<std::uint64_t>(systemInfo->samplesPerBeat / 64.0f) + 1); }
    void setParameter(int index, float value) override
    {
        if (!validIndex(index))
        {
            reportUnknownParameter("KwHarnessProbe");
            return;
        }
        KwEffect::setParameter(index, value);
        if (index == 0)
            target = std::clamp(value, 0.0f, 1.0f);
        else
        {
            const KwTimeTable* t = selectedTimeTable();
            // With no time table selected, the index is 0 and the delay is 1. Index 3 gives a
            // delay of 13. The read in process stays inside the line only while the delay is at
            // most 64, which means an index of 15 or less.
            lengthIndex = t != nullptr ? t->pickIndex(value) : 0;
            delay = 1 + static_cast<int>(lengthIndex) * 4;
        }
    }
    // smoothed grows by step each frame, so a block of n frames covers n × rampFactor of the
    // remaining gap.
    void update() override { step = (target - smoothed) * systemInfo->rampFactor; }
    void process(float* left, float* right, int frames) override
    {
        for (int i = 0; i < frames; ++i)
        {
            smoothed += step;
            const float x = 0.5f * (left[i] + right[i]);
            line[writePos] = x;
            // Adding 64 before the modulo keeps the index non-negative. A delay of 1 reads the
            // frame written one step earlier.
            const float delayed = line[(writePos + 64 - delay) % 64];
            writePos = (writePos + 1) % 64;
            left[i] = dryGain * left[i] + wetGain * smoothed * delayed;
            right[i] = dryGain * right[i] + wetGain * smoothed * delayed;
        }
    }

  private:
    float smoothed = 0.0f;
    float step = 0.0f;
    float target = 1.0f;
    std::uint32_t lengthIndex = 0;
    int delay = 1;
    int writePos = 0;
    AlignedFloatBuffer line;
    AlignedFloatBuffer beat;
};

// registeredBlocks 3 matches the constructor's three registrations: smoothed, line and beat.
// Length's default 0.5 is the base default, because only Gain's default is set.
KwEffectRowRegistrar probeRow{{
    .name = "HarnessProbe",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwHarnessProbe(info); },
    .parameterNames = {"Gain", "Length"},
    .defaults = {1.0f, 0.5f},
    .effectName = "HarnessProbe",
    .beforeMix = KwBeforeMix::Dry,
    .joinsEffectList = true,
    .registeredBlocks = 3,
    .outputBound = 2.5f,
}};

// The base class itself: every operation is the documented default, process leaves the audio as it is.
KwEffectRowRegistrar baseRow{{
    .name = "KwEffectBase",
    .factory = [](KwSystemInfo* info) -> KwEffect* { return new KwEffect(1, 3, info, getTimeTableList0()); },
    .parameterNames = {"no name set", "no name set", "no name set"},
    .defaults = {0.5f, 0.5f, 0.5f},
    .effectName = "KwEffect unspecified",
    .beforeMix = KwBeforeMix::Dry,
    .registeredBlocks = 0,
    .outputBound = 1.0f,
    .options = {{0, 2}},
}};
} // namespace

#include "tests/common/KwTestFile.h"
#include "tests/dsp/EffectHarnessSuite.h"

namespace KW_TEST_FILE_ID
{

} // namespace KW_TEST_FILE_ID
