/*
 * Tests the controller-map file: saving a client's CC map to a file, loading it back, the exact
 * word layout, older body versions, refused files and the message each one gets, filtering of
 * tags, the save and load dialogs, and the remembered folder. The helpers build map files word by
 * word: mapFile puts a five-word header in front of a body, and mapBody lays out the version, the
 * marker and one count per slot. The fixture saves the folder setting before each test and writes
 * it back afterwards. It also catches message boxes and answers file dialogs from a script, so no
 * test ever waits on a user.
 */
#include "tests/plugin/StateTestSupport.h"

#include "framework/data/KwSettingsStore.h"
#include "platform/win/KwFileDialog.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwControllerMapFile.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace statetest;
namespace fs = std::filesystem;

namespace
{
// Each test gets its own empty scratch folder under "cc-map", so files left by one test cannot be
// read by another.
fs::path freshFolder(const std::string& name)
{
    return kwFreshScratch(fs::path("cc-map") / name);
}

using Slots = std::vector<std::vector<std::pair<int, int>>>;

// Copies every slot into plain int pairs so that two maps compare with EXPECT_EQ and a failure
// prints the entries; the 16-bit fields widen with their sign.
Slots slotsOf(const KwUniClient& c)
{
    Slots out(CcMap::kSlots);
    for (int n = 0; n < CcMap::kSlots; ++n)
        for (const CcAssignment& a : c.ccMap().slots[n])
            out[static_cast<std::size_t>(n)].push_back({a.tag, a.sub});
    return out;
}

// Covers the edges: the first and last slots, sub-indices of -1, -2, -32768 and 32767, tag 520,
// and three entries in slot 7. That makes seven pairs in all, which ParsesFromAnyChunkPosition
// counts on.
void fillMap(KwUniClient& c)
{
    c.ccMap().slots[0] = {{2, 0}};
    c.ccMap().slots[7] = {{40, -1}, {3, 5}, {40, -32768}};
    c.ccMap().slots[64] = {{520, 32767}};
    c.ccMap().slots[127] = {{0, -2}, {116, 1}};
}

// A map file: header (length counted here unless given), then the body words.
Words mapFile(const Words& body, int32_t formatNumber = 9, uint32_t magic = kMagicPlain, int32_t length = -1)
{
    // The header is length, format number, 120.0, 44100.0 and magic; the default length counts the
    // whole file in words. An empty version-101 body of 130 words gives 135.
    WordBuilder b;
    b.i(length >= 0 ? length : static_cast<int32_t>(5 + body.size())).i(formatNumber).f(120.0f).f(44100.0f);
    b.i(static_cast<int32_t>(magic));
    b.w.insert(b.w.end(), body.begin(), body.end());
    return b.w;
}

// A body whose 128 counts are all 0 except the given slots, which hold the given words after their count.
Words mapBody(int32_t version, int32_t marker, const std::vector<std::pair<int, Words>>& slots = {})
{
    // Version and marker come first, then each of the 128 slots as its count followed by its
    // entries. From version 101 each entry is two words (tag, sub-index), so the count is half the
    // words; before that each word is one tag.
    Words body = {static_cast<uint32_t>(version), static_cast<uint32_t>(marker)};
    for (int n = 0; n < CcMap::kSlots; ++n)
    {
        const Words* entries = nullptr;
        int32_t count = 0;
        // If a slot is listed twice, the later list is the one that is written.
        for (const auto& [slot, words] : slots)
            if (slot == n)
                entries = &words;
        // Example: version 100 with {3, {7, 9}} writes count 2 and then the tags 7 and 9; version
        // 101 with {1, {2, 0}} writes count 1 and the pair (2, 0).
        if (entries)
            count = static_cast<int32_t>(version >= 101 ? entries->size() / 2 : entries->size());
        body.push_back(static_cast<uint32_t>(count));
        if (entries)
            body.insert(body.end(), entries->begin(), entries->end());
    }
    return body;
}

// Finds the engine index of the master level by scanning every index; -1 if there is none, which
// the test using it asserts against.
int32_t masterLevelIndex()
{
    for (int32_t i = 0; i < KwUniClient::kEngineIndexCount; ++i)
        if (KwUniClient::paramCaseOf(i) == KwUniClient::ParamCase::MasterLevel)
            return i;
    return -1;
}

class ControllerMapFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char text[kSettingStringSize] = {};
        // Remembers whether the folder value existed, so that TearDown can write it back or clear
        // it with nullptr.
        saved = readRegistryString(kCcMapFolderValue, text) ? std::optional<std::string>(text) : std::nullopt;
    }
    void TearDown() override { writeRegistryValue(kCcMapFolderValue, saved ? saved->c_str() : nullptr); }

    std::optional<std::string> saved;
    // Both live for the whole test, so every load and save in it reports to them.
    KwRecordingMessageSink messages;
    KwScriptedFileDialog dialogs;
};
} // namespace

