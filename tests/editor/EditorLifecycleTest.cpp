#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwKnob.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwViewContainer.h"
#include "tests/editor/KwEditorTestSupport.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>

namespace KW_TEST_FILE_ID
{

using namespace kweditor;

namespace
{
using EditorLifecycle = EditorFixture;

// The pages whose widgets are visible in the open window.
bool widgetOnPageVisible(KwUniClientEditor* editor, int page)
{
    for (const auto& w : editor->widgets())
        if (w.placement->page == page && !w.control->isVisible())
            return false;
    return true;
}
} // namespace

TEST_F(EditorLifecycle, RegistersWithItsInstance)
{
    EXPECT_EQ(client->getEditor(), editor);
    EXPECT_NE(client->getAeffect()->flags & effFlagsHasEditor, 0);
    ERect* r = nullptr;
    ASSERT_TRUE(editor->getRect(&r));
    EXPECT_EQ(r->right - r->left, 770);
    EXPECT_EQ(r->bottom - r->top, 525);
    EXPECT_EQ(client->editorFlag(), 0);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getGuiTimer().getInterval(), 25u);
    EXPECT_EQ(editor->getGuiTimer().getTimerId(), 0u); // the adapter's view drives idle
}

TEST_F(EditorLifecycle, OpeningTwiceBuildsOnce)
{
    EXPECT_TRUE(editor->open(window));
    KwFrame* first = frame();
    ASSERT_NE(first, nullptr);
    const size_t widgets = editor->widgets().size();
    EXPECT_TRUE(editor->open(window));
    EXPECT_EQ(frame(), first);
    EXPECT_EQ(editor->widgets().size(), widgets);
    EXPECT_EQ(KwSkinBitmaps::useCount(), 1);
    editor->close();
    EXPECT_EQ(frame(), nullptr);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(KwSkinBitmaps::useCount(), 0);
    // A closed editor closes again without harm, and opens anew.
    editor->close();
    EXPECT_TRUE(editor->open(window));
    EXPECT_EQ(editor->presetMenus(0).size(), 1u);
    EXPECT_EQ(KwSkinBitmaps::useCount(), 1);
}

TEST_F(EditorLifecycle, TwoInstancesShareTheSkin)
{
    auto other = std::make_unique<KwUniClient>(recordingHost, 0, 0);
    auto* second = static_cast<KwUniClientEditor*>(createStepweaveEditor(*other));
    editor->open(window);
    second->open(window);
    CBitmap* background = editor->getBitmap(1000);
    EXPECT_EQ(second->getBitmap(1000), background);
    editor->close();
    EXPECT_EQ(second->getBitmap(1000), background);
    // Closing the closed editor again leaves the other's share alone.
    editor->close();
    EXPECT_EQ(KwSkinBitmaps::useCount(), 1);
    EXPECT_EQ(second->getBitmap(1000), background);
    second->close();
    EXPECT_EQ(KwSkinBitmaps::useCount(), 0);
    EXPECT_EQ(editor->getBitmap(1000), nullptr);
    editor->open(window);
    EXPECT_NE(editor->getBitmap(1000), nullptr);
}

TEST_F(EditorLifecycle, BitmapsOutsideTheSkinAreNull)
{
    editor->open(window);
    EXPECT_EQ(editor->getBitmap(999), nullptr);
    EXPECT_EQ(editor->getBitmap(1189), nullptr);
    ASSERT_NE(editor->getBitmap(1000), nullptr);
    EXPECT_EQ(frame()->getBackground(), editor->getBitmap(1000));
}

