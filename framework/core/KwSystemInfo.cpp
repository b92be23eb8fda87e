/*
 * Implements one instance's audio context. The constructor clamps the voice count, takes a
 * process-wide instance number, allocates the zeroed slot arrays, builds the pitch tables and
 * derives the rate fields from the defaults. setTempo and setSampleRate check their input, then
 * hand it to applyTempo or applySampleRate, which recompute every derived field; setControlTick
 * reruns both so that tick-dependent fields follow the new tick. The free kw functions let step
 * data run without a context: a null context returns fixed defaults and changes nothing.
 */
#include "framework/core/KwSystemInfo.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Each constructor's fetch_add hands out 0, 1, 2 and so on, so every context gets its own number;
// kwSameInstance compares these numbers.
std::atomic<std::uint32_t> contextCounter{0};
constexpr std::size_t kSlotAlignment = 32;

float* allocateSlotArray(int count)
{
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    // The destructor must free these arrays with the same 32-byte alignment. The memset starts
    // every slot at zero.
    void* p = ::operator new (bytes, std::align_val_t{kSlotAlignment});
    std::memset(p, 0, bytes);
    return static_cast<float*>(p);
}
} // namespace

std::uint32_t KwSystemInfo::instancesConstructed()
{
    return contextCounter.load();
}

KwSystemInfo::KwSystemInfo(int voices, KwStateBufferList* stateBufferList, KwEffectList* effectList,
                           KwUndoManager* undo)
    : stateBuffers(stateBufferList), effects(effectList), undoManager(undo)
{
    // A count below one would make the slot arrays wrap to a huge size.
    slotCount = voices < 1 ? 1 : voices;
    // For example, voices 0 becomes slotCount 1 and voiceCount 1.0.
    voiceCount = static_cast<float>(slotCount);
    instanceNumber = contextCounter.fetch_add(1);

    for (auto& array : slotArrays)
        array = allocateSlotArray(slotCount);

    buildPitchTables();
    // samplePeriod, tickSeconds and the other derived fields start at 0 until this runs. With the
    // defaults of 44100 Hz and 120 bpm, samplesPerBeat becomes 44100 / (120 / 60) = 22050, which
    // replaces the initial 22100.
    applySampleRate(sampleRate);
}

KwSystemInfo::~KwSystemInfo()
{
    for (auto& array : slotArrays)
        ::operator delete (array, std::align_val_t{kSlotAlignment});
}

void KwSystemInfo::buildPitchTables()
{
    // A running single-precision product: entry 69 lands near, not exactly on, 55.0.
    float value = 1.021975f;
    for (int k = 0; k < kNoteTableSize; ++k)
    {
        // Each entry is one semitone above the last. Its delta is the step to the next entry, so
        // interpolation between semitones is linear. The last entry's delta is never read, because
        // noteFrequency returns early at the top of the table.
        const float next = value * 1.0594631f;
        noteFrequencyTable[k].value = value;
        noteFrequencyTable[k].delta = next - value;
        value = next;
    }

    const double up = std::pow(2.0, 1.0 / 12.0);
    const double down = std::pow(2.0, -1.0 / 12.0);
    for (int k = -kTransposeRange; k <= kTransposeRange; ++k)
    {
        float ratio = k >= 0 ? static_cast<float>(std::pow(up, k)) : static_cast<float>(std::pow(down, -k));
        if (k == 2)
            ratio = 1.1224620f;
        else if (k == -2)
            ratio = 0.8908987f;
        transposeTable[k + kTransposeRange].value = ratio;
    }
    // The 256 gaps get deltas. The end entry's delta of 0 is never used, because transposeRatio
    // returns that entry's value first.
    for (int i = 0; i < 2 * kTransposeRange; ++i)
        transposeTable[i].delta = transposeTable[i + 1].value - transposeTable[i].value;
    transposeTable[2 * kTransposeRange].delta = 0.0f;
}

void KwSystemInfo::setTempo(double bpm)
{
    double t = bpm;
    if (t < kMinTempo)
        t = kMinTempo;
    // A NaN tempo is not raised, since NaN < 45 is false. It then fails t < 500 and is rejected
    // here, just as 500 and above are.
    if (!(t < kMaxTempo))
        return;
    applyTempo(t);
}

void KwSystemInfo::applyTempo(double t)
{
    tempo = t;
    // Multiplying by 1/60 turns bpm into beats per second, so 44100 / (120 / 60) = 22050 samples
    // per beat.
    samplesPerBeatExact = static_cast<double>(sampleRate) / (t * 0.016666666666666666);
    samplesPerBeat = static_cast<float>(samplesPerBeatExact);
    ticksPerMs = static_cast<float>(static_cast<double>(sampleRate / tickLength) * 0.001);
    samplesPerMs = static_cast<float>(0.001 * static_cast<double>(sampleRate));
}

