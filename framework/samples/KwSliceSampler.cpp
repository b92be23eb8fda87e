/*
 * Plays slices of sound files held in up to kSlots slots. The file data lives in a pool of shared
 * float buffers with user counts. Each slot has a path, a window (startFrame to endFrame) and
 * slice points, which analyseSlices finds or which are set evenly or at random. Loads, slicing and
 * chunk reads bracket their changes with beginHold and endHold, which raise `loading` and wait
 * until the audio tick is outside; renderTick declines whole ticks while `loading` is up. Triggers
 * reach the tick through a ring queue stamped with a generation, so triggers queued before a load
 * are dropped. Each tick applies the queue and mixes the active voices into tickFloats-long output
 * buffers.
 */
#include "KwSliceSampler.h"

#include "KwAudioFileFactory.h"

#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/core/KwUnitClamp.h"
#include "framework/data/KwCopyHelper.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwUndoManager.h"
#include "platform/win/KwDirectory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>

namespace
{
constexpr int kWaitTries = 2000;
constexpr int kMaxScanDepth = 32;

// Gives zeroed floats aligned to 16 bytes, or nullptr instead of an exception. Release them only
// with freeFloats, which deletes with the same alignment.
float* allocateFloats(std::uint64_t n)
{
    float* p = static_cast<float*>(::operator new (n * sizeof(float), std::align_val_t{16}, std::nothrow));
    if (p != nullptr)
        std::memset(p, 0, n * sizeof(float));
    return p;
}

void freeFloats(float* p)
{
    if (p != nullptr)
        ::operator delete (p, std::align_val_t{16});
}

std::string stripExtension(const std::string& path)
{
    // Cuts at the last '.' in the whole string, folder included; slot names made this way keep
    // their folder.
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string settingString(const char* name)
{
    char buffer[kSettingStringSize] = {};
    // A missing setting gives an empty string, which callers treat as having no folder.
    if (!readRegistryString(name, buffer))
        return std::string();
    return std::string(buffer);
}

std::string withSeparator(std::string folder)
{
    // An empty folder stays empty, so no root separator appears from nothing.
    if (!folder.empty() && !isPathSeparator(folder.back()))
        folder.push_back(kPathSeparator);
    return folder;
}
} // namespace

// Also clears path and users, so the buffer matches no path in loadLocked's lookup and counts as
// free there.
void SliceSampleBuffer::release()
{
    freeFloats(left);
    freeFloats(right);
    left = right = nullptr;
    users = 0;
    frames = 0;
    path.clear();
}

KwSliceSampler::KwSliceSampler(KwSystemInfo* system, std::uint64_t triggerId, std::uint8_t noRegister)
    : KwInitInterface(static_cast<std::int64_t>(triggerId), noRegister != 0), systemInfo(system)
{
    // The output buffers are one tick long: a length below 1 becomes 1, and with no system info
    // 200 is used. A failed allocation leaves tickFloats at 0, and renderTick then does nothing.
    const float tick = system != nullptr ? system->tickLength : 200.0f;
    tickFloats = tick >= 1.0f ? static_cast<std::uint32_t>(tick) : 1u;
    outLeft = allocateFloats(tickFloats);
    outRight = allocateFloats(tickFloats);
    if (outLeft == nullptr || outRight == nullptr)
        tickFloats = 0;
    for (int s = 0; s < kSlots; ++s)
    {
        slotName[s] = "empty";
        storedPath[s] = "empty";
        bufferIndex[s] = kNoBuffer;
        slotRate[s] = 1.0f;
    }
    // Only a registering instance removes itself on destruction; clone builds its copies with
    // noRegister set.
    if (noRegister == 0 && system != nullptr)
    {
        system->addInitInterface(this);
        registered = 1;
    }
}

KwSliceSampler::~KwSliceSampler()
{
    if (registered != 0 && systemInfo != nullptr)
        systemInfo->removeInitInterface(this);
    freeFloats(outLeft);
    freeFloats(outRight);
    for (SliceSampleBuffer& b : buffers)
        b.release();
}

const SliceSampleBuffer* KwSliceSampler::slotBuffer(int slot) const
{
    // A bufferIndex at or beyond kSlots, such as the ~0 that readChunk stores, means the slot has
    // no buffer.
    if (slot < 0 || slot >= kSlots || bufferIndex[slot] >= static_cast<std::uint64_t>(kSlots))
        return nullptr;
    return &buffers[bufferIndex[slot]];
}

std::string KwSliceSampler::fileExtensionOf(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    // The dot is kept: "a.wav" gives ".wav", and a name without a dot gives an empty string.
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string KwSliceSampler::samplesFolder()
{
    return withSeparator(settingString("SamplesPath"));
}

void KwSliceSampler::setSliceCountDisplay(std::int64_t value)
{
    if (systemInfo != nullptr)
        systemInfo->sliceCountDisplay = static_cast<std::int32_t>(value);
}

bool KwSliceSampler::beginHold()
{
    // Holds nest: only the outermost call waits, inner calls only count depth, and endHold lowers
    // `loading` when the depth returns to zero.
    if (holdDepth > 0)
    {
        ++holdDepth;
        return true;
    }
    loading = 1;
    // Waits at most kWaitTries polls of 1 ms. The wait ends once the tick is seen outside, or once
    // declinedTicks has moved, which proves a tick saw `loading`. On timeout `loading` is lowered
    // again and nothing is held.
    const std::uint32_t declined = declinedTicks.load();
    auto tickMayBeInside = [&] { return inProcess.load() != 0 && declinedTicks.load() == declined; };
    // One sight of the tick outside is enough: every tick that enters after it sees `loading` and declines. Asking
    // again could catch the next tick between raising `inProcess` and declining, and refuse a load for nothing.
    for (int i = 0; tickMayBeInside(); ++i)
    {
        if (i == kWaitTries)
        {
            loading = 0;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    holdDepth = 1;
    return true;
}

void KwSliceSampler::endHold()
{
    if (holdDepth > 0 && --holdDepth == 0)
        loading = 0;
}

void KwSliceSampler::stopAllVoices()
{
    // Voices stop at once, without fades. Clearing wholePlaying lets slice triggers play again.
    for (SliceVoice& v : voices)
        v.active = 0;
    activeCount = 0;
    wholePlaying = 0.0f;
}

void KwSliceSampler::releaseUnusedBuffers()
{
    // Frees every buffer whose count is zero or below, whether or not it still holds data.
    for (SliceSampleBuffer& b : buffers)
        if (b.users <= 0)
            b.release();
}

namespace
{
// Read and written atomically. A null chooser makes an asked load fail before anything is held,
// when system info and an undo manager exist.
std::atomic<KwSampleFileChooser> sampleFileChooser{nullptr};
} // namespace

void setSampleFileChooser(KwSampleFileChooser chooser)
{
    sampleFileChooser.store(chooser);
}

bool KwSliceSampler::loadSampleIntoSlot(const std::string& path, std::uint8_t restoring, std::int32_t slot,
                                        std::uint8_t ask)
{
    // The dialog runs before the audio is held: the sampler keeps playing while the user chooses.
    std::string chosen = path;
    std::vector<std::uint8_t> chosenRef;
    // With ask set, the passed path is ignored. Without system info or an undo manager, chosen
    // stays empty and loadLocked then unloads the slot.
    if (ask != 0)
    {
        chosen.clear();
        if (systemInfo != nullptr && systemInfo->undoManager != nullptr)
        {
            const KwSampleFileChooser choose = sampleFileChooser.load();
            if (!choose || !choose(systemInfo->undoManager, chosen, chosenRef) || chosen == "EMPTY")
                return false;
        }
    }
    if (!beginHold())
        return false;
    // Any queued trigger was aimed at the old sample.
    generation.fetch_add(1);
    const std::int32_t target = slot < 0 ? currentSlot : slot;
    // Reference bytes are stored only for a file actually chosen, in the slot the load aims at.
    if (ask != 0 && !chosen.empty() && target >= 0 && target < kSlots)
        fileRef[target] = std::move(chosenRef);
    const bool ok = loadLocked(chosen, restoring, slot);
    endHold();
    return ok;
}

// The caller must hold. With restoring set (chunk reads and folder scans), no undo entry is
// pushed, no analysis runs and the claim on the old buffer is kept.
bool KwSliceSampler::loadLocked(const std::string& path, std::uint8_t restoring, std::int32_t slot)
{
    if (slot < 0)
        slot = currentSlot;
    if (slot < 0 || slot >= kSlots)
        return false;
    activeCount = 0;
    // The slot is marked unloaded and every voice stops before anything changes, so a failed load
    // leaves the slot silent and unloaded.
    loaded[slot] = 0;
    stopAllVoices();

    const std::uint64_t previous = bufferIndex[slot];
    const bool previousValid = previous < static_cast<std::uint64_t>(kSlots);
    // An empty path unloads: the old buffer loses one user but keeps its data for
    // releaseUnusedBuffers or a later pick.
    if (path.empty())
    {
        if (previousValid && buffers[previous].users > 0)
            buffers[previous].users -= 1;
        return false;
    }
    if (restoring == 0 && systemInfo != nullptr)
        pushChunkUndo(systemInfo->undoManager, this);

    slotPath[slot] = path;
    slotName[slot] = stripExtension(path);
    startFrame[slot] = endFrame[slot] = 0;
    activeCount = 0;
    loadCounter.fetch_add(1);

    for (int b = 0; b < kSlots; ++b)
    {
        SliceSampleBuffer& buffer = buffers[b];
        // A buffer that already holds exactly this path is shared: its user count rises and the
        // file is not read again.
        if (!buffer.hasData() || buffer.path != path)
            continue;
        buffer.users += 1;
        totalFrames[slot] = endFrame[slot] = buffer.frames;
        startFrame[slot] = 0;
        slotRate[slot] = buffer.rate;
        // When the slot moves to another buffer, it gives up its claim on the old one, and the old
        // one is freed once no users remain.
        if (restoring == 0 && previousValid && previous != static_cast<std::uint64_t>(b))
        {
            buffers[previous].users -= 1;
            if (buffers[previous].users <= 0)
                buffers[previous].release();
        }
        bufferIndex[slot] = static_cast<std::uint64_t>(b);
        loaded[slot] = 1;
        if (restoring == 0)
            analyseSlices(sensitivity);
        return true;
    }

    // Buffers are picked in this order: an empty one, then one without users, then the slot's own
    // previous buffer.
    int pick = -1;
    for (int b = 0; b < kSlots && pick < 0; ++b)
        if (!buffers[b].hasData())
            pick = b;
    for (int b = 0; b < kSlots && pick < 0; ++b)
        if (buffers[b].users <= 0)
            pick = b;
    // Neither a free nor an unreferenced buffer: the slot's own, when it has one (never index 20).
    if (pick < 0 && previousValid)
        pick = static_cast<int>(previous);
    if (pick < 0)
        return false;
    SliceSampleBuffer& buffer = buffers[pick];
    // Released before the file is opened, so any failure from here on leaves this buffer empty.
    buffer.release();

    if (systemInfo != nullptr)
        systemInfo->sampleLoadFailed = 0;
    // Only regular files: a device or a pipe named in untrusted data must not block or stream forever.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    std::unique_ptr<KwAudioFileBase> file;
    // openAudioFile answers the frame count. totalFrames is set to it before the failure check, so
    // a failed open leaves 0 there.
    const std::uint32_t frames = openAudioFile(file, path.c_str(), 0, 44100.0);
    totalFrames[slot] = frames;
    if (frames == 0 || !file)
        return false;
    endFrame[slot] = frames;
    startFrame[slot] = 0;
    const float contextRate = systemInfo != nullptr ? systemInfo->sampleRate : 44100.0f;
    // The rate is the file rate over the host rate: a 48000 Hz file on a 44100 Hz host gives about
    // 1.088 frames per output sample.
    const float rate = file->sampleRate > 0 ? static_cast<float>(file->sampleRate) / contextRate : 1.0f;
    slotRate[slot] = rate;
    buffer.rate = rate;
    buffer.path = path;
    buffer.frames = frames;
    buffer.left = allocateFloats(static_cast<std::uint64_t>(frames) + 1);
    buffer.right = allocateFloats(static_cast<std::uint64_t>(frames) + 1);
    if (!buffer.hasData() || file->readFrames(buffer.left, buffer.right) == 0)
    {
        buffer.release();
        if (systemInfo != nullptr)
            systemInfo->sampleLoadFailed = 1;
        return false;
    }
    // Files too short to slice are refused: at 44100 Hz, 44100 / 14700 = 3 and 3 x 1216 = 3648, so
    // 3648 frames or fewer are refused.
    const std::uint64_t minimum = static_cast<std::uint64_t>(file->sampleRate / 14700u) * 1216u;
    if (frames <= minimum)
    {
        buffer.release();
        return false;
    }
    buffer.users = 1;
    if (restoring == 0 && previousValid && previous != static_cast<std::uint64_t>(pick))
    {
        buffers[previous].users -= 1;
        if (buffers[previous].users <= 0)
            buffers[previous].release();
    }
    // The file closes here on success; on every earlier return the unique_ptr closes it.
    file.reset();
    bufferIndex[slot] = static_cast<std::uint64_t>(pick);
    loaded[slot] = 1;
    // The display follows the current slot, which may not be the slot just loaded.
    if (currentSlot >= 0 && currentSlot < kSlots)
        setSliceCountDisplay(static_cast<std::int64_t>(pointCount[currentSlot]) - 1);
    if (restoring == 0)
        analyseSlices(sensitivity);
    return true;
}

// Finds onsets in the current slot. A peak-following envelope falls linearly after each new peak.
// Once per tick-length block it is compared with its value lookBack frames earlier, and a rise in
// both ratio and difference starts a slice. A hold-off then delays the next decision.
void KwSliceSampler::analyseSlices(float s)
{
    const int slot = currentSlot;
    if (slot < 0 || slot >= kSlots || loaded[slot] == 0)
        return;
    const SliceSampleBuffer* buffer = slotBuffer(slot);
    if (buffer == nullptr || !buffer->hasData())
        return;
    if (!beginHold())
        return;
    stopAllVoices();
    if (systemInfo != nullptr)
        pushChunkUndo(systemInfo->undoManager, this);

    // Sensitivity outside 0..1 would index past the parameter tables.
    s = kwUnit(s);
    static constexpr float kRelease[4] = {120.0f, 88.0f, 36.0f, 36.0f};
    static constexpr float kLookBack[4] = {22.0f, 16.0f, 12.0f, 12.0f};
    static constexpr float kRatio[4] = {4.0f, 1.0f, 0.05f, 0.05f};
    static constexpr float kDifference[4] = {0.4f, 0.2f, 0.01f, 0.01f};
    // s maps to x = 1.8 s + 0.2, from 0.2 to 2.0, and each table is interpolated between entries i
    // and i + 1. For s = 0.5: x = 1.1, i = 1, f = 0.1, so release = 88 + (36 - 88) x 0.1 = 82.8.
    // The fourth entries repeat the third, so s = 1 (i = 2, f = 0) stays inside the tables.
    const float x = 2.0f * s * 0.9f + 0.2f;
    const int i = std::min(static_cast<int>(x), 2);
    const float f = x - static_cast<float>(i);
    auto lerp = [&](const float(&t)[4]) { return t[i] + (t[i + 1] - t[i]) * f; };
    const float a = lerp(kRelease);
    const float b = lerp(kLookBack);
    const float c = lerp(kRatio);
    const float e = lerp(kDifference);

    KwSystemInfo fallback;
    const KwSystemInfo& sys = systemInfo != nullptr ? *systemInfo : fallback;
    // After a peak the envelope falls by decay x peak each frame, reaching 0 after 2a ms worth of
    // samples.
    const float decay = 1.0f / (2.0f * a * sys.samplesPerMs + 1e-9f);
    const float lookBack = 0.001f * sys.sampleRate * b;
    const float holdOffStep = 1.0f / (sys.ticksPerMs * a);
    // Onsets are stored preRoll frames early: at rate 1 the cast gives 132, so an onset found at
    // frame 10000 is stored as 9868.
    const std::uint64_t preRoll = static_cast<std::uint64_t>(132.3f * buffer->rate);
    const std::int64_t ringSize = std::max<std::int64_t>(1, static_cast<std::int64_t>(sys.sampleRateRatio * 44100.0f));
    std::unique_ptr<float[]> ring(new (std::nothrow) float[static_cast<std::size_t>(ringSize)]());
    if (!ring)
    {
        endHold();
        return;
    }
    const std::int64_t tick = std::max<std::int64_t>(1, static_cast<std::int64_t>(sys.tickLength));

    float env = 0.0f, g = 0.0f, p = 0.0f, h = 0.0f, z = 0.0f;
    int q = 0;
    // A countdown that starts at 1 makes the first frame a decision point.
    std::int64_t countdown = 1;
    std::int64_t w = 0;
    std::uint64_t n = 0;
    bool ranToEnd = true;
    std::array<std::uint64_t, kPoints> found{};
    const std::uint64_t total = std::min<std::uint64_t>(totalFrames[slot], buffer->frames);
    for (std::uint64_t frame = startFrame[slot]; frame < total; ++frame)
    {
        if (--countdown == 0)
        {
            // When the earlier envelope is 0, 2 is used in its place, so the ratio test then needs
            // env > 2c.
            const bool ratioTest = env / (p != 0.0f ? p : 2.0f) > c;
            const bool differenceTest = std::fabs(env - p) > e;
            const int decision = ratioTest && differenceTest ? 1 : 0;
            countdown = tick;
            // A new decision is taken only once the hold-off h has run out. Every later decision
            // point lowers h by z, so about a ms of ticks pass between onsets.
            if (decision != q && h <= 0.0f)
            {
                q = decision;
                if (decision == 1)
                {
                    h = 1.0f;
                    z = holdOffStep;
                    found[n++] = frame > preRoll ? frame - preRoll : 0;
                    // Stops once kPoints points are found; no end point is added then.
                    if (n == static_cast<std::uint64_t>(kPoints))
                    {
                        ranToEnd = false;
                        break;
                    }
                }
                else
                    h -= z;
            }
            else if (h > 0.0f)
                h -= z;
        }
        env = std::max(env - g, 0.0f);
        const float peak = std::max(buffer->left[frame], buffer->right[frame]);
        if (peak > env)
        {
            g = decay * peak;
            env = peak;
        }
        ring[w] = env;
        // earlier is w - lookBack, wrapped once into the ring; the clamp covers a lookBack longer
        // than the ring.
        std::int64_t earlier = static_cast<std::int64_t>(static_cast<float>(w) - lookBack);
        if (earlier < 0)
            earlier += ringSize;
        earlier = std::clamp<std::int64_t>(earlier, 0, ringSize - 1);
        if (++w >= ringSize)
            w = 0;
        p = ring[earlier];
    }
    // When the scan reached the end, the slot's total is added as a last point, unless the last
    // onset lies within 1000 frames of it.
    if (ranToEnd && n >= 1 && found[n - 1] + 1000 < totalFrames[slot])
        found[n++] = totalFrames[slot];
    points[slot] = found;
    // A single point bounds no slice, so its count becomes 0; a count gives count - 1 slices, as
    // the display shows.
    pointCount[slot] = n == 1 ? 0 : n;
    setSliceCountDisplay(static_cast<std::int64_t>(pointCount[slot]) - 1);
    loadCounter.fetch_add(1);
    endHold();
}

void KwSliceSampler::sliceEvenly()
{
    const int slot = currentSlot;
    if (slot < 0 || slot >= kSlots || loaded[slot] == 0)
        return;
    // A window that starts at or after its end has no slices.
    if (endFrame[slot] <= startFrame[slot])
        return;
    // Voices go on sounding while the points change: stop the tick from reading half-written points.
    if (!beginHold())
        return;
    // Sixteen equal widths from startFrame: a window from 0 to 1600 gives points 0, 100, ...,
    // 1500, with the seventeenth point at endFrame - 1 = 1599.
    const double width = static_cast<double>(endFrame[slot] - startFrame[slot]) / 16.0;
    for (int i = 0; i < 16; ++i)
        points[slot][i] = static_cast<std::uint64_t>(static_cast<double>(startFrame[slot]) + i * width);
    points[slot][16] = endFrame[slot] - 1;
    pointCount[slot] = kPoints;
    setSliceCountDisplay(16);
    wholePlaying = 0.0f;
    endHold();
}

void KwSliceSampler::sliceRandomly()
{
    const int slot = currentSlot;
    if (slot < 0 || slot >= kSlots || loaded[slot] == 0)
        return;
    if (endFrame[slot] < startFrame[slot])
        return;
    if (!beginHold())
        return;
    stopAllVoices();
    if (systemInfo != nullptr)
        pushChunkUndo(systemInfo->undoManager, this);
    // Every point falls between startFrame and endFrame. Sorted points can repeat, and the empty
    // slices this makes are refused by applyTrigger.
    const float width = static_cast<float>(endFrame[slot] - startFrame[slot]);
    for (int i = 0; i < kPoints; ++i)
    {
        const float u = KwRandom::toUnit(KwRandom::next());
        points[slot][i] = startFrame[slot] + static_cast<std::uint64_t>(std::max(0.0f, u * width));
    }
    std::sort(points[slot].begin(), points[slot].end());
    pointCount[slot] = kPoints;
    setSliceCountDisplay(16);
    wholePlaying = 0.0f;
    endHold();
}

// Pitch is in semitones. The ratio is interpolated between entries i and i + 1 of the system
// transpose table, and exp2(pitch / 12) is used only without system info. Envelope lengths come
// from remaining, the voice's length in output samples.
void KwSliceSampler::startVoice(SliceVoice& voice, float pitch, float attack, float release, float gain, float hold,
                                std::uint8_t reverse, std::uint64_t firstFrame, std::uint64_t frames,
                                float slotRateValue, const SliceSampleBuffer& buffer) const
{
    // Pitches outside -128 .. below +127 would read past the semitone table.
    if (!(pitch >= -128.0f))
        pitch = std::isnan(pitch) ? 0.0f : -128.0f;
    pitch = std::min(pitch, 126.999f);
    // t is the table position: a pitch of 2.5 gives t = 130.5, i = 130 and a fraction of 0.5.
    const float t = pitch + 128.0f;
    const int i = std::clamp(static_cast<int>(t), 0, 2 * KwSystemInfo::kTransposeRange - 1);
    float ratio = std::exp2(pitch / 12.0f);
    if (systemInfo != nullptr)
        ratio = systemInfo->transposeTable[i].value + (t - static_cast<float>(i)) * systemInfo->transposeTable[i].delta;
    const float rate = slotRateValue > 0.0f ? slotRateValue : 1.0f;
    voice.step = ratio * rate;
    voice.length = frames;
    // remaining counts output samples: 10000 frames at rate 2 give 5000.
    voice.remaining = static_cast<std::uint64_t>(static_cast<double>(frames) / rate);
    voice.position = 0.0;
    if (reverse != 0)
    {
        voice.step = -voice.step;
        voice.position = frames > 0 ? static_cast<double>(frames - 1) : 0.0;
    }
    voice.left = buffer.left + firstFrame;
    voice.right = buffer.right + firstFrame;
    voice.gain = gain;
    voice.active = 1;
    attack = kwUnit(attack);
    release = kwUnit(release);
    hold = kwUnit(hold);
    // remaining - 80 taken signed and held at 0: a short voice gets the shortest attack, not an endless one.
    const std::int64_t rem = static_cast<std::int64_t>(voice.remaining);
    // The attack runs from 40 samples (attack 0) up to remaining - 40 (attack 1). With remaining
    // 5000 and attack 0.5: a = 0.5 x 4920 + 40 = 2500.
    const float a = attack * static_cast<float>(std::max<std::int64_t>(rem - 80, 0)) + 40.0f;
    voice.attackStep = 1.0f / a;
    // Hold takes a share of what the attack and 40 samples leave: with the figures above and hold
    // 0.5, (5000 - 2500 - 40) x 0.5 + 1 = 1231.
    const std::int64_t holdSpan = static_cast<std::int32_t>(rem) - static_cast<std::int32_t>(a) - 40;
    const std::int64_t holdCount = static_cast<std::int64_t>(static_cast<float>(holdSpan) * hold) + 1;
    voice.holdCount = static_cast<std::uint64_t>(std::max<std::int64_t>(holdCount, 1));
    // Release takes a share of the rest: (5000 - 2500 - 1231) x 0.5 gives 634 samples and a step
    // of -1/634. A length that is not positive becomes 40.
    std::int64_t releaseLength = static_cast<std::int64_t>(
        static_cast<float>(rem - static_cast<std::int64_t>(a) - static_cast<std::int64_t>(voice.holdCount)) * release);
    if (releaseLength <= 0)
        releaseLength = 40;
    voice.releaseStep = -1.0f / static_cast<float>(releaseLength);
    voice.level = 0.0f;
    voice.state = SliceVoice::kAttack;
}

void KwSliceSampler::startPlainVoice(SliceVoice& voice, std::uint64_t firstFrame, std::uint64_t frames,
                                     float slotRateValue, const SliceSampleBuffer& buffer) const
{
    const float rate = slotRateValue > 0.0f ? slotRateValue : 1.0f;
    // The pitch is the table entry at kTransposeRange, with no interpolation.
    const float unity = systemInfo != nullptr ? systemInfo->transposeTable[KwSystemInfo::kTransposeRange].value : 1.0f;
    voice.step = unity * rate;
    voice.length = frames;
    voice.remaining = static_cast<std::uint64_t>(static_cast<double>(frames) / rate);
    voice.position = 0.0;
    voice.gain = 1.0f;
    // Fixed 40-sample ramps, since 0.025 x 40 = 1.
    voice.attackStep = 0.025f;
    voice.releaseStep = -0.025f;
    // Below 80 samples the voice holds until remaining runs out.
    voice.holdCount = voice.remaining >= 80 ? voice.remaining - 79 : voice.remaining + 1;
    voice.left = buffer.left + firstFrame;
    voice.right = buffer.right + firstFrame;
    voice.level = 0.0f;
    voice.state = SliceVoice::kAttack;
    voice.active = 1;
}

void KwSliceSampler::startVoiceFadeOut(SliceVoice& voice)
{
    voice.state = SliceVoice::kRelease;
    // The fade lasts 40 samples, starting from whatever level the voice has reached.
    voice.releaseStep = -voice.level / 40.0f;
}

// Adds n samples of the voice to the outputs, interpolating linearly between the frame at position
// and the next one, and moves the envelope one step per sample. False means the voice has ended,
// and renderTick then removes it from the active list.
bool KwSliceSampler::renderVoice(SliceVoice& v, float* outL, float* outR, std::uint32_t n)
{
    if (v.active == 0)
        return false;
    float g = v.gain * v.level;
    // Two extra fades guard the ends: gain falls linearly over the slice's last 40 frames and over
    // the last 40 output samples. With 20 samples left, the scale is 20 x 0.025 = 0.5.
    const double fadeStart = static_cast<double>(v.length) - 40.0;
    for (std::uint32_t k = 0; k < n; ++k)
    {
        const float pf = static_cast<float>(v.position);
        const std::uint64_t i = static_cast<std::uint64_t>(pf);
        const float f = pf - static_cast<float>(i);
        const std::uint64_t j = i + 1 < v.length ? i + 1 : 0;
        const float l = v.left[i] + (v.left[j] - v.left[i]) * f;
        const float r = v.right[i] + (v.right[j] - v.right[i]) * f;
        float sg = g;
        if (v.position > fadeStart)
            sg = g * static_cast<float>(1.0 - (std::trunc(v.position) - fadeStart) / 40.0);
        if (v.remaining <= 40)
            sg *= static_cast<float>(v.remaining) * 0.025f;
        outL[k] += l * sg;
        outR[k] += r * sg;
        v.position += v.step;
        // The voice ends at once when its position leaves the slice in either direction or when
        // remaining runs out.
        if (v.position >= static_cast<double>(v.length) || v.position < 0.0 || v.remaining <= 1)
        {
            v.remaining = 0;
            v.active = 0;
            return false;
        }
        v.remaining -= 1;
        switch (v.state)
        {
        case SliceVoice::kAttack:
            v.level += v.attackStep;
            if (v.level >= 1.0f)
            {
                v.level = 1.0f;
                v.state = SliceVoice::kHold;
            }
            break;
        case SliceVoice::kHold:
            if (v.holdCount <= 1)
            {
                v.holdCount = 0;
                v.state = SliceVoice::kRelease;
            }
            else
                v.holdCount -= 1;
            break;
        case SliceVoice::kRelease:
            v.level += v.releaseStep;
            if (v.level <= 0.0f)
            {
                v.level = 0.0f;
                v.state = SliceVoice::kFinished;
                v.active = 0;
                return false;
            }
            break;
        default:
            v.active = 0;
            return false;
        }
        // A level change takes effect from the next sample.
        g = v.gain * v.level;
    }
    return true;
}

bool KwSliceSampler::triggerSlice(std::uint64_t slice, float pitch, float attack, float release, float gain, float hold,
                                  std::uint8_t reverse, float length)
{
    // Refused while a hold is up. The tail is read and written without a lock, so calls must not
    // overlap. One queue place always stays empty, so that a full queue can be told from an empty
    // one.
    if (loading.load() != 0)
        return false;
    const std::uint32_t tail = queueTail.load(std::memory_order_relaxed);
    const std::uint32_t next = (tail + 1) % kTriggerQueueSize;
    if (next == queueHead.load(std::memory_order_acquire))
        return false;
    queue[tail] = Trigger{slice, pitch, attack, release, gain, hold, length, reverse, generation.load()};
    // The release store publishes the entry before renderTick's acquire load can see the new tail.
    queueTail.store(next, std::memory_order_release);
    return true;
}

void KwSliceSampler::applyTrigger(const Trigger& t)
{
    const int slot = currentSlot;
    if (slot < 0 || slot >= kSlots || loaded[slot] == 0)
        return;
    const SliceSampleBuffer* buffer = slotBuffer(slot);
    if (buffer == nullptr || !buffer->hasData())
        return;
    const std::uint64_t total = std::min<std::uint64_t>(totalFrames[slot], buffer->frames);
    const std::uint64_t count = std::min<std::uint64_t>(pointCount[slot], kPoints);
    // A slice needs a following point: with 5 points, slices 0 to 3 play.
    if (t.slice + 1 < count)
    {
        // Slice triggers are ignored while the whole window plays.
        if (wholePlaying.load() == 1.0f)
            return;
        // Choked voices fade over 40 samples but keep their places until they end, so a new voice
        // may find no free place.
        if (chokeVoices.load() != 0)
            for (SliceVoice& v : voices)
                if (v.active != 0)
                    startVoiceFadeOut(v);
        SliceVoice* voice = nullptr;
        for (SliceVoice& v : voices)
            if (v.active == 0)
            {
                voice = &v;
                break;
            }
        if (voice == nullptr)
            return;
        const std::uint64_t first = points[slot][t.slice];
        const std::uint64_t following = points[slot][t.slice + 1];
        // Stored points are not trusted: a slice must start inside the sample and end after it starts.
        if (first >= total)
            return;
        std::uint64_t frames = 0;
        // A non-negative length overrides the slice end, capped at 4e9; otherwise the slice runs
        // to one frame before the next point.
        if (t.length >= 0.0f)
            frames = static_cast<std::uint64_t>(std::min(t.length, 4.0e9f));
        else if (following > first)
            frames = following - first - 1;
        // The slice is then trimmed to the sample: a start of 1000 with 500 frames in a total of
        // 1100 becomes 99 frames.
        if (first + frames >= total)
            frames = total - first - 1;
        // Slices of 200 frames or fewer do not play.
        if (frames <= 200)
            return;
        startVoice(*voice, t.pitch, t.attack, t.release, t.gain, t.hold, t.reverse, first, frames, slotRate[slot],
                   *buffer);
        voice->slice = t.slice;
        // A voice that is still in the list (fading or just ended this tick) is not entered twice.
        bool listed = false;
        for (std::uint64_t k = 0; k < activeCount; ++k)
            listed = listed || activeVoices[k] == voice;
        if (!listed && activeCount < static_cast<std::uint64_t>(kVoices))
            activeVoices[activeCount++] = voice;
        voiceCounter.fetch_add(1);
        return;
    }
    // Toggles the whole window: it plays as one plain voice, or stops if it is already playing.
    if (t.slice == kWholeSlot)
    {
        for (SliceVoice& v : voices)
            v.active = 0;
        if (wholePlaying.load() == 1.0f)
        {
            wholePlaying = 0.0f;
            activeCount = 0;
            return;
        }
        const std::uint64_t end = std::min(endFrame[slot], total);
        if (startFrame[slot] >= end)
        {
            activeCount = 0;
            return;
        }
        startPlainVoice(voices[0], startFrame[slot], end - startFrame[slot], slotRate[slot], *buffer);
        voices[0].slice = kWholeSlot;
        voiceCounter.fetch_add(1);
        activeVoices[0] = &voices[0];
        activeCount = 1;
        wholePlaying = 1.0f;
        return;
    }
    if (t.slice == kFadeAll)
        for (SliceVoice& v : voices)
            startVoiceFadeOut(v);
}

// Audio thread, once per tick. The tick clears the output and declines while a hold is up,
// counting this in declinedTicks. Otherwise it starts a pending preview slice, applies queued
// triggers and mixes the active voices.
void KwSliceSampler::renderTick()
{
    if (tickFloats == 0)
        return;
    std::fill(outLeft, outLeft + tickFloats, 0.0f);
    std::fill(outRight, outRight + tickFloats, 0.0f);
    // inProcess rises before `loading` is read, so a holder that then sees inProcess at 0 knows
    // that every later tick will see `loading`.
    inProcess = 1;
    if (loading.load() != 0)
    {
        inProcess = 0;
        declinedTicks.fetch_add(1);
        return;
    }
    const std::uint32_t n =
        systemInfo != nullptr
            ? std::min<std::uint32_t>(tickFloats, static_cast<std::uint32_t>(std::max(1.0f, systemInfo->tickLength)))
            : tickFloats;

    // The exchange takes the request and resets it in one step, so each request is served once.
    // Values above 100 are capped before use as an index.
    const float pending = pendingSlice.exchange(-1.0f);
    const int slot = currentSlot;
    if (pending >= 0.0f && slot >= 0 && slot < kSlots && loaded[slot] != 0)
    {
        const std::uint64_t s = static_cast<std::uint64_t>(std::min(pending, 100.0f));
        const SliceSampleBuffer* buffer = slotBuffer(slot);
        const std::uint64_t count = std::min<std::uint64_t>(pointCount[slot], kPoints);
        if (buffer != nullptr && buffer->hasData() && s + 1 < count)
        {
            const std::uint64_t total = std::min<std::uint64_t>(totalFrames[slot], buffer->frames);
            const std::uint64_t first = points[slot][s];
            const std::uint64_t following = points[slot][s + 1];
            if (first < total && following > first)
            {
                for (SliceVoice& v : voices)
                    v.active = 0;
                // A preview plays up to one frame before the next point, cut at the sample's end.
                const std::uint64_t frames = std::min(following - first - 1, total - first - 1);
                startPlainVoice(voices[0], first, frames, slotRate[slot], *buffer);
                voices[0].slice = s;
                voiceCounter.fetch_add(1);
                activeVoices[0] = &voices[0];
                activeCount = 1;
            }
        }
    }

    const std::uint32_t current = generation.load();
    for (std::uint32_t head = queueHead.load(std::memory_order_relaxed);
         head != queueTail.load(std::memory_order_acquire); head = (head + 1) % kTriggerQueueSize)
    {
        // Triggers from an older generation are consumed without being played.
        if (queue[head].generation == current)
            applyTrigger(queue[head]);
        // The head moves on after each entry, so the producer can reuse that place at once.
        queueHead.store((head + 1) % kTriggerQueueSize, std::memory_order_release);
    }

    std::uint64_t k = 0;
    while (k < activeCount)
    {
        SliceVoice* v = activeVoices[k];
        // An ended voice is removed by shifting the later ones down in order; k stays put to check
        // the voice moved into its place.
        if (v->active != 0 && renderVoice(*v, outLeft, outRight, n))
        {
            ++k;
            continue;
        }
        v->active = 0;
        for (std::uint64_t m = k + 1; m < activeCount; ++m)
            activeVoices[m - 1] = activeVoices[m];
        activeCount -= 1;
        voiceCounter.fetch_add(1);
        // Any ending voice clears wholePlaying, and that includes the whole-window voice itself.
        if (wholePlaying.load() == 1.0f)
            wholePlaying = 0.0f;
    }
    inProcess = 0;
}

// Each slot is written as its kPoints point words, the count, start and end (each cut to 32 bits)
// and the path without the samples folder. A real path is followed by a data block of the file
// reference bytes.
void KwSliceSampler::writeChunk(KwChunk& chunk)
{
    chunk.writeInt(kMagic);
    chunk.writeInt(kVersion);
    const std::string folder = samplesFolder();
    for (int s = 0; s < kSlots; ++s)
    {
        for (int i = 0; i < kPoints; ++i)
            chunk.writeInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(points[s][i])));
        chunk.writeInt(static_cast<std::int32_t>(pointCount[s]));
        chunk.writeInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(startFrame[s])));
        chunk.writeInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(endFrame[s])));
        // The path is written as text up to its first NUL; a path that is empty there has no file, so no
        // reference block follows (a reader would not expect one).
        if (slotPath[s].find('\0') != std::string::npos)
            slotPath[s].resize(std::strlen(slotPath[s].c_str()));
        if (slotPath[s].empty() || slotPath[s] == "empty")
        {
            chunk.writeString("empty");
            continue;
        }
        // The samples folder is cut at its first occurrence, anywhere in the path, and this
        // changes the slot's own stored path, not just the written copy.
        if (!folder.empty())
        {
            const std::size_t at = slotPath[s].find(folder);
            if (at != std::string::npos)
                slotPath[s].erase(at, folder.size());
        }
        // A path that was the samples folder itself is empty now: a zero-length string reads back as "no file"
        // with no block behind it, so it is written as "empty" too.
        if (slotPath[s].empty())
        {
            chunk.writeString("empty");
            continue;
        }
        chunk.writeString(slotPath[s].c_str());
        chunk.writeData(fileRef[s].empty() ? nullptr : fileRef[s].data(), fileRef[s].size());
    }
}