TEST_F(EditorLifecycle, PageNoticesOnlyOnChange)
{
    const struct
    {
        bool hide;
        int page;
        bool visible;
        int notices;
    } kSteps[] = {
        {false, 60, true, 1},                                               // set: one notice
        {false, 60, true, 1},                                               // already set: none
        {false, 60, false, 2},                                              // cleared: one
        {true, 60, false, 2},                                               // hiding a clear bit: none
        {false, 61, true, 3},  {true, 61, false, 4}, {false, 128, true, 4}, // beyond 127: no bit, no notice
    };
    for (const auto& s : kSteps)
    {
        if (s.hide)
            editor->hidePage(s.page);
        else
            editor->setPageVisible(s.page, s.visible);
        EXPECT_EQ(pageNotices.load(), s.notices) << s.page;
        if (s.page < 128)
        {
            EXPECT_EQ(client->testEditorPage(s.page), s.visible) << s.page;
        }
    }
    EXPECT_EQ(lastPageNoticeIndex.load(), 61);
    EXPECT_EQ(lastPageNoticeValue.load(), 0);
}

// Play cursor and cutoff display from the values the audio thread publishes.
TEST_F(EditorLifecycle, IdleComputesTheDisplayValues)
{
    editor->open(window);
    const struct
    {
        float step, cutoff, cursorX, hz;
    } kCases[] = {{31.5f, 0.5f, 567.0f, 2540.625f}, {0.0f, 0.0f, 0.0f, 45.0f}, {16.0f, 1.0f, 288.0f, 20010.0f}};
    for (const auto& c : kCases)
    {
        client->editorLink().publishAudio(c.step, c.cutoff, 0.25f, 0.5f);
        editor->idle();
        EXPECT_EQ(editor->playCursorX.load(), c.cursorX);
        EXPECT_EQ(editor->cutoffDisplayHz.load(), c.hz);
    }
    // The step cursor follows: its left edge at 185 + 18 x step.
    client->editorLink().publishAudio(3.0f, 0.0f, 0.0f, 0.0f);
    editor->idle();
    EXPECT_EQ(editor->findWidget(498, KwWidgetKind::Image)->getViewSize().left, 185 + 54);
}

TEST_F(EditorLifecycle, IdleWaitsForAReadyEngine)
{
    editor->open(window);
    client->editorLink().publishAudio(8.0f, 0.5f, 0.0f, 0.0f);
    auto& state = internals(client).engineState;
    state.store(KwUniClient::kEngineShuttingDown);
    client->editorLink().requestRedraw();
    editor->idle();
    EXPECT_EQ(editor->playCursorX.load(), 0.0f);
    EXPECT_EQ(editor->fullRedrawCount, 0);
    state.store(KwUniClient::kEngineReady);
    editor->idle();
    EXPECT_EQ(editor->playCursorX.load(), 144.0f);
    EXPECT_EQ(editor->fullRedrawCount, 1);
}

TEST_F(EditorLifecycle, OneRedrawRequestRedrawsOnce)
{
    editor->open(window);
    editor->idle();
    const int before = editor->fullRedrawCount;
    client->editorLink().requestRedraw();
    editor->idle();
    editor->idle();
    EXPECT_EQ(editor->fullRedrawCount, before + 1);
    // Page switches ask for it too.
    client->setParameter(kParamPatternOctave, 0.0f);
    editor->idle();
    EXPECT_EQ(editor->fullRedrawCount, before + 2);
}

// Selecting a lane shows its panel page and one of its track pages; the others go.
TEST_F(EditorLifecycle, SelectingALaneSwitchesThePages)
{
    editor->open(window);
    for (int entry = 0; entry < 14; ++entry)
    {
        client->setParameter(kParamLaneSelect, static_cast<float>(entry) * 0.071428575f);
        int panels = 0;
        int shown = -1;
        for (int page = 1; page <= 14; ++page)
            if (client->testEditorPage(page))
            {
                ++panels;
                shown = page;
            }
        ASSERT_EQ(panels, 1) << entry;
        const int k = shown == 14 ? 0 : shown;
        int tracks = 0;
        for (int page = 16; page <= 43; ++page)
        {
            const bool on = client->testEditorPage(page);
            tracks += on ? 1 : 0;
            if (on)
            {
                EXPECT_TRUE(page == 16 + 2 * k || page == 17 + 2 * k) << page;
            }
        }
        EXPECT_EQ(tracks, 1) << entry;
        EXPECT_TRUE(widgetOnPageVisible(editor, shown));
        for (const auto& w : editor->widgets())
            if (w.placement->page >= 1 && w.placement->page <= 43 && w.placement->page != shown &&
                w.placement->page != 16 + 2 * k && w.placement->page != 17 + 2 * k)
            {
                EXPECT_FALSE(w.control->isVisible()) << w.placement->tag;
            }
    }
}