void KwSystemInfo::setSampleRate(float rate)
{
    // The test is negated so that NaN, which fails both comparisons, is rejected.
    if (!(rate >= kMinSampleRate && rate <= kMaxSampleRate))
        return;
    applySampleRate(rate);
}

void KwSystemInfo::applySampleRate(float rate)
{
    sampleRateRatio = rate / 44100.0f;
    samplePeriod = 1.0f / rate;
    tickSeconds = tickLength / rate;
    ticksPerMs = static_cast<float>(0.001 * static_cast<double>(rate / tickLength));
    samplesPerMs = static_cast<float>(0.001 * static_cast<double>(rate));
    samplesPerBeatExact = static_cast<double>(rate) / (0.016666666666666666 * tempo);
    samplesPerBeat = static_cast<float>(samplesPerBeatExact);
    // sampleRate is stored last; every line above uses the argument, not the old field.
    sampleRate = rate;
}

void KwSystemInfo::setControlTick(int frames)
{
    if (frames < 1)
        frames = 1;
    tickFrames = frames;
    tickLength = static_cast<float>(frames);
    rampFactor = 1.0f / tickLength;
    tickFrameCounter.store(static_cast<std::uint32_t>(frames));
    // Both apply functions are rerun so that tickSeconds and ticksPerMs use the new tickLength.
    // For example, 44100 / 64 * 0.001 ≈ 0.689 ticks per ms.
    applySampleRate(sampleRate);
    applyTempo(tempo);
}

float KwSystemInfo::maxSamplesPerBeat() const
{
    // At 44100 Hz this gives 44100 / (45 / 60) = 58800.
    return static_cast<float>(static_cast<double>(sampleRate) / (kMinTempo * 0.016666666666666666));
}

float KwSystemInfo::noteFrequency(float note) const
{
    // The negated test also sends NaN and negative notes to entry 0. For example, note 60.5 gives
    // value[60] + 0.5 * delta[60].
    if (!(note > 0.0f))
        return noteFrequencyTable[0].value;
    if (note >= static_cast<float>(kNoteTableSize - 1))
        return noteFrequencyTable[kNoteTableSize - 1].value;
    const int i = static_cast<int>(note);
    return noteFrequencyTable[i].value + (note - static_cast<float>(i)) * noteFrequencyTable[i].delta;
}

float KwSystemInfo::transposeRatio(float semitones) const
{
    if (std::isnan(semitones))
        return 1.0f;
    // The shift puts -128 semitones at index 0. For example, 2.5 becomes x = 130.5, which
    // interpolates between the +2 and +3 entries.
    float x = semitones + static_cast<float>(kTransposeRange);
    if (x <= 0.0f)
        return transposeTable[0].value;
    if (x >= static_cast<float>(2 * kTransposeRange))
        return transposeTable[2 * kTransposeRange].value;
    const int i = static_cast<int>(x);
    return transposeTable[i].value + (x - static_cast<float>(i)) * transposeTable[i].delta;
}

float kwRampCycle(const KwSystemInfo* system)
{
    return system ? system->rampCycle : -100.0f;
}

void kwRandomRange(const KwSystemInfo* system, float& lo, float& hi)
{
    lo = system ? system->randomLow : 0.0f;
    hi = system ? system->randomHigh : 1.0f;
}

float kwBeatsToSteps(const KwSystemInfo* system, float beats)
{
    // For example, 1 beat gives 22050 / 64 ≈ 344.5 steps.
    const float samplesPerBeat = system ? system->samplesPerBeat : 22050.0f;
    const float tickLength = system ? system->tickLength : 64.0f;
    return beats * samplesPerBeat / tickLength;
}

float kwStepsToBeats(const KwSystemInfo* system, std::uint64_t steps)
{
    const float samplesPerBeat = system ? system->samplesPerBeat : 22050.0f;
    const float tickLength = system ? system->tickLength : 64.0f;
    return static_cast<float>(steps) * tickLength / samplesPerBeat;
}

void kwAddInitInterface(KwSystemInfo* system, KwInitInterface* item)
{
    if (system && item)
        system->addInitInterface(item);
}

void kwRemoveInitInterface(KwSystemInfo* system, KwInitInterface* item)
{
    // A null item needs no check here, because add never stores null, so removal finds nothing to
    // erase.
    if (system)
        system->removeInitInterface(item);
}

void kwRegisterTableBlock(KwSystemInfo* system, float* block, std::uint64_t bytes)
{
    if (system)
        registerStateBuffer(system->stateBuffers, block, bytes, 0.0f);
}

void kwUnregisterTableBlock(KwSystemInfo* system, const float* block)
{
    if (system)
        unregisterStateBuffer(system->stateBuffers, block);
}

bool kwSameInstance(const KwSystemInfo* a, const KwSystemInfo* b)
{
    // This also covers two null contexts. Exactly one null gives false below.
    if (a == b)
        return true;
    return a && b && a->instanceNumber == b->instanceNumber;
}
