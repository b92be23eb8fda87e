#include "tests/plugin/StateTestSupport.h"

#include "framework/data/KwChunkableClass.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwPresetRecord.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwPresetFiles.h"
#include "framework/presets/KwProgramBank.h"
#include "platform/win/KwFileDialog.h"
#include "platform/win/KwMessageBox.h"
#include "plugin/KwSectionPresets.h"
#include "tests/common/KwScratch.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace statetest;
namespace fs = std::filesystem;

namespace
{
fs::path freshFolder(const std::string& name)
{
    return kwFreshScratch(fs::path("section-presets") / name);
}

// What a section records about where it came from.
struct SectionRecord
{
    std::string name, path, folder;
    bool operator==(const SectionRecord&) const = default;
};
SectionRecord recordOf(KwUniClient& c, int section)
{
    return {c.presetFiles().sectionPresetName[section], c.presetFiles().sectionPresetPath[section],
            c.presetFiles().sectionPresetFolder[section]};
}

// Lends the client a bank of its own for the test and gives the previous one back.
struct BankLoan
{
    BankLoan(KwUniClient& c) : client(c), previous(c.presetFiles().programBank) { c.presetFiles().programBank = &bank; }
    ~BankLoan() { client.presetFiles().programBank = previous; }
    KwUniClient& client;
    KwProgramBank* previous;
    KwProgramBank bank{"kwe", 1, 110108};
};

// Reaches the program loader's busy flag.
struct BusyProbe : KwUniClient
{
    using KwUniClient::KwUniClient;
    std::atomic<int32_t>& busy() { return programLoadBusy; }
};

// The plug-in's section preset services with a program loader the test drives: a load runs until a step waits for
// it (or goes on), or begins between the wait and the file's read.
struct LoadingHost final : KwSectionPresetHost
{
    explicit LoadingHost(KwSectionPresetHost& plugIn) : real(plugIn) {}
    KwSectionPresetState& presetFiles() override { return real.presetFiles(); }
    void writePresetFile(KwChunk& chunk, int section, KwPresetRecord* description) override
    {
        real.writePresetFile(chunk, section, description);
    }
    bool applyPresetChunk(KwChunk& chunk, int section, bool fromHost, bool quiet, bool noWait,
                          bool updateFolders) override
    {
        return real.applyPresetChunk(chunk, section, fromHost, quiet, noWait, updateFolders);
    }
    bool programLoadInProgress() override
    {
        if (beginsBeforeRead > 0)
        {
            --beginsBeforeRead;
            running = true;
        }
        return running;
    }
    bool waitForProgramLoad() override
    {
        ++waits;
        if (running && endsWhenWaited)
            running = false;
        return !running;
    }
    void setProgramBankPosition(int64_t position) override { real.setProgramBankPosition(position); }
    void setProgramNumber(int32_t program) override { real.setProgramNumber(program); }
    void updateDisplay() override { real.updateDisplay(); }
    AudioEffect* dialogOwner() override { return real.dialogOwner(); }

    KwSectionPresetHost& real;
    bool running = false;
    bool endsWhenWaited = true;
    int beginsBeforeRead = 0; // reads that find a load begun since the wait
    int waits = 0;
};

// The settings these tests change are put back afterwards: other tests of the process read them.
class SectionPresets : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char* name : kTouched)
        {
            char text[kSettingStringSize] = {};
            saved.push_back(readRegistryString(name, text) ? std::optional<std::string>(text) : std::nullopt);
        }
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kTouched); ++i)
            writeRegistryValue(kTouched[i], saved[i] ? saved[i]->c_str() : nullptr);
    }

    static constexpr const char* kTouched[] = {"presetpath0",     "presetpath8", "presetsavepath0", "presetsavepath2",
                                               "presetsavepath8", "presetpath",  "contentpath"};
    std::vector<std::optional<std::string>> saved;
    KwRecordingMessageSink messages;
    KwScriptedFileDialog dialogs;
};
} // namespace

