#include "tests/editor/KwEditorTestSupport.h"

#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwMouseArea.h"
#include "framework/gui/KwOptionMenu.h"
#include "platform/win/KwFileDialog.h"
#include "platform/win/KwMessageBox.h"
#include "platform/win/gui/KwWindow.h"
#include "plugin/KwControllerMapEdits.h"
#include "plugin/KwSectionPresets.h"
#include "plugin/editor/KwEditorDispatcher.h"
#include "plugin/editor/KwEditorPanels.h"
#include "plugin/editor/KwEditorPresetMenus.h"
#include "plugin/editor/KwMidiLearnMenu.h"
#include "tests/common/KwScratch.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kweditor;

namespace
{
// One call the dispatcher made: the operation, its integer argument, its float argument and its text.
struct Call
{
    // Operation name as the recording target writes it, such as "set", "automate" or "load"; the
    // helpers below build expected calls with the same names.
    std::string op;
    // Carries a parameter index, section, program number, learn tag or option number, depending on
    // the operation.
    int32_t index = 0;
    // Parameter value, lane height, or the learn sub-index converted to float.
    float value = 0.0f;
    // Preset path and extension joined by '|', or the save extension; empty for most calls.
    std::string text;
    // Floats are compared exactly, so expected values must come out of the same float arithmetic
    // the dispatcher uses.
    bool operator==(const Call& o) const
    {
        return op == o.op && index == o.index && value == o.value && text == o.text;
    }
};
// Googletest finds this printer by argument-dependent lookup and uses it when a vector of calls
// differs.
void PrintTo(const Call& c, std::ostream* os)
{
    // Nine significant digits tell any two floats apart, so a mismatch in the last bit still shows
    // in the message.
    char v[32];
    std::snprintf(v, sizeof v, "%.9g", static_cast<double>(c.value));
    *os << c.op << "(" << c.index << ", " << v << (c.text.empty() ? "" : ", " + c.text) << ")";
}

// A plug-in that notes what the dispatcher asks of it.
struct RecordingTarget : KwDispatchTarget
{
    // Calls in the order the dispatcher made them; each case starts from a fresh target, so the
    // list holds only that dispatch.
    std::vector<Call> calls;
    // Returned by getProgram; the program arrows step from it, so 5 gives 6 going up and 4 going
    // down.
    int32_t program = 5;

    // Applied-only parameters are logged as "set"; parameters the host sees go through
    // setParameterAutomated and are logged as "automate".
    void setParameter(int32_t i, float v) override { calls.push_back({"set", i, v, {}}); }
    void setParameterAutomated(int32_t i, float v) override { calls.push_back({"automate", i, v, {}}); }
    int32_t getProgram() override { return program; }
    void setProgram(int32_t p) override { calls.push_back({"setProgram", p, 0.0f, {}}); }
    void updateDisplay() override { calls.push_back({"display", 0, 0.0f, {}}); }
    void setLaneListPosition(float y) override { calls.push_back({"laneY", 0, y, {}}); }
    void previousSectionPreset(int32_t s) override { calls.push_back({"previous", s, 0.0f, {}}); }
    void nextSectionPreset(int32_t s) override { calls.push_back({"next", s, 0.0f, {}}); }
    // A null path means the plug-in is to ask for the file through a dialog, recorded as
    // "(dialog)".
    void loadSectionPreset(const char* path, int32_t s, const char* ext) override
    {
        calls.push_back({"load", s, 0.0f, std::string(path ? path : "(dialog)") + "|" + ext});
    }
    void saveSectionPreset(int32_t s, const char* ext) override { calls.push_back({"save", s, 0.0f, ext}); }
    // The sub-index travels in the float field so that one Call shape covers every operation.
    void learn(int32_t tag, int32_t sub) override { calls.push_back({"learn", tag, static_cast<float>(sub), {}}); }
    void clearLearned(int32_t tag, int32_t sub) override
    {
        calls.push_back({"clear", tag, static_cast<float>(sub), {}});
    }
    // One operation name per direction, so a save and a load of the map stay distinct in the
    // expected lists.
    void controllerMapFile(bool save) override { calls.push_back({save ? "saveMap" : "loadMap", 0, 0.0f, {}}); }
    void toggleMidiOption(uint32_t option) override
    {
        calls.push_back({"option", static_cast<int32_t>(option), 0.0f, {}});
    }
};

Call automate(int32_t i, float v)
{
    return {"automate", i, v, {}};
}
Call set(int32_t i, float v)
{
    return {"set", i, v, {}};
}
Call previous(int32_t s)
{
    return {"previous", s, 0.0f, {}};
}
Call next(int32_t s)
{
    return {"next", s, 0.0f, {}};
}
Call program(int32_t p)
{
    return {"setProgram", p, 0.0f, {}};
}
// The refresh request that follows every section step and every preset load.
const Call display{"display", 0, 0.0f, {}};

// One routed control: its tag and value, the program the target reports, and the calls expected in
// order.
struct RouteCase
{
    const char* what;
    int32_t tag;
    float value;
    // Copied into target.program before dispatch, so the program arrows step from it.
    int32_t currentProgram;
    std::vector<Call> expected;
};
} // namespace

