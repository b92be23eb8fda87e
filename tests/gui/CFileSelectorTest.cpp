/*
 * Tests how a file selector turns a VstFileSelect record into double-zero-terminated filter text,
 * then runs either a scripted file dialog or the host's own selector and copies the answer back
 * into the record. KwScriptedFileDialog is created before each run. It records every request and
 * replies with whatever answerNext queued; with nothing queued a run is cancelled and answers 0.
 * SelectorHost is a process-wide singleton reached from the static host callback, so a test resets
 * it before use. chooseDirectory is checked against the settings store, where it reads and writes
 * the remembered folder under the given key.
 */
#include "platform/vstgui/CFileSelector.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwFileSelector.h"
#include "platform/vst/AudioEffectX.h"
#include "platform/win/KwFileDialog.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// The filter's pairs as texts, label and pattern alternating.
std::vector<std::string> pairsOf(const std::string& filter)
{
    // Splits the text at each zero and stops at an empty entry or at the end. For "A\0*.a\0\0" the
    // loop takes "A" and "*.a", then finds a zero at the start position and stops.
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < filter.size() && filter[at] != 0)
    {
        const std::size_t end = filter.find('\0', at);
        out.push_back(filter.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool endsWithTwoZeros(const std::string& filter)
{
    // Two trailing zeros end the list of pairs: one ends the last pattern and one makes an empty
    // entry.
    return filter.size() >= 2 && filter[filter.size() - 1] == 0 && filter[filter.size() - 2] == 0;
}

// fileTypes points into the caller's vector, so that vector must outlive the record; an empty
// vector gives a null pointer.
VstFileSelect selectOf(VstInt32 command, std::vector<VstFileType>& types, char* returnPath, VstInt32 size)
{
    VstFileSelect select;
    select.command = command;
    select.nbFileTypes = static_cast<VstInt32>(types.size());
    select.fileTypes = types.empty() ? nullptr : types.data();
    std::strcpy(select.title, "Title");
    select.returnPath = returnPath;
    select.sizeReturnPath = size;
    return select;
}

// A host that offers its own file selector when asked to.
struct SelectorHost
{
    // The callback is static and gets no user pointer, so a function-local static host is what
    // both the callback and the tests reach.
    static SelectorHost& instance()
    {
        static SelectorHost host;
        return host;
    }
    bool offers = false;
    std::string initialPath;
    int opened = 0;
    int closed = 0;
    // canDo answers yes only while offers is set and only for the two selector names. Open records
    // the initial path, writes a fixed path and reports one path. Close only counts.
    static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
    {
        SelectorHost& host = instance();
        if (opcode == audioMasterCanDo)
            return host.offers && ptr &&
                   (std::strcmp(static_cast<const char*>(ptr), "openFileSelector") == 0 ||
                    std::strcmp(static_cast<const char*>(ptr), "closeFileSelector") == 0);
        if (opcode == audioMasterOpenFileSelector)
        {
            auto* select = static_cast<VstFileSelect*>(ptr);
            ++host.opened;
            host.initialPath = select->initialPath ? select->initialPath : "";
            std::strcpy(select->returnPath, "/host/chosen.kwe");
            select->nbReturnPath = 1;
            return 1;
        }
        if (opcode == audioMasterCloseFileSelector)
            ++host.closed;
        return 0;
    }
};

// A minimal effect whose host callback is SelectorHost::callback, so a selector built on it can
// ask that host.
struct HostedEffect : AudioEffectX
{
    HostedEffect() : AudioEffectX(&SelectorHost::callback, 1, 1) {}
    void processReplacing(float**, float**, VstInt32) override {}
};
} // namespace

// Each type gives a label "name (mac type)" and its DOS pattern, plus the Unix pattern when that
// differs ("*.aif;*.aiff"). An empty Unix type adds nothing. "All Types" appears only when more
// than one pattern exists. The index is 1-based: in the two-type case Preset=1, CC Map=2, All
// Types=3, Any Type=4, so the index is 3.
TEST(CFileSelectorTest, LoadFiltersOfferEveryTypeThenAllTypesThenAnyType)
{
    struct Case
    {
        std::vector<VstFileType> types;
        std::vector<std::string> pairs;
        int index;
    };
    std::vector<Case> cases;
    cases.push_back({{VstFileType("Preset File", ".kwe", "kwe", "kwe")},
                     {"Preset File (.kwe)", "*.kwe", "Any Type (*.*)", "*.*"},
                     2});
    cases.push_back({{VstFileType("Preset File", ".kwe", "kwe", "kwe"), VstFileType("CC Map", ".kwm", "kwm", "")},
                     {"Preset File (.kwe)", "*.kwe", "CC Map (.kwm)", "*.kwm", "All Types: (*.kwe;*.kwm)",
                      "*.kwe;*.kwm", "Any Type (*.*)", "*.*"},
                     3});
    cases.push_back({{VstFileType("Audio IFF file", ".aif", "aif", "aiff")},
                     {"Audio IFF file (.aif)", "*.aif;*.aiff", "All Types: (*.aif;*.aiff)", "*.aif;*.aiff",
                      "Any Type (*.*)", "*.*"},
                     2});
    cases.push_back({{}, {"Any Type (*.*)", "*.*"}, 1});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pairs.front());
        // A copy per case, because the record's fileTypes points into it.
        std::vector<VstFileType> types = c.types;
        char path[1024];
        const VstFileSelect select = selectOf(kVstFileLoad, types, path, sizeof path);
        const CFileSelector::Filter filter = CFileSelector::buildLoadFilter(select);
        EXPECT_EQ(pairsOf(filter.text), c.pairs);
        EXPECT_EQ(filter.index, c.index);
        EXPECT_TRUE(endsWithTwoZeros(filter.text));
        EXPECT_FALSE(filter.truncated);

        // The dialog gets the same filter and starts on the entry after the types.
        // The record outlives the selector, which frees what a run allocated in it.
        VstFileSelect run = select;
        KwScriptedFileDialog dialog;
        CFileSelector selector(nullptr);
        // No answer is queued, so the dialog cancels and the run reports 0.
        EXPECT_EQ(selector.runFileSelector(&run), 0);
        ASSERT_EQ(dialog.requests().size(), 1u);
        EXPECT_EQ(dialog.requests()[0].filter, filter.text);
        EXPECT_EQ(dialog.requests()[0].filterIndex, c.index);
        EXPECT_EQ(dialog.requests()[0].kind, KwFileDialogKind::openFile);
        EXPECT_EQ(dialog.requests()[0].title, "Title");
    }
}

