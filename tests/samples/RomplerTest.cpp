/*
 * Tests KwRompler ROM files and the KwRomLibrary that shares romplers. A save writes a
 * word-aligned file: a header, then each zone with its sample data embedded, even for samples
 * loaded from a file. Loading that file and saving it again must give the same bytes. A refused
 * load leaves the rompler as it was and reports through the message sink. The library scans a
 * folder named by a registry value and hands out one rompler per name with a use count. Romplers
 * it stops using are parked until flushReleased.
 */
#include "framework/samples/KwRomLibrary.h"

#include "SampleTestSupport.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "platform/win/KwMessageBox.h"

#include "tests/common/KwTestFile.h"
#include <filesystem>

namespace KW_TEST_FILE_ID
{

using namespace sampletest;
namespace fs = std::filesystem;

namespace
{
// Empties and recreates a folder under the test folder. The returned path ends in a slash so names
// can be appended.
std::string freshFolder(const std::string& name)
{
    const fs::path p = audiotest::folder() / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string() + "/";
}

// Two zones: one whose sample refers to a file, one set from memory, stereo, looped.
void buildRompler(KwRompler& rompler)
{
    const std::string wav = writeWav16("rom_source_c4.wav", ramp(33, -10), 1, 32000);
    KwSampleZone* a = rompler.addZone();
    a->keyLow = 10;
    a->keyHigh = 20;
    a->rootKey = 15;
    ASSERT_TRUE(a->sample.loadFile(wav.c_str(), nullptr, nullptr));
    KwSampleZone* b = rompler.addZone();
    b->keyLow = 21;
    b->keyHigh = 127;
    b->velocityLow = 64;
    b->floatSetting = 0.25f;
    b->intSetting = -3;
    const std::vector<int16_t> l = ramp(7, 1000), r = ramp(7, -2000);
    ASSERT_TRUE(b->sample.setSampleData(l.data(), r.data(), 7, 48000.0f));
    b->sample.name = "abcde";
    b->sample.loopStart = 2;
    b->sample.loopEnd = 6;
    b->sample.loopOn = 1;
    rompler.optionFlag = 1;
}
} // namespace

TEST(RomFile, SavesLoadsAndSavesAgainByteIdentically)
{
    KwRompler rompler;
    buildRompler(rompler);
    const std::string first = audiotest::pathFor("first.kwr");
    // The save does not mark the source zone as embedded, although the file holds its samples.
    ASSERT_TRUE(rompler.saveRomFile(first.c_str()));
    EXPECT_EQ(rompler.zones[0]->sample.embedded, 0);
    const std::vector<uint8_t> bytes = audiotest::readBytes(first);
    ASSERT_EQ(bytes.size() % 4, 0u);
    // Header words: the file length in words, 9, the floats 1.0 and 44100, the tag 26101977 and
    // the zone count 2.
    EXPECT_EQ(audiotest::get32le(bytes, 0), bytes.size() / 4);
    EXPECT_EQ(audiotest::get32le(bytes, 4), 9u);
    EXPECT_EQ(audiotest::get32le(bytes, 8), kwFloatWord(1.0f));
    EXPECT_EQ(audiotest::get32le(bytes, 12), kwFloatWord(44100.0f));
    EXPECT_EQ(audiotest::get32le(bytes, 16), 26101977u);
    EXPECT_EQ(audiotest::get32le(bytes, 20), 2u);
    // The referenced sample went in with its samples: marker, version, 33 frames, embedded.
    EXPECT_EQ(audiotest::get32le(bytes, 24 + 28), 0xE6D0324Au);
    EXPECT_EQ(audiotest::get32le(bytes, 24 + 40), 1u);

    KwRompler loaded;
    ASSERT_TRUE(loaded.loadRomFile(first.c_str()));
    // The ROM name comes from the file's base name.
    EXPECT_EQ(loaded.romName, "first");
    EXPECT_EQ(loaded.optionFlag, 1);
    ASSERT_EQ(loaded.zones.size(), 2u);
    const KwSampleData& a = loaded.zones[0]->sample;
    EXPECT_EQ(std::vector<int16_t>(a.left, a.left + a.frames),
              std::vector<int16_t>(rompler.zones[0]->sample.left, rompler.zones[0]->sample.left + 33));
    EXPECT_EQ(a.sampleRate, 32000.0f);
    EXPECT_EQ(a.name, "rom_source_c4");
    const KwSampleZone& b = *loaded.zones[1];
    EXPECT_EQ(b.velocityLow, 64);
    EXPECT_EQ(b.floatSetting, 0.25f);
    EXPECT_EQ(std::vector<int16_t>(b.sample.right, b.sample.right + 7), ramp(7, -2000));
    EXPECT_EQ(b.sample.loopOn, 1);

    const std::string second = audiotest::pathFor("second.kwr");
    ASSERT_TRUE(loaded.saveRomFile(second.c_str()));
    // Saving the loaded copy must reproduce the first file byte for byte.
    EXPECT_EQ(audiotest::readBytes(second), bytes);
}

TEST(RomFile, RefusedFilesLeaveTheRomplerAsItWas)
{
    KwRompler source;
    buildRompler(source);
    const std::string good = audiotest::pathFor("good.kwr");
    ASSERT_TRUE(source.saveRomFile(good.c_str()));
    const std::vector<uint8_t> bytes = audiotest::readBytes(good);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> messages; // %s: the path
    };
    // Each variant changes one field of a good file: the tag byte, the high byte of the zone count
    // (0x7F000002 zones), or the frame count at offset 60 and 62.
    std::vector<uint8_t> description = bytes;
    description[16] = 0xDA; // 26101978
    std::vector<uint8_t> foreign = bytes;
    foreign[16] = 0x11;
    std::vector<uint8_t> manyZones = bytes;
    manyZones[23] = 0x7F;
    std::vector<uint8_t> hugeFrames = bytes;
    hugeFrames[24 + 36] = 0xFF;
    hugeFrames[24 + 38] = 0x7F;
    // Only the foreign tag adds the invalid-format message before the failure message.
    const std::string invalid = "This is no valid " + std::string(libraryProductName()) + " format!";
    const Case cases[] = {
        {"description.kwr", description, {"loading ROM file from %s failed"}},
        {"foreign.kwr", foreign, {invalid, "loading ROM file from %s failed"}},
        {"truncated.kwr", std::vector<uint8_t>(bytes.begin(), bytes.end() - 9), {"loading ROM file from %s failed"}},
        {"zones.kwr", manyZones, {"loading ROM file from %s failed"}},
        {"frames.kwr", hugeFrames, {"loading ROM file from %s failed"}},
        {"missing.kwr", {}, {"loading ROM file from %s failed"}},
    };
    for (const Case& c : cases)
    {
        const std::string path = audiotest::pathFor(c.name);
        // The missing case removes the file and writes nothing.
        fs::remove(path);
        if (!c.bytes.empty())
            audiotest::writeBytes(path, c.bytes);
        KwRecordingMessageSink sink;
        KwRompler rompler;
        // Each case starts from a rompler with one zone whose keyLow is 77 and the name "kept",
        // which must both survive the refusal.
        rompler.addZone()->keyLow = 77;
        rompler.romName = "kept";
        EXPECT_FALSE(rompler.loadRomFile(path.c_str())) << c.name;
        ASSERT_EQ(rompler.zones.size(), 1u) << c.name;
        EXPECT_EQ(rompler.zones[0]->keyLow, 77);
        EXPECT_EQ(rompler.romName, "kept");
        std::vector<std::string> expected;
        // %s in an expected message is replaced by the path being loaded.
        for (std::string m : c.messages)
        {
            const std::size_t at = m.find("%s");
            if (at != std::string::npos)
                m.replace(at, 2, path);
            expected.push_back(m);
        }
        EXPECT_EQ(sink.texts(), expected) << c.name;
    }
}

