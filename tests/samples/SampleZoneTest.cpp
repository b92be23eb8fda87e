/*
 * Tests KwRompler's key zones: how gaps on the 0–127 keyboard are filled or split, and how lookups
 * by key and velocity differ from the key-by-velocity table. It checks saturating transpose, widen
 * and root-key shifts on unclamped keys, and keys parsed from note names in file names. It also
 * covers zones built from and reloaded from a folder, loop points read from "smpl" chunks, a
 * zone's word record, and aligned allocation. setZones and keyRanges convert between zones and
 * (low, high) pairs in list order, so the cases also check that operations keep the zone order.
 */
#include "framework/samples/KwRompler.h"

#include "SampleTestSupport.h"

#include "tests/common/KwTestFile.h"
#include <cstdint>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace sampletest;
namespace fs = std::filesystem;

namespace
{
using Range = std::pair<int32_t, int32_t>;

// Appends one zone per range through addZone, in the given order; all other fields keep their
// defaults.
void setZones(KwRompler& rompler, const std::vector<Range>& ranges)
{
    for (const Range& r : ranges)
    {
        KwSampleZone* zone = rompler.addZone();
        zone->keyLow = r.first;
        zone->keyHigh = r.second;
    }
}

std::vector<Range> keyRanges(const KwRompler& rompler)
{
    std::vector<Range> out;
    for (const auto& zone : rompler.zones)
        out.emplace_back(zone->keyLow, zone->keyHigh);
    return out;
}

// Empties and recreates the folder and returns its path with a trailing '/'.
std::string freshFolder(const std::string& name)
{
    const fs::path p = audiotest::folder() / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string() + "/";
}
} // namespace

TEST(SampleZones, GapFillingAndSplitting)
{
    struct Case
    {
        std::vector<Range> zones;
        std::vector<Range> filled;
        std::vector<Range> split;
    };
    const Case cases[] = {
        {{{36, 47}, {60, 72}}, {{0, 47}, {48, 127}}, {{0, 53}, {54, 127}}},
        {{{0, 10}, {22, 30}}, {{0, 10}, {11, 127}}, {{0, 16}, {17, 127}}},
        {{{60, 60}}, {{0, 127}}, {{0, 127}}},
        {{{60, 72}, {36, 47}}, {{48, 127}, {0, 47}}, {{54, 127}, {0, 53}}},
    };
    for (const Case& c : cases)
    {
        KwRompler filled;
        setZones(filled, c.zones);
        filled.fillKeyGaps();
        EXPECT_EQ(keyRanges(filled), c.filled);
        KwRompler split;
        setZones(split, c.zones);
        split.splitKeyGaps();
        EXPECT_EQ(keyRanges(split), c.split);
    }
}

// Both zones cover key 64, and b only from velocity 90. The find functions return the earliest
// matching zone, while fillZoneMap lets later zones overwrite, so table[64][100] is b and
// table[64][89] stays a.
TEST(SampleZones, LookupsAnswerTheEarliestZoneAndTheTableTheLatest)
{
    KwRompler rompler;
    setZones(rompler, {{60, 70}, {64, 64}});
    KwSampleZone* a = rompler.zones[0].get();
    KwSampleZone* b = rompler.zones[1].get();
    b->velocityLow = 90;
    EXPECT_EQ(rompler.findZone(64, 100), a);
    EXPECT_EQ(rompler.findZoneByKey(64), a);
    EXPECT_EQ(rompler.findZone(20, 100), nullptr);
    EXPECT_EQ(rompler.findZoneByKey(71), nullptr);

    // Static storage with the entries cleared first, because uncovered cells such as [59][100]
    // must read as null.
    static KwRompler::ZoneTable table;
    for (auto& row : table)
        for (auto& entry : row)
            entry = nullptr;
    rompler.fillZoneMap(table);
    EXPECT_EQ(table[64][100], b);
    EXPECT_EQ(table[64][89], a);
    EXPECT_EQ(table[59][100], nullptr);
    EXPECT_EQ(table[70][0], a);
}