std::int32_t KwSliceSampler::readChunk(KwChunk& chunk, std::uint8_t skip)
{
    struct SlotRecord
    {
        std::array<std::uint64_t, kPoints> points{};
        std::uint64_t count = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::string path;
    };
    // Parse everything first: a chunk that fails part-way changes no slot.
    const std::int32_t magic = chunk.readInt();
    const std::int32_t version = chunk.readInt();
    if (chunk.hasFailed() || magic != kMagic)
        return kChunkReadMalformed;
    // A newer version is refused before any slot is read.
    if (version > kVersion)
        return kChunkReadNewerVersion;
    std::array<SlotRecord, kSlots> records;
    for (SlotRecord& r : records)
    {
        for (std::uint64_t& p : r.points)
            p = static_cast<std::uint64_t>(static_cast<std::int64_t>(chunk.readInt()));
        const std::int32_t count = chunk.readInt();
        // A count outside 0 to 16 is stored as 17.
        r.count = count >= 0 && count <= 16 ? static_cast<std::uint64_t>(count) : 17u;
        // Versions before 3 carry no window, so start and end stay 0.
        if (version >= 3)
        {
            r.start = static_cast<std::uint64_t>(static_cast<std::int64_t>(chunk.readInt()));
            r.end = static_cast<std::uint64_t>(static_cast<std::int64_t>(chunk.readInt()));
        }
        chunk.readString(r.path);
        if (!r.path.empty() && r.path != "empty" && version >= 4)
        {
            const std::int32_t bytes = chunk.readInt();
            if (bytes < 0 || static_cast<std::uint64_t>(bytes) > chunk.remainingBytes())
                return kChunkReadMalformed;
            // The reference block is passed over in 4-byte words, rounded up: 5 bytes skip 2
            // words.
            chunk.position += static_cast<std::uint32_t>((static_cast<std::uint64_t>(bytes) + 3) / 4);
        }
        if (chunk.hasFailed())
            return kChunkReadMalformed;
    }
    // A skipping read stops here, having consumed the whole record without touching the sampler.
    if (skip != 0)
        return kChunkReadOk;

    loadCounter.fetch_add(1);
    // When no hold can be had, the record has been consumed but every slot stays as it was.
    if (!beginHold())
        return kChunkReadMalformed;
    generation.fetch_add(1);
    stopAllVoices();
    // Every count is zeroed before reloading. Each successful restored load then adds one user, so
    // buffers that no slot uses end at zero and are freed by releaseUnusedBuffers.
    for (int s = 0; s < kSlots; ++s)
    {
        bufferIndex[s] = ~0ull;
        buffers[s].users = 0;
        slotPath[s] = "empty";
        slotName[s] = "empty";
    }
    const std::string folder = samplesFolder();
    for (int s = 0; s < kSlots; ++s)
    {
        const SlotRecord& r = records[s];
        loaded[s] = 0;
        points[s] = r.points;
        pointCount[s] = r.count;
        startFrame[s] = r.start;
        endFrame[s] = r.end;
        if (r.path.empty())
        {
            storedPath[s] = "empty";
            continue;
        }
        storedPath[s] = r.path;
        if (r.path == "empty")
            continue;
        // Each path is tried as stored, then under the samples folder (version 2 on), then by a
        // file-name search through the user folders.
        bool ok = loadLocked(r.path, 1, s);
        if (!ok)
        {
            if (version >= 2 && !folder.empty())
                ok = loadLocked(folder + r.path, 1, s);
            if (!ok)
                ok = scanUserPresetFolders(folder, fileNameOfPath(r.path), s);
        }
        if (ok && loaded[s] != 0)
        {
            // A stored end of 0 keeps the window the load set, which is the whole file.
            if (r.end >= 1)
            {
                startFrame[s] = r.start;
                endFrame[s] = r.end;
            }
            if (startFrame[s] >= totalFrames[s])
                startFrame[s] = 0;
            // An end past the file is cut to the file's last frame.
            if (endFrame[s] > totalFrames[s])
                endFrame[s] = totalFrames[s] - 1;
        }
        else
        {
            // The failed load left its own figures; the slot keeps the stored ones.
            points[s] = r.points;
            pointCount[s] = r.count;
        }
    }
    releaseUnusedBuffers();
    if (currentSlot >= 0 && currentSlot < kSlots)
        setSliceCountDisplay(static_cast<std::int64_t>(pointCount[currentSlot]) - 1);
    endHold();
    return kChunkReadOk;
}