TEST_F(SectionPresets, WholeProgramRoundTripIsBitIdentical)
{
    const fs::path folder = freshFolder("round-trip-0") / "Bank";
    fs::create_directories(folder);
    const fs::path file = folder / "Prog.kwe";

    auto source = makeClient();
    changeEverything(*source);
    // Files loaded here do not take the stored bank position (only host states do).
    source->stateCodec().setProgramBankPosition(0);
    const Words written = stateWords(*source);
    ASSERT_TRUE(saveSectionPreset(source->sectionPresetHost(), file.c_str(), 0, "kwe", nullptr, nullptr));
    // With a path the name is taken after writing: the file holds the state as it was.
    EXPECT_EQ(bodyOf(fileWords(file)), bodyOf(written));
    EXPECT_EQ(recordOf(*source, 0), (SectionRecord{"Prog", file.string(), "Bank"}));

    auto target = makeClient();
    int calls = 0;
    std::string seenPath;
    ASSERT_TRUE(loadSectionPreset(target->sectionPresetHost(), file.c_str(), 0, nullptr,
                                  [&](KwChunk& chunk)
                                  {
                                      ++calls;
                                      seenPath = chunk.sourcePath;
                                  }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenPath, file.string());
    EXPECT_EQ(bodyOf(stateWords(*target)), bodyOf(stateWords(*source)));
    EXPECT_EQ(recordOf(*target, 0), recordOf(*source, 0));
    EXPECT_EQ(target->presetFiles().sectionPresetName[8], "Crunchy");
    EXPECT_EQ(messages.count(), 0u);
}

TEST_F(SectionPresets, LaneRoundTripIsBitIdentical)
{
    const fs::path folder = freshFolder("round-trip-lane");
    const fs::path file = folder / "Grit.kcs";
    auto source = makeClient();
    changeEverything(*source);
    ASSERT_TRUE(saveSectionPreset(source->sectionPresetHost(), file.c_str(), 8, "kcs", nullptr, nullptr));

    auto target = makeClient();
    const Words otherLane = stateWords(*target, 13);
    const std::string programName = target->presetFiles().sectionPresetName[0];
    ASSERT_TRUE(loadSectionPreset(target->sectionPresetHost(), file.c_str(), 8, "kcs"));
    EXPECT_EQ(bodyOf(stateWords(*target, 8)), bodyOf(stateWords(*source, 8)));
    EXPECT_EQ(bodyOf(stateWords(*target, 13)), bodyOf(otherLane));
    EXPECT_EQ(recordOf(*target, 8), (SectionRecord{"Grit", file.string(), "round-trip-lane"}));
    EXPECT_EQ(target->presetFiles().sectionPresetName[0], programName);
}

// A lane preset read into another lane's section is refused as what it is, in an error box that names the file, and
// the section keeps its settings, name and path; into its own section it loads.
TEST_F(SectionPresets, APresetOfAnotherSectionIsRefused)
{
    const fs::path folder = freshFolder("other-section");
    const fs::path file = folder / "Echoes.kdl";
    auto source = makeClient();
    changeEverything(*source);
    ASSERT_TRUE(saveSectionPreset(source->sectionPresetHost(), file.c_str(), 12, "kdl", nullptr, nullptr));

    auto target = makeClient();
    target->presetFiles().sectionPresetName[13] = "Hall";
    const Words before = stateWords(*target);
    const SectionRecord reverb = recordOf(*target, 13);
    messages.clear();
    EXPECT_FALSE(loadSectionPreset(target->sectionPresetHost(), file.c_str(), 13, "krb"));
    EXPECT_EQ(stateWords(*target), before);
    EXPECT_EQ(recordOf(*target, 13), reverb);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Echoes.kdl is a Delay section preset, not a Reverb section "
                                                         "preset"});
    EXPECT_TRUE(isErrorBox(messages.boxes().front().buttons));

    ASSERT_TRUE(loadSectionPreset(target->sectionPresetHost(), file.c_str(), 12, "kdl"));
    EXPECT_EQ(bodyOf(stateWords(*target, 12)), bodyOf(stateWords(*source, 12)));
    EXPECT_EQ(target->presetFiles().sectionPresetName[12], "Echoes");
}

TEST_F(SectionPresets, CompressedFilesLoad)
{
    const fs::path folder = freshFolder("compressed");
    auto source = makeClient();
    changeEverything(*source);
    source->stateCodec().setProgramBankPosition(0);
    source->presetFiles().sectionPresetName[0] = "Zipped";
    const Words plain = stateWords(*source);
    writeWords(folder / "Zipped.kwe", zipChunk(plain));

    auto target = makeClient();
    ASSERT_TRUE(loadSectionPreset(target->sectionPresetHost(), (folder / "Zipped.kwe").c_str(), 0, nullptr));
    EXPECT_EQ(bodyOf(stateWords(*target)), bodyOf(plain));

    // With a description block ahead of the compressed content.
    KwPresetRecord description;
    description.author = "Me";
    KwChunk measure;
    writePresetDescription(description, measure);
    source->presetFiles().sectionPresetName[0] = "Described";
    const Words described = stateWords(*source, 0, &description);
    writeWords(folder / "Described.kwe", zipChunk(described, kMagicDescriptionZipped, 5 + measure.position));
    auto third = makeClient();
    ASSERT_TRUE(loadSectionPreset(third->sectionPresetHost(), (folder / "Described.kwe").c_str(), 0, nullptr));
    EXPECT_EQ(bodyOf(stateWords(*third)), bodyOf(stateWords(*source)));
    EXPECT_EQ(messages.count(), 0u);
}

