#include "framework/data/KwChunk.h"
#include "framework/data/KwFloatZoneHandler.h"
#include "framework/data/KwTable.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "framework/gui/KwTableView.h"
#include "framework/gui/KwZoneView.h"
#include "tests/common/KwWaitFor.h"
#include "tests/gui/KwGuiTestSupport.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
struct ViewThreadsFixture : ::testing::Test
{
    void SetUp() override
    {
        KwInputState::instance().reset();
        window = CreateWindowStandIn(RECT{0, 0, 400, 100}, nullptr, 0);
        frame = std::make_unique<KwFrame>(CRect(0, 0, 400, 100), window);
        frame->open();
    }
    void TearDown() override
    {
        frame.reset();
        DestroyWindowStandIn(window);
        KwInputState::instance().reset();
    }
    HWND window = nullptr;
    std::unique_ptr<KwFrame> frame;
};
} // namespace

// The UI thread draws and edits through the view while an audio-like thread reads the table and its owner
// resizes it: the view's in-use mark and the table's busy bit keep them apart.
TEST_F(ViewThreadsFixture, TheStepTableViewEditsWhileTheTableIsReadAndResized)
{
    KwTable table(nullptr, 32);
    table.setFlags(0x60300 | KwTableView::kWatchChanges);
    auto* view = new KwTableView(CRect(0, 0, 320, 50), nullptr, 1, frame.get(), true);
    frame->addView(view);
    view->setTable(&table);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0};
    std::atomic<int> resizes{0};
    std::atomic<bool> resizerDone{false};
    std::thread audio(
        [&]
        {
            float sum = 0.0f;
            for (uint64_t i = 0; !stop.load(); ++i)
            {
                sum += table.getValue(i % 32) + table.valueAtReadPosition();
                reads.fetch_add(1);
            }
            EXPECT_TRUE(sum == sum);
        });
    std::thread owner(
        [&]
        {
            ASSERT_TRUE(waitFor([&] { return reads.load() > 0; }));
            for (int k = 0; k < 40; ++k)
            {
                table.setSize(k % 2 ? 16 : 32, 1);
                resizes.fetch_add(1);
            }
            resizerDone.store(true);
        });
    ASSERT_TRUE(waitFor([&] { return reads.load() > 0; }));

    KwPixelSurface surface(320, 50);
    CDrawContext context(&surface);
    // Edit until the owner has finished resizing: every edit runs against a table that may change size.
    for (int k = 0; !resizerDone.load() || k < 20; ++k)
    {
        CPoint down(5 + (k * 7) % 300, 40);
        view->onMouseDown(down, kLButton | (k % 3 == 0 ? kControl : 0));
        CPoint move(5 + (k * 13) % 310, 10 + k % 30);
        view->onMouseMoved(move, kLButton);
        CPoint up(0, 0);
        view->onMouseUp(up, 0);
        view->onWheel(CPoint(100, 20), 1.0f, 0);
        view->updateView();
        view->draw(&context);
    }
    owner.join();
    stop.store(true);
    audio.join();
    EXPECT_EQ(resizes.load(), 40);
    EXPECT_FALSE(table.hasFlag(KwTable::drawing));
    EXPECT_FALSE(table.isBusy());
    for (uint64_t i = 0; i < table.size(); ++i)
    {
        const float u = table.getNormalized(i);
        EXPECT_TRUE(u >= 0.0f && u <= 1.0f) << i;
    }
}