void KwSliceSampler::setName(const char* name)
{
    if (currentSlot >= 0 && currentSlot < kSlots)
        slotName[currentSlot] = name != nullptr ? name : "";
}

// Depth-first search for a file whose name without extension equals stem; the first one that loads
// wins. The search goes at most kMaxScanDepth levels deep.
bool KwSliceSampler::scanFolder(const std::string& folder, const std::string& stem, std::int32_t slot, int depth)
{
    if (depth > kMaxScanDepth)
        return false;
    std::vector<KwDirectoryEntry> entries;
    if (!readDirectory(folder, entries))
        return false;
    for (const KwDirectoryEntry& entry : entries)
    {
        if (entry.isDirectory)
        {
            if (scanFolder(withSeparator(folder + entry.name), stem, slot, depth + 1))
                return true;
            continue;
        }
        // A match that fails to load does not end the search; the next match is tried.
        if (stripExtension(entry.name) == stem && loadLocked(folder + entry.name, 1, slot))
            return true;
    }
    return false;
}

bool KwSliceSampler::scanUserSampleFolders(std::string folder, std::string fileName, std::int32_t slot)
{
    if (folder.empty())
        return false;
    // Inside readChunk's hold this only adds depth and does not wait.
    if (!beginHold())
        return false;
    const bool ok = scanFolder(withSeparator(folder), stripExtension(fileName), slot, 0);
    endHold();
    return ok;
}

