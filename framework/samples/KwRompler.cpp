/*
 * Keeps a list of sample zones, each a key and velocity range with a sample, and reads, writes and
 * edits them as a set. Every chunk load goes through readZones into a separate list. readChunk and
 * loadRomFile swap that list in, and appendZonesFromChunk appends it, so a malformed read leaves
 * the zones unchanged. The gap searches walk only keys 0..kKeys-1 in list order, and each search
 * sees the changes already made to earlier zones. Other passes build zones from note-named WAV
 * files, read WAV loop points, and apply gain, trims and loops to every zone.
 */
#include "KwRompler.h"

#include "KwSamplePaths.h"

#include "framework/core/KwTruncate.h"
#include "framework/data/KwStreamChunk.h"
#include "platform/win/KwDirectory.h"
#include "platform/win/KwMessageBox.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace
{
// Note letters give semitones above c, with h as 11 and '#' as 1; any other character counts 0.
int32_t noteValue(char c)
{
    switch (c)
    {
    case 'c':
        return 0;
    case 'd':
        return 2;
    case 'e':
        return 4;
    case 'f':
        return 5;
    case 'g':
        return 7;
    case 'a':
        return 9;
    case 'h':
        return 11;
    case '#':
        return 1;
    default:
        return 0;
    }
}

// Key arithmetic on values that may come from a chunk: in 64 bits, saturated to the 32-bit range.
int32_t saturated(int64_t v)
{
    return kwSaturate32(v);
}

// The gap searches look at MIDI keys only: they start inside 0..127 (or just outside it), so a zone that lies far
// outside the keys does not make them walk the whole integer range. Where the search would not run, the zone
// keeps its key.
int64_t downwardStart(int32_t keyLow)
{
    return std::min<int64_t>(static_cast<int64_t>(keyLow) - 1, KwRompler::kKeys - 1);
}

int64_t upwardStart(int32_t keyHigh)
{
    return std::max<int64_t>(static_cast<int64_t>(keyHigh) + 1, 0);
}

bool isWavName(const std::string& name)
{
    if (name.size() < 3)
        return false;
    const std::string tail = name.substr(name.size() - 3);
    return tail == "wav" || tail == "WAV" || tail == "Wav";
}

// Little-endian, the byte order of RIFF chunk sizes and fields.
uint32_t le32(const uint8_t* b)
{
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
} // namespace

void KwRompler::writeChunk(KwChunk& chunk)
{
    chunk.writeInt(static_cast<int32_t>(zones.size()));
    for (const auto& zone : zones)
        zone->writeChunk(chunk);
}

int32_t KwRompler::readZones(KwChunk& chunk, uint8_t skip, std::vector<std::unique_ptr<KwSampleZone>>& out)
{
    const int32_t count = chunk.readInt();
    // The count is checked against the bytes left, at kMinZoneWords per zone, before any zone is
    // built, so a corrupt count fails at once.
    if (chunk.hasFailed() || count < 0 || !chunk.canRead(static_cast<uint64_t>(count) * kMinZoneWords))
    {
        chunk.markFailed();
        return kChunkReadMalformed;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        auto zone = std::make_unique<KwSampleZone>();
        const int32_t result = zone->readChunk(chunk, skip);
        // A malformed zone ends the read; the partial list in out is dropped by the callers.
        if (result == kChunkReadMalformed || chunk.hasFailed())
            return kChunkReadMalformed;
        // Other non-ok results only warn, and the zone is still kept.
        if (result != kChunkReadOk && !messageBoxOpen.load())
            showMessageBox("TODO CHUNK ERROR");
        // With skip set the zones are read only to move past them in the chunk.
        if (skip == 0)
            out.push_back(std::move(zone));
    }
    return kChunkReadOk;
}

int32_t KwRompler::readChunk(KwChunk& chunk, uint8_t skip)
{
    std::vector<std::unique_ptr<KwSampleZone>> read;
    if (readZones(chunk, skip, read) != kChunkReadOk)
        return kChunkReadMalformed;
    if (skip == 0)
    {
        // optionFlag travels in the chunk's tempo: 1.0 means on, as saveRomFile writes it.
        optionFlag = chunk.tempo == 1.0f ? 1 : 0;
        zones = std::move(read);
    }
    return kChunkReadOk;
}

int32_t KwRompler::appendZonesFromChunk(KwChunk& chunk, uint8_t skip)
{
    std::vector<std::unique_ptr<KwSampleZone>> read;
    if (readZones(chunk, skip, read) != kChunkReadOk)
        return kChunkReadMalformed;
    for (auto& zone : read)
        zones.push_back(std::move(zone));
    return kChunkReadOk;
}

bool KwRompler::loadRomFile(const char* path)
{
    bool ok = false;
    {
        KwStreamChunk file;
        const uint32_t magic = path != nullptr ? file.openForRead(path, false) : 0;
        if (magic == kMagicPlain)
        {
            std::vector<std::unique_ptr<KwSampleZone>> read;
            if (readZones(file, 0, read) == kChunkReadOk)
            {
                optionFlag = file.tempo == 1.0f ? 1 : 0;
                zones = std::move(read);
                romName = fileBaseName(path);
                ok = true;
            }
        }
    }
    if (!ok && !messageBoxOpen.load())
        showMessageBox("loading ROM file from %s failed", path != nullptr ? path : "");
    return ok;
}

bool KwRompler::saveRomFile(const char* path)
{
    // Every sample is marked embedded for the write; afterwards every flag is 0, whatever it was
    // before.
    setEmbeddedAll(1);
    bool ok = false;
    {
        KwStreamChunk file;
        if (path != nullptr && file.openForWrite(path))
        {
            file.tempo = optionFlag != 0 ? 1.0f : 0.0f;
            file.sampleRate = 44100.0f;
            file.writeHeader(kMagicPlain);
            file.writing = true;
            writeChunk(file);
            ok = file.closeForWrite();
        }
    }
    setEmbeddedAll(0);
    return ok;
}

KwSampleZone* KwRompler::findZone(int32_t key, int32_t velocity) const
{
    for (const auto& zone : zones)
        if (zone->holdsKey(key) && zone->holdsVelocity(velocity))
            return zone.get();
    return nullptr;
}

KwSampleZone* KwRompler::findZoneByKey(int32_t key) const
{
    for (const auto& zone : zones)
        if (zone->holdsKey(key))
            return zone.get();
    return nullptr;
}

void KwRompler::fillZoneMap(ZoneTable& table) const
{
    for (const auto& zone : zones)
    {
        // Ranges are clamped to the table. A zone wholly outside it writes nothing, and cells no
        // zone covers keep what they held.
        const int32_t kLow = std::max(zone->keyLow, 0), kHigh = std::min(zone->keyHigh, kKeys - 1);
        const int32_t vLow = std::max(zone->velocityLow, 0), vHigh = std::min(zone->velocityHigh, kVelocities - 1);
        for (int32_t k = kLow; k <= kHigh; ++k)
            for (int32_t v = vLow; v <= vHigh; ++v)
                table[k][v] = zone.get();
    }
}

bool KwRompler::keyCovered(int32_t key) const
{
    return findZoneByKey(key) != nullptr;
}

void KwRompler::fillKeyGaps()
{
    for (const auto& zone : zones)
    {
        if (zone->keyLow <= 0)
            continue;
        // The low key drops to just above the nearest covered key below it, or to 0. E.g. A 60..64
        // then B 40..45: A becomes 46..64 and B 0..45. extendKeyRangesUp then raises A to 127,
        // while B stays at 45.
        int64_t k = downwardStart(zone->keyLow);
        while (k >= 0 && !keyCovered(static_cast<int32_t>(k)))
            --k;
        zone->keyLow = static_cast<int32_t>(k + 1);
    }
    extendKeyRangesUp();
}

void KwRompler::extendKeyRangesUp()
{
    for (const auto& zone : zones)
    {
        if (zone->keyHigh >= kKeys - 1)
            continue;
        int64_t k = upwardStart(zone->keyHigh);
        // The high key rises to just below the next covered key above, or to kKeys - 1 when there
        // is none.
        while (k <= kKeys - 1 && !keyCovered(static_cast<int32_t>(k)))
            ++k;
        zone->keyHigh = static_cast<int32_t>(k - 1);
    }
}

void KwRompler::splitKeyGaps()
{
    for (const auto& zone : zones)
    {
        int64_t k = downwardStart(zone->keyLow);
        while (k >= 0 && !keyCovered(static_cast<int32_t>(k)))
            --k;
        // The gap below is halved and the lower half left to the zone beneath. With A 60..64
        // before B 40..45, k is 45, the gap 14 and A.keyLow 53. B has nothing below, so it drops
        // to 0, like any zone with keyLow at or below 0. extendKeyRangesUp then raises B to 52, so
        // 46..52 goes to B and 53..59 to A.
        if (k >= 0)
            zone->keyLow = saturated(zone->keyLow - (static_cast<int64_t>(zone->keyLow) - k - 1) / 2);
        else
            zone->keyLow = 0;
    }
    extendKeyRangesUp();
}

void KwRompler::widenZones(int32_t direction)
{
    for (const auto& zone : zones)
    {
        if (direction == -1)
            zone->keyLow = saturated(static_cast<int64_t>(zone->keyLow) - 1);
        else
            zone->keyHigh = saturated(static_cast<int64_t>(zone->keyHigh) + 1);
    }
}

void KwRompler::transposeZones(int32_t n)
{
    for (const auto& zone : zones)
    {
        // Range and root key move by the same n; shiftRootKeys moves the root alone.
        zone->keyLow = saturated(static_cast<int64_t>(zone->keyLow) + n);
        zone->keyHigh = saturated(static_cast<int64_t>(zone->keyHigh) + n);
        zone->rootKey = saturated(static_cast<int64_t>(zone->rootKey) + n);
    }
}

void KwRompler::shiftRootKeys(int32_t n)
{
    for (const auto& zone : zones)
        zone->rootKey = saturated(static_cast<int64_t>(zone->rootKey) + n);
}

void KwRompler::removeZone(KwSampleZone* zone)
{
    // Erasing the owning pointer destroys the zone, so the caller's pointer is invalid afterwards;
    // an unknown pointer changes nothing.
    const auto at = std::find_if(zones.begin(), zones.end(), [zone](const auto& z) { return z.get() == zone; });
    if (at != zones.end())
        zones.erase(at);
}

KwSampleZone* KwRompler::addZone()
{
    // Zones are held by unique_ptr, so the returned pointer stays valid as the list grows.
    zones.push_back(std::make_unique<KwSampleZone>());
    return zones.back().get();
}

int32_t KwRompler::keyFromBaseName(const std::string& base)
{
    // The name ends in a note and an octave digit. The octave gives (digit + 1) x 12, and the
    // character before the note is added too: "c3" is 48, "c#3" is 48 + 1 + 0 = 49 and "d#3" is
    // 51. A '-' before the last character sets octave 0, so "a-1" is 9. Names under two characters
    // give -1; any other name gives a key.
    const int64_t length = static_cast<int64_t>(base.size());
    if (length < 2)
        return -1;
    int32_t octave = 0;
    int64_t notePos = length - 2;
    if (base[static_cast<std::size_t>(length - 2)] == '-')
    {
        if (length < 3)
            return -1;
        notePos = length - 3;
    }
    else
    {
        const char last = base[static_cast<std::size_t>(length - 1)];
        octave = last >= '0' && last <= '9' ? (last - '0' + 1) * 12 : 0;
    }
    int32_t key = octave + noteValue(base[static_cast<std::size_t>(notePos)]);
    if (notePos >= 1)
        key += noteValue(base[static_cast<std::size_t>(notePos - 1)]);
    return key;
}

void KwRompler::addZonesFromFolder(const char* folder)
{
    std::vector<KwDirectoryEntry> entries;
    if (folder == nullptr || !readDirectory(folder, entries))
        return;
    for (const KwDirectoryEntry& entry : entries)
    {
        if (entry.isDirectory || !isWavName(entry.name))
            continue;
        const std::string full = joinPath(folder, entry.name);
        std::string base = fileNameOfPath(full);
        // Cut at the first dot, so "c3.soft.wav" gives "c3".
        const std::size_t dot = base.find('.');
        if (dot != std::string::npos)
            base.erase(dot);
        const int32_t key = keyFromBaseName(base);
        if (key < 0)
            continue;
        KwSampleZone* zone = addZone();
        // The new zone covers only the key its name gives, which is also its root.
        zone->keyLow = zone->keyHigh = zone->rootKey = key;
        zone->sample.loadFile(full.c_str(), nullptr, nullptr);
    }
}

void KwRompler::reloadSamplesFromFolder(const char* folder, std::string& missing)
{
    for (const auto& zone : zones)
    {
        const std::string base = joinPath(folder != nullptr ? folder : "", zone->sample.name);
        // The three extension spellings are tried in turn; the missing list names the .WAV form.
        if (zone->sample.loadFile((base + ".wav").c_str(), nullptr, nullptr) ||
            zone->sample.loadFile((base + ".Wav").c_str(), nullptr, nullptr) ||
            zone->sample.loadFile((base + ".WAV").c_str(), nullptr, nullptr))
            continue;
        missing += base + ".WAV\n";
    }
}

bool KwRompler::readWavSampleLoop(const char* path, int32_t& start, int32_t& end)
{
    if (path == nullptr || std::strlen(path) < 2)
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    bool found = false;
    uint8_t head[12];
    if (std::fread(head, 1, 12, file) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0)
    {
        uint8_t chunk[8];
        // The walk stops at the first smpl chunk, whether it holds a loop or not, or at a chunk
        // the file cannot seek past.
        while (std::fread(chunk, 1, 8, file) == 8)
        {
            const uint32_t size = le32(chunk + 4);
            if (std::memcmp(chunk, "smpl", 4) == 0)
            {
                // Nine words of sampler data, then loops of six words: id, type, start, end, fraction, count.
                uint8_t body[60];
                // Offset 28 is the loop count, and the first loop's start and end sit at 44 and
                // 48. end gains 1, so the stored end lies one past the last looped frame.
                if (size >= sizeof body && std::fread(body, 1, sizeof body, file) == sizeof body &&
                    le32(body + 28) >= 1)
                {
                    start = static_cast<int32_t>(le32(body + 44));
                    end = static_cast<int32_t>(le32(body + 48) + 1);
                    found = true;
                }
                break;
            }
            // Chunk bodies are padded to an even length, so an odd size skips one more byte.
            if (std::fseek(file, static_cast<long>(size) + static_cast<long>(size & 1), SEEK_CUR) != 0)
                break;
        }
    }
    std::fclose(file);
    return found;
}

void KwRompler::readWavLoopPoints()
{
    for (const auto& zone : zones)
    {
        int32_t start = 0, end = 0;
        if (zone->sample.path.size() < 2 || !readWavSampleLoop(zone->sample.path.c_str(), start, end) || start < 10)
            return;
        zone->sample.loopStart = start;
        zone->sample.loopEnd = end;
    }
}

void KwRompler::selectZonesByName(const char* text)
{
    const std::string wanted = text != nullptr ? text : "";
    for (const auto& zone : zones)
        zone->selected = zone->sample.name.find(wanted) != std::string::npos ? 1 : 0;
}

void KwRompler::setLoopOnAll(uint8_t flag)
{
    for (const auto& zone : zones)
        zone->sample.loopOn = flag;
}

void KwRompler::setEmbeddedAll(uint8_t flag)
{
    for (const auto& zone : zones)
        zone->sample.embedded = flag;
}

void KwRompler::setZoneFloatAll(float value)
{
    for (const auto& zone : zones)
        zone->floatSetting = value;
}

bool KwRompler::exportAllWav(const char* folder)
{
    bool all = true;
    for (const auto& zone : zones)
        if (zone->sample.holdsFrames() && !zone->sample.exportWav(folder))
            all = false;
    return all;
}

void KwRompler::normalizeEachZone()
{
    for (const auto& zone : zones)
        if (zone->sample.frames >= 1)
            zone->sample.normalize(1.0f);
}

void KwRompler::normalizeAllZones()
{
    float peak = 0.0f;
    for (const auto& zone : zones)
        peak = std::max(peak, zone->sample.getPeak());
    // A silent set has no gain that reaches full scale; it stays as it is.
    if (peak == 0.0f)
        return;
    // One gain for all zones brings the loudest to 99 % of 32767 and keeps the levels between
    // zones; e.g. a peak of 16000 gives 2.03.
    const float gain = (32767.0f / peak) * 0.99f;
    for (const auto& zone : zones)
        zone->sample.applyGain(gain);
}

void KwRompler::snapAllLoopPoints(const KwSampleZone* reference)
{
    if (reference == nullptr)
        return;
    const int32_t start = reference->sample.loopStart;
    const int32_t end = reference->sample.loopEnd;
    // Every zone but the reference is passed the reference's loop start and end.
    for (const auto& zone : zones)
        if (zone.get() != reference)
            zone->sample.snapLoopPointsForward(start, end);
}

void KwRompler::crossfadeAllLoops(int32_t n)
{
    for (const auto& zone : zones)
        zone->sample.crossfadeLoop(n);
}

void KwRompler::trimStart(int32_t n)
{
    if (n == 0)
        return;
    for (const auto& zone : zones)
    {
        KwSampleData& s = zone->sample;
        // A negative n, or one that would leave no frames, skips the zone.
        if (s.left == nullptr || n < 0 || n >= s.frames)
            continue;
        const int16_t* rightIn = s.isMono() ? nullptr : s.right + n;
        // Loop points are kept as numbers, not shifted by n: a loop at 1000..2000 names frames
        // 1000..2000 of the trimmed data.
        const int32_t keepStart = s.loopStart, keepEnd = s.loopEnd;
        s.setSampleData(s.left + n, rightIn, s.frames - n, s.sampleRate);
        s.loopStart = keepStart;
        s.loopEnd = keepEnd;
    }
}

void KwRompler::trimEnd(int32_t n)
{
    if (n == 0)
        return;
    for (const auto& zone : zones)
    {
        KwSampleData& s = zone->sample;
        if (n < 0 || n >= s.frames)
            continue;
        // Only the frame count shrinks; loopEnd is clamped to the new end and loopStart is left as
        // it was.
        s.frames -= n;
        s.framesF = static_cast<float>(s.frames);
        s.loopEnd = std::min(s.loopEnd, s.frames);
    }
}

void KwRompler::truncateAtLoopEnd()
{
    for (const auto& zone : zones)
    {
        KwSampleData& s = zone->sample;
        // A loopEnd outside 0..frames leaves the zone's length unchanged; loopEnd 0 empties it.
        if (s.loopEnd < 0 || s.loopEnd > s.frames)
            continue;
        s.frames = s.loopEnd;
        s.framesF = static_cast<float>(s.frames);
    }
}