TEST(RomFile, ZonesWhoseSampleCannotBeRestoredStay)
{
    KwRompler source;
    // Zone 0 refers to a file that does not exist, with 10 frames.
    KwSampleZone* zone = source.addZone();
    zone->sample.path = audiotest::pathFor("gone.wav");
    zone->sample.referencedFrames = 10;
    source.addZone()->keyLow = 5;
    KwChunk chunk;
    // The chunk is written twice: once before allocateForWriting, then again from position 0 into
    // the allocated words.
    source.writeChunk(chunk);
    chunk.allocateForWriting();
    chunk.position = 0;
    source.writeChunk(chunk);

    KwRecordingMessageSink sink;
    KwRompler rompler;
    KwChunk in;
    // The reader borrows exactly the written words, position x 4 bytes.
    in.borrow(chunk.words, chunk.position * 4);
    // The read still succeeds and keeps both zones; zone 0 keeps its path, and one message is
    // reported.
    EXPECT_EQ(rompler.readChunk(in, 0), 1);
    ASSERT_EQ(rompler.zones.size(), 2u);
    EXPECT_EQ(rompler.zones[0]->sample.path, audiotest::pathFor("gone.wav"));
    EXPECT_EQ(rompler.zones[1]->keyLow, 5);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"TODO CHUNK ERROR"});

    KwRompler skipped;
    skipped.addZone();
    KwChunk again;
    again.borrow(chunk.words, chunk.position * 4);
    // A read with the second argument 1 moves the position to the end of the data but adds no
    // zones.
    EXPECT_EQ(skipped.readChunk(again, 1), 1);
    EXPECT_EQ(again.position, chunk.position);
    EXPECT_EQ(skipped.zones.size(), 1u);
}

