#include "tests/plugin/KwUniClientTestProbe.h"
#include "tests/plugin/StateTestSupport.h"

#include "framework/data/KwPresetRecord.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwTable.h"
#include "framework/data/KwUndoManager.h"
#include "framework/presets/KwPresetFiles.h"
#include "framework/presets/KwPresetLoadLog.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwPresetBatch.h"
#include "plugin/KwSectionPresets.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace statetest;
namespace fs = std::filesystem;

namespace
{
fs::path freshFolder(const std::string& name)
{
    return kwFreshScratch(fs::path("preset-batch") / name);
}

std::vector<char> fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const void* data, std::size_t n)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

// The same preset in the compressed form an older writer made: header with magic 26453980, the body's byte count,
// then the body as one zlib stream.
Words compressedForm(const Words& plain)
{
    std::vector<uint8_t> zipped;
    const Words body = bodyOf(plain);
    EXPECT_TRUE(compressToVector(body.data(), body.size() * 4, zipped));
    Words out(plain.begin(), plain.begin() + 5);
    out.push_back(static_cast<uint32_t>(body.size() * 4));
    const std::size_t first = out.size();
    out.resize(first + (zipped.size() + 3) / 4, 0u);
    std::memcpy(out.data() + first, zipped.data(), zipped.size());
    out[0] = static_cast<uint32_t>(out.size());
    out[4] = 26453980;
    return out;
}

// A whole-program preset of a changed state, written with the given tempo in its header.
Words presetWords(float tempo)
{
    auto c = makeClient();
    changeEverything(*c);
    c->systemInfo().tempo = tempo;
    return stateWords(*c);
}

class ScopedEnv
{
  public:
    ScopedEnv(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }

  private:
    const char* name;
    std::optional<std::string> saved;
};

// What a fresh instance holds after loading the file as a whole-program preset.
Words loadedBody(const fs::path& file)
{
    auto c = makeClient();
    EXPECT_TRUE(loadSectionPreset(c->sectionPresetHost(), file.c_str(), 0, nullptr));
    return bodyOf(stateWords(*c));
}

// The words as a file of that name in a folder of its own (the file's name is the preset's name).
fs::path plainCopy(const Words& words, const std::string& name)
{
    const fs::path file = freshFolder("reference") / name;
    writeWords(file, words);
    return file;
}

// The settings these tests change are put back afterwards; the report goes to a desktop of the test's own.
class PresetBatch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char* name : kTouched)
        {
            char text[kSettingStringSize] = {};
            saved.push_back(readRegistryString(name, text) ? std::optional<std::string>(text) : std::nullopt);
        }
        desktop = freshFolder("desktop-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        desktopVar.emplace("XDG_DESKTOP_DIR", desktop.c_str());
        resetPresetLoadLog();
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kTouched); ++i)
            writeRegistryValue(kTouched[i], saved[i] ? saved[i]->c_str() : nullptr);
        resetPresetLoadLog();
    }
    std::string report() const
    {
        const std::vector<char> bytes = fileBytes(desktop / "Consistency.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    static constexpr const char* kTouched[] = {"presetpath0", "presetpath1", "presetsavepath0"};
    std::vector<std::optional<std::string>> saved;
    fs::path desktop;
    std::optional<ScopedEnv> desktopVar;
    KwRecordingMessageSink messages;
};
} // namespace

