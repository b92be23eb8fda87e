#pragma once

#include "framework/core/KwInitInterface.h"
#include "framework/data/KwChunkableClass.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class KwSystemInfo;

// One playing slice: an interpolated stereo read with an attack/hold/release envelope.
struct SliceVoice
{
    enum State : std::int32_t
    {
        kAttack = 0,
        kHold = 1,
        kRelease = 2,
        kFinished = 3,
    };

    const float* left = nullptr; // the first frame the voice plays
    const float* right = nullptr;
    double position = 0.0; // frames from left
    float step = 1.0f;     // frames per output sample, negative for reverse
    float attackStep = 0.0f;
    float releaseStep = 0.0f; // negative
    float gain = 1.0f;
    float level = 0.0f;
    std::int32_t state = kAttack;
    std::uint64_t holdCount = 0;
    std::uint64_t remaining = 0; // output samples left
    std::uint64_t length = 0;    // frames the voice may read
    std::uint64_t slice = 0;     // 17 for the whole-slot preview
    std::uint8_t active = 0;
};

// One decoded sample, shared by the slots that name the same file.
struct SliceSampleBuffer
{
    std::string path;      // empty when free
    float* left = nullptr; // frames + 1 floats, 16-byte aligned
    float* right = nullptr;
    float rate = 1.0f; // file rate / context rate
    std::uint64_t frames = 0;
    std::int32_t users = 0;

    bool hasData() const { return left != nullptr && right != nullptr; }
    void release();
};

// Sixteen sample slots cut into slices (equal, random or at detected transients) and played by sixteen voices,
// one control tick at a time. Loads, chunk reads, slicing and triggers come from the UI and host threads; the
// tick renders on the audio thread. A loader raises `loading` and waits for `inProcess` to fall (the tick raises
// `inProcess` before it looks at `loading`, so the two never both proceed); triggers travel to the tick through a
// fixed single-producer queue.
class KwUndoManager;

// UI thread: the sample file dialog. Answers true with the chosen path and the reference block the dialog handed
// back (empty for none); false when the user cancelled. The GUI layer installs it (the file chooser's audio
// types); without one, asking for a file chooses nothing.
using KwSampleFileChooser = bool (*)(KwUndoManager* undoManager, std::string& path, std::vector<std::uint8_t>& fileRef);
void setSampleFileChooser(KwSampleFileChooser chooser);

class KwSliceSampler : public KwChunkableClass, public KwInitInterface
{
  public:
    static constexpr int kSlots = 16;
    static constexpr int kVoices = 16;
    static constexpr int kPoints = 17;
    static constexpr std::uint64_t kWholeSlot = 17;
    static constexpr std::uint64_t kFadeAll = 18;
    static constexpr std::uint64_t kNoBuffer = 20; // bufferIndex after construction
    static constexpr std::int32_t kMagic = 0x7364636D;
    static constexpr std::int32_t kVersion = 4;
    static constexpr int kTriggerQueueSize = 64;

    KwSliceSampler(KwSystemInfo* system, std::uint64_t triggerId, std::uint8_t noRegister);
    ~KwSliceSampler() override;
    KwSliceSampler(const KwSliceSampler&) = delete;
    KwSliceSampler& operator=(const KwSliceSampler&) = delete;

    // Any host thread or UI. 1 ok, 2 newer version, 3 bad data or still rendering; a refused chunk changes no slot.
    std::int32_t readChunk(KwChunk& chunk, std::uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;
    void setName(const char* name) override;
    const char* getName() override { return displayName.c_str(); }

    // UI. A negative slot means currentSlot; restoring skips the undo step, the previous buffer's release and the
    // analysis; ask lets the user choose the file.
    bool loadSampleIntoSlot(const std::string& path, std::uint8_t restoring, std::int32_t slot, std::uint8_t ask);
    // UI. Set the current slot's slice points.
    void analyseSlices(float sensitivity);
    void sliceEvenly();
    void sliceRandomly();
    // UI thread (the one producer). Queues a trigger for the next tick; false when the queue is full or a load runs.
    bool triggerSlice(std::uint64_t slice, float pitch, float attack, float release, float gain, float hold,
                      std::uint8_t reverse, float length);
    // Audio. Renders one control tick into outLeft and outRight.
    void renderTick();

    // UI: clipboard support.
    void copyToClipboard(std::uint64_t tagA, std::uint64_t tagB);
    void pasteFromClipboard();
    void copy(std::int64_t from, std::int64_t to) override
    {
        copyToClipboard(static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to));
    }
    void paste(std::int64_t, std::int64_t) override { pasteFromClipboard(); }
    KwInitInterface* clone() override;