// A save filter lists only the types, with no All Types or Any Type entry, and starts on entry 1.
// The second argument reaches the dialog as its default name.
TEST(CFileSelectorTest, SaveShowsTheDefaultNameAndCancelAnswersZero)
{
    std::vector<VstFileType> types{VstFileType("Preset File", ".kwe", "kwe", "kwe"),
                                   VstFileType("Old", ".kwo", "kwo", "kwo")};
    char path[1024] = "stale";
    VstFileSelect select = selectOf(kVstFileSave, types, path, sizeof path);
    KwScriptedFileDialog dialog;
    CFileSelector selector(nullptr);
    EXPECT_EQ(selector.runFileSelector(&select, "Bass"), 0);
    // A cancelled save empties the stale return path.
    EXPECT_STREQ(path, "");
    ASSERT_EQ(dialog.requests().size(), 1u);
    const KwFileDialogRequest r = dialog.requests()[0];
    EXPECT_EQ(r.kind, KwFileDialogKind::saveFile);
    EXPECT_EQ(r.defaultName, "Bass");
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_EQ(pairsOf(r.filter), (std::vector<std::string>{"Preset File (.kwe)", "*.kwe", "Old (.kwo)", "*.kwo"}));

    dialog.answerNext("/presets/Bass.kwe");
    EXPECT_EQ(selector.runFileSelector(&select, "Bass"), 1);
    EXPECT_STREQ(path, "/presets/Bass.kwe");
    EXPECT_EQ(select.nbReturnPath, 1);
}

// The record claims 8 bytes while the array holds 12. The answer is 25 characters, so it is
// refused: byte 0 is zeroed and byte 8 keeps its 'G', which shows nothing was written past the
// stated size.
TEST(CFileSelectorTest, PathsThatPassTheReturnBufferAreRefused)
{
    std::vector<VstFileType> types{VstFileType("Preset File", ".kwe", "kwe", "kwe")};
    char small[12];
    std::memset(small, 'G', sizeof small);
    VstFileSelect select = selectOf(kVstFileLoad, types, small, 8);
    // A null return path with size 0 makes the selector allocate the buffer itself; reserved is
    // then expected to be 1.
    VstFileSelect own = selectOf(kVstFileLoad, types, nullptr, 0);
    KwScriptedFileDialog dialog;
    dialog.answerNext("/presets/far-too-long.kwe");
    CFileSelector selector(nullptr);
    EXPECT_EQ(selector.runFileSelector(&select), 0);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[8], 'G');
    // Without a buffer one is made for the path and released with the selector.
    dialog.answerNext("/presets/far-too-long.kwe");
    EXPECT_EQ(selector.runFileSelector(&own), 1);
    ASSERT_NE(own.returnPath, nullptr);
    EXPECT_STREQ(own.returnPath, "/presets/far-too-long.kwe");
    EXPECT_EQ(own.reserved, 1);
}