// Every refused file leaves the engine and the section's record as they were, and the callback is not called.
TEST_F(SectionPresets, RefusedFilesChangeNothing)
{
    const fs::path folder = freshFolder("refused");
    auto source = makeClient();
    changeEverything(*source);
    const Words good = stateWords(*source);
    Words zipped = zipChunk(good);

    auto c = std::make_unique<BusyProbe>(silentHost, 0, 0);
    const fs::path kept = folder / "Kept.kwe";
    ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), kept.c_str(), 0, nullptr, nullptr, nullptr));
    const Words before = stateWords(*c);
    const SectionRecord record = recordOf(*c, 0);

    Words newer = good;
    newer[1] = 10;
    Words badMagic = good;
    badMagic[4] = 12345;
    Words badStream = zipped;
    for (std::size_t i = 6; i < badStream.size(); ++i)
        badStream[i] ^= 0x5a5a5a5au;
    Words shortBody = good; // a consistent header over content that ends too early
    shortBody.resize(good.size() / 2);
    shortBody[0] = static_cast<uint32_t>(shortBody.size());
    Words hugeLength = good;
    hugeLength[0] = 0x7fffffffu;

    struct Case
    {
        const char* name;
        Words words;
        std::size_t bytes;
        const char* message; // null: silent
    };
    const std::vector<Case> cases = {
        {"truncated", good, good.size() * 4 / 2, nullptr},
        {"huge-length", hugeLength, SIZE_MAX, nullptr},
        {"short-header", good, 12, "This is no valid"},
        {"empty", good, 0, "empty.kwe is an empty file, not a preset"},
        {"bad-magic", badMagic, SIZE_MAX, "This is no valid"},
        {"newer", newer, SIZE_MAX, "preset was written with a newer version of"},
        {"bad-stream", badStream, SIZE_MAX, nullptr},
        {"short-body", shortBody, SIZE_MAX, nullptr},
    };
    for (const Case& k : cases)
    {
        const fs::path file = folder / (std::string(k.name) + ".kwe");
        writeWords(file, k.words, k.bytes);
        messages.clear();
        bool called = false;
        EXPECT_FALSE(
            loadSectionPreset(c->sectionPresetHost(), file.c_str(), 0, nullptr, [&](KwChunk&) { called = true; }))
            << k.name;
        EXPECT_FALSE(called) << k.name;
        EXPECT_EQ(stateWords(*c), before) << k.name;
        EXPECT_EQ(recordOf(*c, 0), record) << k.name;
        const std::vector<std::string> texts = messages.texts();
        if (k.message)
        {
            ASSERT_EQ(texts.size(), 1u) << k.name;
            EXPECT_NE(texts[0].find(k.message), std::string::npos) << k.name << ": " << texts[0];
        }
        else if (std::string(k.name) != "bad-stream" && std::string(k.name) != "short-body")
        {
            EXPECT_TRUE(texts.empty()) << k.name;
        }
    }

    // Missing files and one-character paths end silently; so does a load while a program change loads.
    messages.clear();
    EXPECT_FALSE(loadSectionPreset(c->sectionPresetHost(), (folder / "missing.kwe").c_str(), 0, nullptr));
    EXPECT_FALSE(loadSectionPreset(c->sectionPresetHost(), "x", 0, nullptr));
    EXPECT_FALSE(loadSectionPreset(c->sectionPresetHost(), folder.c_str(), 0, nullptr));
    c->busy().store(1);
    EXPECT_FALSE(loadSectionPreset(c->sectionPresetHost(), kept.c_str(), 0, nullptr));
    c->busy().store(0);
    EXPECT_FALSE(loadSectionPreset(c->sectionPresetHost(), kept.c_str(), 15, nullptr));
    EXPECT_FALSE(loadSectionPreset(c->sectionPresetHost(), kept.c_str(), -1, nullptr));
    EXPECT_EQ(messages.count(), 0u);
    EXPECT_EQ(stateWords(*c), before);
    EXPECT_EQ(recordOf(*c, 0), record);

    // No message while another box is open.
    writeWords(folder / "newer.kwe", newer);
    messageBoxOpen.store(true);
    EXPECT_FALSE(loadSectionPreset(c->sectionPresetHost(), (folder / "newer.kwe").c_str(), 0, nullptr));
    messageBoxOpen.store(false);
    EXPECT_EQ(messages.count(), 0u);

    // A format-9 file with a description loads.
    KwPresetRecord description;
    description.author = "Someone";
    writeWords(folder / "Described.kwe", stateWords(*source, 0, &description));
    EXPECT_TRUE(loadSectionPreset(c->sectionPresetHost(), (folder / "Described.kwe").c_str(), 0, nullptr));
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "Described");
}