bool KwSliceSampler::scanUserPresetFolders(std::string folder, std::string fileName, std::int32_t slot)
{
    if (scanUserSampleFolders(folder, fileName, slot))
        return true;
    // Then the four preset user folders presetuserpath100 to presetuserpath103 are searched,
    // skipping any that are not set.
    for (int n = 100; n <= 103; ++n)
    {
        char name[32];
        std::snprintf(name, sizeof name, "presetuserpath%d", n);
        const std::string user = withSeparator(settingString(name));
        if (!user.empty() && scanUserSampleFolders(user, fileName, slot))
            return true;
    }
    return false;
}

KwInitInterface* KwSliceSampler::clone()
{
    // The clone is built unregistered and carries only the current slot, as its slot 0; no buffer
    // is loaded.
    KwSliceSampler* copy = new KwSliceSampler(systemInfo, static_cast<std::uint64_t>(id), 1);
    copy->copyKey = copyKey;
    const int s = currentSlot >= 0 && currentSlot < kSlots ? currentSlot : 0;
    copy->points[0] = points[s];
    copy->pointCount[0] = pointCount[s];
    copy->slotPath[0] = slotPath[s];
    // Its own copy of the reference bytes: the clone outlives edits and deletion of this sampler.
    copy->fileRef[0] = fileRef[s];
    copy->startFrame[0] = startFrame[s];
    copy->endFrame[0] = endFrame[s];
    return copy;
}