// Every tag range of the dispatcher, with plain controls: host parameters are applied and automated, the rest
// applied only; menus scale their entry; section arrows step on the press (the lower tag of each pair back, also
// where it is odd); program arrows step the program number unbounded; the about button acts only on release.
TEST(EditorDispatcher, RoutesEveryTagRange)
{
    // Worked values: menu 449 at entry 1 gives 0.16667667, its six-entry factor, and 434 at entry
    // 4 gives 4 × 0.16667667 = 0.6667067. The lane list at entry 13 gives 0.92857146, about 13/14.
    // Section pairs such as 340/341 map to section 13, with the lower tag stepping back. The
    // program arrows yield -1 below 0 and 128 above 127, with no clamping. A release (0) or a
    // value of 0.5 on an arrow produces no call.
    const RouteCase cases[] = {
        {"pattern-keys area", 0, 0.5f, 5, {automate(0, 0.5f)}},
        {"master level knob", 1, 0.25f, 5, {automate(1, 0.25f)}},
        {"effect knob 5", 5, 0.75f, 5, {automate(5, 0.75f)}},
        {"lane bypass button", 102, 1.0f, 5, {automate(102, 1.0f)}},
        {"swing knob", 116, 0.3f, 5, {automate(116, 0.3f)}},
        {"first release knob", 117, 0.4f, 5, {set(117, 0.4f)}},
        {"attack knob 120", 120, 0.5f, 5, {set(120, 0.5f)}},
        {"last attack knob", 144, 0.6f, 5, {set(144, 0.6f)}},
        {"value display", 146, 0.2f, 5, {set(146, 0.2f)}},
        {"Reverb clear button", 336, 1.0f, 5, {set(336, 1.0f)}},
        {"Reverb previous pressed", 340, 1.0f, 5, {previous(13), display}},
        {"Reverb previous released", 340, 0.0f, 5, {}},
        {"Reverb next pressed", 341, 1.0f, 5, {next(13), display}},
        {"Phaser previous", 346, 1.0f, 5, {previous(10), display}},
        {"Crush next", 365, 1.0f, 5, {next(8), display}},
        {"Stutter previous (odd)", 377, 1.0f, 5, {previous(7), display}},
        {"Stutter next (even)", 378, 1.0f, 5, {next(7), display}},
        {"Loop previous (odd)", 383, 1.0f, 5, {previous(1), display}},
        {"Loop next", 384, 1.0f, 5, {next(1), display}},
        {"Reverse previous (odd)", 389, 1.0f, 5, {previous(4), display}},
        {"Stretch previous (odd)", 396, 1.0f, 5, {previous(2), display}},
        {"Stretch next", 397, 1.0f, 5, {next(2), display}},
        {"Vinyl previous (odd)", 402, 1.0f, 5, {previous(5), display}},
        {"ScratchLoop previous (odd)", 408, 1.0f, 5, {previous(3), display}},
        {"Filter previous (odd)", 415, 1.0f, 5, {previous(9), display}},
        {"Filter next", 416, 1.0f, 5, {next(9), display}},
        {"X-Loop previous", 428, 1.0f, 5, {previous(14), display}},
        {"X-Loop next", 429, 1.0f, 5, {next(14), display}},
        {"section button half-way value", 341, 0.5f, 5, {}},
        {"global bypass", 418, 1.0f, 5, {set(418, 1.0f)}},
        {"about pressed", 419, 1.0f, 5, {}},
        {"program up pressed", 422, 1.0f, 5, {program(6)}},
        {"program up released", 422, 0.0f, 5, {}},
        {"program down pressed", 423, 1.0f, 5, {program(4)}},
        {"program down at program 0", 423, 1.0f, 0, {program(-1)}},
        {"program up past the folder", 422, 1.0f, 127, {program(128)}},
        {"chaos button", 433, 1.0f, 5, {set(433, 1.0f)}},
        {"six-entry lane-mode menu, fifth entry", 434, 4.0f, 5, {set(434, 0.6667067f)}},
        {"six-entry menu 449", 449, 1.0f, 5, {set(449, 0.16667667f)}},
        {"five-entry menu 442", 442, 2.0f, 5, {set(442, 2.0f * 0.20001f)}},
        {"five-entry menu 455", 455, 4.0f, 5, {set(455, 4.0f * 0.20001f)}},
        {"seven-entry menu 444", 444, 6.0f, 5, {set(444, 6.0f * 0.14286715f)}},
        {"seven-entry menu 461", 461, 3.0f, 5, {set(461, 3.0f * 0.14286715f)}},
        {"selected-lane list, last entry", 470, 13.0f, 5, {set(470, 0.92857146f)}},
        {"four-entry menu 477", 477, 3.0f, 5, {set(477, 0.75f)}},
        {"learn-menu tag on another control", 462, 1.0f, 5, {set(462, 1.0f)}},
        {"page switch 463", 463, 1.0f, 5, {set(463, 1.0f)}},
        {"pattern-octave switch", 480, 0.0f, 5, {set(480, 0.0f)}},
        {"lane-name area without its fields", 500, 0.3f, 5, {set(500, 0.3f)}},
        {"step-length area", 501, 0.6f, 5, {set(501, 0.6f)}},
        {"lane zone view", 506, 1.0f, 5, {set(506, 1.0f)}},
        {"step table", 521, 0.2f, 5, {set(521, 0.2f)}},
        {"last step table", 550, 0.9f, 5, {set(550, 0.9f)}},
        {"tag above the preset menus", 566, 0.5f, 5, {set(566, 0.5f)}},
        {"far tag", 9999, 0.5f, 5, {set(9999, 0.5f)}},
        {"negative tag", -1, 0.5f, 5, {set(-1, 0.5f)}},
    };
    // The route table is data only; this loop builds a bare control with the case's tag and value
    // for each entry.
    for (const RouteCase& c : cases)
    {
        // A fresh target per case keeps each expected list independent of earlier cases.
        RecordingTarget target;
        // The program arrows read this through getProgram, so the expected program number depends
        // on it.
        target.program = c.currentProgram;
        KwControl control(CRect(0, 0, 10, 10), nullptr, c.tag, nullptr, nullptr);
        control.setValue(c.value);
        // The dirty flag is cleared here so the check below proves the dispatcher sets it, even in
        // cases that make no call.
        control.setDirty(false);
        // An empty context names no learn menu and no preset menus, so routing depends only on the
        // tag and value.
        dispatchControlChange(&control, KwDispatchContext{}, target);
        EXPECT_EQ(target.calls, c.expected) << c.what;
        // A released arrow or the about button still marks its control dirty, so every case
        // expects a redraw.
        EXPECT_TRUE(control.CView::isDirty()) << c.what << ": every control is redrawn";
    }
}

