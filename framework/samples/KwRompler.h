#pragma once

#include "KwSampleZone.h"

#include "framework/data/KwChunkableClass.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A named set of sample zones, stored as one ROM sample file (".kwr": the common five-word stream header with
// magic 26101977, the option flag as the tempo field, then the zone count and every zone with its embedded
// sample). Its chunk record is the zone count and the zone records, with no version or marker.
//
// Zone lookups answer the earliest zone of the list; the zone table holds the latest.
class KwRompler : public KwChunkableClass
{
  public:
    static constexpr int32_t kClassCode = 3;
    static constexpr int kKeys = 128;
    static constexpr int kVelocities = 128;
    // The fewest words a zone record can take: seven zone words and an old-layout empty sample (five words).
    static constexpr uint64_t kMinZoneWords = 12;
    using ZoneTable = KwSampleZone* [kKeys][kVelocities];

    KwRompler() = default;
    ~KwRompler() override { clearZones(); }
    KwRompler(const KwRompler&) = delete;
    KwRompler& operator=(const KwRompler&) = delete;

    // Any thread but the audio thread. 1; 3 for a malformed chunk, the zones then as they were. A zone whose sample
    // cannot be restored shows "TODO CHUNK ERROR" and stays in the list.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;
    // As readChunk, without deleting the zones first.
    int32_t appendZonesFromChunk(KwChunk& chunk, uint8_t skip);
    // UI thread. A file that is missing, not a plain stream file or malformed leaves the rompler as it was and
    // shows "loading ROM file from %s failed"; answers whether it loaded.
    bool loadRomFile(const char* path);
    // UI thread. Writes every sample embedded; false when the file cannot be created or written whole (the earlier
    // file at the path then stays).
    bool saveRomFile(const char* path);
    void clearZones() { zones.clear(); }
    void setName(const char* text) override { romName = text != nullptr ? text : ""; }
    const char* getName() override { return romName.c_str(); }

    // Zone list operations.
    KwSampleZone* findZone(int32_t key, int32_t velocity) const;
    KwSampleZone* findZoneByKey(int32_t key) const;
    // Ranges are clamped to the table, so a zone reaching outside 0..127 fills only what lies inside.
    void fillZoneMap(ZoneTable& table) const;
    void fillKeyGaps();
    void extendKeyRangesUp();
    void splitKeyGaps();
    void widenZones(int32_t direction);
    void transposeZones(int32_t n);
    void shiftRootKeys(int32_t n);
    void removeZone(KwSampleZone* zone);
    KwSampleZone* addZone();
    void addZonesFromFolder(const char* folder);
    void reloadSamplesFromFolder(const char* folder, std::string& missing);
    void readWavLoopPoints();
    void selectZonesByName(const char* text);
    void setLoopOnAll(uint8_t flag);
    void setEmbeddedAll(uint8_t flag);
    void setZoneFloatAll(float value);
    // Exports every zone's sample that holds frames (KwSampleData::exportWav); false when one was not written.
    bool exportAllWav(const char* folder);

    // The key a file's base name calls for ("piano_d#3" 51, "c-1" 0, "bass_a4" 69); -1 for a name too short to
    // hold a note and an octave.
    static int32_t keyFromBaseName(const std::string& base);
    // The first sample loop of a WAV file's "smpl" chunk, found by walking the chunks: start and end (the stored
    // last frame plus 1). False when the file has none.
    static bool readWavSampleLoop(const char* path, int32_t& start, int32_t& end);

    // Editing over every zone.
    void normalizeEachZone();
    void normalizeAllZones();
    void snapAllLoopPoints(const KwSampleZone* reference);
    void crossfadeAllLoops(int32_t n);
    // Zones whose sample has no more than n frames, and negative n, are left as they are.
    void trimStart(int32_t n);
    void trimEnd(int32_t n);
    // Zones whose loop end lies outside 0..frames are left as they are.
    void truncateAtLoopEnd();

    int32_t classCode = kClassCode;
    int32_t optionFlag = 0;
    std::vector<std::unique_ptr<KwSampleZone>> zones;
    std::string romName = "Default";

  private:
    bool keyCovered(int32_t key) const;
    // Reads n zones into out; 1, or 3 for a malformed chunk.
    int32_t readZones(KwChunk& chunk, uint8_t skip, std::vector<std::unique_ptr<KwSampleZone>>& out);
};
