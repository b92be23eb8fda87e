/*
 * Tests KwGuiTimer against the KwTimerService singleton. The service counts SetTimer and KillTimer
 * calls, can refuse the next start, and fires due timers when advance is called. Each test resets
 * the service before and after, then checks three things together: the timer id, the service
 * counters and the static runningTimers list. A started timer has a nonzero id and one list entry;
 * a stopped one has id 0 and no entry. Ticks go to a KwTimerReceiver, and its onTimer answer
 * decides whether the timer keeps running.
 */
#include "framework/gui/KwGuiTimer.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Counts its ticks and answers as told.
struct Receiver : KwTimerReceiver
{
    bool onTimer() override
    {
        ++ticks;
        // Returning keepRunning lets a test make the receiver ask its timer to stop.
        return keepRunning;
    }
    int ticks = 0;
    bool keepRunning = true;
};

struct GuiTimer : ::testing::Test
{
    // Resetting on both sides keeps timers and counters from one test out of the next.
    void SetUp() override { KwTimerService::instance().reset(); }
    void TearDown() override { KwTimerService::instance().reset(); }
    static KwTimerService& service() { return KwTimerService::instance(); }
    static bool listed(const KwGuiTimer* t)
    {
        const auto& list = KwGuiTimer::runningTimers();
        return std::find(list.begin(), list.end(), t) != list.end();
    }
};
} // namespace

TEST_F(GuiTimer, StartTwiceMakesOneTimerAndOneEntry)
{
    Receiver r;
    KwGuiTimer timer;
    // A new timer's interval is 100 until setReceiver replaces it.
    EXPECT_EQ(timer.getInterval(), 100u);
    timer.setReceiver(&r, 25);
    EXPECT_EQ(timer.getTimerId(), 0u); // storing never starts it
    const uint64_t before = service().setCount;
    // A second start on a running timer still answers true but asks the service for no new timer,
    // so setCount rises by one and the list holds one entry.
    EXPECT_TRUE(timer.start());
    EXPECT_TRUE(timer.start());
    EXPECT_EQ(service().setCount, before + 1);
    EXPECT_EQ(std::count(KwGuiTimer::runningTimers().begin(), KwGuiTimer::runningTimers().end(), &timer), 1);
    // advance returns how many ticks fired; 25 ms makes the 25 ms timer due exactly once.
    EXPECT_EQ(service().advance(25), 1);
    EXPECT_EQ(r.ticks, 1);
    EXPECT_TRUE(timer.stop());
    // stop answers false when the timer is already stopped.
    EXPECT_FALSE(timer.stop());
    EXPECT_FALSE(listed(&timer));
}

TEST_F(GuiTimer, IntervalAndReceiverChanges)
{
    Receiver r;
    KwGuiTimer timer;
    timer.setReceiver(&r, 25);
    timer.start();
    const UINT_PTR id = timer.getTimerId();
    // setInterval returns false for an unchanged value, and the running timer keeps its id.
    EXPECT_FALSE(timer.setInterval(25)); // the current interval: nothing changes
    EXPECT_EQ(timer.getTimerId(), id);
    // A new receiver on a running timer restarts it: KillTimer, then SetTimer with the new interval.
    const uint64_t kills = service().killCount;
    Receiver other;
    timer.setReceiver(&other, 40);
    EXPECT_EQ(service().killCount, kills + 1);
    EXPECT_NE(timer.getTimerId(), 0u);
    // With interval 40, 39 ms fire nothing and the 40th fires once, reaching only the new
    // receiver.
    EXPECT_EQ(service().advance(39), 0);
    EXPECT_EQ(service().advance(1), 1);
    EXPECT_EQ(other.ticks, 1);
    EXPECT_EQ(r.ticks, 0);

    KwGuiTimer stopped;
    // On a stopped timer, setInterval returns true and stores the value without starting the
    // timer.
    EXPECT_TRUE(stopped.setInterval(50));
    EXPECT_EQ(stopped.getInterval(), 50u);
    EXPECT_EQ(stopped.getTimerId(), 0u);
    EXPECT_FALSE(listed(&stopped));
}

TEST_F(GuiTimer, ReceiverAnsweringFalseStopsOnlyItsTimer)
{
    Receiver quitting;
    quitting.keepRunning = false;
    KwGuiTimer timer;
    timer.setReceiver(&quitting, 10);
    timer.start();
    service().advance(10);
    // The second advance fires nothing, because the first tick's false answer stopped the timer.
    service().advance(10);
    EXPECT_EQ(quitting.ticks, 1);
    EXPECT_EQ(timer.getTimerId(), 0u);
    EXPECT_FALSE(listed(&timer));
    EXPECT_EQ(service().runningCount(), 0u);
    // It starts again later.
    quitting.keepRunning = true;
    // A timer stopped by its receiver can be started again, and the next 10 ms bring the second
    // tick.
    EXPECT_TRUE(timer.start());
    service().advance(10);
    EXPECT_EQ(quitting.ticks, 2);

    // The interface's own answer is false: such a receiver stops its timer on the first tick.
    KwTimerReceiver bare;
    KwGuiTimer bareTimer;
    bareTimer.setReceiver(&bare, 10);
    bareTimer.start();
    service().advance(10);
    EXPECT_EQ(bareTimer.getTimerId(), 0u);
    // The first timer still has its id, so one receiver's false answer leaves other timers
    // running.
    EXPECT_NE(timer.getTimerId(), 0u);
}

TEST_F(GuiTimer, StoppingTheMiddleOfThreeKeepsTheOthersOrderAndTicks)
{
    Receiver r[3];
    KwGuiTimer timers[3];
    for (int i = 0; i < 3; ++i)
    {
        timers[i].setReceiver(&r[i], 10);
        timers[i].start();
    }
    // Removing the middle entry keeps the other two in their start order.
    timers[1].stop();
    ASSERT_EQ(KwGuiTimer::runningTimers().size(), 2u);
    EXPECT_EQ(KwGuiTimer::runningTimers()[0], &timers[0]);
    EXPECT_EQ(KwGuiTimer::runningTimers()[1], &timers[2]);
    service().advance(10);
    EXPECT_EQ(r[0].ticks, 1);
    EXPECT_EQ(r[1].ticks, 0);
    EXPECT_EQ(r[2].ticks, 1);
}

TEST_F(GuiTimer, DestroyingARunningTimerKillsItAndLeavesTheList)
{
    Receiver r;
    UINT_PTR id = 0;
    {
        KwGuiTimer timer;
        timer.setReceiver(&r, 10);
        timer.start();
        id = timer.getTimerId();
    }
    EXPECT_TRUE(KwGuiTimer::runningTimers().empty());
    // Leaving the scope ran the destructor, which killed the id in the service and emptied the
    // list.
    EXPECT_FALSE(service().isRunning(nullptr, id));
    // A tick already queued for a stopped timer is ignored.
    KwGuiTimer::guiTimerProc(nullptr, WM_TIMER, id, 0);
    EXPECT_EQ(r.ticks, 0);
}

TEST_F(GuiTimer, RefusedStartLeavesTheTimerStopped)
{
    Receiver r;
    KwGuiTimer timer;
    timer.setReceiver(&r, 10);
    // setFailNext makes the next SetTimer fail; start then returns false, keeps id 0 and adds no
    // list entry.
    service().setFailNext(true);
    EXPECT_FALSE(timer.start());
    EXPECT_EQ(timer.getTimerId(), 0u);
    EXPECT_FALSE(listed(&timer));
    service().setFailNext(false);
    EXPECT_TRUE(timer.start());
}

} // namespace KW_TEST_FILE_ID