// The re-save run over a preset root: direct sub-folders first, then the root's own files; problems logged in the
// report, good presets rewritten in the current format with their own tempo, refused ones left alone.
TEST_F(PresetBatch, ResaveRunRewritesWhatLoadsAndLogsTheRest)
{
    const fs::path root = freshFolder("resave-root");
    const Words plain90 = presetWords(90.0f);
    const Words plain100 = presetWords(100.0f);
    writeWords(root / "A.kwe", compressedForm(plain90));
    writeBytes(root / "Bad.kwe", "", 0);
    Words junk = plain90;
    junk[4] = 12345;
    writeWords(root / "Junk.kwe", junk);
    Words newer = plain90;
    newer[1] = 10;
    writeWords(root / "Newer.kwe", newer);
    writeWords(root / "Other.kwd", plain90);
    writeWords(root / "Sub" / "B.kwe", plain100);
    const Words deep = compressedForm(plain100);
    writeWords(root / "Sub" / "Deep" / "C.kwe", deep);
    writeRegistryValue("presetpath0", root.c_str());

    auto c = makeClient();
    ASSERT_TRUE(resaveAllPresets(c->presetBatchHost()));

    const std::string r = root.string() + "/";
    const std::string log =
        "\n LoadFail " + r + "Bad.kwe" + "\n LoadFail " + r + "Junk.kwe" + "\n Wrong Format " + r + "Other.kwd";
    EXPECT_EQ(presetLoadLog, log);
    EXPECT_EQ(report(), "Missing:\n\nFiles in use:\n\nMissing per Preset:\n " + log);

    // Rewritten plain, keeping the tempo of its own header.
    const Words a = fileWords(root / "A.kwe");
    ASSERT_GE(a.size(), 5u);
    EXPECT_EQ(a[4], 26101977u);
    EXPECT_EQ(a[2], floatWord(90.0f));
    EXPECT_EQ(loadedBody(root / "A.kwe"), loadedBody(plainCopy(plain90, "A.kwe")));
    EXPECT_EQ(fileWords(root / "Sub" / "B.kwe")[2], floatWord(100.0f));
    // Two levels down is not reached; what was refused is byte for byte as it was.
    EXPECT_EQ(fileWords(root / "Sub" / "Deep" / "C.kwe"), deep);
    EXPECT_EQ(fileWords(root / "Newer.kwe"), newer);
    EXPECT_EQ(fileWords(root / "Junk.kwe"), junk);
    EXPECT_EQ(fs::file_size(root / "Bad.kwe"), 0u);
    EXPECT_EQ(fileWords(root / "Other.kwd"), plain90);
    // The newer file was refused by the loader, which said why.
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"preset was written with a newer version of Stepweave"});
    // The plug-in keeps the last preset it saved.
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "A");
}

// A load that was refused is never followed by a save: the file would get the state of the preset before it.
TEST_F(PresetBatch, RefusedLoadIsNeverSavedOver)
{
    const fs::path root = freshFolder("refused");
    Words newer = presetWords(90.0f);
    newer[1] = 10;
    writeWords(root / "Newer.kwe", newer);
    const Words whole = presetWords(90.0f);
    const Words shortened(whole.begin(), whole.begin() + 40);
    writeWords(root / "Cut.kwe", shortened);

    auto c = makeClient();
    messageBoxOpen.store(true); // the newer-version message stays silent; the file must stay all the same
    EXPECT_FALSE(resaveWholeProgramPreset((root / "Newer.kwe").string(), c->presetBatchHost()));
    EXPECT_FALSE(resaveWholeProgramPreset((root / "Cut.kwe").string(), c->presetBatchHost()));
    messageBoxOpen.store(false);
    EXPECT_EQ(fileWords(root / "Newer.kwe"), newer);
    EXPECT_EQ(fileWords(root / "Cut.kwe"), shortened);
}

// A preset's description (author, tags, rating, path) is part of the preset: the re-save keeps it, from the plain
// and from the compressed form.
TEST_F(PresetBatch, ResaveKeepsTheDescription)
{
    KwPresetRecord description;
    description.author = "Ann Example";
    description.tag1 = "Glitch";
    description.tag4 = "Slow";
    description.rating = 4;
    description.path = "Bank/Described.kwe";
    KwChunk measure;
    writePresetDescription(description, measure);
    const std::size_t blockWords = measure.position;

    auto source = makeClient();
    changeEverything(*source);
    const Words described = stateWords(*source, 0, &description);
    ASSERT_EQ(described[4], 26101978u);
    const Words block(described.begin() + 5, described.begin() + 5 + static_cast<std::ptrdiff_t>(blockWords));

    // The compressed form keeps the block uncompressed after the header.
    std::vector<uint8_t> zipped;
    const Words rest(described.begin() + 5 + static_cast<std::ptrdiff_t>(blockWords), described.end());
    ASSERT_TRUE(compressToVector(rest.data(), rest.size() * 4, zipped));
    Words compressed(described.begin(), described.begin() + 5);
    compressed.insert(compressed.end(), block.begin(), block.end());
    compressed.push_back(static_cast<uint32_t>(rest.size() * 4));
    const std::size_t first = compressed.size();
    compressed.resize(first + (zipped.size() + 3) / 4, 0u);
    std::memcpy(compressed.data() + first, zipped.data(), zipped.size());
    compressed[0] = static_cast<uint32_t>(compressed.size());
    compressed[4] = 26453981;

    const fs::path folder = freshFolder("described");
    auto c = makeClient();
    for (const auto& [name, words] : {std::pair<const char*, const Words&>{"Plain.kwe", described},
                                      std::pair<const char*, const Words&>{"Zipped.kwe", compressed}})
    {
        SCOPED_TRACE(name);
        writeWords(folder / name, words);
        ASSERT_TRUE(resaveWholeProgramPreset((folder / name).string(), c->presetBatchHost()));
        const Words after = fileWords(folder / name);
        ASSERT_GT(after.size(), 5 + blockWords);
        EXPECT_EQ(after[4], 26101978u);
        EXPECT_EQ(Words(after.begin() + 5, after.begin() + 5 + static_cast<std::ptrdiff_t>(blockWords)), block);
    }
}

