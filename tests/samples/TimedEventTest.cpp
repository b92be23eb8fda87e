/*
 * Tests the doubly linked TimedEvent list functions: sorted insertion, navigation and time
 * searches, unlinking and range copies. It also covers whole-list clones that remap partners, time
 * shifts and the two pair rotations around a loop end. Lists are built from NoteEvent, whose value
 * records the event's position when the list was built, so events can be told apart after
 * reordering. Each test frees its lists with deleteEventList, or with delete once an event is
 * unlinked.
 */
#include "framework/samples/TimedEvent.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <initializer_list>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
struct NoteEvent : TimedEvent
{
    NoteEvent(double t, int v) : TimedEvent(t), value(v) {}
    // clone copies the partner pointer unchanged; cloneEventList is what points the copied
    // partners at the copied events.
    TimedEvent* clone() const override
    {
        NoteEvent* c = new NoteEvent(time, value);
        c->partner = partner;
        return c;
    }
    int value;
};

int valueOf(const TimedEvent* e)
{
    // Valid only because every event in these tests is a NoteEvent.
    return static_cast<const NoteEvent*>(e)->value;
}

// A list of NoteEvents whose values are their positions.
TimedEvent* makeList(std::initializer_list<double> times)
{
    TimedEvent* head = nullptr;
    TimedEvent* tail = nullptr;
    int v = 0;
    for (double t : times)
    {
        TimedEvent* e = new NoteEvent(t, v++);
        // The first event starts the list through insertEventBefore with no anchor. Later ones are
        // appended in the order given by linking next and prev by hand, with no sorting.
        if (head == nullptr)
            head = insertEventBefore(nullptr, e);
        else
        {
            tail->next = e;
            e->prev = tail;
        }
        tail = e;
    }
    return head;
}

std::vector<double> timesOf(const TimedEvent* head)
{
    std::vector<double> t;
    for (; head != nullptr; head = head->next)
        t.push_back(head->time);
    return t;
}

void expectLinked(const TimedEvent* head)
{
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->prev, nullptr);
    // Checks that every next link is matched by the following event's prev link.
    for (const TimedEvent* e = head; e->next != nullptr; e = e->next)
        EXPECT_EQ(e->next->prev, e);
}

TEST(TimedEventTest, SortedInsertGoesAfterEqualTimes)
{
    TimedEvent* head = makeList({1, 5, 9});
    NoteEvent* e = new NoteEvent(5, 42);
    // An event at 5 lands after the existing 5, at index 2; earlier and later times go to the head
    // and to the tail.
    head = insertEventSorted(head, e);
    EXPECT_EQ(timesOf(head), (std::vector<double>{1, 5, 5, 9}));
    EXPECT_EQ(eventIndex(head, e), 2);
    head = insertEventSorted(head, new NoteEvent(0.5, 7));
    EXPECT_EQ(valueOf(head), 7);
    head = insertEventSorted(head, new NoteEvent(20, 8));
    EXPECT_EQ(valueOf(lastEvent(head)), 8);
    expectLinked(head);
    deleteEventList(head);
}

TEST(TimedEventTest, SortedInsertIntoNoListStartsOne)
{
    NoteEvent* e = new NoteEvent(3, 1);
    TimedEvent* head = insertEventSorted(nullptr, e);
    EXPECT_EQ(head, e);
    EXPECT_EQ(countEvents(head), 1);
    deleteEventList(head);
}

TEST(TimedEventTest, NavigationAndSearch)
{
    TimedEvent* head = makeList({0, 2, 4, 6});
    TimedEvent* third = eventAt(head, 2);
    EXPECT_EQ(valueOf(third), 2);
    EXPECT_EQ(eventAt(head, 4), nullptr);
    EXPECT_EQ(eventAt(head, -1), nullptr);
    EXPECT_EQ(firstEvent(third), head);
    EXPECT_EQ(valueOf(lastEvent(head)), 3);
    EXPECT_EQ(countEvents(third), 2);
    EXPECT_EQ(countEvents(nullptr), 0);
    NoteEvent stranger(1, 99);
    // eventIndex on an event that is not in the list returns the list's length, 4, and on no list
    // it returns 0.
    EXPECT_EQ(eventIndex(head, &stranger), 4) << "not found counts the list";
    EXPECT_EQ(eventIndex(nullptr, &stranger), 0);
    EXPECT_EQ(firstEvent(nullptr), nullptr);
    EXPECT_EQ(lastEvent(nullptr), nullptr);

    // findEventAtOrAfter(3) gives the event at 4. findEventAt needs an exact time, so 3 and NaN
    // find nothing. findEventInRange includes its start and excludes its end, so 1..3 finds the
    // event at 2 and 2.5..4 finds none.
    EXPECT_EQ(valueOf(findEventAtOrAfter(head, 3)), 2);
    EXPECT_EQ(findEventAtOrAfter(head, 7), nullptr);
    EXPECT_EQ(valueOf(findEventAt(head, 4)), 2);
    EXPECT_EQ(findEventAt(head, 3), nullptr);
    EXPECT_EQ(findEventAt(head, std::nan("")), nullptr);
    EXPECT_EQ(valueOf(findEventInRange(head, 1, 3)), 1);
    EXPECT_EQ(findEventInRange(head, 2.5, 4), nullptr);
    deleteEventList(head);
}

