/*
 * Loads an audio file into 16-byte-aligned float buffers, with optional int16 copies, and builds
 * or reads from a cache file a per-frame period map that sends each frame to the start of its
 * period segment. It then resets the grain voices and publishes the sample to a renderer through
 * the active and rendering flags. Every change of buffers first calls stopRenderer, which clears
 * active and waits for rendering to drop, and stores 1 in active only once the buffers are
 * complete. searchFolder walks folders for a name and loads the first match, and
 * adoptSampleBuffers installs buffers the caller hands over.
 */
#include "KwAnalysedSample.h"

#include "KwAudioFileFactory.h"
#include "KwSamplePathChunk.h"
#include "KwSamplePaths.h"

#include "platform/win/KwDirectory.h"
#include "platform/win/KwFileWriter.h"
#include "platform/win/KwSleep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace
{
// allocateSampleBuffer and freeSampleBuffer must pass the same alignment to operator new and
// delete.
constexpr std::align_val_t kSampleAlignment{16};

// The name of the folder that holds the file: the path component before the last separator.
std::string holdingFolderName(const std::string& filePath)
{
    std::size_t end = filePath.size();
    while (end > 0 && !isPathSeparator(filePath[end - 1]))
        --end;
    if (end == 0)
        return "";
    --end;
    std::size_t begin = end;
    while (begin > 0 && !isPathSeparator(filePath[begin - 1]))
        --begin;
    return filePath.substr(begin, end - begin);
}

bool writeCache(const std::string& cachePath, const uint32_t* map, uint64_t n)
{
    // Writes n + 1 entries of 4 bytes, the whole map including its final entry; the loader ignores
    // the result.
    return KwFileWriter::writeFile(cachePath, map, static_cast<std::size_t>(n + 1) * 4, nullptr);
}
} // namespace

KwPeriodFigures periodMapFigures(float rate)
{
    // Scaled from 44100: at 48000, s is about 1.088, giving a 661-frame window, a 32-frame
    // shortest period and a gate of about 14.15.
    const float s = rate / 44100.0f;
    const float w = 608.0f * s;
    const float l0 = 30.0f * s;
    // Negative, NaN or huge values become 0, and a window of 0 makes computePeriodMap skip its
    // search loop.
    const auto toInt = [](float v) { return v >= 0.0f && v < 2.0e9f ? static_cast<int32_t>(v) : 0; };
    return {toInt(w), toInt(l0), 13.0f * s};
}