TEST_F(PresetBatch, EndingsAndUnreadableFilesAreLogged)
{
    const fs::path root = freshFolder("endings");
    const Words plain = presetWords(120.0f);
    writeWords(root / "x.kwd", plain);
    writeWords(root / "kwe", plain);
    Words foreign = plain;
    foreign[4] = 26101976;
    writeWords(root / "f.kwe", foreign);
    auto c = makeClient();
    struct Case
    {
        std::string path;
        std::string line;
    } cases[] = {
        {(root / "x.kwd").string(), "\n Wrong Format " + (root / "x.kwd").string()},
        {(root / "f.kwe").string(), "\n LoadFail " + (root / "f.kwe").string()},
        {(root / "missing.kwe").string(), "\n LoadFail " + (root / "missing.kwe").string()},
        {"k", "\n LoadFail k"},
    };
    for (const Case& k : cases)
    {
        resetPresetLoadLog();
        EXPECT_FALSE(resaveWholeProgramPreset(k.path, c->presetBatchHost()));
        EXPECT_EQ(presetLoadLog, k.line);
    }
    // A file named just "kwe" in a folder ends with the three letters and is re-saved.
    resetPresetLoadLog();
    EXPECT_TRUE(resaveWholeProgramPreset((root / "kwe").string(), c->presetBatchHost()));
    EXPECT_EQ(presetLoadLog, "");
    EXPECT_EQ(messages.count(), 0u);
}

TEST_F(PresetBatch, LayerCheckLoadsNothing)
{
    const fs::path folder = freshFolder("layer");
    const Words plain = presetWords(120.0f);
    writeWords(folder / "good.kwde", plain);
    writeWords(folder / "wrong.kwe", plain);
    Words foreign = plain;
    foreign[4] = 1;
    writeWords(folder / "foreign.kwde", foreign);
    writeWords(folder / "Sub" / "nested.kwd", plain);
    writeRegistryValue("presetpath1", folder.c_str());

    auto c = makeClient();
    const Words before = stateWords(*c);
    const std::string name = c->presetFiles().sectionPresetName[1];
    ASSERT_TRUE(checkLayerOnePresets(c->presetBatchHost()));
    const std::string f = folder.string() + "/";
    const std::string log = "\n Wrong Format " + f + "Sub/nested.kwd" + "\n LoadFail " + f + "foreign.kwde" +
                            "\n Wrong Format " + f + "wrong.kwe";
    EXPECT_EQ(presetLoadLog, log);
    EXPECT_EQ(report(), "Missing:\n\nFiles in use:\n\nMissing per Preset:\n " + log);
    EXPECT_EQ(bodyOf(stateWords(*c)), bodyOf(before));
    EXPECT_EQ(c->presetFiles().sectionPresetName[1], name);
    EXPECT_EQ(fileWords(folder / "good.kwde"), plain);
}