TEST_F(EditorLifecycle, PatternKeysShowTheirGroup)
{
    editor->open(window);
    client->setParameter(kParamPatternOctave, 1.0f);
    EXPECT_TRUE(client->testEditorPage(45));
    EXPECT_TRUE(editor->findWidget(497, KwWidgetKind::Image)->isVisible());
    client->setParameter(kParamPatternOctave, 0.0f);
    EXPECT_FALSE(client->testEditorPage(45));
    EXPECT_FALSE(editor->findWidget(497, KwWidgetKind::Image)->isVisible());
    EXPECT_FALSE(editor->findWidget(kParamPatternKeys, KwWidgetKind::MouseArea)->isVisible());
}

// The about box is reachable from the instance only while the window is open.
TEST_F(EditorLifecycle, AboutBoxOnlyWhileOpen)
{
    client->notifyEditor(); // closed: nothing to show
    editor->open(window);
    client->notifyEditor();
    ASSERT_NE(editor->getAboutBox(), nullptr);
    EXPECT_EQ(frame()->getModalView(), editor->getAboutBox());
    editor->close();
    EXPECT_EQ(editor->getAboutBox(), nullptr);
    EXPECT_EQ(editor->getLearnMenu(), nullptr);
    EXPECT_TRUE(editor->widgets().empty());
    client->notifyEditor(); // the box went with the window: nothing happens
    EXPECT_EQ(editor->findWidget(kParamAbout, KwWidgetKind::Button), nullptr);
}

TEST_F(EditorLifecycle, AboutButtonShowsTheBoxOnRelease)
{
    editor->open(window);
    KwControl* about = editor->findWidget(kParamAbout, KwWidgetKind::Button);
    about->setValue(1.0f);
    editor->valueChanged(about);
    EXPECT_EQ(frame()->getModalView(), nullptr);
    about->setValue(0.0f);
    editor->valueChanged(about);
    EXPECT_EQ(frame()->getModalView(), editor->getAboutBox());
    EXPECT_TRUE(editor->getAboutBox()->isVisible());
}

// The open about box: a click on one of its switches works the switch and leaves the box open, a click on its
// background closes it, and a click beside it does nothing.
TEST_F(EditorLifecycle, AboutBoxClosesOnAClickOnItsBackground)
{
    editor->open(window);
    KwControl* about = editor->findWidget(kParamAbout, KwWidgetKind::Button);
    about->setValue(0.0f);
    editor->valueChanged(about);
    ASSERT_EQ(frame()->getModalView(), editor->getAboutBox());
    KwInputState::instance().reset();
    auto click = [&](CPoint where)
    {
        KwInputState::instance().cursor = POINT{100 + static_cast<LONG>(where.x), 100 + static_cast<LONG>(where.y)};
        KwInputState::instance().keyDown[VK_LBUTTON] = true;
        frame()->onMouseDown(where, kLButton);
        KwInputState::instance().keyDown[VK_LBUTTON] = false;
        frame()->onMouseUp(where, 0);
    };
    KwControl* curve = editor->findWidget(kParamPowerLaw, KwWidgetKind::Button);
    ASSERT_NE(curve, nullptr);
    const float before = curve->getValue();
    click(CPoint(366 + 30, 205 + 8)); // the mix curve switch
    EXPECT_NE(curve->getValue(), before);
    EXPECT_EQ(frame()->getModalView(), editor->getAboutBox());
    click(CPoint(700, 480)); // the master section, outside the box
    EXPECT_EQ(frame()->getModalView(), editor->getAboutBox());
    click(CPoint(184 + 100, 100 + 200)); // the box's own background
    EXPECT_EQ(frame()->getModalView(), nullptr);
    EXPECT_FALSE(editor->getAboutBox()->isVisible());
    KwInputState::instance().reset();
}