TEST_F(ControllerMapFile, EmptyMapIsHeaderVersionMarkerAnd128Zeros)
{
    const fs::path file = freshFolder("empty") / "empty.kwm";
    auto c = makeClient();
    // The header carries the fixed defaults, not the instance's tempo and rate.
    c->systemInfo().tempo = 93.0;
    ASSERT_TRUE(saveCcMapFile(c->ccMapHost(), file.c_str()));
    // 5 header words, version 101, marker 110108, and then 128 zero counts make 135 words, the
    // same number as the first word.
    Words expected = {135, 9, floatWord(120.0f), floatWord(44100.0f), 26101977, 101, 110108};
    expected.resize(135, 0u);
    EXPECT_EQ(fileWords(file), expected);
    EXPECT_EQ(fs::file_size(file), 135u * 4);
}

TEST_F(ControllerMapFile, SavedMapLoadsBackEntryForEntry)
{
    const fs::path file = freshFolder("round-trip") / "map.kwm";
    auto source = makeClient();
    fillMap(*source);
    ASSERT_TRUE(saveCcMapFile(source->ccMapHost(), file.c_str()));
    const Words words = fileWords(file);
    // Slot 7's count and first pair (after slot 0's count and pair and six empty slots), sign-extended from the
    // 16-bit fields.
    const std::size_t slot7 = 5 + 2 + 3 + 6;
    EXPECT_EQ(words[slot7], 3u);
    EXPECT_EQ(words[slot7 + 1], 40u);
    EXPECT_EQ(words[slot7 + 2], 0xFFFFFFFFu);

    auto c = makeClient();
    // An entry that the saved map lacks shows that a load replaces the whole map instead of
    // merging into it. The change counter rises by exactly one.
    c->ccMap().slots[9] = {{5, 5}};
    const int32_t changes = c->ccMap().changeCount.load();
    ASSERT_TRUE(loadCcMapFile(c->ccMapHost(), file.c_str()));
    EXPECT_EQ(slotsOf(*c), slotsOf(*source));
    EXPECT_EQ(c->ccMap().changeCount.load(), changes + 1);
    EXPECT_EQ(c->ccMapEditFlag().load(), 0);
    EXPECT_FALSE(c->audioHeld());
    EXPECT_EQ(messages.count(), 0u);
}

TEST_F(ControllerMapFile, OlderBodiesCarryTagsAloneWithSubIndexZero)
{
    const fs::path file = freshFolder("v100") / "old.kwm";
    // A version-100 body gives bare tags, and each one loads with sub-index 0.
    writeWords(file, mapFile(mapBody(100, 110108, {{3, {7, 9}}, {127, {116}}})));
    auto c = makeClient();
    ASSERT_TRUE(loadCcMapFile(c->ccMapHost(), file.c_str()));
    Slots expected(CcMap::kSlots);
    expected[3] = {{7, 0}, {9, 0}};
    expected[127] = {{116, 0}};
    EXPECT_EQ(slotsOf(*c), expected);
}