// The lane view creates, moves and deletes zones and draws while an audio-like thread walks the zones under the
// handler's busy flag.
TEST_F(ViewThreadsFixture, TheLaneViewEditsWhileTheZonesAreRead)
{
    KwFloatZoneHandler handler(nullptr, -1, true);
    auto* view = new KwZoneView(CRect(0, 0, 320, 20), nullptr, 2, frame.get(), &handler);
    view->setup(32, nullptr, nullptr, true, true, 0, false, CColor{0, 255, 0, 255}, CColor{255, 255, 0, 255}, false,
                CColor{255, 0, 0, 255}, 32, 0);
    frame->addView(view);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> walks{0};
    std::thread audio(
        [&]
        {
            int64_t sum = 0;
            while (!stop.load())
            {
                if (handler.beginRead())
                {
                    for (KwZone* z : *handler.zoneList())
                        sum += z->getStart() + z->getEnd();
                    handler.endRead();
                }
                sum += static_cast<int64_t>(handler.positionZoneAt(static_cast<int32_t>(sum & 31)));
                walks.fetch_add(1);
            }
        });
    ASSERT_TRUE(waitFor([&] { return walks.load() > 0; }));

    KwPixelSurface surface(320, 20);
    CDrawContext context(&surface);
    for (int k = 0; k < 60; ++k)
    {
        const int step = (k * 5) % 32;
        CPoint press(step * 10 + 5, 10);
        view->onMouseDown(press, k % 4 == 3 ? kRButton : kLButton);
        CPoint move(((step + 2) % 32) * 10 + 5, 10);
        view->onMouseMoved(move, kLButton);
        CPoint release(0, 0);
        view->onMouseUp(release, 0);
        view->updateView();
        view->draw(&context);
    }
    const uint64_t seen = walks.load();
    ASSERT_TRUE(waitFor([&] { return walks.load() > seen; })) << "the reader kept running through the edits";
    stop.store(true);
    audio.join();
    for (KwZone* z : *handler.zoneList())
        EXPECT_LE(z->getStart(), z->getEnd());
}

// A lane's zones as a host keeps them: the lane view adds, drags, deletes and draws zones on the UI thread while
// a host thread saves the container (a walk of every zone list) and loads it again (which deletes every zone and
// makes new ones). Neither side may reach a zone or a zone list the other freed or moved.
TEST_F(ViewThreadsFixture, TheLaneViewEditsAndDrawsWhileAHostSavesAndLoadsTheZones)
{
    KwZoneHandlerContainer lane(nullptr, 1, 4, true);
    auto* view = new KwZoneView(CRect(0, 0, 320, 20), nullptr, 506, frame.get(), &lane);
    view->setup(32, nullptr, nullptr, true, true, 0, false, CColor{0, 255, 0, 255}, CColor{255, 255, 0, 255}, false,
                CColor{255, 0, 0, 255}, 32, 0);
    frame->addView(view);

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0}, loads{0}, failedSaves{0}, failedLoads{0};
    std::thread host(
        [&]
        {
            std::vector<uint32_t> saved;
            while (!stop.load())
            {
                KwChunk out;
                {
                    // Both passes over zones that stand still, as the plug-in's state writer keeps them.
                    const auto zoneLock = lockZoneHandlerRegistry();
                    lane.writeChunk(out);
                    out.allocateForWriting();
                    out.position = 0;
                    lane.writeChunk(out);
                }
                if (out.hasFailed())
                    failedSaves.fetch_add(1);
                else
                    saved.assign(out.words, out.words + out.position);
                saves.fetch_add(1);
                if (saved.empty())
                    continue;
                KwChunk in;
                in.borrow(saved.data(), saved.size() * 4);
                in.position = 0;
                if (lane.readChunk(in, 0) != 1)
                    failedLoads.fetch_add(1);
                loads.fetch_add(1);
            }
        });

    KwPixelSurface surface(320, 20);
    CDrawContext context(&surface);
    // The editor works until the host has saved and loaded twice since it began.
    const int savesBefore = saves.load(), loadsBefore = loads.load();
    int k = 0;
    const bool overlapped = waitFor(
        [&]
        {
            const int step = (k * 5) % 32;
            CPoint press(step * 10 + 5, 10);
            view->onMouseDown(press, k % 4 == 3 ? kRButton : kLButton);
            CPoint move(((step + 2) % 32) * 10 + 5, 10);
            view->onMouseMoved(move, kLButton);
            CPoint release(0, 0);
            view->onMouseUp(release, 0);
            view->updateView();
            view->draw(&context);
            ++k;
            return saves.load() >= savesBefore + 2 && loads.load() >= loadsBefore + 2;
        });
    stop.store(true);
    host.join();
    EXPECT_TRUE(overlapped) << "the host thread stalled";
    EXPECT_EQ(failedSaves.load(), 0);
    EXPECT_EQ(failedLoads.load(), 0);
    for (KwZone* z : *lane.zoneList())
        EXPECT_LE(z->getStart(), z->getEnd());
}

} // namespace KW_TEST_FILE_ID