TEST_F(EditorLifecycle, InstanceClosesAnOpenEditorWhenItGoes)
{
    editor->open(window);
    client.reset();
    EXPECT_EQ(KwSkinBitmaps::useCount(), 0);
}

// F2 moves each host parameter by at most its random range, clamped to 0..1; a range of 0 keeps the value.
TEST_F(EditorLifecycle, RandomiseKeyStaysInTheRange)
{
    VstKeyCode f2;
    f2.virt = KwUniClientEditor::kKeyRandomise;
    // The lanes' knobs get a range of 0.25 around 0.5; every other record keeps its range of 0.
    for (int i = 2; i <= 72; ++i)
        if (KwParamRecord* record = client->hostParamRecord(i))
        {
            record->randomRange = 0.25f;
            client->setParameter(i, 0.5f);
        }
    float before[kHostParamCount];
    for (int i = 0; i < kHostParamCount; ++i)
        before[i] = client->getParameter(i);
    EXPECT_EQ(editor->onKeyDown(f2), 1);
    int moved = 0;
    int atEdge = 0;
    for (int i = 0; i < kHostParamCount; ++i)
    {
        const KwParamRecord* record = client->hostParamRecord(i);
        if (!record)
            continue;
        const float after = client->getParameter(i);
        EXPECT_GE(after, 0.0f) << i;
        EXPECT_LE(after, 1.0f) << i;
        if (record->randomRange == 0.0f)
        {
            EXPECT_EQ(after, before[i]) << i;
            continue;
        }
        EXPECT_LE(std::fabs(after - before[i]), record->randomRange + 1e-6f) << i;
        if (after != before[i])
            ++moved;
        if ((after == 0.0f || after == 1.0f) && before[i] != after)
            ++atEdge;
    }
    EXPECT_GT(moved, 30);
    // Offsets spread over the range: from 0.5 with a range of 0.25 no value reaches 0 or 1.
    EXPECT_EQ(atEdge, 0);
}

TEST_F(EditorLifecycle, ArrowKeysAreTakenWithoutAFrame)
{
    for (const unsigned char key : {11, 12, 13, 14})
    {
        VstKeyCode code;
        code.virt = key;
        EXPECT_EQ(editor->onKeyDown(code), 1) << int(key);
    }
    VstKeyCode other;
    other.virt = 30;
    EXPECT_EQ(editor->onKeyDown(other), 0);
}

TEST_F(EditorLifecycle, RandomProgramWithoutCandidatesLoadsNothing)
{
    editor->open(window);
    editor->randomProgramRequest = true;
    editor->idle();
    EXPECT_FALSE(editor->randomProgramRequest);
}

// The minimal route of control changes: host parameters are automated, menus scale their entry.
TEST_F(EditorLifecycle, ControlChangesReachTheInstance)
{
    editor->open(window);
    KwControl* level = editor->findWidget(kParamMasterLevel, KwWidgetKind::Knob);
    level->setValue(0.25f);
    editor->valueChanged(level);
    EXPECT_EQ(client->getParameter(kParamMasterLevel), 0.25f);
    KwControl* onOff = editor->findWidget(kParamBypassVinyl, KwWidgetKind::Button);
    onOff->setValue(0.0f);
    editor->valueChanged(onOff);
    editor->idle();
    EXPECT_EQ(onOff->getValue(), 0.0f);
    KwControl* menu = editor->findWidget(kParamReverbModeListA, KwWidgetKind::OptionMenu);
    menu->setValue(4.0f);
    editor->valueChanged(menu);
    EXPECT_EQ(client->storageFor(kParamReverbModeListA)->load(), 4.0f * 0.16667667f);
}

// A state the host hands back is shown whole: the next idle redraws the window once.
TEST_F(EditorLifecycle, LoadedStateRedrawsTheWindow)
{
    editor->open(window);
    editor->idle();
    const int before = editor->fullRedrawCount;
    void* data = nullptr;
    const VstInt32 size = client->getChunk(&data);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    client->setChunk(bytes.data(), size);
    ASSERT_EQ(client->lastHostChunkVerdict(), 1);
    editor->idle();
    editor->idle();
    EXPECT_EQ(editor->fullRedrawCount, before + 1);
}