TEST_F(PresetBatch, RunsWithoutTheirFolderDoNothing)
{
    // The instance writes a default "presetpath0" when it starts; the values are taken away after that.
    auto c = makeClient();
    writeRegistryValue("presetpath0", nullptr);
    writeRegistryValue("presetpath1", nullptr);
    presetLoadLog = "from an earlier run";
    EXPECT_FALSE(resaveAllPresets(c->presetBatchHost()));
    EXPECT_FALSE(checkLayerOnePresets(c->presetBatchHost()));
    EXPECT_FALSE(fs::exists(desktop / "Consistency.txt"));
    EXPECT_EQ(messages.count(), 0u);
}

// Folder and file names are held whole: a preset whose path is longer than 1024 characters is reached and
// re-saved like any other.
TEST_F(PresetBatch, PathsLongerThan1024CharactersAreWalkedWhole)
{
    fs::path root = freshFolder("long");
    for (int level = 0; level < 4; ++level)
        root /= std::string(200, static_cast<char>('a' + level));
    const fs::path sub = root / std::string(200, 's');
    const fs::path file = sub / (std::string(150, 'p') + ".kwe");
    ASSERT_LT(root.string().size(), 1024u);
    ASSERT_GT(file.string().size(), 1024u);
    const Words plain = presetWords(90.0f);
    writeWords(file, compressedForm(plain));
    writeRegistryValue("presetpath0", root.c_str());

    auto c = makeClient();
    ASSERT_TRUE(resaveAllPresets(c->presetBatchHost()));
    EXPECT_EQ(presetLoadLog, "");
    EXPECT_EQ(fileWords(file)[4], 26101977u);
    EXPECT_EQ(loadedBody(file), loadedBody(plainCopy(plain, file.filename().string())));
}

TEST_F(PresetBatch, LoadCallbackSeesPathTempoAndReportFlag)
{
    const fs::path folder = freshFolder("callback");
    const Words plain = presetWords(77.0f);
    writeWords(folder / "p.kwe", plain);
    writeWords(folder / "z.kwe", compressedForm(plain));
    auto c = makeClient();
    for (const char* name : {"p.kwe", "z.kwe"})
    {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        std::string seenPath;
        float seenTempo = 0.0f;
        uint8_t seenFlag = 0;
        ASSERT_TRUE(loadSectionPreset(c->sectionPresetHost(), path.c_str(), 0, nullptr,
                                      [&](KwChunk& chunk)
                                      {
                                          seenPath = chunk.sourcePath;
                                          seenTempo = chunk.tempo;
                                          seenFlag = chunk.reportFiles;
                                      }));
        EXPECT_EQ(seenPath, path);
        EXPECT_EQ(seenTempo, 77.0f);
        EXPECT_EQ(seenFlag, 1);
    }
}

namespace
{
// An instance whose block process starts, and does not leave, once a preset load has applied a parameter.
struct BusyAfterLoadClient : KwUniClient
{
    BusyAfterLoadClient() : KwUniClient(silentHost, 0, 0) {}
    void setParameter(VstInt32 index, float value) override
    {
        KwUniClient::setParameter(index, value);
        internals(*this).audioHandOver.inProcessFlag.store(1);
    }
};
} // namespace

// The re-save sets the tempo with the audio thread held; when the hold times out it leaves the tempo and the file
// alone and logs the file.
TEST_F(PresetBatch, ResaveWithoutTheAudioHoldWritesNothing)
{
    const fs::path folder = freshFolder("busy");
    const Words plain = presetWords(83.0f);
    writeWords(folder / "p.kwe", plain);
    const std::string path = (folder / "p.kwe").string();
    BusyAfterLoadClient c;
    const float tempoBefore = c.systemInfo().tempo;
    resetPresetLoadLog();
    EXPECT_FALSE(resaveWholeProgramPreset(path, c.presetBatchHost()));
    EXPECT_EQ(c.systemInfo().tempo, tempoBefore);
    EXPECT_EQ(fileWords(folder / "p.kwe"), plain);
    EXPECT_EQ(presetLoadLog, "\n Busy " + path);
    internals(c).audioHandOver.inProcessFlag.store(0);
}