void KwSliceSampler::copyToClipboard(std::uint64_t tagA, std::uint64_t tagB)
{
    // A copyKey of -1 means the sampler has no clipboard key, so nothing is stored.
    if (copyKey == -1)
        return;
    samplerClipboard.storeCopy(this, static_cast<std::int64_t>(tagA), static_cast<std::int64_t>(tagB));
}

void KwSliceSampler::pasteFromClipboard()
{
    std::array<std::uint64_t, kPoints> entryPoints{};
    std::uint64_t entryCount = 0, entryStart = 0, entryEnd = 0;
    std::string entryPath;
    {
        // The values are copied under the clipboard lock, which is released before the load; the
        // load may wait up to kWaitTries ms for the audio.
        auto lock = samplerClipboard.lock();
        const auto* entry = dynamic_cast<const KwSliceSampler*>(samplerClipboard.findCopy(copyKey));
        if (entry == nullptr)
            return;
        entryPoints = entry->points[0];
        entryCount = entry->pointCount[0];
        entryStart = entry->startFrame[0];
        entryEnd = entry->endFrame[0];
        entryPath = entry->slotPath[0];
    }
    // When the path does not load, its file name is searched for in the user folders; the points
    // are applied either way.
    if (!loadSampleIntoSlot(entryPath, 0, -1, 0))
        scanUserPresetFolders(samplesFolder(), fileNameOfPath(entryPath), currentSlot);
    if (currentSlot < 0 || currentSlot >= kSlots || !beginHold())
        return;
    points[currentSlot] = entryPoints;
    pointCount[currentSlot] = std::min<std::uint64_t>(entryCount, kPoints);
    startFrame[currentSlot] = entryStart;
    endFrame[currentSlot] = entryEnd;
    setSliceCountDisplay(static_cast<std::int64_t>(entryCount) - 1);
    endHold();
}