// The option-menu factors are 1/n held above, so that trunc(index x factor x n) gives the index back for every
// entry of the menu.
TEST(EditorDispatcher, MenuFactorsGiveEveryEntryBack)
{
    // The entry counts of the menus the factors are checked against.
    const struct
    {
        int32_t tag;
        int entries;
    } menus[] = {{kParamReverbModeListA, 6},      {kParamDelayModeListB, 6},
                 {kParamLoopModeListA, 6},        {kParamLoopModeListB, 6},
                 {kParamCrushModeListA, 5},       {kParamCrushModeListB, 5},
                 {kParamStutterModeListA, 5},     {kParamStutterModeListB, 5},
                 {kParamReverseModeListA, 5},     {kParamVinylModeListB, 5},
                 {kParamTonalDelayModeListA, 7},  {kParamTonalDelayModeListB, 7},
                 {kParamScratchLoopModeListA, 7}, {kParamXLoopModeListB, 7},
                 {kParamLaneSelect, 14},          {kParamFilterType, 4}};
    for (const auto& m : menus)
    {
        // A factor of 0 marks a tag that is not scaled as a menu; every listed menu must have a
        // positive factor.
        const float factor = optionMenuFactor(m.tag);
        ASSERT_GT(factor, 0.0f) << m.tag;
        for (int k = 0; k < m.entries; ++k)
        {
            // A factor slightly above 1/n keeps truncation from falling one entry short. With six
            // entries and 0.16667667, entry 5 gives 0.83338335, and times 6 that is 5.0002, which
            // truncates to 5. At exactly 1/6, rounding could give 4.9999 and truncate to 4.
            const float v = static_cast<float>(k) * factor;
            EXPECT_EQ(static_cast<int>(v * static_cast<float>(m.entries)), k) << m.tag << " entry " << k;
            // The stored value must stay a normalised parameter, so even the last entry times the
            // factor may not pass 1.
            EXPECT_LE(v, 1.0f) << m.tag;
        }
    }
    // Switches and the learn menu tag are not scaled, even where they share the tag range of the
    // menus.
    for (const int32_t tag : {kParamChaos, kParamLearnMenu, kParamReverbAbSwitch, kParamStutterAbSwitch,
                              kParamLoopAbSwitch, kParamScratchLoopAbSwitch, kParamFilterAbSwitch})
        EXPECT_EQ(optionMenuFactor(tag), 0.0f) << tag;
}

// The section table: fifteen sections, each id once, the button pairs adjacent with the lower one stepping back.
TEST(EditorDispatcher, SectionTableCoversEverySection)
{
    // Marks each section id as it is seen, so a duplicate fails and every id must fall in 0..14.
    bool section[15] = {};
    for (const KwSectionRoute& r : kSectionRoutes)
    {
        ASSERT_GE(r.section, 0);
        ASSERT_LT(r.section, 15);
        EXPECT_FALSE(section[r.section]) << r.section;
        section[r.section] = true;
        // Section 0 has no arrow pair and carries -1; every other section's next tag sits directly
        // above its previous tag.
        if (r.section == 0)
            EXPECT_EQ(r.previousTag, -1);
        else
            EXPECT_EQ(r.nextTag, r.previousTag + 1) << r.section;
    }
}

// The lane-name column hands its click height to the plug-in before the parameter, whose value is the area's
// horizontal position.
TEST(EditorDispatcher, LaneNameAreaPassesItsHeightFirst)
{
    // The lane-name area is tag 500. Its fractions are set directly, and its value is the
    // horizontal fraction, as the dispatcher expects.
    RecordingTarget target;
    KwMouseArea area(CRect(0, 0, 100, 100), nullptr, 500, nullptr);
    area.fractionX = 0.4f;
    area.fractionY = 0.75f;
    area.setValue(area.fractionX);
    dispatchControlChange(&area, KwDispatchContext{}, target);
    // The lane height must reach the plug-in before the parameter, so the order in this list is
    // part of the check.
    const std::vector<Call> expected = {{"laneY", 0, 0.75f, {}}, set(500, 0.4f)};
    EXPECT_EQ(target.calls, expected);

    // The step-length area passes its value and nothing else.
    RecordingTarget other;
    // The step-length area (501) has a vertical fraction too, but the dispatcher must not pass it
    // on.
    KwMouseArea steps(CRect(0, 0, 100, 100), nullptr, 501, nullptr);
    steps.fractionY = 0.9f;
    steps.setValue(0.2f);
    dispatchControlChange(&steps, KwDispatchContext{}, other);
    EXPECT_EQ(other.calls, std::vector<Call>{set(501, 0.2f)});
}

// The learn menu is known by identity, before its tag: entry 0 learns the owner pair, entry 1 clears it, any
// other entry does nothing; it never reaches the parameter application and is not marked dirty.
TEST(EditorDispatcher, LearnMenuRoutesItsTwoEntries)
{
    // The menu value is the chosen entry index. Entries 2 to 5 save or load the map or switch an
    // option, with option numbers 0 and 1. Learn and clear pass the owner tag and index, with the
    // index in the float field.
    const struct
    {
        const char* what;
        int ownerTag;
        int ownerIndex;
        float value;
        std::vector<Call> expected;
    } cases[] = {
        {"learn on knob 67", 67, 0, 0.0f, {{"learn", 67, 0.0f, {}}}},
        {"clear on knob 67", 67, 0, 1.0f, {{"clear", 67, 0.0f, {}}}},
        {"clear on a step-table column", 521, 5, 1.0f, {{"clear", 521, 5.0f, {}}}},
        {"learn on a button", 418, 0, 0.0f, {{"learn", 418, 0.0f, {}}}},
        {"save the map", 67, 0, 2.0f, {{"saveMap", 0, 0.0f, {}}}},
        {"load a map", 67, 0, 3.0f, {{"loadMap", 0, 0.0f, {}}}},
        {"program changes", 67, 0, 4.0f, {{"option", 0, 0.0f, {}}}},
        {"keep the map", 67, 0, 5.0f, {{"option", 1, 0.0f, {}}}},
        {"an entry beyond them", 67, 0, 6.0f, {}},
    };
    for (const auto& c : cases)
    {
        RecordingTarget target;
        // The menu uses tag 462, which a plain control routes as a parameter; only the context
        // pointer below makes the dispatcher treat it as the learn menu.
        KwOptionMenu learnMenu(CRect(752, 412, 752, 427), nullptr, 462, nullptr, nullptr, KwOptionMenu::kPopupOnly);
        learnMenu.setOwnerTag(c.ownerTag);
        learnMenu.setOwnerIndex(c.ownerIndex);
        // Only two entries are added, yet values up to 5 still route, so the dispatch follows the
        // value and not the entry count.
        learnMenu.addEntry(kMidiLearnText);
        learnMenu.addEntry(kMidiClearText);
        learnMenu.setValue(c.value);
        // Cleared so the check below shows that the learn path leaves the menu clean.
        learnMenu.setDirty(false);
        KwDispatchContext context;
        // Identity, not tag, selects the learn path: the context must point at this very menu.
        context.learnMenu = &learnMenu;
        dispatchControlChange(&learnMenu, context, target);
        EXPECT_EQ(target.calls, c.expected) << c.what;
        EXPECT_FALSE(learnMenu.CView::isDirty()) << c.what;
    }
}