// A refused load must leave no trace that would make the next save land on the refused file: the batch re-save and
// the editor's save both go by what the load reports and by the section's name and path.
TEST_F(SectionPresets, RefusedLoadIsNotSavedOver)
{
    const fs::path folder = freshFolder("no-resave");
    auto c = makeClient();
    const fs::path mine = folder / "Mine.kst";
    ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), mine.c_str(), 2, "kst", nullptr, nullptr));

    auto other = makeClient();
    Words newer = stateWords(*other, 2);
    newer[1] = 10;
    const fs::path theirs = folder / "Theirs.kst";
    writeWords(theirs, newer);

    EXPECT_FALSE(loadSectionPreset(c->sectionPresetHost(), theirs.c_str(), 2, "kst"));
    EXPECT_EQ(c->presetFiles().sectionPresetName[2], "Mine");
    EXPECT_EQ(c->presetFiles().sectionPresetPath[2], mine.string());

    // The editor's save proposes the name of the file that did load.
    dialogs.answerNext(std::vector<std::string>{});
    EXPECT_FALSE(saveSectionPreset(c->sectionPresetHost(), nullptr, 2, "kst", nullptr, nullptr));
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].defaultName, "Mine");
    EXPECT_EQ(fileWords(theirs), newer);
}

TEST_F(SectionPresets, SaveThroughTheDialog)
{
    const fs::path folder = freshFolder("dialog") / "Mine";
    fs::create_directories(folder);
    auto c = makeClient();
    changeEverything(*c);

    // Cancelled: nothing written, nothing renamed.
    EXPECT_FALSE(saveSectionPreset(c->sectionPresetHost(), nullptr, 0, nullptr, nullptr, nullptr));
    dialogs.answerNext("EMPTY");
    EXPECT_FALSE(saveSectionPreset(c->sectionPresetHost(), nullptr, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "Whole Thing");
    EXPECT_TRUE(fs::is_empty(folder));

    KwPresetRecord description;
    description.name = "FromRecord";
    dialogs.answerNext((folder / "Bass.old.kwe").string());
    const int64_t positionBefore = c->stateCodec().programBankPosition();
    ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), nullptr, 0, nullptr, nullptr, &description));
    const std::vector<KwFileDialogRequest> requests = dialogs.requests();
    ASSERT_EQ(requests.size(), 3u);
    const KwFileDialogRequest& request = requests.back();
    EXPECT_EQ(request.kind, KwFileDialogKind::saveFile);
    EXPECT_EQ(request.title, "Save File");
    EXPECT_EQ(request.defaultName, "FromRecord");
    ASSERT_EQ(request.types.size(), 1u);
    EXPECT_EQ(request.types[0].description, "Preset File");
    EXPECT_EQ(request.types[0].extension, "kwe");

    const fs::path file = folder / "Bass.kwe";
    ASSERT_TRUE(fs::exists(file));
    // With the instance's program bank present the save moves the program position to the file's bank entry,
    // after the file was written.
    EXPECT_EQ(c->stateCodec().programBankPosition(), 0);
    c->stateCodec().setProgramBankPosition(positionBefore);
    // The name was taken before writing, so the stored program name is the file's.
    EXPECT_EQ(bodyOf(fileWords(file)), bodyOf(stateWords(*c, 0, &description)));
    EXPECT_EQ(recordOf(*c, 0), (SectionRecord{"Bass", file.string(), "Mine"}));
    char remembered[kSettingStringSize] = {};
    ASSERT_TRUE(readRegistryString("presetsavepath0", remembered));
    EXPECT_EQ(std::string(remembered), (folder / "").string());

    // The next dialog starts there; a title other than the placeholder is the default name.
    description.title = "Titled";
    dialogs.answerNext(std::vector<std::string>{});
    EXPECT_FALSE(saveSectionPreset(c->sectionPresetHost(), nullptr, 0, nullptr, nullptr, &description));
    EXPECT_EQ(dialogs.requests().back().initialPath, (folder / "").string());
    EXPECT_EQ(dialogs.requests().back().defaultName, "Titled");

    // A file that cannot be written: the message, false, and section 0 keeps the name the dialog gave it.
    messages.clear();
    const std::string unwritable = (folder / "no-such-folder" / "Lost.kwe").string();
    dialogs.answerNext(unwritable);
    EXPECT_FALSE(saveSectionPreset(c->sectionPresetHost(), nullptr, 0, nullptr, nullptr, nullptr));
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.texts()[0], "saving preset to " + unwritable + " failed: the folder " +
                                       (folder / "no-such-folder").string() + " does not exist");
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "Lost");
    EXPECT_EQ(c->presetFiles().sectionPresetPath[0], file.string());

    // A lane keeps its name until the save succeeded.
    EXPECT_FALSE(saveSectionPreset(c->sectionPresetHost(), unwritable.c_str(), 8, "kcs", nullptr, nullptr));
    EXPECT_EQ(c->presetFiles().sectionPresetName[8], "Crunchy");
}

