/*
 * Tests KwCopyHelper, which keeps clones of KwInitInterface objects keyed by copyKey or
 * rowCopyKey, and KwInitInterfaceList, which sends init, randomize and copy calls to items by id.
 * CellRow clones itself and counts live instances in liveCells, so the tests can see that the
 * helper owns each clone and deletes it exactly once when it is replaced or the helper is
 * destroyed. Pasting reads from the stored clone only, so a copy stays usable after its source is
 * gone.
 */
#include "framework/data/KwCopyHelper.h"
#include "framework/core/KwInitInterface.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// Shared by every CellRow, so tests compare against the value they saw at the start instead of
// zero.
int liveCells = 0;

// A small step row that clones itself; counts live objects so that every clone is seen deleted once.
class CellRow : public KwInitInterface
{
  public:
    // The row copy key is always the copy key plus 100, so a row built with key 2 is found by
    // findRowCopy(102).
    explicit CellRow(int64_t key, std::vector<int> values, int64_t triggerId = -1, bool isUnregistered = false)
        : KwInitInterface(triggerId, isUnregistered), cells(std::move(values))
    {
        copyKey = key;
        rowCopyKey = key + 100;
        ++liveCells;
    }
    ~CellRow() override { --liveCells; }
    KwInitInterface* clone() override
    {
        // The clone keeps the source's id and is marked unregistered; copyStart and copyEnd are
        // not copied here, since storeCopy sets them on the stored clone.
        auto* c = new CellRow(copyKey, cells, id, true);
        c->rowCopyKey = rowCopyKey;
        return c;
    }
    void init() override { ++initCalls; }
    void randomize() override { ++randomCalls; }
    void copy(int64_t from, int64_t to) override { lastRange = {from, to}; }
    // The shared paste rule: a short range repeats, a long one is cut.
    void pasteFrom(const KwCopyHelper& clipboard)
    {
        // A missing key leaves the cells as they are.
        auto* source = static_cast<CellRow*>(clipboard.findCopy(copyKey));
        if (source == nullptr)
            return;
        // The range is read from copyStart up to copyEnd, which is exclusive, and wraps back to
        // the start: cells 1 to 3 of {10, 20, 30, 40} paste as 20, 30, 20, 30, 20 into five cells.
        int64_t s = source->copyStart;
        for (int& cell : cells)
        {
            cell = source->cells[static_cast<std::size_t>(s)];
            if (++s >= source->copyEnd)
                s = source->copyStart;
        }
    }

    std::vector<int> cells;
    int initCalls = 0;
    int randomCalls = 0;
    std::pair<int64_t, int64_t> lastRange{-1, -1};
};

class NotCloneable : public KwInitInterface
{
};
} // namespace

TEST(KwCopyHelperTest, CopyingTwiceWithOneKeyKeepsTheNewerClone)
{
    const int before = liveCells;
    {
        KwCopyHelper clipboard;
        CellRow row(7, {1, 2, 3, 4});
        clipboard.storeCopy(&row, 0, 2);
        row.cells = {5, 6, 7, 8};
        clipboard.storeCopy(&row, 1, 3);
        ASSERT_EQ(1u, clipboard.copies.size());
        auto* stored = static_cast<CellRow*>(clipboard.findCopy(7));
        ASSERT_NE(nullptr, stored);
        EXPECT_EQ((std::vector<int>{5, 6, 7, 8}), stored->cells);
        EXPECT_EQ(1, stored->copyStart);
        EXPECT_EQ(3, stored->copyEnd);
        EXPECT_TRUE(stored->unregistered);
        // Two live objects, the row and one clone: the first clone was deleted when the second
        // store replaced it.
        EXPECT_EQ(before + 2, liveCells);
    }
    EXPECT_EQ(before, liveCells); // the clipboard deleted its clone once
}

TEST(KwCopyHelperTest, KeysCoexistAndAReplacedKeyMovesToTheEnd)
{
    KwCopyHelper clipboard;
    CellRow a(1, {1}), b(2, {2}), c(3, {3});
    clipboard.storeCopy(&a, 0, 0);
    clipboard.storeCopy(&b, 0, 0);
    clipboard.storeCopy(&c, 0, 0);
    // Storing key 1 again removes its old entry and appends the new one, which moves it behind
    // keys 2 and 3.
    clipboard.storeCopy(&a, 0, 0);
    ASSERT_EQ(3u, clipboard.copies.size());
    EXPECT_EQ(2, clipboard.copies[0]->copyKey);
    EXPECT_EQ(3, clipboard.copies[1]->copyKey);
    EXPECT_EQ(1, clipboard.copies[2]->copyKey);
    EXPECT_EQ(nullptr, clipboard.findCopy(4));
}

