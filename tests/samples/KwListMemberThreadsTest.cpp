#include "framework/samples/KwListMember.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace KW_TEST_FILE_ID
{

TEST(KwListMember, MovesBetweenListsKeepingTheOthersOrder)
{
    KwListOwner owner;
    KwListMember a(&owner), b(&owner), c(&owner);
    ASSERT_TRUE(a.moveToList(0));
    ASSERT_TRUE(b.moveToList(0));
    ASSERT_TRUE(c.moveToList(0));
    ASSERT_TRUE(a.moveToList(2));
    EXPECT_EQ(owner.lists[0], (std::vector<KwListMember*>{&b, &c}));
    EXPECT_EQ(owner.lists[2], (std::vector<KwListMember*>{&a}));
    EXPECT_EQ(a.listIndex, 2);
    ASSERT_TRUE(a.moveToList(-1));
    EXPECT_TRUE(owner.lists[2].empty());
    EXPECT_EQ(a.listIndex, -1);
    // An index that names no list moves nothing.
    EXPECT_FALSE(b.moveToList(KwListOwner::kListCount));
    EXPECT_FALSE(b.moveToList(-2));
    EXPECT_EQ(b.listIndex, 0);
    EXPECT_EQ(owner.listsBusy.load(), 0);
}

// A reader holds the lists; the move waits for it to let go, and the reader never sees a half-made move.
TEST(KwListMemberThreads, AMoveWaitsForTheReaderToLetGo)
{
    KwListOwner owner;
    KwListMember a(&owner), b(&owner);
    ASSERT_TRUE(a.moveToList(0));
    ASSERT_TRUE(b.moveToList(0));

    std::mutex m;
    std::condition_variable cv;
    bool readerHolds = false, letGo = false;
    std::size_t seenWhileHeld = 0;
    std::thread reader(
        [&]
        {
            owner.listsInUse.store(1);
            {
                std::unique_lock<std::mutex> lock(m);
                readerHolds = true;
                cv.notify_all();
                // Hold until the mover has raised its busy flag, so the wait is certain to happen.
                cv.wait(lock, [&] { return owner.listsBusy.load() != 0 || letGo; });
            }
            seenWhileHeld = owner.lists[0].size();
            owner.listsInUse.store(0);
        });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return readerHolds; });
    }
    std::atomic<bool> moverDone{false};
    std::thread mover(
        [&]
        {
            EXPECT_TRUE(a.moveToList(1));
            moverDone.store(true);
        });
    // Wake the reader once the mover is waiting (its busy flag is up).
    while (owner.listsBusy.load() == 0 && !moverDone.load())
        std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(m);
        letGo = true;
    }
    cv.notify_all();
    mover.join();
    reader.join();
    EXPECT_EQ(seenWhileHeld, 2u);
    EXPECT_EQ(owner.lists[0], (std::vector<KwListMember*>{&b}));
    EXPECT_EQ(owner.lists[1], (std::vector<KwListMember*>{&a}));
}

TEST(KwListMember, StopWaitingLetsAMoveThroughAHeldList)
{
    KwListOwner owner;
    KwListMember a(&owner);
    owner.listsInUse.store(1);
    owner.stopWaiting.store(1);
    EXPECT_TRUE(a.moveToList(3));
    EXPECT_EQ(owner.lists[3].size(), 1u);
}

} // namespace KW_TEST_FILE_ID