// Every refused file leaves the map, its counter and the flags as they were, and one box says why: cut short,
// damaged, newer, or no map of ours.
TEST_F(ControllerMapFile, RefusedFilesChangeNothing)
{
    const Words good = mapBody(101, 110108, {{1, {2, 0}}});
    Words negativeCount = mapBody(101, 110108);
    // With slots 0 to 4 empty, word 2 + 5 is slot 5's count.
    negativeCount[2 + 5] = static_cast<uint32_t>(-1);
    Words countPastEnd = mapBody(101, 110108);
    countPastEnd[2 + 127] = 1; // the last slot promises a pair that is not there
    Words hugeCount = mapBody(101, 110108);
    // Slot 0's count is 0x7FFFFFFF, far more than the file holds.
    hugeCount[2] = 0x7FFFFFFF;
    const std::string invalid = "This is no valid Stepweave format!";
    const std::string newer = "midi map was written with a newer version of Stepweave";
    const std::string countPast =
        "the CC map is damaged: a controller's count of assignments runs past the end of its data";
    const std::size_t goodWords = mapFile(good).size();
    // The cut-short message sets the header's length in words against the file's actual size in
    // bytes.
    const auto cut = [&](std::size_t words, std::size_t bytes)
    {
        return "the CC map is cut short: its header gives " + std::to_string(words) + " words, the file holds " +
               std::to_string(bytes) + " bytes";
    };
    struct Case
    {
        const char* name;
        Words words;
        std::size_t bytes;
        std::string message;
    } cases[] = {
        {"body version 102", mapFile(mapBody(102, 110108, {{1, {2, 0}}})), SIZE_MAX, newer},
        {"wrong marker", mapFile(mapBody(101, 110109, {{1, {2, 0}}})), SIZE_MAX,
         "the CC map is damaged: its marker is 110109, not 110108"},
        {"negative count", mapFile(negativeCount), SIZE_MAX, countPast},
        {"count past the end", mapFile(countPastEnd), SIZE_MAX, countPast},
        {"count near the int32 limit", mapFile(hugeCount), SIZE_MAX, countPast},
        {"length beyond the file", mapFile(good, 9, kMagicPlain, 100000), SIZE_MAX, cut(100000, goodWords * 4)},
        {"length shorter than the body", mapFile(good, 9, kMagicPlain, 40), SIZE_MAX, countPast},
        {"length below the header", mapFile(good, 9, kMagicPlain, 2), SIZE_MAX,
         "the CC map is damaged: its header gives a length of 2 words"},
        {"body cut short", mapFile(good), 5 * 4 + 50 * 4, cut(goodWords, 5 * 4 + 50 * 4)},
        {"the last byte cut", mapFile(good), goodWords * 4 - 1, cut(goodWords, goodWords * 4 - 1)},

        {"format number 10", mapFile(good, 10), SIZE_MAX, newer},
        {"wrong magic", mapFile(good, 9, 12345), SIZE_MAX, invalid},
        {"shorter than a header", mapFile(good), 12, invalid},
        {"empty file", mapFile(good), 0, "map.kwm is an empty file, not a MIDI controller map"},
        {"a WAV file", Words{0x46464952u, 36u, 0x45564157u, 0x20746d66u, 16u, 0x00020001u}, SIZE_MAX,
         "map.kwm is a WAV audio file, not a MIDI controller map"},
    };
    const fs::path folder = freshFolder("refused");
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        const fs::path file = folder / "map.kwm";
        writeWords(file, k.words, k.bytes);
        auto c = makeClient();
        fillMap(*c);
        const Slots before = slotsOf(*c);
        messages.clear();
        EXPECT_FALSE(loadCcMapFile(c->ccMapHost(), file.c_str()));
        EXPECT_EQ(slotsOf(*c), before);
        EXPECT_EQ(c->ccMap().changeCount.load(), 0);
        EXPECT_EQ(c->ccMapEditFlag().load(), 0);
        EXPECT_FALSE(c->audioHeld());
        // Every case listed expects a message, so this branch only matters for a case added with
        // an empty one.
        if (k.message.empty())
            EXPECT_EQ(messages.count(), 0u);
        else
            EXPECT_EQ(messages.texts(), std::vector<std::string>{k.message});
        // A file named as another kind, or refused for its contents, is refused in an error box.
        if (k.message != invalid && messages.count() == 1)
        {
            EXPECT_TRUE(isErrorBox(messages.boxes().front().buttons));
        }
    }

    auto c = makeClient();
    messages.clear();
    // An empty path, a one-character path, a missing folder and a folder itself are each refused
    // without a box.
    for (const char* path : {"", "a", "/no/such/folder/map.kwm", folder.c_str()})
        EXPECT_FALSE(loadCcMapFile(c->ccMapHost(), path)) << path;
    EXPECT_EQ(messages.texts(), std::vector<std::string>{});
}

TEST_F(ControllerMapFile, HeaderMessagesStaySilentWhileABoxIsOpen)
{
    const fs::path folder = freshFolder("box-open");
    writeWords(folder / "newer.kwm", mapFile(mapBody(101, 110108), 10));
    writeWords(folder / "magic.kwm", mapFile(mapBody(101, 110108), 9, 7));
    auto c = makeClient();
    // With a box already marked open, a newer file and a file with the wrong magic are refused
    // without a second box.
    messageBoxOpen.store(true);
    EXPECT_FALSE(loadCcMapFile(c->ccMapHost(), (folder / "newer.kwm").c_str()));
    EXPECT_FALSE(loadCcMapFile(c->ccMapHost(), (folder / "magic.kwm").c_str()));
    messageBoxOpen.store(false);
    EXPECT_EQ(messages.count(), 0u);
}

