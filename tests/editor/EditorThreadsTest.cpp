#include "tests/common/KwWaitFor.h"
#include "tests/editor/KwEditorTestSupport.h"

#include "framework/core/KwShared.h"
#include "platform/win/gui/KwWindow.h"
#include "plugin/KwLaneSelection.h"
#include "plugin/KwMidiControl.h"
#include "plugin/editor/KwEditorDispatcher.h"
#include "plugin/editor/KwEditorLayout.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kweditor;

namespace
{
using EditorThreads = EditorFixture;

} // namespace

// The UI thread opens, refreshes and closes the window again and again while the audio thread renders: the
// window reads only what the audio thread publishes for it, and every open sees blocks rendered while it stands.
TEST_F(EditorThreads, OpenAndCloseWhileAudioRenders)
{
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> bad{0};
    std::thread audio(
        [&]
        {
            float left[128], right[128];
            float* io[2] = {left, right};
            int phase = 0;
            while (!stop.load())
            {
                for (int i = 0; i < 128; ++i, ++phase)
                    left[i] = right[i] = 0.25f * std::sin(0.03f * static_cast<float>(phase % 7000));
                client->processReplacing(io, io, 128);
                for (int i = 0; i < 128; ++i)
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                        bad.fetch_add(1);
                blocks.fetch_add(1);
            }
        });

    for (int round = 0; round < 8; ++round)
    {
        ASSERT_TRUE(editor->open(window));
        // Wait until the audio thread has rendered two blocks with the window open, then refresh from them.
        const int seen = blocks.load();
        ASSERT_TRUE(waitFor([&] { return blocks.load() >= seen + 2; }));
        editor->idle();
        editor->idle();
        EXPECT_TRUE(std::isfinite(editor->playCursorX.load()));
        EXPECT_GE(editor->playCursorX.load(), 0.0f);
        editor->close();
        EXPECT_FALSE(editor->isOpen());
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(KwSkinBitmaps::useCount(), 0);
}

// Editor edits reach the engine while it renders: the UI thread drags the step length, clicks a step of every lane
// row (each shows its lane's panel), turns every knob the panel shows and flips the panel's page switches to turn
// the knobs of their other pages too, while the audio thread renders, a host
// thread automates all 117 host parameters and another saves the state. Every value that one of these threads
// writes and another reads is an atomic word.
TEST_F(EditorThreads, EditsWhileAudioRendersTheHostAutomatesAndSavesTheState)
{
    ASSERT_TRUE(editor->open(window));
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> bad{0};
    std::thread audio(
        [&]
        {
            float left[128], right[128];
            float* io[2] = {left, right};
            int phase = 0;
            while (!stop.load())
            {
                for (int i = 0; i < 128; ++i, ++phase)
                    left[i] = right[i] = 0.25f * std::sin(0.03f * static_cast<float>(phase % 7000));
                client->processReplacing(io, io, 128);
                for (int i = 0; i < 128; ++i)
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                        bad.fetch_add(1);
                blocks.fetch_add(1);
            }
        });
    std::atomic<int> automationPasses{0};
    std::thread automation(
        [&]
        {
            AEffect* effect = client->getAeffect();
            for (int pass = 1; !stop.load(); ++pass)
            {
                for (int p = 0; p < 117; ++p)
                    effect->setParameter(effect, p, static_cast<float>((pass * 13 + p) % 100) / 99.0f);
                automationPasses.fetch_add(1);
            }
        });
    std::atomic<int> saves{0};
    std::atomic<int> emptySaves{0};
    std::thread state(
        [&]
        {
            while (!stop.load())
            {
                void* data = nullptr;
                if (client->getChunk(&data) <= 0 || !data)
                    emptySaves.fetch_add(1);
                saves.fetch_add(1);
            }
        });

    std::vector<const KwWidgetPlacement*> rows, knobs, switches;
    const KwWidgetPlacement* stepLength = nullptr;
    for (const KwWidgetPlacement& w : editorLayout())
    {
        if (w.kind == KwWidgetKind::LaneView && w.tag >= 506 && w.tag <= 520 && w.tag != 519)
            rows.push_back(&w);
        else if (w.kind == KwWidgetKind::Knob)
            knobs.push_back(&w);
        else if (w.kind == KwWidgetKind::MouseArea && w.tag == 501)
            stepLength = &w;
        else if (w.kind == KwWidgetKind::Button && w.mode == 1 && w.tag >= 463 && w.tag <= 481 && w.tag != 470 &&
                 w.tag != 477 && w.tag != 480 && client->storageFor(w.tag))
            switches.push_back(&w);
    }
    ASSERT_EQ(rows.size(), 14u);
    ASSERT_FALSE(switches.empty());
    ASSERT_NE(stepLength, nullptr);

    // Rounds of edits go on until, since the first, the state has been saved twice, the automation has gone over
    // every parameter, audio has rendered and every knob has been on show and turned (the automation moves the page
    // switches too, so a round may miss a page); every round covers every row and every knob on show.
    const int savesBefore = saves.load(), passesBefore = automationPasses.load(), blocksBefore = blocks.load();
    std::vector<int> turnedKnobs;
    auto everyKnobTurned = [&]
    {
        std::sort(turnedKnobs.begin(), turnedKnobs.end());
        turnedKnobs.erase(std::unique(turnedKnobs.begin(), turnedKnobs.end()), turnedKnobs.end());
        return turnedKnobs.size() == knobs.size();
    };
    // The lane's panel page is up and no page of another lane's panel is: the lane selector's pages, and those of
    // every switch on a hidden panel.
    auto onlyLaneShown = [&](int lane)
    {
        const FlagSet128& wanted = client->laneSwitches().lanePageSwitch.statePages[lane];
        for (int32_t index = kParamFirstPageSwitch; index < kParamFirstPageSwitch + 20; ++index)
        {
            int first = 0, last = -1;
            const int parent = KwLaneSelection::parentPageOf(index);
            if (!KwLaneSelection::pageRangeOf(index, first, last))
                continue;
            const bool onHiddenPanel = parent >= 1 && parent <= kLaneCount && !wanted.test(parent);
            for (int page = first; page <= last; ++page)
            {
                const bool up = client->testEditorPage(page);
                if (index == kParamLaneSelect ? up != (wanted.test(page) != 0) : onHiddenPanel && up)
                    return false;
            }
        }
        return true;
    };
    int round = 0;
    auto turnVisibleKnobs = [&]
    {
        for (const KwWidgetPlacement* knob : knobs)
        {
            KwControl* control = editor->findWidget(knob->tag, KwWidgetKind::Knob);
            if (!control || !control->isVisible())
                continue;
            const int cx = (knob->left + knob->right) / 2, cy = (knob->top + knob->bottom) / 2;
            const int d = round % 2 ? 6 : -6;
            dragThrough(frame(), {CPoint(cx, cy), CPoint(cx, cy + d), CPoint(cx, cy + 2 * d)});
            turnedKnobs.push_back(knob->tag);
        }
    };
    const bool overlapped = waitFor(
        [&]
        {
            const int y = (stepLength->top + stepLength->bottom) / 2;
            dragThrough(frame(),
                        {CPoint(stepLength->left + 2, y), CPoint((stepLength->left + stepLength->right) / 2, y),
                         CPoint(stepLength->right - 2 - 10 * (round % 8), y)});
            for (const KwWidgetPlacement* row : rows)
            {
                const int x = row->left + 18 * ((round * 5 + row->tag) % 32) + 9;
                dragThrough(frame(), {CPoint(x, (row->top + row->bottom) / 2)});
                // The click reaches the engine at the audio thread's next block, which then shows the row's lane
                // and hides the panel before it page by page: a switch clicked while the old panel's pages are still
                // up could land on one of them.
                const float shown = static_cast<float>(row->lane) * (1.0f / 13.0f);
                EXPECT_TRUE(waitFor(
                    [&] {
                        return client->laneSwitches().lanePageSwitch.value.load() == shown && onlyLaneShown(row->lane);
                    }))
                    << "lane " << row->lane << " never came up alone";
                editor->idle();
                turnVisibleKnobs();
                // The panel's page switches (the A/B tables, a lane's mode) show the knobs of their other page.
                for (const KwWidgetPlacement* button : switches)
                {
                    KwControl* control = editor->findWidget(button->tag, KwWidgetKind::Button);
                    if (!control || !control->isVisible())
                        continue;
                    const KwShared<float>* stored = client->storageFor(button->tag);
                    const float before = stored->load();
                    dragThrough(frame(),
                                {CPoint((button->left + button->right) / 2, (button->top + button->bottom) / 2)});
                    EXPECT_TRUE(waitFor([&] { return stored->load() != before; }))
                        << "switch " << button->tag << " never moved";
                    editor->idle();
                    turnVisibleKnobs();
                }
            }
            editor->idle();
            ++round;
            return saves.load() >= savesBefore + 2 && automationPasses.load() >= passesBefore + 1 &&
                   blocks.load() >= blocksBefore + 2 && everyKnobTurned();
        });
    stop.store(true);
    state.join();
    automation.join();
    audio.join();
    EXPECT_TRUE(overlapped) << "a thread stalled";
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(emptySaves.load(), 0);
    // Every knob of the layout was on show, and turned, under one lane row or another.
    EXPECT_TRUE(everyKnobTurned()) << turnedKnobs.size() << " of " << knobs.size() << " knobs turned";
    editor->close();
}

// The MIDI options, the program number and the lane list position cross threads: the UI thread toggles both MIDI
// options (as the MIDI-learn menu does), steps the program with the program button and clicks the lane list, while
// the audio thread handles a program change in every block's MIDI and a host thread loads states, which read the
// options and restore the program number.
TEST_F(EditorThreads, MidiOptionsProgramsAndLaneListWhileAudioChangesProgramsAndStatesLoad)
{
    ASSERT_TRUE(editor->open(window));
    void* data = nullptr;
    const VstInt32 size = client->getChunk(&data);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> saved(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            float left[128] = {}, right[128] = {};
            float* io[2] = {left, right};
            VstMidiEvent change;
            VstEvents list;
            list.numEvents = 1;
            list.events[0] = reinterpret_cast<VstEvent*>(&change);
            for (int block = 0; !stop.load(); ++block)
            {
                change.midiData[0] = static_cast<char>(0xC0);
                change.midiData[1] = static_cast<char>(block % 8);
                client->processEvents(&list);
                client->processReplacing(io, io, 128);
                blocks.fetch_add(1);
            }
        });
    std::atomic<int> loads{0};
    std::atomic<int> refused{0};
    std::thread host(
        [&]
        {
            std::vector<uint8_t> bytes;
            while (!stop.load())
            {
                bytes = saved;
                client->setChunk(bytes.data(), size);
                if (client->lastHostChunkVerdict() == 0)
                    refused.fetch_add(1);
                loads.fetch_add(1);
            }
        });

    const KwWidgetPlacement* laneList = nullptr;
    const KwWidgetPlacement* programUp = nullptr;
    for (const KwWidgetPlacement& w : editorLayout())
    {
        if (w.kind == KwWidgetKind::MouseArea && w.tag == kParamMouseArea)
            laneList = &w;
        else if (w.tag == kTagProgramUp)
            programUp = &w;
    }
    ASSERT_NE(laneList, nullptr);
    ASSERT_NE(programUp, nullptr);

    // Rounds go on until, since the first, two states have loaded and audio has rendered two blocks.
    KwEditorDispatchTarget target(client->editorModel(), client->editorServices());
    const int loadsBefore = loads.load(), blocksBefore = blocks.load();
    int round = 0;
    const bool overlapped = waitFor(
        [&]
        {
            target.toggleMidiOption(kMidiOptionIgnoreProgramChange);
            target.toggleMidiOption(kMidiOptionCcMapRecallIsolate);
            dragThrough(frame(),
                        {CPoint((programUp->left + programUp->right) / 2, (programUp->top + programUp->bottom) / 2)});
            const int height = laneList->bottom - laneList->top;
            dragThrough(frame(), {CPoint((laneList->left + laneList->right) / 2,
                                         laneList->top + 1 + (round * 37) % std::max(1, height - 2))});
            editor->idle();
            ++round;
            return loads.load() >= loadsBefore + 2 && blocks.load() >= blocksBefore + 2;
        });
    stop.store(true);
    host.join();
    audio.join();
    EXPECT_TRUE(overlapped) << "a thread stalled";
    EXPECT_EQ(refused.load(), 0);
    for (const float option : {client->ignoreProgramChangeValue().load(), client->ccMapRecallIsolateValue().load()})
        EXPECT_TRUE(option == 0.0f || option == 1.0f) << option;
    editor->close();
}

} // namespace KW_TEST_FILE_ID