TEST(SampleZones, ZoneTableKeepsRangesInsideItsRows)
{
    KwRompler rompler;
    setZones(rompler, {{120, 127}, {0, 3}});
    // Transposing by 5 moves the keys to 125..132 and 5..8, and the root key from 0 to 5.
    rompler.transposeZones(5);
    rompler.widenZones(-1);
    rompler.widenZones(-1);
    rompler.widenZones(-1);
    rompler.widenZones(-1);
    rompler.widenZones(-1);
    // Each widenZones(-1) lowers keyLow by one and leaves keyHigh alone; the stored keys are not
    // clamped to 0..127.
    rompler.widenZones(-1);
    EXPECT_EQ(keyRanges(rompler), (std::vector<Range>{{119, 132}, {-1, 8}}));
    rompler.zones[1]->velocityLow = -20;
    rompler.zones[1]->velocityHigh = 400;
    static KwRompler::ZoneTable table;
    for (auto& row : table)
        for (auto& entry : row)
            entry = nullptr;
    // The table clamps key and velocity ranges to its rows: 119..132 fills rows up to 127, -1..8
    // starts at row 0, and the velocity range -20..400 covers columns 0..127.
    rompler.fillZoneMap(table);
    EXPECT_EQ(table[127][127], rompler.zones[0].get());
    EXPECT_EQ(table[0][0], rompler.zones[1].get());
    EXPECT_EQ(table[0][127], rompler.zones[1].get());
    EXPECT_EQ(table[118][0], nullptr);
    EXPECT_EQ(rompler.zones[0]->rootKey, 5);
    rompler.shiftRootKeys(-2);
    EXPECT_EQ(rompler.zones[0]->rootKey, 3);
}