// A tag is an engine index: truncated to 16 bits, anything outside 0..520 could drive nothing and is dropped.
TEST_F(ControllerMapFile, EntriesWhoseTagIsNoEngineIndexAreDropped)
{
    const fs::path file = freshFolder("tags") / "tags.kwm";
    // 521 and -1 fall outside 0..520 and are dropped. 65536 + 5 keeps its low half, 5, with
    // sub-index 3. 32768 becomes -32768 in 16 bits and is dropped. 520 and 0 are kept.
    const Words entries = {521, 1, static_cast<uint32_t>(-1), 2, 65536 + 5, 3, 32768, 4, 520, 5, 0, 6};
    writeWords(file, mapFile(mapBody(101, 110108, {{10, entries}})));
    auto c = makeClient();
    ASSERT_TRUE(loadCcMapFile(c->ccMapHost(), file.c_str()));
    Slots expected(CcMap::kSlots);
    expected[10] = {{5, 3}, {520, 5}, {0, 6}};
    EXPECT_EQ(slotsOf(*c), expected);
}

TEST_F(ControllerMapFile, LoadedAssignmentsDriveTheirParameters)
{
    const int32_t master = masterLevelIndex();
    ASSERT_GE(master, 0);
    const fs::path file = freshFolder("drive") / "drive.kwm";
    // Slot 21 holds the pair (master, 0), so controller 21 drives the master level: value 127
    // gives 1.0 and 0 gives 0.0.
    writeWords(file, mapFile(mapBody(101, 110108, {{21, {static_cast<uint32_t>(master), 0}}})));
    auto c = makeClient();
    ASSERT_TRUE(loadCcMapFile(c->ccMapHost(), file.c_str()));
    auto controller = [&](int32_t value)
    {
        MidiQueueEvent e;
        e.code = kMidiController;
        e.data1 = 21;
        e.data2 = value;
        c->handleMidiEvent(e);
    };
    controller(127);
    EXPECT_FLOAT_EQ(c->globalMix().masterLevelValue.load(), 1.0f);
    controller(0);
    EXPECT_FLOAT_EQ(c->globalMix().masterLevelValue.load(), 0.0f);
}

TEST_F(ControllerMapFile, DialogsUseTheMapTypeAndRememberTheFolder)
{
    const fs::path folder = freshFolder("dialog");
    // The instance writes its default folders when it starts; the test's own comes after that.
    auto c = makeClient();
    writeRegistryValue(kCcMapFolderValue, "/start/here");
    fillMap(*c);

    // The chosen name gets the map's extension; the folder is remembered.
    dialogs.answerNext((folder / "chosen.txt").string());
    ASSERT_TRUE(saveCcMapFile(c->ccMapHost(), nullptr));
    EXPECT_TRUE(fs::exists(folder / "chosen.kwm"));
    auto requests = dialogs.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, KwFileDialogKind::saveFile);
    EXPECT_EQ(requests[0].title, "Save File");
    EXPECT_EQ(requests[0].initialPath, "/start/here/");
    ASSERT_EQ(requests[0].types.size(), 1u);
    EXPECT_EQ(requests[0].types[0].description, "Stepweave CC Map");
    EXPECT_EQ(requests[0].types[0].extension, "kwm");
    char remembered[kSettingStringSize] = {};
    ASSERT_TRUE(readRegistryString(kCcMapFolderValue, remembered));
    EXPECT_EQ(std::string(remembered), folder.string() + "/");

    auto d = makeClient();
    dialogs.answerNext((folder / "chosen.kwm").string());
    // The second client's load dialog starts in the folder that the save just remembered.
    ASSERT_TRUE(loadCcMapFile(d->ccMapHost(), nullptr));
    EXPECT_EQ(slotsOf(*d), slotsOf(*c));
    requests = dialogs.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].kind, KwFileDialogKind::openFile);
    EXPECT_EQ(requests[1].initialPath, folder.string() + "/");

    // Cancelled, "EMPTY" or a one-character path: nothing happens and nothing is said.
    dialogs.answerNext(std::vector<std::string>{});
    dialogs.answerNext("EMPTY");
    dialogs.answerNext("x");
    EXPECT_FALSE(saveCcMapFile(c->ccMapHost(), nullptr));
    EXPECT_FALSE(saveCcMapFile(c->ccMapHost(), nullptr));
    EXPECT_FALSE(saveCcMapFile(c->ccMapHost(), nullptr));
    dialogs.answerNext("EMPTY");
    EXPECT_FALSE(loadCcMapFile(d->ccMapHost(), nullptr));
    // No file named after "EMPTY" appears in the working folder, whichever call received it.
    EXPECT_FALSE(fs::exists("EMPTY.kwm"));
    EXPECT_EQ(messages.count(), 0u);
}