TEST(RomLibrary, SharesOneRomplerPerNameWithAUseCount)
{
    // The library lists piano from the Keys subfolder first, then bass from the root, whose
    // subfolder is "none".
    const std::string root = freshFolder("roms");
    fs::create_directories(root + "Keys");
    KwRompler rompler;
    buildRompler(rompler);
    ASSERT_TRUE(rompler.saveRomFile((root + "Keys/piano.kwr").c_str()));
    ASSERT_TRUE(rompler.saveRomFile((root + "bass.kwr").c_str()));
    ASSERT_TRUE(writeRegistryValue("romfolder", root.c_str()));

    KwRomLibrary library("romfolder");
    library.rescan(false);
    ASSERT_EQ(library.entries.size(), 2u);
    EXPECT_EQ(library.entries[0].entryName, "piano");
    EXPECT_EQ(library.entries[0].subFolder, "Keys");
    EXPECT_EQ(library.entries[1].subFolder, "none");

    KwRompler* first = library.acquire(nullptr, "piano", true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->zones.size(), 2u);
    // Acquiring the same name again shares the rompler and raises its use count to 2. Passing the
    // current rompler for the same name returns it without counting it again.
    EXPECT_EQ(library.acquire(nullptr, "piano", true), first);
    EXPECT_EQ(library.findEntry("piano")->useCount, 2);
    EXPECT_EQ(library.acquire(first, "piano", true), first);
    EXPECT_EQ(library.findEntry("piano")->useCount, 2);
    EXPECT_EQ(library.acquire(nullptr, "nothing", true), nullptr);

    // After a rescan the ROM in use is listed twice: fresh in scan order, kept with its rompler at the end.
    library.rescan(true);
    ASSERT_EQ(library.entries.size(), 3u);
    EXPECT_EQ(library.entries[2].rompler, first);
    KwRompler* fresh = library.acquire(nullptr, "piano", true);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(library.findEntryByRompler(first), &library.entries[2]);
    // Each release lowers the kept entry's count. At 0 the entry's rompler pointer is cleared.
    library.release(first);
    EXPECT_EQ(library.entries[2].useCount, 1);
    library.release(first);
    EXPECT_EQ(library.entries[2].rompler, nullptr);

    // Moving to another ROM without deleting parks the old one.
    KwRompler* bass = library.acquire(fresh, "bass", false);
    EXPECT_NE(bass, nullptr);
    EXPECT_EQ(library.releasedRomplers, std::vector<KwRompler*>{fresh});
    library.flushReleased();
    EXPECT_TRUE(library.releasedRomplers.empty());

    // An unforced rescan of the same folder changes nothing.
    const std::size_t count = library.entries.size();
    // An unforced rescan of an unchanged folder keeps the entry count.
    library.rescan(false);
    EXPECT_EQ(library.entries.size(), count);
}

} // namespace KW_TEST_FILE_ID