// A click on the sixth row of the lane names selects Vinyl: its panel page shows and the arrow moves there.
TEST_F(EditorLifecycle, ClickOnALaneNameSelectsTheLane)
{
    editor->open(window);
    KwInputState::instance().reset();
    CPoint where(60, 92 + 18 * 5 + 9);
    KwInputState::instance().cursor = POINT{100 + where.x, 100 + where.y};
    KwInputState::instance().keyDown[VK_LBUTTON] = true;
    frame()->onMouseDown(where, kLButton);
    KwInputState::instance().keyDown[VK_LBUTTON] = false;
    frame()->onMouseUp(where, 0);
    EXPECT_TRUE(client->testEditorPage(5));
    for (int page = 1; page <= 14; ++page)
        if (page != 5)
        {
            EXPECT_FALSE(client->testEditorPage(page)) << page;
        }
    editor->idle();
    EXPECT_EQ(editor->findWidget(489, KwWidgetKind::Image)->getViewSize().top, 184);
    EXPECT_TRUE(editor->findWidget(kParamVinylAbSwitch, KwWidgetKind::Button)->isVisible()); // Vinyl's A/B switch
    KwInputState::instance().reset();
}

// A click on a lane's name selects that lane (its section's page shows) whatever was clicked before: a step of
// another lane's row between two clicks on the same name selects that other lane, and the second click on the name
// selects its lane again.
TEST_F(EditorLifecycle, ClickOnALaneNameSelectsItAfterAStepOfAnotherLane)
{
    editor->open(window);
    const CPoint stretchName(60, 92 + 18 * 4 + 9);
    const CPoint phaserStep(200, 92 + 18 * 10 + 8);
    const struct
    {
        const char* what;
        CPoint where;
        int page;
    } clicks[] = {
        {"Stretch's name", stretchName, 2},       {"a Phaser step", phaserStep, 10},
        {"Stretch's name again", stretchName, 2}, {"a Phaser step", phaserStep, 10},
        {"Stretch's name again", stretchName, 2},
    };
    for (const auto& k : clicks)
    {
        dragThrough(frame(), {k.where});
        for (int page = 1; page <= 14; ++page)
            EXPECT_EQ(client->testEditorPage(page), page == k.page) << k.what << ", page " << page;
    }
}

// The zoom menu offers the factors that fit on the screen and selects the current one; with zooming off it shows
// "Not Supported" between two empty rows.
TEST_F(EditorLifecycle, ZoomMenuOffersWhatFits)
{
    editor->open(window);
    KwOptionMenu menu(CRect(0, 0, 60, 16), nullptr, 9000, frame(), nullptr, 2);
    auto& zoom = editor->zoom;
    zoom.factors = {0.9f, 1.0f, 1.5f, 2.0f};
    zoom.buildLabels();
    zoom.currentZoomLabel = "150 %";
    const struct
    {
        bool enabled;
        int screenW, screenH;
        int entries;
        float selection;
    } kCases[] = {
        {true, 1920, 1080, 4, 2.0f}, // every factor fits
        {true, 1540, 1050, 4, 2.0f}, // 200 % is exactly 1540 x 1050: it fits
        {true, 1539, 1080, 3, 2.0f}, // one pixel short: 200 % goes
        {true, 1000, 700, 2, 0.0f},  // only 90 % and 100 % remain; 150 % is not listed
        {false, 1920, 1080, 3, 0.0f},
    };
    for (const auto& c : kCases)
    {
        zoom.zoomEnabled = c.enabled;
        setScreenSizeStandIn(c.screenW, c.screenH);
        KwUniClientEditor::fillZoomMenu(&menu, editor);
        EXPECT_EQ(menu.entryCount, c.entries) << c.screenW;
        EXPECT_EQ(menu.getValue(), c.selection) << c.screenW;
    }
    char text[64] = {};
    menu.setValue(1.0f);
    menu.getCurrent(text, true, sizeof text);
    EXPECT_STREQ(text, "Not Supported");
    setScreenSizeStandIn(1920, 1080);
}