void computePeriodMap(const float* x, uint32_t* map, uint64_t n, float rate, uint32_t mode)
{
    if (map == nullptr)
        return;
    // The map has n + 1 entries and is cleared in full before any early return.
    std::fill(map, map + n + 1, 0u);
    if (n == 0 || x == nullptr)
        return;
    const KwPeriodFigures figures = periodMapFigures(rate);
    const int64_t w = figures.window;
    const int64_t l0 = figures.shortestPeriod;
    const bool gated = mode == 1 || mode == 3;
    const int64_t frames = static_cast<int64_t>(n);
    std::vector<float> work(static_cast<std::size_t>(2 * w + 4));
    std::vector<uint32_t> starts;
    int64_t pos = 0;
    int64_t run = 0;
    auto fill = [&](int64_t from, int64_t to, int64_t value)
    {
        for (int64_t i = from; i < to && i < frames; ++i)
            map[i] = static_cast<uint32_t>(value);
    };
    // Each pass needs 2w frames ahead of pos, so the copy never reads past the end.
    while (w > 0 && pos < frames - 2 * w)
    {
        std::copy(x + pos, x + pos + 2 * w, work.begin());
        if (gated)
        {
            float energy = 0.0f;
            for (int64_t i = 0; i < 2 * w; ++i)
                energy += std::fabs(work[static_cast<std::size_t>(i)]);
            if (energy < figures.gate)
            {
                // A quiet window joins the current run (or starts its own), so entries stay non-decreasing.
                fill(pos, pos + 2 * w, run != -1 ? run : pos);
                pos += 2 * w;
                continue;
            }
        }
        int64_t best = 0;
        float least = 1.0e6f;
        // Lags from l0 to w - 1 are tried only where the lagged sample is not more than 0.05 below
        // the first one. The sum of absolute differences over w frames scores each lag, and on a
        // tie the shorter lag is kept.
        for (int64_t lag = l0; lag < w; ++lag)
        {
            if (!(work[0] - work[static_cast<std::size_t>(lag)] <= 0.05f))
                continue;
            float d = 0.0f;
            for (int64_t i = 0; i < w; ++i)
                d += std::fabs(work[static_cast<std::size_t>(i)] - work[static_cast<std::size_t>(lag + i)]);
            if (d < least)
            {
                least = d;
                best = lag;
            }
        }
        // The comparison is strict, so a best lag equal to l0, or no lag found (best 0), counts as
        // no period and the 2w frames join the current run.
        if (best > l0)
        {
            fill(pos, pos + best, pos);
            starts.push_back(static_cast<uint32_t>(pos));
            pos += best;
            run = -1;
        }
        else
        {
            if (run == -1)
                run = pos;
            fill(pos, pos + 2 * w, run);
            pos += 2 * w;
        }
    }
    // Frames left after the last full window take the current run, or their own start.
    fill(pos, frames, run != -1 ? run : pos);

    // Modes 2 and 3 replace the map with k roughly equal segments, each sent to one recorded
    // start, with the first segment sent to 0. For n = 1000 and k = 4 the segment is 250 frames,
    // and the index advances once the counter passes 250 and never goes past k - 1.
    if ((mode == 2 || mode == 3) && !starts.empty())
    {
        const uint64_t k = starts.size();
        const uint64_t segment = n / k;
        uint64_t counter = 0;
        uint64_t index = 0;
        for (uint64_t i = 0; i < n; ++i)
        {
            if (++counter > segment)
            {
                index = std::min(index + 1, k - 1);
                counter = 0;
            }
            map[i] = index == 0 ? 0 : starts[index];
        }
    }
    // The extra final entry repeats the last frame's value.
    map[n] = map[n - 1];
}

bool isUsablePeriodMap(const uint32_t* map, uint64_t n, uint32_t mode)
{
    if (map == nullptr)
        return false;
    uint32_t previous = 0;
    for (uint64_t i = 0; i <= n; ++i)
    {
        const uint32_t v = map[i];
        // Every one of the n + 1 entries must be below n (or all zero when n is 0) and
        // non-decreasing; modes 0 and 1 also require each frame to point at itself or earlier.
        if ((n > 0 && v >= n) || (n == 0 && v != 0) || v < previous)
            return false;
        if ((mode == 0 || mode == 1) && i < n && v > i)
            return false;
        previous = v;
    }
    return true;
}

bool readPeriodMapCache(const char* path, uint32_t* map, uint64_t n, uint32_t mode)
{
    // Paths shorter than two characters are rejected, matching the loader's size check on the
    // cache path.
    if (path == nullptr || std::strlen(path) < 2)
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    const uint64_t bytes = periodMapCacheBytes(n);
    // A failed read may leave the map partly overwritten; the loader then recomputes it in full.
    bool ok = std::fread(map, 1, bytes, file) == bytes;
    // The file must end exactly there: a longer one belongs to another sample.
    ok = ok && std::fgetc(file) == EOF;
    std::fclose(file);
    return ok && isUsablePeriodMap(map, n, mode);
}