TEST(TimedEventTest, UnlinkReturnsTheRemainingHead)
{
    TimedEvent* head = makeList({0, 1, 2});
    TimedEvent* first = head;
    head = unlinkEvent(first);
    EXPECT_EQ(valueOf(head), 1);
    expectLinked(head);
    delete first;
    TimedEvent* last = lastEvent(head);
    EXPECT_EQ(unlinkEvent(last), head);
    EXPECT_EQ(head->next, nullptr);
    delete last;
    EXPECT_EQ(unlinkEvent(head), nullptr) << "the only event";
    delete head;
}

TEST(TimedEventTest, CopyRangeClonesEventsBelowTheEnd)
{
    TimedEvent* head = makeList({1, 2, 3, 4});
    struct Case
    {
        double t0, t1;
        std::vector<double> times;
    } cases[] = {{2, 4, {2, 3}}, {0, 10, {1, 2, 3, 4}}, {5, 10, {}}, {2, 2, {}}, {2.5, 2.9, {}}};
    // Ranges are half-open: 2..4 copies the events at 2 and 3, and an empty range or one falling
    // in a gap gives no list.
    for (const Case& c : cases)
    {
        TimedEvent* copy = copyEventRange(head, c.t0, c.t1);
        EXPECT_EQ(timesOf(copy), c.times) << c.t0 << ".." << c.t1;
        if (copy != nullptr)
        {
            expectLinked(copy);
            // The copied events are new objects, not the originals.
            EXPECT_NE(copy, findEventAt(head, copy->time));
        }
        deleteEventList(copy);
    }
    deleteEventList(head);
}

TEST(TimedEventTest, CloneListRemapsPartners)
{
    TimedEvent* head = makeList({0, 1, 2, 3});
    // Both partners point back to earlier events; in the clone they must point to the clone's own
    // events.
    eventAt(head, 1)->partner = head;
    eventAt(head, 3)->partner = eventAt(head, 2);
    TimedEvent* copy = cloneEventList(head);
    expectLinked(copy);
    EXPECT_EQ(timesOf(copy), timesOf(head));
    EXPECT_EQ(eventAt(copy, 1)->partner, copy);
    EXPECT_EQ(eventAt(copy, 3)->partner, eventAt(copy, 2));
    EXPECT_EQ(eventAt(copy, 0)->partner, nullptr);
    EXPECT_EQ(valueOf(eventAt(copy, 3)), 3) << "payload cloned";
    EXPECT_EQ(cloneEventList(nullptr), nullptr);
    deleteEventList(copy);
    deleteEventList(head);
}

TEST(TimedEventTest, ShiftAndForEach)
{
    TimedEvent* head = makeList({0.5, 2, 3});
    // With false the shift clamps times at 0, so 0.5 - 1 becomes 0; with true, times may go
    // negative.
    shiftEvents(head, -1.0, false);
    EXPECT_EQ(timesOf(head), (std::vector<double>{0, 1, 2}));
    shiftEvents(head, -1.0, true);
    EXPECT_EQ(timesOf(head), (std::vector<double>{-1, 0, 1}));
    int sum = 0;
    // The context pointer passes sum through to the callback, which adds each event's value.
    forEachEvent(
        head, [](TimedEvent* e, void* ctx) { *static_cast<int*>(ctx) += valueOf(e); }, &sum);
    EXPECT_EQ(sum, 0 + 1 + 2);
    deleteEventList(head);
}