// The A and B widgets of a track lie on the same pixels: only the visible track's knob takes a drag.
TEST_F(EditorLifecycle, HiddenTrackTakesNoMouse)
{
    editor->open(window);
    client->setParameter(kParamLaneSelect, 1.0f); // the Reverb panel; its A/B switch 463 shows track A (page 42)
    client->setParameter(kParamReverbAbSwitch, 0.0f);
    ASSERT_TRUE(client->testEditorPage(42));
    ASSERT_FALSE(client->testEditorPage(43));
    editor->idle();
    KwControl* knobA = editor->findWidget(kParamReverbSmoothA, KwWidgetKind::Knob);
    KwControl* knobB = editor->findWidget(kParamReverbSmoothB, KwWidgetKind::Knob);
    const float a = knobA->getValue();
    const float b = knobB->getValue();
    KwInputState::instance().reset();
    CPoint down(156, 390);
    KwInputState::instance().cursor = POINT{100 + down.x, 100 + down.y};
    KwInputState::instance().keyDown[VK_LBUTTON] = true;
    frame()->onMouseDown(down, kLButton);
    for (int y = 389; y >= 360; --y)
    {
        CPoint p(156, y);
        KwInputState::instance().cursor = POINT{100 + p.x, 100 + p.y};
        frame()->onMouseMoved(p, kLButton);
    }
    KwInputState::instance().keyDown[VK_LBUTTON] = false;
    CPoint up(156, 360);
    frame()->onMouseUp(up, 0);
    KwInputState::instance().reset();
    EXPECT_NE(knobA->getValue(), a);
    EXPECT_EQ(knobB->getValue(), b);
    EXPECT_EQ(client->getParameter(kParamReverbSmoothA), knobA->getValue());
}

namespace
{
// A model that keeps some of the instance's values itself and hands the editor the instance's own for the rest,
// recording the parameters the editor applies through it.
struct SubstituteModel final : KwEditorModel
{
    KwEditorModel* real = nullptr;
    KwShared<float> level{0.25f};
    KwShared<float> stepLength{3.0f};
    FlagSet128 mask{{1u, 0u, 0u, 0u}};
    bool ready = false;
    KwEditorAudioView audio;
    std::vector<int32_t> applied;

    void registerEditor(AEffEditor* e, KwUniClientEditor* f, KwEditorClient* c, const uint8_t* b) override
    {
        real->registerEditor(e, f, c, b);
    }
    bool engineReady() const override { return ready; }
    KwZoneHandlerContainer* laneSteps(int lane) override { return real->laneSteps(lane); }
    KwZoneHandlerContainer* loopRangeSteps() override { return real->loopRangeSteps(); }
    KwTableXY* knobTable(int lane, int side) override { return real->knobTable(lane, side); }
    KwTableXY* eventTable(int lane, int which) override { return real->eventTable(lane, which); }
    KwEditorAudioView audioView() const override { return audio; }
    KwShared<float>* storageFor(int32_t index) override
    {
        return index == kParamMasterLevel ? &level : real->storageFor(index);
    }
    KwShared<float>* switchStateFor(int32_t index) override { return real->switchStateFor(index); }
    KwShared<float>* displayValueFor(int32_t index) override { return real->displayValueFor(index); }
    KwShared<float>* editFlagFor(int32_t index) override { return real->editFlagFor(index); }
    KwShared<float>* tableSmoothTime(int lane, int side) override { return real->tableSmoothTime(lane, side); }
    KwShared<float>* tableTargetSelect(int lane, int side) override { return real->tableTargetSelect(lane, side); }
    KwShared<float>* stepLengthIndex() override { return &stepLength; }
    KwShared<float>* lanePageState() override { return real->lanePageState(); }
    KwShared<float>* selectedLaneMarkerY() override { return real->selectedLaneMarkerY(); }
    KwShared<float>* patternKeyValue() override { return real->patternKeyValue(); }
    KwShared<float>* patternDisplay() override { return real->patternDisplay(); }
    const KwSharedText* sectionPresetName(int section) override { return real->sectionPresetName(section); }
    std::optional<float> hostParamRandomRange(int32_t index) override
    {
        return index == kParamMasterLevel ? std::optional<float>(0.5f) : std::nullopt;
    }
    FlagSet128& pageMask() override { return mask; }
    bool testEditorPage(int bit) const override { return (mask.words[bit >> 5] >> (bit & 31)) & 1u; }
    void setEditorPage(int bit, bool on) override
    {
        mask.words[bit >> 5] =
            on ? mask.words[bit >> 5] | 1u << (bit & 31) : mask.words[bit >> 5] & ~(1u << (bit & 31));
    }
    bool takeRedrawRequest() override { return real->takeRedrawRequest(); }
    bool takeDisplayDirty() override { return real->takeDisplayDirty(); }
    KwSystemInfo* systemInfo() override { return real->systemInfo(); }
    float getParameter(int32_t index) override { return real->getParameter(index); }
    void setParameter(int32_t index, float value) override
    {
        applied.push_back(index);
        real->setParameter(index, value);
    }
    void setKnobEditFlag(int32_t index, float held) override { real->setKnobEditFlag(index, held); }
    void setLaneListPosition(float y) override { real->setLaneListPosition(y); }
};
} // namespace