void initGrainVoice(KwGrainVoice& voice, const float* left, const float* right, int32_t frames, int32_t r)
{
    voice.left = left;
    voice.right = right;
    voice.frames = frames;
    voice.rampLength = r;
    // A negative length ramps from r up to 0; for r = -100 this gives start -100, end 0 and a
    // scale of 0.01, while r = 0 gives a scale of 0.
    voice.rampStart = r >= 0 ? 0 : r;
    voice.rampEnd = r >= 0 ? r : 0;
    const float magnitude = std::fabs(static_cast<float>(r));
    voice.rampScale = magnitude > 0.0f ? static_cast<double>(1.0f / magnitude) : 0.0;
    voice.window = grainWindow.data();
}

// A negative player count is treated as zero; there are kVoicesPerPlayer voices and one spawn
// counter per player.
KwAnalysedSample::KwAnalysedSample(int32_t players, uint32_t mode)
    : voices(static_cast<std::size_t>(std::max(players, 0)) * kVoicesPerPlayer),
      spawnCounters(static_cast<std::size_t>(std::max(players, 0)), 0), playerCount(std::max(players, 0)),
      analysisMode(mode)
{
}

KwAnalysedSample::~KwAnalysedSample()
{
    releaseSample();
}

float* KwAnalysedSample::allocateSampleBuffer(uint64_t count)
{
    // Rejects counts whose byte size would overflow; the nothrow new returns nullptr on failure,
    // and the buffer is zero-filled otherwise.
    if (count > SIZE_MAX / sizeof(float))
        return nullptr;
    auto* p = static_cast<float*>(::operator new[](count * sizeof(float), kSampleAlignment, std::nothrow));
    if (p != nullptr)
        std::fill(p, p + count, 0.0f);
    return p;
}

void KwAnalysedSample::freeSampleBuffer(float* p)
{
    if (p != nullptr)
        ::operator delete[](p, kSampleAlignment);
}

std::string KwAnalysedSample::cachePathFor(const std::string& audioPath)
{
    // The scan stops at index 1, so a separator in the first position is not used as the cut.
    // Without a cut the result is just fileBaseName plus ".kwaf".
    std::size_t cut = 0;
    for (std::size_t i = audioPath.size(); i > 1; --i)
        if (isPathSeparator(audioPath[i - 1]))
        {
            cut = i;
            break;
        }
    return audioPath.substr(0, cut) + fileBaseName(audioPath) + ".kwaf";
}

bool KwAnalysedSample::beginRender()
{
    // rendering is raised before active is checked, so either stopRenderer waits for this render
    // or the render sees active at 0. A caller that gets true must store 0 into rendering when it
    // is done.
    rendering.store(1);
    if (active.load() == 0)
    {
        rendering.store(0);
        return false;
    }
    return true;
}

bool KwAnalysedSample::stopRenderer()
{
    // Polls at most kRenderPolls times, 1 ms apart; on false, active is left at 0 for the caller
    // to restore.
    active.store(0);
    for (int i = 0; rendering.load() != 0; ++i)
    {
        if (i >= kRenderPolls)
            return false;
        Sleep(1);
    }
    return true;
}

void KwAnalysedSample::notifyLoaded()
{
    if (onLoaded != nullptr && onLoaded->function != nullptr)
        onLoaded->function(onLoaded->context);
}

void KwAnalysedSample::resetVoices()
{
    // The frame count is capped at INT32_MAX, and each voice's ramp spans the whole sample.
    const int32_t frames = static_cast<int32_t>(std::min<uint64_t>(frameCount, INT32_MAX));
    for (KwGrainVoice& voice : voices)
    {
        voice.active = 0;
        initGrainVoice(voice, left, right, frames, frames);
    }
    std::fill(spawnCounters.begin(), spawnCounters.end(), 0);
}

int KwAnalysedSample::refuseForMemory()
{
    releaseSample();
    loadError = "not enough memory for a sample of " + std::to_string(frameCount) + " frames";
    displayName = "no memory:" + displayName;
    return 0;
}