    // UI: find a moved sample by name and load it into a slot. The folder ends with a separator.
    bool scanUserPresetFolders(std::string folder, std::string fileName, std::int32_t slot);
    bool scanUserSampleFolders(std::string folder, std::string fileName, std::int32_t slot);

    // Voice operations (audio, or under the load hand-shake).
    void startVoice(SliceVoice& voice, float pitch, float attack, float release, float gain, float hold,
                    std::uint8_t reverse, std::uint64_t firstFrame, std::uint64_t frames, float slotRateValue,
                    const SliceSampleBuffer& buffer) const;
    void startPlainVoice(SliceVoice& voice, std::uint64_t firstFrame, std::uint64_t frames, float slotRateValue,
                         const SliceSampleBuffer& buffer) const;
    static void startVoiceFadeOut(SliceVoice& voice);
    // Adds n samples of the voice into the outputs; false once the voice has ended.
    static bool renderVoice(SliceVoice& voice, float* outL, float* outR, std::uint32_t n);

    // The text from the last '.' to the end, dot included; empty without a '.'.
    static std::string fileExtensionOf(const std::string& path);
    // The samples folder from the settings ("SamplesPath") with a trailing separator, or empty.
    static std::string samplesFolder();

    // The buffer the slot uses, or null (any index of 16 or more means none).
    const SliceSampleBuffer* slotBuffer(int slot) const;

    std::atomic<std::uint8_t> inProcess{0};
    // Ticks that found `loading` raised and left at once. Ticks run one after another on the audio thread, so once
    // this moves after `loading` went up, no tick is inside and none will enter: a loader need not catch the tick
    // between two blocks (a host that calls back to back leaves `inProcess` up almost all the time).
    std::atomic<std::uint32_t> declinedTicks{0};
    std::array<std::uint8_t, kSlots> loaded{};
    float* outLeft = nullptr;
    float* outRight = nullptr;
    std::array<std::uint64_t, kSlots> startFrame{};
    std::array<std::uint64_t, kSlots> endFrame{};
    std::array<std::uint64_t, kSlots> totalFrames{};
    std::atomic<std::uint64_t> loadCounter{1234};
    std::atomic<std::uint64_t> voiceCounter{431};
    std::int32_t currentSlot = 0;
    std::array<SliceVoice, kVoices> voices{};
    std::array<SliceSampleBuffer, kSlots> buffers{};
    std::array<std::uint64_t, kSlots> bufferIndex{};
    std::atomic<float> wholePlaying{0.0f};
    float sensitivity = 0.5f;
    float selectedSlice = -1.0f;
    std::atomic<float> pendingSlice{-1.0f};
    std::array<std::string, kSlots> storedPath;
    KwSystemInfo* systemInfo = nullptr;
    std::array<SliceVoice*, kVoices> activeVoices{};
    std::array<std::uint64_t, kSlots> pointCount{};
    std::array<std::array<std::uint64_t, kPoints>, kSlots> points{};
    std::uint64_t activeCount = 0;
    std::array<float, kSlots> slotRate{};
    std::string displayName;
    std::array<std::string, kSlots> slotName;
    std::array<std::string, kSlots> slotPath;
    // The file dialog's reference block per slot; the sampler keeps its own copy of the bytes.
    std::array<std::vector<std::uint8_t>, kSlots> fileRef;
    std::atomic<std::uint8_t> loading{0};
    std::atomic<std::uint8_t> chokeVoices{0};

  private:
    struct Trigger
    {
        std::uint64_t slice;
        float pitch, attack, release, gain, hold, length;
        std::uint8_t reverse;
        std::uint32_t generation;
    };

    // Raises `loading` and waits (1 ms, at most 2000 times) for the tick to leave; false, with `loading`
    // lowered again, when it does not. Nested holds count.
    bool beginHold();
    void endHold();
    bool loadLocked(const std::string& path, std::uint8_t restoring, std::int32_t slot);
    void stopAllVoices();
    void applyTrigger(const Trigger& t);
    void setSliceCountDisplay(std::int64_t value);
    void releaseUnusedBuffers();
    bool scanFolder(const std::string& folder, const std::string& stem, std::int32_t slot, int depth);

    std::uint8_t registered = 0;
    std::uint32_t tickFloats = 0;
    int holdDepth = 0; // loader side only
    std::array<Trigger, kTriggerQueueSize> queue{};
    std::atomic<std::uint32_t> queueHead{0};  // next to read (audio)
    std::atomic<std::uint32_t> queueTail{0};  // next to write (producer)
    std::atomic<std::uint32_t> generation{0}; // raised by every load; older queued triggers are dropped
};