TEST_F(SectionPresets, StepsThroughTheFolderInNaturalOrder)
{
    const fs::path folder = freshFolder("stepping");
    auto c = makeClient();
    const std::vector<std::string> names = {"Pad 10", "Pad 2", "pad 1"};
    const std::vector<float> values = {0.75f, 0.5f, 0.25f};
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        c->setParameter(kParamCrushBit, values[i]);
        ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), (folder / (names[i] + ".kcs")).c_str(), 8, "kcs", nullptr,
                                      nullptr));
    }
    // Without a folder setting there is nothing to step through.
    writeRegistryValue("presetpath8", nullptr);
    EXPECT_FALSE(nextSectionPreset(c->sectionPresetHost(), 8));
    ASSERT_TRUE(writeRegistryValue("presetpath8", folder.c_str()));

    auto fresh = makeClient();
    auto crushBit = [&]() { return fresh->storageFor(kParamCrushBit)->load(); };
    // No name matches: next takes the first file, previous the last.
    ASSERT_TRUE(nextSectionPreset(fresh->sectionPresetHost(), 8));
    EXPECT_EQ(fresh->presetFiles().sectionPresetName[8], "pad 1");
    EXPECT_EQ(crushBit(), 0.25f);
    fresh->presetFiles().sectionPresetName[8] = "unknown";
    ASSERT_TRUE(previousSectionPreset(fresh->sectionPresetHost(), 8));
    EXPECT_EQ(fresh->presetFiles().sectionPresetName[8], "Pad 10");

    const std::vector<std::pair<bool, std::string>> walk = {
        {true, "pad 1"}, {true, "Pad 2"}, {true, "Pad 10"}, {false, "Pad 2"}, {false, "pad 1"}, {false, "Pad 10"},
    };
    for (const auto& [forward, expected] : walk)
    {
        ASSERT_TRUE(forward ? nextSectionPreset(fresh->sectionPresetHost(), 8)
                            : previousSectionPreset(fresh->sectionPresetHost(), 8));
        EXPECT_EQ(fresh->presetFiles().sectionPresetName[8], expected);
        EXPECT_EQ(fresh->presetFiles().sectionPresetPath[8], (folder / (expected + ".kcs")).string());
    }
    EXPECT_EQ(crushBit(), 0.75f);

    // A file that does not load is stepped over to the next one that does, and one box names it.
    writeWords(folder / "Pad 3.txt", Words{1, 2, 3, 4, 5, 6});
    messages.clear();
    fresh->presetFiles().sectionPresetName[8] = "Pad 2";
    EXPECT_TRUE(nextSectionPreset(fresh->sectionPresetHost(), 8));
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Skipped a file that does not load here:\nPad 3.txt does not "
                                                         "load"});
    EXPECT_EQ(fresh->presetFiles().sectionPresetName[8], "Pad 10");

    // An empty folder: nothing happens.
    const fs::path empty = freshFolder("stepping-empty");
    ASSERT_TRUE(writeRegistryValue("presetpath8", empty.c_str()));
    EXPECT_FALSE(previousSectionPreset(fresh->sectionPresetHost(), 8));
    EXPECT_EQ(fresh->presetFiles().sectionPresetName[8], "Pad 10");
}

// Loop and X-Loop share ".kxl": a Loop folder holding an X-Loop preset between two of its own is stepped through
// over it, both ways, with one box for what was stepped over and the name of the preset that loaded. Where no
// other file loads, the step goes once around, stays where it was and says so once.
TEST_F(SectionPresets, StepsMoveOverFilesThatDoNotLoad)
{
    const fs::path folder = freshFolder("stepping-over");
    auto c = makeClient();
    c->setParameter(kParamLoopMix, 0.25f);
    ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), (folder / "A.kxl").c_str(), 1, "kxl", nullptr, nullptr));
    ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), (folder / "B.kxl").c_str(), 14, "kxl", nullptr, nullptr));
    c->setParameter(kParamLoopMix, 0.75f);
    ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), (folder / "C.kxl").c_str(), 1, "kxl", nullptr, nullptr));
    ASSERT_TRUE(writeRegistryValue("presetpath1", folder.c_str()));

    auto fresh = makeClient();
    const std::string skippedB =
        "Skipped a file that does not load here:\nB.kxl is an X-Loop section preset, not a Loop section preset";
    const struct
    {
        bool forward;
        const char* from;
        const char* to;
        bool skips;
    } steps[] = {
        {true, "A", "C", true},  {true, "C", "A", false}, {false, "A", "C", false},
        {false, "C", "A", true}, {true, "A", "C", true},
    };
    fresh->presetFiles().sectionPresetName[1] = "A";
    for (const auto& s : steps)
    {
        messages.clear();
        ASSERT_EQ(fresh->presetFiles().sectionPresetName[1], s.from);
        EXPECT_TRUE(s.forward ? nextSectionPreset(fresh->sectionPresetHost(), 1)
                              : previousSectionPreset(fresh->sectionPresetHost(), 1));
        EXPECT_EQ(fresh->presetFiles().sectionPresetName[1], s.to);
        EXPECT_EQ(fresh->presetFiles().sectionPresetPath[1], (folder / (std::string(s.to) + ".kxl")).string());
        EXPECT_EQ(messages.texts(), s.skips ? std::vector<std::string>{skippedB} : std::vector<std::string>{})
            << s.from << " to " << s.to;
    }
    EXPECT_EQ(fresh->storageFor(kParamLoopMix)->load(), 0.75f);

    // Only the preset at hand loads: once around, nothing changes, and one box names the two others.
    writeWords(folder / "D.kxl", Words{1, 2, 3, 4, 5, 6});
    fs::remove(folder / "A.kxl");
    messages.clear();
    EXPECT_FALSE(nextSectionPreset(fresh->sectionPresetHost(), 1));
    EXPECT_EQ(fresh->presetFiles().sectionPresetName[1], "C");
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Skipped 2 files that do not load here:\nD.kxl does not "
                                                         "load\nB.kxl is an X-Loop section preset, not a Loop "
                                                         "section preset"});
}