namespace
{
// A file-scope log, because the builder is a plain function pointer with no user data; the fixture
// clears it in SetUp.
std::vector<std::string> rebuiltMenus;
// Writes the tag, whether a folder was passed ("own folder" when null), the file type, the section
// and whether the menu is rebuilt or appended to.
void recordRebuild(KwOptionMenu* menu, const char* folder, const char* fileType, int32_t section, bool rebuild)
{
    rebuiltMenus.push_back(std::to_string(menu->getTag()) + (folder ? " folder" : " own folder") + " " + fileType +
                           " " + std::to_string(section) + (rebuild ? " rebuild" : " append"));
}

struct PresetMenuFixture : ::testing::Test
{
    // A file menu with a save row and a header row, so entry 0 saves and file rows start at entry
    // 2.
    static constexpr uint32_t kStyle = KwOptionMenu::kFileMenu | KwOptionMenu::kSaveRow | KwOptionMenu::kHeaderRow;
    void SetUp() override
    {
        // The current builder is kept so TearDown can put it back for later tests.
        previousBuilder = KwOptionMenu::presetMenuBuilder();
        KwOptionMenu::setPresetMenuBuilder(recordRebuild);
        rebuiltMenus.clear();
    }
    // Restores the builder even when a test fails, since googletest runs TearDown after a failed
    // assertion.
    void TearDown() override { KwOptionMenu::setPresetMenuBuilder(previousBuilder); }
    // Fills one menu: entry 0 is the save row, entry 1 the header, and entries 2 and 3 the files
    // a9 and a10. snprintf keeps the folder within the fixed buffer.
    static void fill(KwOptionMenu& menu, const char* folder)
    {
        std::snprintf(menu.folderPath, KwOptionMenu::kFolderPathSize, "%s", folder);
        menu.addEntry("Save Preset");
        menu.addEntry("--Presets--", -1, true);
        menu.addEntry("a9");
        menu.addEntry("a10");
    }
    // Null until SetUp runs.
    KwOptionMenu::PresetMenuBuilder previousBuilder = nullptr;
};
} // namespace

// Entry 0 of a menu with the save row saves through the dialog and refills every menu of the section from its
// own folder; a file entry loads that file into the menu's section and asks the host to refresh.
TEST_F(PresetMenuFixture, SaveRowSavesAndFileRowsLoad)
{
    // Two menus share tag 552 and section 13; program (551) is the whole-program menu in section
    // 0.
    KwOptionMenu reverb(CRect(0, 0, 130, 15), nullptr, 552, nullptr, nullptr, kStyle);
    KwOptionMenu second(CRect(0, 0, 130, 15), nullptr, 552, nullptr, nullptr, kStyle);
    KwOptionMenu program(CRect(0, 0, 130, 15), nullptr, 551, nullptr, nullptr, kStyle);
    fill(reverb, "/presets/Reverb/");
    // Indexed by section; only sections 13 and 0 have menus here, and the rest stay empty.
    std::vector<KwControl*> lists[15];
    lists[13] = {&reverb, &second};
    lists[0] = {&program};
    KwDispatchContext context;
    // The context points at the array of fifteen lists, which the dispatcher walks when it
    // rebuilds after a save.
    context.presetMenus = lists;

    RecordingTarget saving;
    // Entry 0 of a menu with the save row, so this dispatch saves.
    reverb.setValue(0.0f);
    // Cleared so the only cursor change seen is the one made by the save.
    KwCursorRecorder::instance().reset();
    dispatchControlChange(&reverb, context, saving);
    EXPECT_EQ(saving.calls, std::vector<Call>({{"save", 13, 0.0f, "krb"}}));
    // One rebuild per menu in section 13, so two lines for the two menus: each uses its own folder
    // and section -1, and the file menu is replaced.
    EXPECT_EQ(rebuiltMenus,
              std::vector<std::string>({"552 own folder krb -1 rebuild", "552 own folder krb -1 rebuild"}));
    // The save leaves the cursor set to the standard arrow exactly once.
    EXPECT_EQ(KwCursorRecorder::instance().calls, std::vector<HCURSOR>{LoadCursorA(nullptr, IDC_ARROW)});

    RecordingTarget loading;
    // Entry 2 is the first file row; the path is the folder, the entry name and the extension,
    // giving /presets/Reverb/a9.krb.
    reverb.setValue(2.0f);
    dispatchControlChange(&reverb, context, loading);
    EXPECT_EQ(loading.calls, std::vector<Call>({{"load", 13, 0.0f, "/presets/Reverb/a9.krb|krb"}, display}));
    reverb.setValue(3.0f);
    loading.calls.clear();
    dispatchControlChange(&reverb, context, loading);
    EXPECT_EQ(loading.calls, std::vector<Call>({{"load", 13, 0.0f, "/presets/Reverb/a10.krb|krb"}, display}));

    // The whole-program menu saves and loads section 0 with its own extension.
    fill(program, "/presets/");
    RecordingTarget whole;
    program.setValue(0.0f);
    // Cleared so only the program menu's save is counted.
    rebuiltMenus.clear();
    dispatchControlChange(&program, context, whole);
    program.setValue(3.0f);
    dispatchControlChange(&program, context, whole);
    EXPECT_EQ(whole.calls,
              std::vector<Call>({{"save", 0, 0.0f, "kwe"}, {"load", 0, 0.0f, "/presets/a10.kwe|kwe"}, display}));
    // Section 0's list holds only the program menu, so one rebuild follows, with the "kwe" type.
    EXPECT_EQ(rebuiltMenus, std::vector<std::string>({"551 own folder kwe -1 rebuild"}));
}