// The save folder moves with saves only: a map chosen in another folder through the load dialog, taken or refused as
// a file of another kind, leaves it where it was, and the next dialog starts there.
TEST_F(ControllerMapFile, ALoadLeavesTheSaveFolder)
{
    const fs::path saves = freshFolder("load-folder") / "saves";
    const fs::path elsewhere = freshFolder("load-folder") / "elsewhere";
    fs::create_directories(saves);
    fs::create_directories(elsewhere);
    auto c = makeClient();
    fillMap(*c);
    ASSERT_TRUE(saveCcMapFile(c->ccMapHost(), (elsewhere / "live.kwm").c_str()));
    {
        // A bare RIFF/WAVE header is enough for the load to name the file as WAV audio.
        std::ofstream wav(elsewhere / "song.wav", std::ios::binary);
        wav << "RIFF" << std::string(4, '\0') << "WAVEfmt " << std::string(32, '\0');
    }
    const struct
    {
        const char* file;
        bool taken;
        std::vector<std::string> said;
    } cases[] = {
        {"song.wav", false, {"song.wav is a WAV audio file, not a MIDI controller map"}},
        {"live.kwm", true, {}},
    };
    for (const auto& k : cases)
    {
        // Each case starts from the same save folder with a fresh client, so an earlier case
        // cannot move the folder for a later one.
        writeRegistryValue(kCcMapFolderValue, saves.c_str());
        auto d = makeClient();
        messages.clear();
        dialogs.answerNext((elsewhere / k.file).string());
        EXPECT_EQ(loadCcMapFile(d->ccMapHost(), nullptr), k.taken) << k.file;
        EXPECT_EQ(messages.texts(), k.said) << k.file;
        char folder[kSettingStringSize] = {};
        ASSERT_TRUE(readRegistryString(kCcMapFolderValue, folder));
        EXPECT_EQ(std::string(folder), saves.string()) << k.file;
        // A cancelled load shows where the next dialog starts, without loading anything.
        dialogs.answerNext(std::vector<std::string>{});
        EXPECT_FALSE(loadCcMapFile(d->ccMapHost(), nullptr));
        EXPECT_EQ(dialogs.requests().back().initialPath, saves.string() + "/") << k.file;
    }
}

TEST_F(ControllerMapFile, UnwritableTargetIsReported)
{
    auto c = makeClient();
    const std::string target = "/no/such/folder/map.kwm";
    // The message names the folder that is missing, not only the file.
    EXPECT_FALSE(saveCcMapFile(c->ccMapHost(), target.c_str()));
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"saving cc map to " + target +
                                                         " failed: the folder /no/such/folder does not exist"});
}

TEST(ControllerMapBody, ParsesFromAnyChunkPosition)
{
    auto c = makeClient();
    fillMap(*c);
    // The first write into an unallocated chunk only moves its position, which gives the size: 2 +
    // 128 counts + 2 words for each of the 7 pairs = 144. After allocation the position is reset
    // and the words are written.
    KwChunk counting;
    writeCcMap(c->ccMap(), counting);
    EXPECT_EQ(counting.position, 2u + 128u + 2u * 7u);
    counting.allocateForWriting();
    counting.position = 0;
    writeCcMap(c->ccMap(), counting);

    auto d = makeClient();
    KwChunk reading;
    // The reader borrows the written words, and its position ends right after the body's 144
    // words.
    reading.borrow(counting.words, counting.byteSize());
    EXPECT_EQ(readCcMap(d->ccMapHost(), reading), KwCcMapVerdict::read);
    EXPECT_EQ(slotsOf(*d), slotsOf(*c));
    EXPECT_EQ(reading.position, 2u + 128u + 2u * 7u);
}

} // namespace KW_TEST_FILE_ID