// A folder followed by names comes back as folder + "/" + name per file. A single full path comes
// back as one entry unchanged.
TEST(CFileSelectorTest, SeveralFilesComeBackAsFolderPlusName)
{
    std::vector<VstFileType> types{VstFileType("Audio file", ".wav", "wav", "wav")};
    KwScriptedFileDialog dialog;
    VstFileSelect select = selectOf(kVstMultipleFilesLoad, types, nullptr, 0);
    CFileSelector selector(nullptr);
    dialog.answerNext(std::vector<std::string>{"/samples", "kick.wav", "snare.wav"});
    ASSERT_EQ(selector.runFileSelector(&select), 2);
    EXPECT_EQ(dialog.requests().back().kind, KwFileDialogKind::openFiles);
    EXPECT_STREQ(select.returnMultiplePaths[0], "/samples/kick.wav");
    EXPECT_STREQ(select.returnMultiplePaths[1], "/samples/snare.wav");

    dialog.answerNext("/samples/one.wav");
    ASSERT_EQ(selector.runFileSelector(&select), 1);
    EXPECT_STREQ(select.returnMultiplePaths[0], "/samples/one.wav");

    // More names than the answer holds: the first 1024 come back.
    std::vector<std::string> many{"/s"};
    // The folder plus 1100 names; only names f0 to f1023 are expected back.
    for (int i = 0; i < 1100; ++i)
        many.push_back("f" + std::to_string(i));
    dialog.answerNext(many);
    ASSERT_EQ(selector.runFileSelector(&select), 1024);
    EXPECT_STREQ(select.returnMultiplePaths[1023], "/s/f1023");
}

// 150 long descriptions exceed kFilterSize. The load text is cut on a pair boundary, which is why
// the count is even, and the Any Type pair and double zero still fit.
TEST(CFileSelectorTest, FiltersStayInsideTheirBuffers)
{
    std::vector<VstFileType> types;
    for (int i = 0; i < 150; ++i)
    {
        const std::string e = "e" + std::to_string(i);
        types.emplace_back(("A long description of file type number " + std::to_string(i)).c_str(), "", e.c_str(),
                           ("u" + std::to_string(i)).c_str());
    }
    char path[64];
    const VstFileSelect select = selectOf(kVstFileLoad, types, path, sizeof path);
    const CFileSelector::Filter load = CFileSelector::buildLoadFilter(select);
    EXPECT_TRUE(load.truncated);
    EXPECT_LE(load.text.size(), CFileSelector::kFilterSize);
    EXPECT_TRUE(endsWithTwoZeros(load.text));
    const std::vector<std::string> pairs = pairsOf(load.text);
    ASSERT_GE(pairs.size(), 2u);
    EXPECT_EQ(pairs[pairs.size() - 2], "Any Type (*.*)") << "the closing entry keeps its room";
    EXPECT_EQ(pairs.size() % 2, 0u);
    // The index is 151, one past the 150 types in the record.
    EXPECT_EQ(load.index, 151);

    const CFileSelector::Filter save = CFileSelector::buildSaveFilter(select);
    EXPECT_TRUE(save.truncated);
    EXPECT_LE(save.text.size(), CFileSelector::kFilterSize);
    EXPECT_TRUE(endsWithTwoZeros(save.text));
}