// Every preset menu tag names one section and extension, the same for the dispatcher's save row, the layout's
// menu set-up and the menu rows; tags around the range name none.
TEST_F(PresetMenuFixture, EachMenuTagSavesItsOwnSection)
{
    // The expected section and extension per tag; -1 means no preset menu and a null extension.
    struct Case
    {
        int32_t tag;
        int32_t section; // -1: no preset menu
        const char* extension;
    };
    // Tags 551 to 565 each name a section; 559 and 565 both use "kxl". Tags 550 and 566 fall just
    // outside the range.
    const Case cases[] = {
        {551, 0, "kwe"},    {552, 13, "krb"},   {553, 10, "kph"}, {554, 11, "kch"},  {555, 12, "kdl"},
        {556, 8, "kcs"},    {557, 6, "ktd"},    {558, 7, "ktr"},  {559, 1, "kxl"},   {560, 4, "krv"},
        {561, 2, "kst"},    {562, 5, "ksv"},    {563, 3, "ksl"},  {564, 9, "kfl"},   {565, 14, "kxl"},
        {550, -1, nullptr}, {566, -1, nullptr}, {0, -1, nullptr}, {-1, -1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(presetMenuSection(c.tag), c.section);
        // The row table, the section lookup and the extension lookup must agree for every tag.
        const KwPresetMenuRow* row = presetMenuRowForTag(c.tag);
        if (c.section < 0)
        {
            EXPECT_EQ(row, nullptr);
            EXPECT_EQ(presetMenuExtension(c.tag), nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->section, c.section);
        EXPECT_STREQ(row->extension, c.extension);
        EXPECT_STREQ(presetMenuExtension(c.tag), c.extension);

        // A menu with the case's tag, dispatched with an empty context, so the save is made but no
        // menu list is rebuilt.
        KwOptionMenu menu(CRect(0, 0, 130, 15), nullptr, c.tag, nullptr, nullptr, kStyle);
        fill(menu, "/p/");
        menu.setValue(0.0f);
        RecordingTarget target;
        dispatchControlChange(&menu, KwDispatchContext{}, target);
        EXPECT_EQ(target.calls, std::vector<Call>({{"save", c.section, 0.0f, c.extension}}));
    }
}

// With the load row the entry after "Save Preset" loads through the open dialog; the file rows follow it.
TEST_F(PresetMenuFixture, LoadRowLoadsThroughTheDialog)
{
    // The load row adds "Load Preset" at entry 1, which moves the header to 2 and the first file
    // to 3.
    KwOptionMenu program(CRect(0, 0, 130, 15), nullptr, 551, nullptr, nullptr, kStyle | KwOptionMenu::kLoadRow);
    std::snprintf(program.folderPath, KwOptionMenu::kFolderPathSize, "%s", "/presets/");
    program.addEntry("Save Preset");
    program.addEntry("Load Preset");
    program.addEntry("--Presets--", -1, true);
    program.addEntry("a9");
    std::vector<KwControl*> lists[15];
    lists[0] = {&program};
    KwDispatchContext context;
    context.presetMenus = lists;
    RecordingTarget target;
    // Entry 1 loads through the dialog, entry 0 saves, and entry 3 loads the file a9; each load is
    // followed by a refresh request.
    for (float value : {1.0f, 0.0f, 3.0f})
    {
        program.setValue(value);
        dispatchControlChange(&program, context, target);
    }
    EXPECT_EQ(target.calls, std::vector<Call>({{"load", 0, 0.0f, "(dialog)|kwe"},
                                               display,
                                               {"save", 0, 0.0f, "kwe"},
                                               {"load", 0, 0.0f, "/presets/a9.kwe|kwe"},
                                               display}));
}

// A menu without the save row loads its entry 0; an entry that names no file loads nothing.
TEST_F(PresetMenuFixture, WithoutSaveRowOrFileNothingIsSaved)
{
    // Without kSaveRow or a header, entry 0 is already a file row.
    KwOptionMenu plain(CRect(0, 0, 130, 15), nullptr, 565, nullptr, nullptr, KwOptionMenu::kFileMenu);
    std::snprintf(plain.folderPath, KwOptionMenu::kFolderPathSize, "%s", "/x/");
    plain.addEntry("first");
    plain.setValue(0.0f);
    RecordingTarget target;
    dispatchControlChange(&plain, KwDispatchContext{}, target);
    // Tag 565 is section 14 with the "kxl" extension.
    EXPECT_EQ(target.calls, std::vector<Call>({{"load", 14, 0.0f, "/x/first.kxl|kxl"}, display}));

    RecordingTarget none;
    // Entry 7 names no file, so nothing loads, but the refresh request is still made.
    plain.setValue(7.0f);
    dispatchControlChange(&plain, KwDispatchContext{}, none);
    EXPECT_EQ(none.calls, std::vector<Call>{display});
    // No save took place, so the builder never ran.
    EXPECT_TRUE(rebuiltMenus.empty());
}

namespace
{
// Host notices an instance sends: automation (index and value) and display refreshes.
struct HostNotices
{
    // Each automation notice keeps the parameter index and the value, in order.
    std::vector<std::pair<int32_t, float>> automated;
    int displayRefreshes = 0;
};
// The host callback is a plain function, so it reaches the fixture's record through this pointer;
// it is null outside a test.
HostNotices* notices = nullptr;

// Records automation (index and value) and counts display updates; every opcode, these two
// included, gets the answer 0.
VstIntPtr noticeHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt)
{
    if (notices && opcode == audioMasterAutomate)
        notices->automated.emplace_back(index, opt);
    if (notices && opcode == audioMasterUpdateDisplay)
        ++notices->displayRefreshes;
    return 0;
}

struct EditorRoutes : ::testing::Test
{
    // The pointer is set before the client exists, so the callback already has somewhere to write
    // while the client is built.
    void SetUp() override
    {
        notices = &seen;
        client = std::make_unique<KwUniClient>(noticeHost, 0, 0);
        // The editor is created for this client and cast to its concrete type for the editor-only
        // helpers below.
        editor = static_cast<KwUniClientEditor*>(createStepweaveEditor(*client));
        ASSERT_NE(editor, nullptr);
        window = CreateWindowStandIn(RECT{100, 100, 870, 625}, nullptr, 0);
        ASSERT_TRUE(editor->open(window));
        // Cleared after open, so the counts cover only what each test does.
        seen = HostNotices{};
    }
    void TearDown() override
    {
        // The client goes first, then the window, and the notices pointer last, so a notice sent
        // during teardown still finds a record.
        client.reset();
        DestroyWindowStandIn(window);
        notices = nullptr;
    }
    // Null if the editor's learn menu is not an option menu; tests assert on the result before
    // using it.
    KwOptionMenu* learnMenu() const { return dynamic_cast<KwOptionMenu*>(editor->getLearnMenu()); }
    std::string entryText(int32_t index) const
    {
        // Zero-filled, so an entry that writes nothing reads back as empty text.
        char text[1024] = {};
        learnMenu()->getEntryText(index, text);
        return text;
    }
    void put(int controller, int tag, int sub)
    {
        // Binds a controller number to a tag and sub-index directly in the map; both are narrowed
        // to int16.
        client->ccMap().slots[controller].push_back(CcAssignment{static_cast<int16_t>(tag), static_cast<int16_t>(sub)});
    }

    HostNotices seen;
    std::unique_ptr<KwUniClient> client;
    KwUniClientEditor* editor = nullptr;
    HWND window = nullptr;
};
} // namespace

// Through the open window to the instance: a host parameter is applied and announced to the host with its index
// and value; an engine-only parameter is applied without a notice.
TEST_F(EditorRoutes, HostParametersAreAutomatedOthersOnlyApplied)
{
    // The master level knob is parameter 1, the index the host is told about.
    KwControl* level = editor->findWidget(kParamMasterLevel, KwWidgetKind::Knob);
    ASSERT_NE(level, nullptr);
    level->setValue(0.3f);
    editor->valueChanged(level);
    EXPECT_EQ(client->getParameter(kParamMasterLevel), 0.3f);
    ASSERT_EQ(seen.automated.size(), 1u);
    EXPECT_EQ(seen.automated[0], (std::pair<int32_t, float>{1, 0.3f}));

    KwControl* mode = editor->findWidget(kParamReverbModeListA, KwWidgetKind::OptionMenu);
    ASSERT_NE(mode, nullptr);
    mode->setValue(4.0f);
    editor->valueChanged(mode);
    ASSERT_NE(client->storageFor(kParamReverbModeListA), nullptr);
    // Four entries times the six-entry factor give 0.6667067, the same value the isolated
    // dispatcher test expects for a fifth entry.
    EXPECT_EQ(client->storageFor(kParamReverbModeListA)->load(), 0.6667067f);
    EXPECT_EQ(seen.automated.size(), 1u) << "engine-only parameters reach no host";

    // Without a program bank a step loads nothing, and the host has nothing new to show.
    KwControl* down = editor->findWidget(kParamPreviousProgram, KwWidgetKind::Button);
    ASSERT_NE(down, nullptr);
    const int before = seen.displayRefreshes;
    down->setValue(1.0f);
    editor->valueChanged(down);
    down->setValue(0.0f);
    editor->valueChanged(down);
    EXPECT_EQ(seen.displayRefreshes, before);
}

// A program step in the window loads the next program of the bank, and the host is asked once to show its values:
// the plug-in's program change asks for it, and the step does not ask again.
TEST_F(EditorRoutes, AProgramStepAsksTheHostForOneDisplayUpdate)
{
    // Three whole-program presets in a fresh Bank folder; the registry path then points the
    // program list at this root.
    const std::filesystem::path root = kwFreshScratch("editor-program-step");
    std::filesystem::create_directories(root / "Bank");
    for (const char* name : {"First", "Second", "Third"})
        ASSERT_TRUE(saveSectionPreset(client->sectionPresetHost(),
                                      (root / "Bank" / (std::string(name) + ".kwe")).c_str(), 0, "kwe", nullptr,
                                      nullptr));
    ASSERT_TRUE(writeRegistryValue("presetpath0", root.c_str()));
    // Scans the preset path into the program list that the program arrows step through.
    client->buildMidiProgramList();
    KwControl* up = editor->findWidget(kParamNextProgram, KwWidgetKind::Button);
    ASSERT_NE(up, nullptr);
    const struct
    {
        const char* loaded;
    } steps[] = {{"Second"}, {"Third"}};
    // Starting from program 0 ("First"), the two presses load "Second" and then "Third".
    client->setProgram(0);
    for (const auto& s : steps)
    {
        const int before = seen.displayRefreshes;
        up->setValue(1.0f);
        editor->valueChanged(up);
        EXPECT_EQ(client->presetFiles().sectionPresetName[0], s.loaded);
        // Exactly one refresh per press: the one from the client's program change.
        EXPECT_EQ(seen.displayRefreshes, before + 1) << s.loaded;
        up->setValue(0.0f);
        editor->valueChanged(up);
        // The release adds no refresh, so the count stays one above the press's starting point.
        EXPECT_EQ(seen.displayRefreshes, before + 1) << "the release only redraws";
    }
    // Overwrites the path written above once the checks are done.
    writeRegistryValue("presetpath0", "");
}

// A right click on a learnable knob opens the hidden learn menu filled for that knob; "Midi Learn" makes it the
// learn target and unbinds it; the next controller binds it; "Clear" unbinds it again with its first pressure
// binding.
TEST_F(EditorRoutes, LearnMenuLearnsAndClearsThroughTheWindow)
{
    KwOptionMenu* menu = learnMenu();
    ASSERT_NE(menu, nullptr);
    KwControl* knob = editor->findWidget(kParamMasterLevel, KwWidgetKind::Knob);
    ASSERT_NE(knob, nullptr);
    // Controller 7 goes to tag 1 sub 0, controller 3 to tag 12, and controller 9 to tag 1 sub 1;
    // only the first matches the knob's pair.
    put(7, 1, 0);
    put(3, 12, 0);
    put(9, 1, 1);

    CPoint where(knob->getViewSize().left + 2, knob->getViewSize().top + 2);
    // A right click fills the learn menu for the knob's pair, which shows controller 7 in the
    // clear entry.
    knob->onMouseDown(where, kRButton);
    EXPECT_EQ(menu->getOwnerTag(), 1);
    EXPECT_EQ(menu->getOwnerIndex(), 0);
    ASSERT_EQ(menu->getNbEntries(), 6);
    EXPECT_EQ(entryText(0), "Midi Learn");
    EXPECT_EQ(entryText(1), "Clear (CC:7)");
    // Closes the popup before the next control opens it.
    menu->looseFocus();

    // A button opened after the knob shows its own binding, not the knob's.
    KwControl* bypass = editor->findWidget(kParamBypass, KwWidgetKind::Button);
    ASSERT_NE(bypass, nullptr);
    CPoint at(bypass->getViewSize().left + 2, bypass->getViewSize().top + 2);
    bypass->onMouseDown(at, kRButton);
    EXPECT_EQ(menu->getOwnerTag(), 418);
    EXPECT_EQ(entryText(1), "Clear");
    menu->looseFocus();

    // Sets the owner pair directly, then picks entry 0, so the learn goes through valueChanged
    // without another click.
    menu->setOwnerTag(1);
    menu->setOwnerIndex(0);
    menu->setValue(0.0f);
    editor->valueChanged(menu);
    EXPECT_EQ(client->ccMap().learnTag(), 1);
    EXPECT_EQ(client->ccMap().learnSub(), 0);
    // Arming the learn removes only the binding of the exact pair, controller 7; the binding of
    // sub 1 on controller 9 stays.
    EXPECT_TRUE(client->ccMap().slots[7].empty()) << "the pair is bound to nothing until it learns";
    EXPECT_EQ(client->ccMap().slots[9].size(), 1u) << "another item of the same tag keeps its binding";
    EXPECT_TRUE(seen.automated.empty()) << "the learn menu never reaches the parameter application";

    // The audio thread takes the target with the next controller message.
    VstMidiEvent cc{};
    // Status 0xB0 is a MIDI control change on channel 1; controller 21 with value 100.
    cc.midiData[0] = static_cast<char>(0xB0);
    cc.midiData[1] = 21;
    cc.midiData[2] = 100;
    // A single-event list whose first pointer addresses the MIDI event.
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&cc);
    // Events are queued first; the learn takes effect when the audio block runs, which is why
    // processReplacing follows.
    client->processEvents(&list);
    float left[256] = {}, right[256] = {};
    // Input and output share the buffers, 256 frames per channel.
    float* io[2] = {left, right};
    client->processReplacing(io, io, 256);
    // Once the pair is bound, the learn target returns to -1.
    EXPECT_EQ(client->ccMap().learnTag(), -1);
    EXPECT_EQ(findCcController(client->ccMapHost(), 1, 0), 21);
    // Refilled so the clear entry reflects the new binding.
    fillMidiLearnMenu(menu, editor);
    EXPECT_EQ(entryText(1), "Clear (CC:21)");

    // Two pressure bindings for tag 1: sub 4 first, then sub 0.
    client->ccMap().extra.push_back(CcAssignment{1, 4});
    client->ccMap().extra.push_back(CcAssignment{1, 0});
    menu->setValue(1.0f);
    editor->valueChanged(menu);
    EXPECT_EQ(findCcController(client->ccMapHost(), 1, 0), -1);
    ASSERT_EQ(client->ccMap().extra.size(), 1u);
    // The clear removed the controller binding and the first extra entry for tag 1 (sub 4), so sub
    // 0 is left.
    EXPECT_EQ(client->ccMap().extra[0].sub, 0) << "only the first pressure binding of the tag goes";
    fillMidiLearnMenu(menu, editor);
    EXPECT_EQ(entryText(1), "Clear");
}

