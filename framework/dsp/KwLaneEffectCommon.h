#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwPercentText.h"
#include "framework/core/KwRamp.h"
#include "framework/core/KwTruncate.h"
#include "framework/core/KwUnitClamp.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/KwTempoDivisions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

// What the sequenced lane effects share: the checked conversions and clamps, the size mapping counted from the end
// of a time table, the gate that acts only on a change, the mix target with its per-tick smoothing, the
// equal-power dry/wet ramp, the display helpers and the grow-only buffer resize. All of it is audio-thread safe
// except growBuffer and valueNames.
class KwLaneEffectCommon
{
  public:
    enum class GateAction
    {
        none,
        trigger,
        release
    };

    // Smoothing snap windows: X-Loop and Loop use the lopsided one, the others the symmetric one.
    static constexpr float kSnapLowAsymmetric = -0.0000001f;
    static constexpr float kSnapHighAsymmetric = 0.00000001f;
    static constexpr float kSnapSymmetric = 0.0000001f;

    // Truncates toward zero, NaN read as 0, held to lo..hi.
    template <typename Real> static int32_t truncClamp(Real x, int32_t lo, int32_t hi)
    {
        static_assert(std::is_floating_point_v<Real>, "truncClamp converts float or double");
        return kwTruncHold(static_cast<double>(x), lo, hi);
    }

    static uint32_t truncClampU(double x, uint32_t hi) { return kwTruncHoldU(x, hi); }

    // The full int32 / uint32 ranges of the two above.
    static int32_t truncToInt(double v) { return truncClamp(v, INT32_MIN, INT32_MAX); }
    static uint32_t truncToU32(double v) { return truncClampU(v, UINT32_MAX); }

    // The lane effects count from the end: v = 1 picks entry 0 (the longest), v = 0 the last one; the pick is held
    // inside the table for stray values. The plug-in never selects another sub-table, so this is the full table.
    static uint32_t sizeFrames(const KwEffect& effect, float v)
    {
        const KwTimeTable* table = effect.selectedTimeTable();
        if (table == nullptr || table->count == 0)
            return 0;
        return truncToU32(table->beatsAt(table->pickIndexFromEnd(kwUnit(v))) * effect.systemInfo->samplesPerBeatExact);
    }

    // Only a change acts; the engine resends the gate every tick.
    static GateAction gateChange(float& lastGate, float v)
    {
        // A NaN gate would never compare equal and so retrigger on every tick.
        if (v != v)
            v = 0.0f;
        if (v == lastGate)
            return GateAction::none;
        lastGate = v;
        return v == 0.0f ? GateAction::release : GateAction::trigger;
    }

    // The gate parameter: a change to a non-zero value starts the effect (its trigger, or its own start routine),
    // a change to 0 releases it.
    template <typename Start> static void applyGate(KwEffect& effect, float& lastGate, float v, Start start)
    {
        switch (gateChange(lastGate, v))
        {
        case GateAction::trigger:
            start();
            break;
        case GateAction::release:
            effect.release();
            break;
        case GateAction::none:
            break;
        }
    }

    // Per-frame decay step for a decay d: the gain falls to silence in d x 1500 ms, or never when d >= 0.99.
    static float decayStep(const KwEffect& effect, float d)
    {
        return d < 0.99f ? -1.0f / (effect.systemInfo->samplesPerMs * d * 1500.0f) : 0.0f;
    }

    // For the constructors: the effect name, and the parameter names and defaults from the class's table.
    static void describe(KwEffect& effect, const char* name, KwParameterTable parameters)
    {
        effect.setEffectName(name);
        effect.declareParameters(parameters);
    }

    // The mix target lives in the base's wet-gain field; a NaN or stray value would poison the ramp.
    static void setMixTarget(KwEffect& effect, float m) { effect.wetGain = kwUnit(m); }

    // Called once per control tick: a linear ramp over one tick, snapping inside the window.
    static void smoothMix(const KwEffect& effect, float& level, float& step, float low, float high)
    {
        kwRampTowards(effect.wetGain, level, step, effect.systemInfo->rampFactor, low, high);
    }

    // Equal-power dry/wet gains over one block, in n + 1 equal steps with each frame adding its step first.
    struct Ramp
    {
        float wet = 0.0f;
        float wetStep = 0.0f;
        float dry = 1.0f;
        float dryStep = 0.0f;

        void begin(float& mixLevel, float mixStep, int frames)
        {
            const float g = mixLevel;
            float g2 = g + static_cast<float>(frames) * mixStep;
            g2 = g2 < 0.0f ? 0.0f : (g2 > 1.0f ? 1.0f : g2);
            mixLevel = g2;
            wet = std::sqrt(g);
            dry = std::sqrt(1.0f - g);
            if (g2 == g)
            {
                wetStep = 0.0f;
                dryStep = 0.0f;
                return;
            }
            const float steps = static_cast<float>(frames + 1);
            wetStep = (std::sqrt(g2) - wet) / steps;
            dryStep = (std::sqrt(1.0f - g2) - dry) / steps;
        }
        float nextWet()
        {
            wet += wetStep;
            return wet;
        }
        float nextDry()
        {
            dry += dryStep;
            return dry;
        }
    };