// Dot files are no presets: neither a hidden preset nor the temporary file of a save in progress is stepped to or
// named, both ways round.
TEST_F(SectionPresets, StepsPassOverDotFiles)
{
    const fs::path folder = freshFolder("stepping-dots");
    auto c = makeClient();
    for (const char* name : {"A.kcs", "B.kcs", ".Hidden.kcs", ".stepweave-Ab12Cd34"})
        ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), (folder / name).c_str(), 8, "kcs", nullptr, nullptr));
    ASSERT_TRUE(writeRegistryValue("presetpath8", folder.c_str()));

    auto fresh = makeClient();
    fresh->presetFiles().sectionPresetName[8] = "A";
    const std::pair<bool, const char*> walk[] = {{true, "B"}, {true, "A"}, {false, "B"}, {false, "A"}};
    for (const auto& [forward, expected] : walk)
    {
        messages.clear();
        EXPECT_TRUE(forward ? nextSectionPreset(fresh->sectionPresetHost(), 8)
                            : previousSectionPreset(fresh->sectionPresetHost(), 8));
        EXPECT_EQ(fresh->presetFiles().sectionPresetName[8], std::string(expected));
        EXPECT_EQ(messages.texts(), std::vector<std::string>{});
    }
}

// A step waits for a program change being loaded, also one that begins between the wait and the file's read, and
// steps on once it is done; one that goes on loading is said once, and nothing changes.
TEST_F(SectionPresets, StepsWaitForAProgramLoad)
{
    const fs::path folder = freshFolder("stepping-loading");
    auto c = makeClient();
    for (const char* name : {"A.kcs", "B.kcs", "C.kcs"})
        ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), (folder / name).c_str(), 8, "kcs", nullptr, nullptr));
    ASSERT_TRUE(writeRegistryValue("presetpath8", folder.c_str()));
    const std::string stillLoading =
        "A program change is still loading: no preset was stepped to. Try again when it has loaded.";
    const struct
    {
        const char* what;
        bool running;
        bool endsWhenWaited;
        int beginsBeforeRead;
        const char* to; // the preset after the step
    } cases[] = {
        {"a load that ends while the step waits", true, true, 0, "B"},
        {"a load that begins before the read", false, true, 1, "B"},
        {"a load that goes on", true, false, 0, "A"},
        {"one load after another", false, true, 5, "A"},
    };
    for (const auto& k : cases)
    {
        auto fresh = makeClient();
        fresh->presetFiles().sectionPresetName[8] = "A";
        LoadingHost host(fresh->sectionPresetHost());
        host.running = k.running;
        host.endsWhenWaited = k.endsWhenWaited;
        host.beginsBeforeRead = k.beginsBeforeRead;
        messages.clear();
        const bool stepped = std::string(k.to) != "A";
        EXPECT_EQ(nextSectionPreset(host, 8), stepped) << k.what;
        EXPECT_EQ(fresh->presetFiles().sectionPresetName[8], std::string(k.to)) << k.what;
        EXPECT_GT(host.waits, 0) << k.what;
        EXPECT_EQ(messages.texts(), stepped ? std::vector<std::string>{} : std::vector<std::string>{stillLoading})
            << k.what;
    }

    // The plug-in's own wait: at once while no program is loading, and until the loader's flag drops.
    auto probe = std::make_unique<BusyProbe>(silentHost, 0, 0);
    EXPECT_TRUE(probe->sectionPresetHost().waitForProgramLoad());
    probe->busy().store(1);
    std::thread loader([&] { probe->busy().store(0); });
    EXPECT_TRUE(probe->sectionPresetHost().waitForProgramLoad());
    loader.join();
}