// An audio thread that cannot be held within the wait: the menu says the bindings are unknown rather than that
// there are none, and a "Midi Learn" or "Clear" chosen meanwhile is not lost: the editor's idle ticks carry it
// out once the thread can be held.
TEST_F(EditorRoutes, LearnMenuChoicesWaitForABusyAudioThread)
{
    KwOptionMenu* menu = learnMenu();
    ASSERT_NE(menu, nullptr);
    put(7, 1, 0);
    menu->setOwnerTag(1);
    menu->setOwnerIndex(0);
    const struct
    {
        float entry;
        const char* what;
    } cases[] = {{0.0f, "learn"}, {1.0f, "clear"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A raised flag stands for an audio block in progress, which the editor cannot hold within
        // its wait.
        internals(client).audioHandOver.inProcessFlag.store(1);
        fillMidiLearnMenu(menu, editor);
        // While busy, the menu cannot read the bindings and says so instead of showing an unbound
        // "Clear".
        EXPECT_EQ(entryText(1), "Clear (busy)");
        menu->setValue(c.entry);
        editor->valueChanged(menu);
        EXPECT_EQ(client->ccMap().learnTag(), -1) << "nothing could be armed yet";
        EXPECT_EQ(client->ccMap().slots[7].size(), 1u);
        // The choice is kept as a pending edit instead of being dropped.
        EXPECT_NE(editor->pendingLearnEdit.kind, KwPendingLearnEdit::kNone);

        internals(client).audioHandOver.inProcessFlag.store(0);
        // With the flag down, one idle tick carries out the pending edit and clears it.
        editor->idle();
        EXPECT_EQ(editor->pendingLearnEdit.kind, KwPendingLearnEdit::kNone);
        EXPECT_TRUE(client->ccMap().slots[7].empty());
        // Both choices drop controller 7; only learn leaves tag 1 armed.
        EXPECT_EQ(client->ccMap().learnTag(), c.entry == 0.0f ? 1 : -1);
        fillMidiLearnMenu(menu, editor);
        EXPECT_EQ(entryText(1), "Clear");
        // Restores the binding and disarms the learn, so the next case starts from the same map.
        put(7, 1, 0);
        client->ccMap().setLearnTarget(-1, 0);
    }
}

// The learn menu's further entries through the open window: the map saved and loaded through the dialogs (a
// cancel changes nothing), and each MIDI option switched, stored and shown in its entry.
TEST_F(EditorRoutes, LearnMenuSavesLoadsTheMapAndSwitchesTheOptions)
{
    KwOptionMenu* menu = learnMenu();
    ASSERT_NE(menu, nullptr);
    KwScriptedFileDialog dialogs;
    KwRecordingMessageSink messages;
    // Files go under the test root when the variable is set, else under /tmp; the folder is
    // emptied first.
    const char* root = std::getenv("STEPWEAVE_TEST_ROOT");
    const std::filesystem::path folder = std::filesystem::path(root ? root : "/tmp") / "learn-menu-map";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The stored settings are read first and written back at the end, because the toggles below
    // change them.
    const uint32_t ignoreBefore = readSettingInt("ignorePrgChange");
    const uint32_t keepBefore = readSettingInt("CC Map Recall isolate");

    put(7, 1, 0);
    // The starting option states set the expected entry text and the values after toggling.
    const bool ignoring = client->ignoreProgramChangeValue().load() != 0.0f;
    const bool keeping = client->ccMapRecallIsolateValue().load() != 0.0f;
    fillMidiLearnMenu(menu, editor);
    EXPECT_EQ(entryText(2), "Save CC Map...");
    EXPECT_EQ(entryText(3), "Load CC Map...");
    EXPECT_EQ(entryText(4), midiOptionText("Ignore Program Changes", ignoring));
    EXPECT_EQ(entryText(5), midiOptionText("Keep CC Map on Program Load", keeping));
    EXPECT_EQ(midiOptionText("X", true), "[x] X");
    EXPECT_EQ(midiOptionText("X", false), "[ ] X");

    // The scripted save dialog answers without an extension, and the saved file gets ".kwm".
    dialogs.answerNext((folder / "mine").string());
    menu->setValue(2.0f);
    editor->valueChanged(menu);
    ASSERT_TRUE(std::filesystem::exists(folder / "mine.kwm"));

    client->ccMap().slots[7].clear();
    // An empty answer is a cancelled open dialog.
    dialogs.answerNext(std::vector<std::string>{});
    menu->setValue(3.0f);
    editor->valueChanged(menu);
    EXPECT_TRUE(client->ccMap().slots[7].empty()) << "a cancelled load changes nothing";
    // The menu still holds entry 3, so this second change loads the saved map.
    dialogs.answerNext((folder / "mine.kwm").string());
    editor->valueChanged(menu);
    ASSERT_EQ(client->ccMap().slots[7].size(), 1u);
    EXPECT_EQ(client->ccMap().slots[7][0].tag, 1);

    // Entries 4 and 5 each flip one option in the client and in the stored settings.
    menu->setValue(4.0f);
    editor->valueChanged(menu);
    menu->setValue(5.0f);
    editor->valueChanged(menu);
    EXPECT_EQ(client->ignoreProgramChangeValue().load(), ignoring ? 0.0f : 1.0f);
    EXPECT_EQ(client->ccMapRecallIsolateValue().load(), keeping ? 0.0f : 1.0f);
    EXPECT_EQ(readSettingInt("ignorePrgChange"), ignoring ? 0u : 1u);
    EXPECT_EQ(readSettingInt("CC Map Recall isolate"), keeping ? 0u : 1u);
    fillMidiLearnMenu(menu, editor);
    EXPECT_EQ(entryText(4), midiOptionText("Ignore Program Changes", !ignoring));
    EXPECT_EQ(entryText(5), midiOptionText("Keep CC Map on Program Load", !keeping));
    // None of these paths raised a message box.
    EXPECT_EQ(messages.count(), 0u);
    writeSettingInt("ignorePrgChange", ignoreBefore);
    writeSettingInt("CC Map Recall isolate", keepBefore);
}

// The callback leaves any menu but the editor's learn menu alone, and opens the popup in every case.
TEST_F(EditorRoutes, FillLeavesOtherMenusAlone)
{
    KwOptionMenu* other =
        dynamic_cast<KwOptionMenu*>(editor->findWidget(kParamReverbModeListA, KwWidgetKind::OptionMenu));
    ASSERT_NE(other, nullptr);
    const int32_t entries = other->getNbEntries();
    // Both calls return 1, so the popup opens either way; the other menu keeps its entries.
    EXPECT_EQ(fillMidiLearnMenu(other, editor), 1);
    EXPECT_EQ(other->getNbEntries(), entries);
    // The editor is set as the learn menu's user data before the popup, which is what the fill
    // callback receives.
    EXPECT_EQ(learnMenu()->beforePopupUserData, editor);
    EXPECT_EQ(fillMidiLearnMenu(learnMenu(), editor), 1);
    EXPECT_EQ(learnMenu()->getNbEntries(), 6);
}

namespace
{
// A fresh scratch folder under editor-dispatch.
std::filesystem::path freshPresetFolder(const char* name)
{
    return kwFreshScratch(std::filesystem::path("editor-dispatch") / name);
}
} // namespace

// The section arrows and a section menu's file rows reach the real preset files: the Crush lane's lower button
// (364) loads the file before the current one, the higher (365) the one after it, each with a host refresh; a
// file row loads its file.
TEST_F(EditorRoutes, SectionArrowsAndMenuRowsLoadTheSectionsFiles)
{
    const std::filesystem::path folder = freshPresetFolder("crush");
    const char* names[] = {"a", "b", "c"};
    const float values[] = {0.25f, 0.5f, 0.75f};
    // Each file saves section 8 with a different crush value, so the loaded value shows which file
    // was loaded.
    for (int i = 0; i < 3; ++i)
    {
        client->setParameter(kParamCrushBit, values[i]);
        const std::string path = (folder / (std::string(names[i]) + ".kcs")).string();
        ASSERT_TRUE(saveSectionPreset(client->sectionPresetHost(), path.c_str(), 8, "kcs", nullptr, nullptr));
    }
    ASSERT_TRUE(writeRegistryValue("presetpath8", folder.c_str()));
    // "b" is the current preset, so the first step moves from it.
    client->presetFiles().sectionPresetName[8] = "b";

    const struct
    {
        int32_t tag;
        float value;
        const char* name;
        float crush;
    } steps[] = {
        {365, 1.0f, "c", 0.75f}, {365, 0.0f, "c", 0.75f}, {364, 1.0f, "b", 0.5f},
        {364, 1.0f, "a", 0.25f}, {364, 1.0f, "c", 0.75f}, {365, 1.0f, "a", 0.25f},
    };
    for (const auto& s : steps)
    {
        // A throwaway arrow with the step's tag, routed through the open editor.
        KwControl arrow(CRect(0, 0, 15, 15), editor, s.tag, editor->getFrame(), nullptr);
        arrow.setValue(s.value);
        const int before = seen.displayRefreshes;
        editor->valueChanged(&arrow);
        EXPECT_EQ(client->presetFiles().sectionPresetName[8], s.name) << s.tag << " " << s.value;
        EXPECT_EQ(client->storageFor(kParamCrushBit)->load(), s.crush) << s.tag << " " << s.value;
        // A press refreshes at least once, and a release only redraws.
        if (s.value == 1.0f)
            EXPECT_GT(seen.displayRefreshes, before);
        else
            EXPECT_EQ(seen.displayRefreshes, before) << "the release only redraws";
    }

    // Tag 556 is section 8 with "kcs"; the rows are save at 0, header at 1, and then a, b and c.
    KwOptionMenu menu(CRect(0, 0, 130, 15), editor, 556, editor->getFrame(), nullptr,
                      KwOptionMenu::kFileMenu | KwOptionMenu::kSaveRow | KwOptionMenu::kHeaderRow);
    // The folder gets a trailing separator because the path is built as folder, name and
    // extension.
    std::snprintf(menu.folderPath, KwOptionMenu::kFolderPathSize, "%s/", folder.c_str());
    for (const char* row : {"Save Preset", "--Presets--", "a", "b", "c"})
        menu.addEntry(row);
    // Entry 3 is "b", so the crush value returns to 0.5.
    menu.setValue(3.0f);
    editor->valueChanged(&menu);
    EXPECT_EQ(client->presetFiles().sectionPresetName[8], "b");
    EXPECT_EQ(client->storageFor(kParamCrushBit)->load(), 0.5f);
    // Passes null to the registry writer for the section 8 path written above.
    writeRegistryValue("presetpath8", nullptr);
}

} // namespace KW_TEST_FILE_ID