    // Display texts; callers pass at least this many bytes.
    static constexpr int kDisplayBytes = KwEffect::kDisplayTextSize;

    static constexpr KwParameterDisplay formatPercent = kwPercentDisplay<kDisplayBytes>;

    static void formatCentred(float v, char* text)
    {
        if (v < 0.0001f)
            std::snprintf(text, kDisplayBytes, "-100 %%");
        else if (v > 0.99999f)
            std::snprintf(text, kDisplayBytes, "100 %%");
        else
            std::snprintf(text, kDisplayBytes, "%2.1f %%", v * 200.0f - 100.0f);
    }

    // The display of the parameter's table record; text stays as it is for a parameter without one.
    static void declaredDisplay(const KwEffect& effect, int index, float value, char* text)
    {
        const KwParameterTable table = effect.parameterTable();
        if (index >= 0 && static_cast<std::size_t>(index) < table.size() && table[index].display != nullptr)
            table[index].display(value, text);
    }

    static void formatSizeName(const KwEffect& effect, float v, char* text)
    {
        const KwTimeTable* table = effect.selectedTimeTable();
        if (table == nullptr || table->count == 0)
        {
            text[0] = '\0';
            return;
        }
        std::snprintf(text, kDisplayBytes, "%s", table->nameAt(table->pickIndexFromEnd(kwUnit(v))));
    }

    // UI thread: the list a size menu shows, last entry first so that it reads in knob order.
    static void valueNames(const KwEffect& effect, std::vector<std::string>& names)
    {
        const KwTimeTable* table = effect.selectedTimeTable();
        if (table == nullptr)
            return;
        for (uint32_t i = table->count; i > 0; --i)
            names.emplace_back(table->nameAt(i - 1));
    }

    static float valueCount(const KwEffect& effect)
    {
        const KwTimeTable* table = effect.selectedTimeTable();
        return table == nullptr ? 0.0f : table->countAsFloat;
    }

    // Grow-only resize that keeps the contents: size follows n, the block is replaced only when n exceeds it.
    // Allocates only beyond the capacity; the effects size their blocks for the slowest tempo in prepare, so that
    // tempoChanged on the audio thread only moves size.
    static void growBuffer(AlignedFloatBuffer& buffer, uint64_t frames) { buffer.growKeep(frames); }

    // Frames of beats at the slowest tempo the context accepts, at its current rate, the way the effects count
    // them at a tempo (trunc(samplesPerBeat x beats)): what a buffer sized in prepare must hold so that no tempo
    // change outgrows it.
    static uint64_t slowestFrames(const KwEffect& effect, double beats)
    {
        return truncClampU(static_cast<double>(effect.systemInfo->maxSamplesPerBeat()) * beats, UINT32_MAX);
    }

    // The longest entry, in beats, of any sub-table an effect may select.
    static double longestBeats(const KwEffect& effect)
    {
        double longest = 0.0;
        if (effect.timeTables == nullptr)
            return longest;
        for (const KwTimeTable* table : effect.timeTables->tables)
            for (uint32_t i = 0; table != nullptr && i < table->count; ++i)
                longest = table->beatsAt(i) > longest ? table->beatsAt(i) : longest;
        return longest;
    }

    // Frames that may be touched in every one of the given buffers.
    static uint64_t usableFrames(const AlignedFloatBuffer& a, const AlignedFloatBuffer& b)
    {
        return a.capacity < b.capacity ? a.capacity : b.capacity;
    }

    static void zero(AlignedFloatBuffer& buffer, uint64_t frames) { buffer.zeroFrames(0, frames); }

    // Frames either side of a read or write position whose pages touchStatePages makes resident, so that the
    // first blocks after creation, a rate change or a state load (two of 4096 frames at least) meet no page
    // fault there.
    static constexpr int64_t kFirstPassFrames = 8192;

    // Makes the pages of both blocks within kFirstPassFrames frames of position resident, on either side (a head
    // may run backwards), wrapping inside the first `length` frames. Not on the audio thread.
    static void touchAround(AlignedFloatBuffer& a, AlignedFloatBuffer& b, double position, uint64_t length)
    {
        const uint64_t usable = usableFrames(a, b);
        const int64_t inUse = static_cast<int64_t>(length < usable ? length : usable);
        if (inUse <= 0)
            return;
        const int64_t span = 2 * kFirstPassFrames;
        int64_t from = 0;
        if (inUse > span)
        {
            from = (static_cast<int64_t>(truncToInt(position)) - kFirstPassFrames) % inUse;
            from += from < 0 ? inUse : 0;
        }
        const int64_t count = inUse < span ? inUse : span;
        const int64_t first = count < inUse - from ? count : inUse - from;
        for (AlignedFloatBuffer* buffer : {&a, &b})
        {
            buffer->touchFrames(static_cast<uint64_t>(from), static_cast<uint64_t>(first));
            buffer->touchFrames(0, static_cast<uint64_t>(count - first));
        }
    }

    // Whether a refill of list zeroed the whole block.
    static bool refilledBy(const AlignedFloatBuffer& buffer, const KwStateBufferList* list)
    {
        return list != nullptr && buffer.registered && buffer.list == list;
    }
};