// The key is 12 × (octave + 1) + semitone, case-insensitive, after '_' or '-'. For example, c-1
// gives 0, d#3 gives 12 × 4 + 3 = 51, and a4 gives 69. 'h' counts as semitone 11, and results are
// not clamped (h#9 gives 132). Names without a note give -1.
TEST(SampleZones, KeysFromFileNames)
{
    struct Case
    {
        const char* base;
        int32_t key;
    };
    const Case cases[] = {
        {"piano_d#3", 51}, {"c-1", 0}, {"bass_a4", 69}, {"Pad_C3", 48}, {"pad-c3", 48}, {"g9", 127},     {"h#9", 132},
        {"e-1", 4},        {"c3", 48}, {"x", -1},       {"-1", -1},     {"", -1},       {"lead_hX", 11}, {"f#-1", 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KwRompler::keyFromBaseName(c.base), c.key) << c.base;
}

// Extensions match case-insensitively. Only three zones result, because loop.aiff and 3.wav make
// none. Each zone spans only its own key, which is also its root key, and the sample name drops
// the extension. For example, e2 gives 40 and d3 gives 50.
TEST(SampleZones, ZonesFromAFolderOfWavFiles)
{
    const std::string folder = freshFolder("zones_from_folder");
    writeWav16("zones_from_folder/Pad_C3.wav", ramp(20), 1);
    writeWav16("zones_from_folder/pad-d3.WAV", ramp(30), 1);
    writeWav16("zones_from_folder/loop.aiff", ramp(30), 1);
    writeWav16("zones_from_folder/3.wav", ramp(30), 1);
    audiotest::writeBytes(folder + "broken_e2.Wav", {1, 2, 3});
    KwRompler rompler;
    rompler.addZonesFromFolder(folder.c_str());
    ASSERT_EQ(rompler.zones.size(), 3u);
    // Listing order: byte-wise ignoring case ('-' before '_'); a file that does not load keeps its empty zone.
    EXPECT_EQ(rompler.zones[0]->keyLow, 40);
    EXPECT_EQ(rompler.zones[0]->sample.frames, 0);
    EXPECT_EQ(rompler.zones[1]->keyLow, 50);
    EXPECT_EQ(rompler.zones[1]->sample.frames, 30);
    EXPECT_EQ(rompler.zones[2]->keyLow, 48);
    EXPECT_EQ(rompler.zones[2]->keyHigh, 48);
    EXPECT_EQ(rompler.zones[2]->rootKey, 48);
    EXPECT_EQ(rompler.zones[2]->sample.frames, 20);
    EXPECT_EQ(rompler.zones[2]->sample.name, "Pad_C3");

    // Selection marks zones whose name contains the text; the first zone's name does not contain
    // "ad".
    rompler.selectZonesByName("ad");
    EXPECT_EQ(rompler.zones[0]->selected, 0);
    EXPECT_EQ(rompler.zones[1]->selected, 1);
    EXPECT_EQ(rompler.zones[2]->selected, 1);
    // An empty text selects every zone.
    rompler.selectZonesByName("");
    EXPECT_EQ(rompler.zones[0]->selected, 1);
}

TEST(SampleZones, ReloadingFromAFolderListsWhatIsMissing)
{
    const std::string folder = freshFolder("reload");
    writeWav16("reload/found.Wav", ramp(12), 1);
    KwRompler rompler;
    rompler.addZone()->sample.name = "found";
    rompler.addZone()->sample.name = "lost";
    std::string missing = "before\n";
    // The folder is passed without its trailing '/'. "found" matches found.Wav regardless of case.
    // Each missing name is appended as folder + '/' + name + ".WAV" plus a newline, after the text
    // already there.
    rompler.reloadSamplesFromFolder(folder.substr(0, folder.size() - 1).c_str(), missing);
    EXPECT_EQ(rompler.zones[0]->sample.frames, 12);
    EXPECT_EQ(missing, "before\n" + folder + "lost.WAV\n");
}

TEST(SampleZones, LoopPointsComeFromTheSamplerChunkWhereverItLies)
{
    std::vector<uint8_t> list;
    audiotest::putId(list, "LIST");
    audiotest::put32le(list, 5);
    // A LIST size of 5 is odd, so one pad byte follows. The scan must step over it to find the
    // "smpl" chunk that comes after.
    list.insert(list.end(), {'I', 'N', 'F', 'O', 'x', 0});
    std::vector<uint8_t> afterList = list;
    const std::vector<uint8_t> smpl = smplChunk(100, 199);
    afterList.insert(afterList.end(), smpl.begin(), smpl.end());

    struct Case
    {
        const char* name;
        std::vector<uint8_t> between;
        bool found;
    };
    const Case cases[] = {
        {"smpl_first.wav", smpl, true},
        {"smpl_after_list.wav", afterList, true},
        {"no_smpl.wav", list, false},
    };
    for (const Case& c : cases)
    {
        const std::string path = writeWav16(c.name, ramp(300), 1, 44100, c.between);
        int32_t start = -1, end = -1;
        // smplChunk stores the last loop frame, 199, and readWavSampleLoop reports the end as one
        // past it, 200.
        EXPECT_EQ(KwRompler::readWavSampleLoop(path.c_str(), start, end), c.found) << c.name;
        if (c.found)
        {
            EXPECT_EQ(start, 100);
            EXPECT_EQ(end, 200);
        }
    }
    // With the chunk right after the format chunk the loop start sits at byte 88, as older files expect.
    const std::vector<uint8_t> bytes = audiotest::readBytes(audiotest::pathFor("smpl_first.wav"));
    // The loop start is the twelfth word of the smpl data, 44 bytes in, which lands at byte 88 of
    // this file.
    EXPECT_EQ(audiotest::get32le(bytes, 88), 100u);

    KwRompler rompler;
    for (const char* name : {"smpl_after_list.wav", "smpl_first.wav", "no_smpl.wav", "smpl_first.wav"})
        rompler.addZone()->sample.loadFile(audiotest::pathFor(name).c_str(), nullptr, nullptr);
    rompler.readWavLoopPoints();
    EXPECT_EQ(rompler.zones[0]->sample.loopStart, 100);
    EXPECT_EQ(rompler.zones[1]->sample.loopEnd, 200);
    // The operation stops at the first file without a loop: later zones keep theirs.
    EXPECT_EQ(rompler.zones[2]->sample.loopStart, 0);
    EXPECT_EQ(rompler.zones[3]->sample.loopStart, 0);
    EXPECT_EQ(rompler.zones[3]->sample.loopEnd, 300);
}

TEST(SampleZones, ZoneRecordAndSkipping)
{
    KwSampleZone zone;
    zone.keyLow = 1;
    zone.keyHigh = 2;
    zone.velocityLow = 3;
    zone.velocityHigh = 4;
    zone.rootKey = 5;
    zone.intSetting = 6;
    zone.floatSetting = 0.5f;
    const std::vector<int16_t> s = ramp(3);
    zone.sample.setSampleData(s.data(), nullptr, 3, 44100.0f);
    zone.sample.embedded = 1;
    // The first seven words are the zone fields in order, with the float written as its bit word;
    // word 7 must equal the fixed value given.
    const std::vector<uint32_t> w = kwWriteWords(zone);
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 7),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, kwFloatWord(0.5f)}));
    EXPECT_EQ(w[7], 0xE6D0324Au);

    KwSampleZone skipped;
    // Passing 1 skips the record: the whole record is consumed, yet the zone keeps its defaults
    // (keyLow 0, velocityHigh 127, no frames).
    const KwReadOutcome o = kwReadWords(skipped, w, 1);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.position, w.size());
    EXPECT_EQ(skipped.keyLow, 0);
    EXPECT_EQ(skipped.velocityHigh, 127);
    EXPECT_EQ(skipped.sample.frames, 0);

    KwSampleZone back;
    ASSERT_EQ(kwReadWords(back, w).result, 1);
    // A full read followed by a write reproduces the words exactly.
    EXPECT_EQ(kwWriteWords(back), w);

    KwSampleZone cut;
    // A record three words short is malformed, and the target zone is left unchanged.
    EXPECT_EQ(kwReadWords(cut, std::vector<uint32_t>(w.begin(), w.end() - 3)).result, kChunkReadMalformed);
    EXPECT_EQ(cut.keyLow, 0);
}