void KwAnalysedSample::releaseSample()
{
    // For mono files right aliases left, so the shared buffer is freed once. All pointers are
    // nulled, so a second call frees nothing.
    if (right != left)
        freeSampleBuffer(right);
    freeSampleBuffer(left);
    delete[] left16;
    delete[] right16;
    delete[] periodMap;
    left = right = nullptr;
    left16 = right16 = nullptr;
    periodMap = nullptr;
}

int KwAnalysedSample::loadSampleWithAnalysis(const char* filePath, int withInt16, KwLoadRecord* record)
{
    if (filePath == nullptr || filePath[0] == '\0')
        return 0;
    // Kept so that a renderer that cannot be stopped is left as it was; after a successful stop,
    // every failure return leaves active at 0.
    const uint8_t wasActive = active.load();
    if (!stopRenderer())
    {
        active.store(wasActive);
        return 0;
    }
    path = filePath;
    displayName = fileBaseName(path);
    folderName = holdingFolderName(path);
    const std::string cachePath = cachePathFor(path);
    loadError.clear();

    releaseSample();
    std::unique_ptr<KwAudioFileBase> file;
    // A return of 0 frames is treated as a missing or unreadable file.
    frameCount = openAudioFile(file, filePath);
    if (frameCount == 0)
    {
        displayName = "not found:" + displayName;
        return 0;
    }
    rangeEnd = frameCount;
    rangeStart = 0;
    sampleRate = file->sampleRate;
    // With audio loading off, only the name, range and rate are kept, and active stays 0.
    if (loadAudio == 0)
    {
        notifyLoaded();
        return 1;
    }

    // Each buffer holds frameCount + 1 floats, and mono formats share one buffer for both
    // channels.
    left = allocateSampleBuffer(frameCount + 1);
    right = isMonoFormat(file->sampleFormat) ? left : allocateSampleBuffer(frameCount + 1);
    if (withInt16 != 0)
    {
        left16 = new (std::nothrow) int16_t[frameCount + 1]();
        right16 = new (std::nothrow) int16_t[frameCount + 1]();
    }
    // refuseForMemory frees whatever part was allocated.
    if (left == nullptr || right == nullptr || (withInt16 != 0 && (left16 == nullptr || right16 == nullptr)))
        return refuseForMemory();
    if (file->readFrames(left, right) != 1)
    {
        releaseSample();
        displayName = "!!" + displayName;
        return 0;
    }

    if (analysisMode != 4 && analysisMode != 5)
    {
        // Samples too short for analysis are dropped without an error message.
        if (frameCount <= analysisMinimumFrames(sampleRate))
        {
            releaseSample();
            return 0;
        }
        periodMap = new (std::nothrow) uint32_t[frameCount + 1]();
        if (periodMap == nullptr)
            return refuseForMemory();
        // A missing, wrong-length or unusable cache leads to a fresh analysis, which is then
        // written back; analysisRuns counts those computations.
        if (cachePath.size() <= 1 || !readPeriodMapCache(cachePath.c_str(), periodMap, frameCount, analysisMode))
        {
            computePeriodMap(left, periodMap, frameCount, static_cast<float>(sampleRate), analysisMode);
            ++analysisRuns;
            if (cachePath.size() > 1)
                writeCache(cachePath, periodMap, frameCount);
        }
    }
    if (withInt16 != 0)
        convertToInt16();
    resetVoices();
    if (record != nullptr && record->flag != 0)
        record->paths.push_back(path);
    // active is raised only after the buffers, map and voices are ready, and before listeners are
    // told.
    active.store(1);
    notifyLoaded();
    return 1;
}