// A program folder setting that a damaged settings file lost, or that is no folder name, is set back to its first-use
// default, "Presets/" under the content folder, when an instance starts; a sound one, or an older version's
// "presetpath" in place of a lost one, is kept.
TEST_F(SectionPresets, ADamagedProgramFolderSettingGetsItsDefault)
{
    makeClient();
    const struct
    {
        const char* what;
        std::string bytes; // the stored string; empty: none stored
        bool dword;
        const char* older;   // "presetpath", or null
        const char* content; // "contentpath", or null
        std::string raw;     // "presetpath0" afterwards
    } cases[] = {
        {"a NUL inside", std::string("Pre\0sets/", 9), false, nullptr, nullptr, "Presets/"},
        {"a NUL first", std::string("\0Presets/", 9), false, nullptr, nullptr, "Presets/"},
        {"lost", "", false, nullptr, nullptr, "Presets/"},
        {"a number", "", true, nullptr, nullptr, "Presets/"},
        {"lost, under a content folder", "", false, nullptr, "/srv/Content", "/srv/Content/Presets/"},
        {"lost, an older setting", "", false, "/old/presets/", nullptr, "/old/presets/"},
        {"sound", "/srv/presets/", false, nullptr, nullptr, "/srv/presets/"},
    };
    for (const auto& k : cases)
    {
        writeRegistryValue("presetpath", k.older);
        writeRegistryValue("contentpath", k.content);
        writeRegistryValue("presetpath0", nullptr);
        {
            KwRegistryKeyHolder key(openSettingsKey());
            const uint32_t number = 7;
            if (k.dword)
            {
                ASSERT_EQ(RegSetValueExA(key.key, "presetpath0", REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
                          ERROR_SUCCESS);
            }
            else if (!k.bytes.empty())
            {
                ASSERT_EQ(RegSetValueExA(key.key, "presetpath0", REG_SZ, reinterpret_cast<const BYTE*>(k.bytes.data()),
                                         static_cast<DWORD>(k.bytes.size())),
                          ERROR_SUCCESS);
            }
        }
        writeSettingInt("firstuse", 1);
        auto c = makeClient();
        char raw[kSettingStringSize] = {};
        DWORD type = 0;
        DWORD size = sizeof raw - 1;
        {
            KwRegistryKeyHolder key(openSettingsKey());
            ASSERT_EQ(RegQueryValueExA(key.key, "presetpath0", &type, reinterpret_cast<BYTE*>(raw), &size),
                      ERROR_SUCCESS)
                << k.what;
        }
        EXPECT_EQ(type, REG_SZ) << k.what;
        EXPECT_EQ(std::string(raw, size), k.raw) << k.what;
        char resolved[kSettingStringSize] = {};
        ASSERT_TRUE(readRegistryString("presetpath0", resolved)) << k.what;
        EXPECT_EQ(c->presetFiles().presetFolder, std::string(resolved)) << k.what;
        if (k.raw == "Presets/")
        {
            EXPECT_EQ(std::string(resolved), defaultInstallPath() + "Presets/") << k.what;
        }
    }
}

TEST_F(SectionPresets, WholeProgramSavesAndLoadsKeepTheBankInStep)
{
    const fs::path root = freshFolder("bank");
    fs::create_directories(root / "Alpha");
    auto c = makeClient();
    BankLoan loan(*c);
    writeRegistryValue("presetpath0", nullptr);
    c->stateCodec().setProgramBankPosition(5);
    for (const char* name : {"a", "b"})
        ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), (root / "Alpha" / (std::string(name) + ".kwe")).c_str(),
                                      0, "kwe", nullptr, nullptr));
    // No root setting yet: the bank stays and the index falls back to 0.
    EXPECT_EQ(loan.bank.count(), 0u);
    EXPECT_EQ(c->stateCodec().programBankPosition(), 0);

    ASSERT_TRUE(writeRegistryValue("presetpath0", root.c_str()));
    fs::create_directories(root / "Beta");
    ASSERT_TRUE(
        saveSectionPreset(c->sectionPresetHost(), (root / "Beta" / "New.kwe").c_str(), 0, "kwe", nullptr, nullptr));
    ASSERT_EQ(loan.bank.count(), 2u);
    EXPECT_EQ(c->stateCodec().programBankPosition(), 1);
    EXPECT_EQ(findBankFolder(loan.bank, "Alpha"), 0);
    EXPECT_EQ(loan.bank.presetCount(0), 2u);

    // A folder that is an entry is rescanned.
    ASSERT_TRUE(
        saveSectionPreset(c->sectionPresetHost(), (root / "Alpha" / "c.kwe").c_str(), 0, "kwe", nullptr, nullptr));
    EXPECT_EQ(c->stateCodec().programBankPosition(), 0);
    EXPECT_EQ(loan.bank.presetCount(0), 3u);

    // Loads take the entry and the preset's position in it.
    c->setProgramNumber(7);
    ASSERT_TRUE(loadSectionPreset(c->sectionPresetHost(), (root / "Alpha" / "b.kwe").c_str(), 0, nullptr));
    EXPECT_EQ(c->stateCodec().programBankPosition(), 0);
    EXPECT_EQ(c->getProgram(), 1);
    ASSERT_TRUE(loadSectionPreset(c->sectionPresetHost(), (root / "Beta" / "New.kwe").c_str(), 0, nullptr));
    EXPECT_EQ(c->stateCodec().programBankPosition(), 1);
    EXPECT_EQ(c->getProgram(), 0);

    // A file outside the bank leaves both as they were.
    const fs::path outside = freshFolder("bank-outside") / "Out.kwe";
    fs::copy_file(root / "Alpha" / "a.kwe", outside);
    ASSERT_TRUE(loadSectionPreset(c->sectionPresetHost(), outside.c_str(), 0, nullptr));
    EXPECT_EQ(c->stateCodec().programBankPosition(), 1);
    EXPECT_EQ(c->getProgram(), 0);
    // A lane save leaves the bank alone.
    c->stateCodec().setProgramBankPosition(9);
    ASSERT_TRUE(
        saveSectionPreset(c->sectionPresetHost(), (root / "Alpha" / "lane.kdl").c_str(), 12, "kdl", nullptr, nullptr));
    EXPECT_EQ(c->stateCodec().programBankPosition(), 9);
}