TEST(SampleZones, KeysFromAChunkFarOutsideTheKeyboardStayBounded)
{
    KwRompler rompler;
    // Sums saturate instead of wrapping. The first zone's low key stays INT32_MIN under
    // widenZones(-1), and INT32_MIN + INT32_MAX gives -1. Its high key grows by one under
    // widenZones(1), so INT32_MIN + 1 + INT32_MAX gives 0. Key 60 + INT32_MAX stays INT32_MAX, and
    // the root key INT32_MAX + INT32_MIN is exactly -1.
    setZones(rompler, {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {60, 60}});
    rompler.widenZones(-1);
    rompler.widenZones(1);
    rompler.transposeZones(INT32_MAX);
    rompler.shiftRootKeys(INT32_MIN);
    EXPECT_EQ(keyRanges(rompler), (std::vector<Range>{{-1, 0}, {INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX}}));
    EXPECT_EQ(rompler.zones[2]->rootKey, -1);

    // The gap searches walk the keyboard, not the integer range.
    KwRompler far;
    setZones(far, {{INT32_MIN, INT32_MIN + 5}, {INT32_MAX - 5, INT32_MAX}, {64, 64}});
    // The zone below the keyboard ends at -1, the key-64 zone stretches down to 0, and the
    // far-high zone starts at 65.
    far.fillKeyGaps();
    EXPECT_EQ(keyRanges(far), (std::vector<Range>{{INT32_MIN, -1}, {65, INT32_MAX}, {0, 64}}));
    KwRompler split;
    setZones(split, {{INT32_MAX - 5, INT32_MAX}, {10, 20}});
    split.splitKeyGaps();
    // With the other zone entirely above the keyboard there is no gap between them on 0..127, so
    // the 10..20 zone takes the whole keyboard.
    EXPECT_EQ(split.zones[1]->keyLow, 0);
    EXPECT_EQ(split.zones[1]->keyHigh, 127);
}

TEST(SampleZones, ZonesComeFromTheAlignedAllocator)
{
    // Zones are created with plain new and deleted through KwChunkableClass, as the zone lists do;
    // each address must be a multiple of KwAligned::kAlignment.
    static_assert(std::is_base_of_v<KwAligned, KwSampleZone>);
    // Several alive at once, freed through their chunkable base as the zone lists free them.
    std::vector<std::unique_ptr<KwChunkableClass>> zones;
    for (int i = 0; i < 8; ++i)
    {
        zones.emplace_back(new KwSampleZone());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zones.back().get()) % KwAligned::kAlignment, 0u) << i;
    }
}

} // namespace KW_TEST_FILE_ID