int KwAnalysedSample::searchFolder(const std::string& folder, const char* wanted, bool ignoreExtension,
                                   KwLoadRecord* record, int depth)
{
    // Depth and path length are bounded before any directory is read.
    if (depth > kMaxFolderDepth || folder.size() >= kMaxFolderPath)
        return 0;
    std::vector<KwDirectoryEntry> entries;
    if (!readDirectory(folder, entries))
        return 0;
    for (const KwDirectoryEntry& entry : entries)
    {
        if (entry.isDirectory)
            continue;
        const std::size_t dot = entry.name.rfind('.');
        // With ignoreExtension, "kick.wav" matches the wanted "kick", so cache files with the same
        // stem are skipped next.
        const std::string compared =
            ignoreExtension && dot != std::string::npos ? entry.name.substr(0, dot) : entry.name;
        if (compared != wanted)
            continue;
        if (dot != std::string::npos && entry.name.compare(dot, std::string::npos, ".kwaf") == 0)
            continue;
        const std::string full = joinPath(folder, entry.name);
        // Files are tried before subfolders, depth-first, and the first successful load ends the
        // whole search; no int16 copies are made.
        if (full.size() < kMaxFolderPath && loadSampleWithAnalysis(full.c_str(), 0, record) == 1)
            return 1;
    }
    for (const KwDirectoryEntry& entry : entries)
    {
        if (!entry.isDirectory)
            continue;
        std::string sub = joinPath(folder, entry.name);
        appendPathSeparator(sub);
        if (searchFolder(sub, wanted, ignoreExtension, record, depth + 1) == 1)
            return 1;
    }
    return 0;
}

int KwAnalysedSample::findAndLoadSample(const char* folder, const char* wanted, bool ignoreExtension,
                                        KwLoadRecord* record)
{
    if (folder == nullptr || wanted == nullptr)
        return 0;
    return searchFolder(folder, wanted, ignoreExtension, record, 0);
}

void KwAnalysedSample::setLoadAudio(uint8_t on)
{
    // Normalised to 0 or 1, so repeated calls with any nonzero value do nothing.
    on = on != 0 ? 1 : 0;
    if (on == loadAudio)
        return;
    loadAudio = on;
    if (on != 0)
    {
        // Switching on reloads from the stored path. Switching off frees the buffers only if the
        // renderer stops, otherwise they stay with active at 0.
        const std::string again = path;
        loadSampleWithAnalysis(again.c_str(), 0, nullptr);
        return;
    }
    if (stopRenderer())
        releaseSample();
}

// Takes ownership of both buffers on every path, keeping them or freeing them with
// freeSampleBuffer, so they must come from allocateSampleBuffer. A null right buffer makes the
// sample mono. No period map or int16 copy is built.
void KwAnalysedSample::adoptSampleBuffers(float* leftIn, float* rightIn, uint64_t frames, uint64_t rate)
{
    const uint8_t wasActive = active.load();
    if (!stopRenderer())
    {
        if (rightIn != leftIn)
            freeSampleBuffer(rightIn);
        freeSampleBuffer(leftIn);
        active.store(wasActive);
        return;
    }
    releaseSample();
    if (leftIn == nullptr || frames == 0)
    {
        if (rightIn != leftIn)
            freeSampleBuffer(rightIn);
        freeSampleBuffer(leftIn);
        return;
    }
    left = leftIn;
    right = rightIn != nullptr ? rightIn : leftIn;
    sampleRate = rate;
    frameCount = rangeEnd = frames;
    rangeStart = 0;
    resetVoices();
    notifyLoaded();
    active.store(1);
}

void KwAnalysedSample::convertToInt16()
{
    if (left16 == nullptr || right16 == nullptr || left == nullptr)
        return;
    const auto convert = [](float x)
    {
        // For example, 1.5 scales to 49150 and clamps to 32767, -1.0 becomes -32767, and NaN,
        // which fails v == v, becomes 0.
        const float v = x * 32767.0f;
        if (!(v == v))
            return int16_t{0};
        return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    };
    for (uint64_t i = 0; i < frameCount; ++i)
    {
        left16[i] = convert(left[i]);
        right16[i] = convert(right[i]);
    }
}

// Stores the current path through the global writePathChunk helper.
void KwAnalysedSample::writePathChunk(KwChunk& chunk) const
{
    ::writePathChunk(chunk, path);
}