// The editor reaches the instance through the model it is given: its bindings, page mask, audio view, readiness
// and parameter changes are the model's, not the instance's fields.
TEST_F(EditorLifecycle, ReadsTheInstanceOnlyThroughItsModel)
{
    SubstituteModel model;
    auto instance = std::make_unique<KwUniClient>(recordingHost, 0, 0);
    model.real = &instance->editorModel();
    auto* substituted = new KwUniClientEditor(instance.get(), model, instance->editorServices(), false);
    ASSERT_EQ(instance->getEditor(), substituted) << "registered through the model";
    ASSERT_TRUE(substituted->open(window));

    auto* level = dynamic_cast<KwKnob*>(substituted->findWidget(kParamMasterLevel, KwWidgetKind::Knob));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->boundValue, &model.level);
    EXPECT_EQ(level->getValue(), 0.25f);
    bool stepLengthShown = false;
    for (const auto& w : substituted->widgets())
    {
        if (w.placement->binding == KwBinding::StepLength)
            stepLengthShown = dynamic_cast<KwDisplay*>(w.control)->boundValue == &model.stepLength;
        if (w.placement->page != kNoPage)
        {
            EXPECT_EQ(w.control->pageMask, model.mask.words) << w.placement->tag;
        }
    }
    EXPECT_TRUE(stepLengthShown);
    EXPECT_EQ(model.applied, (std::vector<int32_t>{kParamLaneSelect, kParamPatternOctave}))
        << "the stored lane and pattern keys are applied through the model";

    substituted->setPageVisible(60, true);
    EXPECT_TRUE(model.testEditorPage(60));
    EXPECT_FALSE(instance->testEditorPage(60));
    EXPECT_EQ(pageNotices.load(), 1);

    instance->editorLink().publishAudio(2.0f, 0.0f, 0.0f, 0.0f);
    model.audio = KwEditorAudioView{8.0f, 0.5f, 0.25f, 0.75f};
    substituted->idle();
    EXPECT_EQ(substituted->playCursorX.load(), 0.0f) << "the model's engine is not ready";
    model.ready = true;
    substituted->idle();
    EXPECT_EQ(substituted->playCursorX.load(), 144.0f);
    EXPECT_EQ(substituted->cutoffDisplayHz.load(), 2540.625f);

    VstKeyCode f2;
    f2.virt = KwUniClientEditor::kKeyRandomise;
    model.applied.clear();
    EXPECT_EQ(substituted->onKeyDown(f2), 1);
    EXPECT_EQ(model.applied, std::vector<int32_t>{kParamMasterLevel}) << "only the model's one random range";

    instance.reset(); // closes and deletes the editor
}

} // namespace KW_TEST_FILE_ID
