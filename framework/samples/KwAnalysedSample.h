#pragma once

#include "KwGrainVoice.h"

#include "framework/data/KwChunk.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The figures of the period analysis at a sample rate: window W, shortest period L0 and energy gate G (608, 30
// and 13 at 44100 Hz).
struct KwPeriodFigures
{
    int32_t window;
    int32_t shortestPeriod;
    float gate;
};
KwPeriodFigures periodMapFigures(float rate);

// Fills map[0 .. n] with, for every frame, the frame where the pitch period (or unpitched stretch) holding it
// begins. Every entry is a frame index below n (0 for n = 0); entries never decrease. Modes 0 to 3, see
// KwAnalysedSample::analysisMode.
void computePeriodMap(const float* x, uint32_t* map, uint64_t n, float rate, uint32_t mode);

// A period-map cache as it must be to be used: exactly n + 1 entries, non-decreasing, below n, and in modes 0 and
// 1 never after their own frame. Anything else is recomputed.
bool isUsablePeriodMap(const uint32_t* map, uint64_t n, uint32_t mode);
// Reads a ".kwaf" cache into map (n + 1 entries); false, with map unspecified, when the file is missing, has
// another size or fails isUsablePeriodMap.
bool readPeriodMapCache(const char* path, uint32_t* map, uint64_t n, uint32_t mode);
// The cache's size in bytes for n frames: (n + 1) x 4.
inline uint64_t periodMapCacheBytes(uint64_t n)
{
    return (n + 1) * 4;
}

// Paths that loads appended when the record's flag is set.
struct KwLoadRecord
{
    uint8_t flag = 0;
    std::vector<std::string> paths;
};

// A loaded sample with its period map, shared by grain players on the audio thread. A renderer sets `rendering`,
// then checks `active`; a loader clears `active`, then waits for `rendering` (at most kRenderPolls polls of 1 ms),
// replaces the buffers and sets `active` last.
class KwAnalysedSample
{
  public:
    static constexpr int kVoicesPerPlayer = 16;
    static constexpr int kRenderPolls = 2000;
    // Folder searches go no deeper than this, and paths stay below kMaxFolderPath characters.
    static constexpr int kMaxFolderDepth = 32;
    static constexpr std::size_t kMaxFolderPath = 1024;

    struct LoadedCallback
    {
        void (*function)(void* context) = nullptr;
        void* context = nullptr;
    };

    explicit KwAnalysedSample(int32_t players = 1, uint32_t mode = 0);
    ~KwAnalysedSample();
    KwAnalysedSample(const KwAnalysedSample&) = delete;
    KwAnalysedSample& operator=(const KwAnalysedSample&) = delete;

    // The least frame count the analysis accepts is one more than this: (rate / 14700) x 1216.
    static uint64_t analysisMinimumFrames(uint64_t rate) { return rate / 14700 * 1216; }
    // "folder/name.kwaf" for "folder/name.ext".
    static std::string cachePathFor(const std::string& audioPath);

    // UI thread. 1 loaded, 0 failed. A renderer that does not let go within the bound answers 0 and leaves the
    // sample as it was.
    int loadSampleWithAnalysis(const char* filePath, int withInt16, KwLoadRecord* record);
    // UI thread. Searches the folder, then its subfolders, for a file of that name.
    int findAndLoadSample(const char* folder, const char* wanted, bool ignoreExtension, KwLoadRecord* record);
    void setLoadAudio(uint8_t on);
    // Takes two arrays of allocateSampleBuffer (right may be left). Without the renderer letting go, the arrays
    // are freed and the sample stays as it was.
    void adoptSampleBuffers(float* leftIn, float* rightIn, uint64_t frames, uint64_t rate);
    void releaseSample();
    void convertToInt16();
    void writePathChunk(KwChunk& chunk) const;

    // 16-byte aligned float arrays for the sample, and their release.
    // Zeroed; null when the memory is not there.
    static float* allocateSampleBuffer(uint64_t count);
    static void freeSampleBuffer(float* p);

    // Audio thread. True when the buffers may be read until endRender.
    bool beginRender();
    void endRender() { rendering.store(0); }

    std::vector<KwGrainVoice> voices;
    std::vector<int32_t> spawnCounters;
    std::atomic<uint8_t> rendering{0};
    std::atomic<uint8_t> active{0};
    int32_t playerCount = 1;
    uint64_t sampleRate = 44100;
    uint64_t frameCount = 0;
    uint64_t rangeStart = 0;
    uint64_t rangeEnd = 0;
    float* left = nullptr;
    float* right = nullptr;
    int16_t* left16 = nullptr;
    int16_t* right16 = nullptr;
    std::string displayName;
    // Why the last load refused a sample whose memory was not there; empty otherwise.
    std::string loadError;
    std::string path;
    std::string folderName;
    uint32_t* periodMap = nullptr;
    uint32_t analysisMode = 0;
    LoadedCallback* onLoaded = nullptr;
    uint8_t loadAudio = 1;
    // How many loads ran the analysis rather than reading the cache.
    uint64_t analysisRuns = 0;

  private:
    // Clears `active` and waits for the renderer; false when it did not let go.
    bool stopRenderer();
    void notifyLoaded();
    void resetVoices();
    // Frees what a load allocated and says why it failed: 0 for the load to return.
    int refuseForMemory();
    int searchFolder(const std::string& folder, const char* wanted, bool ignoreExtension, KwLoadRecord* record,
                     int depth);
};