namespace
{
// Records every parameter the randomiser applies.
struct RecordingClient : KwUniClient
{
    RecordingClient() : KwUniClient(silentHost, 0, 0) {}
    void setParameter(VstInt32 index, float value) override
    {
        applied.push_back({index, value});
        KwUniClient::setParameter(index, value);
    }
    std::vector<std::pair<int32_t, float>> applied;
};

// Host parameters that store what they are given and answer it back.
std::vector<int32_t> plainHostParameters(KwUniClient& c)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < kHostParamCount; ++i)
    {
        if (internals(c).hostParamRecords[i] == nullptr ||
            KwUniClient::paramCaseOf(i) != KwUniClient::ParamCase::LaneKnob)
            continue;
        c.setParameter(i, 0.375f);
        if (c.getParameter(i) == 0.375f)
            out.push_back(i);
    }
    return out;
}
} // namespace

TEST(Randomiser, MovesWithinRangeAndNeverLeavesZeroToOne)
{
    RecordingClient c;
    const std::vector<int32_t> knobs = plainHostParameters(c);
    ASSERT_GE(knobs.size(), 8u);
    std::srand(12345);
    struct Case
    {
        const char* name;
        float start, range;
    } cases[] = {
        {"small range around the middle", 0.5f, 0.01f},
        {"whole range from the top", 1.0f, 1.0f},
        {"whole range from the bottom", 0.0f, 1.0f},
        {"no range", 0.3f, 0.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        for (int32_t i = 0; i < kHostParamCount; ++i)
            if (internals(c).hostParamRecords[i])
                internals(c).hostParamRecords[i]->randomRange = 0.0f;
        for (int32_t i : knobs)
        {
            c.setParameter(i, k.start);
            internals(c).hostParamRecords[i]->randomRange = k.range;
        }
        c.applied.clear();
        randomiseParameters(c.presetBatchHost());

        // Every host parameter with a record, once, in order.
        std::vector<int32_t> expectedOrder;
        for (int32_t i = 0; i < kHostParamCount; ++i)
            if (internals(c).hostParamRecords[i])
                expectedOrder.push_back(i);
        std::vector<int32_t> order;
        for (const auto& [index, value] : c.applied)
            order.push_back(index);
        EXPECT_EQ(order, expectedOrder);

        int moved = 0;
        for (int32_t i : knobs)
        {
            const float v = c.getParameter(i);
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
            EXPECT_LE(std::abs(v - k.start), k.range + 1e-6f) << i;
            if (v != k.start)
                ++moved;
        }
        // The generator's whole range maps onto -range .. +range: from the middle nearly every value moves; from
        // an end about half of them, the other half being held at that end.
        if (k.range == 0.0f)
            EXPECT_EQ(moved, 0);
        else if (k.start > 0.0f && k.start < 1.0f)
            EXPECT_GT(moved, static_cast<int>(knobs.size()) * 9 / 10);
        else
            EXPECT_GT(moved, static_cast<int>(knobs.size()) / 5);
        if (k.range == 0.01f)
        {
            int atLimit = 0;
            for (int32_t i : knobs)
                atLimit += std::abs(c.getParameter(i) - k.start) > 0.0099f ? 1 : 0;
            EXPECT_LT(atLimit, static_cast<int>(knobs.size()));
        }
    }
}

// A host parameter bound to a table reads its current value at its own position of the table.
TEST(Randomiser, TableBoundRecordsReadTheirOwnPosition)
{
    RecordingClient c;
    constexpr int32_t kIndex = 60;
    KwTable table(&c.systemInfo(), 8);
    for (uint64_t i = 0; i < 8; ++i)
        table.setValue(i, 0.1f * static_cast<float>(i + 1));
    KwParamRecord record;
    record.engineIndex = kIndex;
    record.object = &table;
    record.randomRange = 0.0f;
    KwParamRecord* original = internals(c).hostParamRecords[kIndex];
    internals(c).hostParamRecords[kIndex] = &record;
    randomiseParameters(c.presetBatchHost());
    internals(c).hostParamRecords[kIndex] = original;
    bool seen = false;
    for (const auto& [index, value] : c.applied)
        if (index == kIndex)
        {
            EXPECT_FLOAT_EQ(value, table.valueAt(0.0f));
            seen = true;
        }
    EXPECT_TRUE(seen);
}

} // namespace KW_TEST_FILE_ID