TEST(KwCopyHelperTest, PasteWorksAfterTheSourceIsGone)
{
    KwCopyHelper clipboard;
    {
        CellRow source(9, {10, 20, 30, 40});
        clipboard.storeCopy(&source, 1, 3);
    }
    CellRow target(9, {0, 0, 0, 0, 0});
    target.pasteFrom(clipboard);
    EXPECT_EQ((std::vector<int>{20, 30, 20, 30, 20}), target.cells);
}

TEST(KwCopyHelperTest, RowCopiesAreKeyedByRowCopyKey)
{
    KwCopyHelper clipboard;
    CellRow a(1, {1}), b(2, {2});
    clipboard.storeRowCopy(&a, 0, 0);
    clipboard.storeRowCopy(&b, 4, 8);
    // The second store for b replaces the entry under key 102, so the count stays two and the
    // newer range start 2 wins.
    clipboard.storeRowCopy(&b, 2, 3);
    ASSERT_EQ(2u, clipboard.copies.size());
    ASSERT_NE(nullptr, clipboard.findRowCopy(102));
    EXPECT_EQ(2, clipboard.findRowCopy(102)->copyStart);
    EXPECT_NE(nullptr, clipboard.findRowCopy(101));
}

// Copying the stored clone itself must not use it after it was deleted.
TEST(KwCopyHelperTest, CopyingTheStoredCloneIsSafe)
{
    KwCopyHelper clipboard;
    CellRow row(5, {1, 2});
    clipboard.storeCopy(&row, 0, 2);
    // The source here is the very clone that this store replaces, so it has to be cloned before
    // the old entry is deleted.
    clipboard.storeCopy(clipboard.findCopy(5), 1, 2);
    ASSERT_EQ(1u, clipboard.copies.size());
    auto* stored = static_cast<CellRow*>(clipboard.findCopy(5));
    EXPECT_EQ((std::vector<int>{1, 2}), stored->cells);
    EXPECT_EQ(1, stored->copyStart);
}

TEST(KwCopyHelperTest, AnObjectWithoutCloneStoresNothing)
{
    KwCopyHelper clipboard;
    NotCloneable thing;
    thing.copyKey = 3;
    // The bare interface's clone returns null, so nothing is stored; a null object is ignored as
    // well.
    clipboard.storeCopy(&thing, 0, 0);
    clipboard.storeCopy(nullptr, 0, 0);
    EXPECT_TRUE(clipboard.copies.empty());
    EXPECT_EQ(nullptr, clipboard.findCopy(3));
}

TEST(KwCopyHelperTest, ProcessWideClipboardsExist)
{
    CellRow row(4242, {1});
    patternCopyList.storeCopy(&row, 0, 0);
    EXPECT_NE(nullptr, patternCopyList.findCopy(4242));
    // patternCopyList lives for the whole process, so it is cleared to keep other tests from
    // seeing this entry.
    patternCopyList.clear();
    EXPECT_TRUE(patternCopyList.copies.empty());
}

TEST(KwInitInterfaceTest, DefaultsOfTheBareInterface)
{
    NotCloneable bare;
    EXPECT_EQ(-1, bare.id);
    EXPECT_EQ(-1, bare.rowCopyKey);
    EXPECT_EQ(-1, bare.copyKey);
    EXPECT_EQ(0, bare.copyStart);
    EXPECT_EQ(0, bare.copyEnd);
    EXPECT_FALSE(bare.unregistered);
    EXPECT_EQ(nullptr, bare.clone());
    bare.setId(12);
    EXPECT_EQ(12, bare.id);
}

TEST(KwInitInterfaceTest, BroadcastsReachOnlyTheirId)
{
    KwInitInterfaceList list;
    // The third argument is the id that notify, randomiseAll and copyAll match against.
    CellRow one(1, {0}, 1), other(2, {0}, 0), alsoOne(3, {0}, 1);
    list.add(&one);
    list.add(&other);
    list.add(&alsoOne);
    list.notify(1);
    EXPECT_EQ(1, one.initCalls);
    EXPECT_EQ(0, other.initCalls);
    EXPECT_EQ(1, alsoOne.initCalls);
    list.notify(5);
    EXPECT_EQ(1, one.initCalls);
    list.randomiseAll(0);
    EXPECT_EQ(1, other.randomCalls);
    EXPECT_EQ(0, one.randomCalls);
    // Only items with id 1 receive the range; alsoOne records the last call it received.
    list.copyAll(1, 2, 6);
    EXPECT_EQ(std::make_pair(int64_t{2}, int64_t{6}), alsoOne.lastRange);
    // initEvery ignores ids, so the item with id 0 is initialised for the first time here.
    list.initEvery();
    EXPECT_EQ(1, other.initCalls);

    list.remove(&other);
    // Removing an item that is no longer present changes nothing; the remaining items keep their
    // order.
    list.remove(&other);
    EXPECT_EQ(2u, list.size());
    EXPECT_FALSE(list.contains(&other));
    EXPECT_EQ(&alsoOne, list.items()[1]);
}

} // namespace KW_TEST_FILE_ID