namespace
{
struct NamedWords : KwChunkableClass
{
    int32_t readChunk(KwChunk&, uint8_t) override { return 1; }
    void writeChunk(KwChunk& chunk) override
    {
        chunk.writeInt(77);
        chunk.writeString("abcde");
    }
    void setName(const char* text) override { name = text; }
    std::string name;
};
} // namespace

TEST_F(SectionPresets, ChunkableFilesAndDescriptionWords)
{
    const fs::path folder = freshFolder("chunkable");
    NamedWords object;
    ASSERT_TRUE(saveChunkableFile(object, (folder / "Thing.one.kwz").c_str()));
    EXPECT_EQ(object.name, "Thing.one");
    const Words expected = WordBuilder().header().i(77).s("abcde").done();
    EXPECT_EQ(fileWords(folder / "Thing.one.kwz"), expected);

    const std::string bad = (folder / "missing" / "x.kwz").string();
    EXPECT_FALSE(saveChunkableFile(object, bad.c_str()));
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.texts()[0],
              "saving preset to " + bad + " failed: the folder " + (folder / "missing").string() + " does not exist");
    EXPECT_EQ(object.name, "Thing.one");

    KwPresetRecord record;
    record.name = "not written";
    record.author = "Au";
    record.tag1 = "t1";
    record.tag4 = "four";
    record.rating = 4;
    record.path = "p";
    KwChunk chunk;
    writePresetDescription(record, chunk);
    chunk.allocateForWriting();
    chunk.position = 0;
    writePresetDescription(record, chunk);
    const Words words(chunk.words, chunk.words + chunk.position);
    EXPECT_EQ(words, WordBuilder().i(11003).s("Au").s("t1").s("").s("").s("four").i(4).s("p").w);
}

// A save that runs out of room must not cost the preset it was replacing.
TEST_F(SectionPresets, FailedWriteKeepsThePreviousFile)
{
    const fs::path folder = freshFolder("full-disk");
    const fs::path file = folder / "Keep.kwe";
    auto c = makeClient();
    ASSERT_TRUE(saveSectionPreset(c->sectionPresetHost(), file.c_str(), 0, nullptr, nullptr, nullptr));
    const Words before = fileWords(file);

    // A file-size limit below the preset's size stands in for a full disk.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    messages.clear();
    const bool saved = saveSectionPreset(c->sectionPresetHost(), file.c_str(), 0, nullptr, nullptr, nullptr);
    std::string reason;
    const bool written = writeFileBytes(file.c_str(), before.data(), before.size() * 4, &reason);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(messages.texts(),
              std::vector<std::string>{"saving preset to " + file.string() + " failed: File too large"});
    EXPECT_EQ(fileWords(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(PresetFiles, DecompressBufferIsBounded)
{
    std::vector<uint8_t> plain(1000);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7);
    uLongf zippedSize = compressBound(static_cast<uLong>(plain.size()));
    std::vector<uint8_t> zipped(zippedSize);
    ASSERT_EQ(compress2(zipped.data(), &zippedSize, plain.data(), static_cast<uLong>(plain.size()), 9), Z_OK);
    zipped.resize(zippedSize);

    struct Case
    {
        const char* name;
        uint64_t sourceBytes;
        uint64_t room;
        int32_t expected;
    };
    const Case cases[] = {
        {"exact room", zipped.size(), 1000, 1000},         {"more room", zipped.size(), 1500, 1000},
        {"too little room", zipped.size(), 999, -1},       {"no room", zipped.size(), 0, -1},
        {"truncated stream", zipped.size() - 4, 1500, -1}, {"empty source", 0, 1500, -1},
    };
    for (const Case& k : cases)
    {
        std::vector<uint8_t> out(k.room + 16, 0xEE);
        EXPECT_EQ(decompressBuffer(zipped.data(), k.sourceBytes, out.data(), k.room), k.expected) << k.name;
        for (std::size_t i = k.room; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << k.name << " wrote past its room at " << i;
        if (k.expected == 1000)
        {
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin())) << k.name;
        }
    }
    std::vector<uint8_t> garbage(64, 0x42);
    uint8_t out[64];
    EXPECT_EQ(decompressBuffer(garbage.data(), garbage.size(), out, sizeof out), -1);
    EXPECT_EQ(decompressBuffer(nullptr, 10, out, sizeof out), -1);
}

} // namespace KW_TEST_FILE_ID
