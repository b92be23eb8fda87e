#include "framework/dsp/library/lofi/KwLofiLibrary.h"

#include "framework/dsp/library/lofi/KwBitCrushVorn.h"
#include "framework/dsp/library/lofi/KwLofi.h"
#include "framework/dsp/library/lofi/KwLofizer.h"
#include "framework/dsp/library/lofi/KwLoop.h"
#include "framework/dsp/library/lofi/KwPitcher.h"
#include "framework/dsp/library/shared/KwPlayableInput.h"

#include <iterator>

namespace
{
// The looper as the catalog's owners run it: activate arms the trigger, which fires at the next block (after the
// owner has applied its parameters, so "Direction" chooses the way); each frame is then recorded, then played, so
// that the loop holds what came in and the block can be split anywhere. Its "Direction" default is forwards at
// full speed: at the looper's own 0.5 the play position stands still and an armed loop would never be heard.
class KwRecordingLoop final : public KwLoop
{
  public:
    static constexpr float kDirectionDefault = 1.0f;
    static constexpr KwParameterInfo kParameters[] = {
        KwLoop::kParameters[0],
        {.name = KwLoop::kParameters[1].name,
         .defaultValue = kDirectionDefault,
         .minimum = KwLoop::kParameters[1].minimum,
         .maximum = KwLoop::kParameters[1].maximum,
         .display = KwLoop::kParameters[1].display},
        KwLoop::kParameters[2],
    };
    static_assert(std::size(kParameters) == std::size(KwLoop::kParameters));

    KwRecordingLoop(std::uint32_t typeId, KwSystemInfo* info) : KwLoop(typeId, info) { declareParameters(kParameters); }
    int activate() override
    {
        armed = true;
        return 1;
    }
    void process(float* left, float* right, int frames) override
    {
        kwTakePlayable(left, right, frames);
        if (frames < 1)
            return;
        if (armed)
        {
            armed = false;
            KwLoop::activate();
        }
        for (int k = 0; k < frames; ++k)
        {
            recordInput(left + k, right + k, 1);
            KwLoop::process(left + k, right + k, 1);
        }
    }

  private:
    bool armed = false;
};
} // namespace

void registerLofiLibrary(KwLibraryEntryList& entries)
{
    // The loop buffers are not in the state-buffer list: a loop keeps playing what it captured.
    entries.push_back(kwCatalogEntry<KwRecordingLoop>(
        "KwLoop", "one-bar looper: triggered loops forwards or backwards, free, synced or note-sized",
        {.needs = kwNeedsTrigger | kwNeedsRecordedInput,
         .joinsEffectList = false,
         .outputBound = 2.0f,
         .silentAfterSuspendMs = -1.0f}));
    // Noise is added to silence too ("Noise" 0.5 is an amount of 0.25, the right channel's 1 - n up to 0.5). The noise
    // comes from the process-wide generator, shared with every other instance.
    entries.push_back(kwCatalogEntry<KwLofi>(
        "KwLofi", "noise, sample and hold, truncating quantiser and a filtered clipper blended in",
        {.routines = kwRoutineAlternate,
         .joinsEffectList = false,
         .outputBound = 4.0f,
         .silentAfterSuspendMs = -1.0f,
         .silenceFloor = 1.0f,
         .deterministic = false}));
    // A held sample outlasts the suspend until the next integer crossing of the phase (80 frames at most, at 44100 Hz;
    // four times as many at 196000 Hz).
    entries.push_back(kwCatalogEntry<KwBitCrushVorn>(
        "KwBitCrushVorn", "phase-clocked sample and hold with truncation to steps of up to 0.125",
        {.outputBound = 1.0f, .silentAfterSuspendMs = 10.0f}));
    // Its held samples and blocker states are not registered; they decay through the 33 Hz blockers.
    entries.push_back(kwCatalogEntry<KwLofizer>(
        "KwLofizer", "driven soft clip, rate reduction, level quantiser, sine modulation, 33 Hz blockers",
        {.joinsEffectList = false,
         .beforeMix = KwLibraryBeforeMix::Dry,
         .dryTolerance = 1e-4f,
         .outputBound = 4.0f,
         .silentAfterSuspendMs = -1.0f}));
    entries.push_back(kwCatalogEntry<KwPitcher>(
        "KwPitcher", "two crossfaded taps over a 1025-frame ring, an octave down to an octave up",
        {.joinsEffectList = false, .outputBound = 4.0f}));
}