TEST(CFileSelectorTest, UnknownCommandsAndTheHostsSelector)
{
    std::vector<VstFileType> types{VstFileType("Preset File", ".kwe", "kwe", "kwe")};
    char path[1024];
    // Command 7 is none of load, save or multiple load. The run answers 0 without asking the
    // dialog, and the queued answer stays unused.
    VstFileSelect odd = selectOf(7, types, path, sizeof path);
    KwScriptedFileDialog dialog;
    dialog.answerNext("/x.kwe");
    CFileSelector plain(nullptr);
    EXPECT_EQ(plain.runFileSelector(&odd), 0);
    EXPECT_TRUE(dialog.requests().empty());

    // Clears counts and paths left by earlier tests before offers is turned on.
    SelectorHost::instance() = SelectorHost{};
    SelectorHost::instance().offers = true;
    HostedEffect effect;
    char initial[] = "/start/";
    {
        VstFileSelect select = selectOf(kVstFileLoad, types, path, sizeof path);
        CFileSelector selector(&effect);
        select.initialPath = initial;
        EXPECT_EQ(selector.runFileSelector(&select), 1);
        EXPECT_STREQ(path, "/host/chosen.kwe");
        // The host receives the caller's initial path with "Default" appended, built in a separate
        // buffer.
        EXPECT_EQ(SelectorHost::instance().initialPath, "/start/Default");
        EXPECT_STREQ(initial, "/start/") << "the caller's buffer is not written";
    }
    EXPECT_EQ(SelectorHost::instance().opened, 1);
    EXPECT_EQ(SelectorHost::instance().closed, 1);
    EXPECT_TRUE(dialog.requests().empty());
    // Turns the shared host back off so later tests get no host selector.
    SelectorHost::instance().offers = false;
}

TEST(CFileSelectorTest, ChooseDirectoryRemembersTheFolderUnlessNotSet)
{
    KwScriptedFileDialog dialog;
    std::string folder = "old";
    // With the key "notset" the dialog starts at an empty path, and a cancel leaves the folder
    // unchanged. The filter is a single label with no pattern.
    EXPECT_EQ(chooseDirectory(nullptr, folder, "notset", "Pick"), 0);
    EXPECT_EQ(folder, "old");
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].kind, KwFileDialogKind::chooseFolder);
    EXPECT_EQ(dialog.requests()[0].filter, std::string("HideFileFilter") + '\0' + '\0');
    EXPECT_EQ(dialog.requests()[0].initialPath, "");

    // With a stored folder the dialog starts there. The answer gets a trailing slash and is
    // written back under the same key.
    ASSERT_TRUE(writeRegistryValue("samplefolder", "/data/samples/"));
    dialog.answerNext("/data/other");
    EXPECT_EQ(chooseDirectory(nullptr, folder, "samplefolder", "Pick"), 1);
    EXPECT_EQ(folder, "/data/other/");
    EXPECT_EQ(dialog.requests().back().initialPath, "/data/samples/");
    char stored[kSettingStringSize];
    ASSERT_TRUE(readRegistryString("samplefolder", stored));
    EXPECT_STREQ(stored, "/data/other/");

    dialog.answerNext("/data/third");
    // Under "notset" the answer is taken as given, with no slash added, and the stored setting is
    // left alone.
    EXPECT_EQ(chooseDirectory(nullptr, folder, "notset", "Pick"), 1);
    EXPECT_EQ(folder, "/data/third");
    ASSERT_TRUE(readRegistryString("samplefolder", stored));
    EXPECT_STREQ(stored, "/data/other/");
    // Empties the stored folder so later tests do not start from it.
    writeRegistryValue("samplefolder", "");
}

// The folder dialog's hook may leave the folder in the shared buffer when the dialog itself reports no success.
TEST(CFileSelectorTest, AFolderLeftByTheHookCountsAsChosen)
{
    // Installs itself as the dialog handler for its lifetime and puts back the previous handler on
    // destruction. It always reports failure after writing a folder into the shared buffer.
    struct HookDialog : KwFileDialogHandler
    {
        HookDialog() : previous(setFileDialogHandler(this)) {}
        ~HookDialog() override { setFileDialogHandler(previous); }
        bool choose(const KwFileDialogRequest&, std::vector<std::string>&) override
        {
            std::strcpy(CFileSelector::folderBuffer, "/hooked/folder/");
            // Clearing dialogRunning makes chooseDirectory accept the buffer, so the call answers
            // 1. Leaving the flag as found gives 0 and an untouched folder.
            CFileSelector::dialogRunning = clearsFlag ? false : CFileSelector::dialogRunning;
            return false;
        }
        bool clearsFlag = true;
        KwFileDialogHandler* previous;
    } hook;
    std::string folder;
    EXPECT_EQ(chooseDirectory(nullptr, folder, "notset", "Pick"), 1);
    EXPECT_EQ(folder, "/hooked/folder/");
    hook.clearsFlag = false;
    folder.clear();
    EXPECT_EQ(chooseDirectory(nullptr, folder, "notset", "Pick"), 0);
    EXPECT_TRUE(folder.empty());
}

} // namespace KW_TEST_FILE_ID