TEST(TimedEventTest, RotateFirstPairToEndMovesThePairBehindTheLoopEnd)
{
    TimedEvent* head = makeList({0, 1, 2, 3});
    TimedEvent* a = head;
    TimedEvent* b = head->next;
    // The leading pair is the head together with the next event, which partners it.
    b->partner = a;
    // The pair's second event sits at 1, so the others shift down by 1 (2→1, 3→2). The pair moves
    // behind them, its second event at the loop end 4 and its first 1.0 earlier at 3.
    head = rotateFirstPairToEnd(head, 4.0);
    EXPECT_EQ(valueOf(head), 2) << "the event that was at 2 leads";
    EXPECT_EQ(timesOf(head), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(eventAt(head, 2), a);
    EXPECT_EQ(eventAt(head, 3), b);
    expectLinked(head);
    deleteEventList(head);
}

TEST(TimedEventTest, RotateFirstPairStepsTowardsZeroBeforeRotating)
{
    TimedEvent* head = makeList({2.5, 3, 4});
    head->next->partner = head;
    // While the head lies after 0, each call moves the whole list 1.0 towards 0 and stops at 0:
    // 2.5, 1.5, 0.5, then 0.
    const double expectedStart[] = {1.5, 0.5, 0.0};
    for (double start : expectedStart)
    {
        head = rotateFirstPairToEnd(head, 8.0);
        EXPECT_EQ(head->time, start);
        EXPECT_EQ(valueOf(head), 0);
    }
    // From 0, 0.5, 1.5 the third event shifts down by the second's time, 0.5, to 1, and the pair
    // goes to 7.5 and 8 against the loop end.
    head = rotateFirstPairToEnd(head, 8.0);
    EXPECT_EQ(valueOf(head), 2) << "the fourth call rotates";
    EXPECT_EQ(timesOf(head), (std::vector<double>{1, 7.5, 8}));
    deleteEventList(head);
}

TEST(TimedEventTest, RotateFirstPairOfTwoEvents)
{
    TimedEvent* head = makeList({0, 1.5});
    head->next->partner = head;
    // With no other events the pair alone goes against the end, at 4 - 1.5 = 2.5 and 4. The next
    // call finds the head after 0 and steps the list down by 1.0.
    head = rotateFirstPairToEnd(head, 4.0);
    EXPECT_EQ(timesOf(head), (std::vector<double>{2.5, 4}));
    head = rotateFirstPairToEnd(head, 4.0);
    EXPECT_EQ(timesOf(head), (std::vector<double>{1.5, 3}));
    deleteEventList(head);
}

TEST(TimedEventTest, RotationsLeaveAListWithoutALeadingPairAlone)
{
    TimedEvent* head = makeList({0, 1, 2, 3});
    // The head is partnered by the third event, not the second, and the last event has no partner,
    // so neither rotation finds a pair to move.
    eventAt(head, 2)->partner = head;
    EXPECT_EQ(rotateFirstPairToEnd(head, 4.0), head);
    EXPECT_EQ(rotateLastPairToFront(head, 4.0), head);
    EXPECT_EQ(timesOf(head), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(rotateFirstPairToEnd(nullptr, 4.0), nullptr);
    deleteEventList(head);
}

TEST(TimedEventTest, RotateLastPairToFrontUndoesTheFirstRotation)
{
    TimedEvent* head = makeList({0, 1, 2, 3});
    head->next->partner = head;
    eventAt(head, 3)->partner = eventAt(head, 2);
    TimedEvent* y = eventAt(head, 2);
    TimedEvent* z = eventAt(head, 3);
    // The last event lies 1.0 before the loop's end: one step moves everything by 1.0.
    head = rotateLastPairToFront(head, 4.0);
    EXPECT_EQ(timesOf(head), (std::vector<double>{1, 2, 3, 4}));
    // Now that the last event is at the loop end, this call moves y and z to the front at 0 and 1,
    // and the other two events follow at 2 and 3.
    head = rotateLastPairToFront(head, 4.0);
    EXPECT_EQ(head, y);
    EXPECT_EQ(head->next, z);
    EXPECT_EQ(timesOf(head), (std::vector<double>{0, 1, 2, 3}));
    expectLinked(head);
    deleteEventList(head);
}

TEST(TimedEventTest, RotateLastPairOfTwoEvents)
{
    TimedEvent* head = makeList({1, 4});
    head->next->partner = head;
    // The last event already sits at the loop end 4, so the pair moves to the front with its head
    // at 0 and its gap of 3 kept.
    head = rotateLastPairToFront(head, 4.0);
    EXPECT_EQ(timesOf(head), (std::vector<double>{0, 3}));
    deleteEventList(head);
}
} // namespace

} // namespace KW_TEST_FILE_ID
