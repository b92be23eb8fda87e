/*
 * Keeps time-ordered events in a doubly linked list joined by plain prev/next pointers, and offers
 * free functions that insert, unlink, search, copy, shift and rotate. Most functions walk next
 * links from the pointer they are given, so they see only the list from that point on. The
 * functions that relink return the new head, and callers must keep it. An event's partner points
 * at another event; cloneEventList remaps partners into the copy, and the two rotate functions
 * move a pair between the ends of a loop of loopLength.
 */
#include "TimedEvent.h"

#include <algorithm>
#include <new>

// The partner pointer is copied as it stands, so it still refers to an event of the source list;
// the constructor leaves the links null.
TimedEvent* TimedEvent::clone() const
{
    TimedEvent* copy = new TimedEvent(time);
    copy->partner = partner;
    return copy;
}

// Returns the head by walking back from the inserted event; a null event gives the head of
// anchor's list, and both null give null.
TimedEvent* insertEventBefore(TimedEvent* anchor, TimedEvent* event)
{
    if (event == nullptr)
        return firstEvent(anchor);
    if (anchor == nullptr)
    {
        event->prev = nullptr;
        event->next = nullptr;
        return event;
    }
    event->prev = anchor->prev;
    event->next = anchor;
    if (anchor->prev != nullptr)
        anchor->prev->next = event;
    anchor->prev = event;
    return firstEvent(event);
}

// Expects head to be the first event of a sorted list. The event goes before the first event with
// a strictly later time, so among equal times it lands last: 2 inserted into 1, 2, 2, 5 goes
// between the second 2 and 5.
TimedEvent* insertEventSorted(TimedEvent* head, TimedEvent* event)
{
    if (event == nullptr)
        return head;
    if (head == nullptr)
        return insertEventBefore(nullptr, event);
    if (head->time > event->time)
        return insertEventBefore(head, event);
    TimedEvent* e = head;
    while (true)
    {
        if (e->time > event->time)
            return insertEventBefore(e, event);
        if (e->next == nullptr)
            break;
        e = e->next;
    }
    // Every event is at or before the new one, so it becomes the tail and the head is unchanged.
    e->next = event;
    event->prev = e;
    event->next = nullptr;
    return head;
}

TimedEvent* unlinkEvent(TimedEvent* event)
{
    if (event == nullptr)
        return nullptr;
    TimedEvent* before = event->prev;
    TimedEvent* after = event->next;
    if (before != nullptr)
        before->next = after;
    if (after != nullptr)
        after->prev = before;
    if (before != nullptr)
        return firstEvent(before);
    // Without a previous event the unlinked one was the head, so the event after it heads what
    // remains.
    return after;
}

void deleteEventList(TimedEvent* head)
{
    while (head != nullptr)
    {
        // The next link must be read before delete frees the event; events before head are not
        // touched.
        TimedEvent* next = head->next;
        delete head;
        head = next;
    }
}

TimedEvent* firstEvent(TimedEvent* event)
{
    if (event == nullptr)
        return nullptr;
    while (event->prev != nullptr)
        event = event->prev;
    return event;
}

TimedEvent* lastEvent(TimedEvent* event)
{
    if (event == nullptr)
        return nullptr;
    while (event->next != nullptr)
        event = event->next;
    return event;
}

// Counts from the given event to the tail, not from the start of the list.
std::int64_t countEvents(const TimedEvent* event)
{
    std::int64_t n = 0;
    for (; event != nullptr; event = event->next)
        ++n;
    return n;
}

// Gives the zero-based position, or the number of events walked when the event is absent: 3 for a
// three-event list without it.
std::int64_t eventIndex(const TimedEvent* head, const TimedEvent* event)
{
    std::int64_t i = 0;
    for (const TimedEvent* e = head; e != nullptr; e = e->next, ++i)
        if (e == event)
            return i;
    return i;
}

// Negative indices and indices at or past the end give null.
TimedEvent* eventAt(TimedEvent* head, std::int32_t index)
{
    if (index < 0)
        return nullptr;
    TimedEvent* e = head;
    for (std::int32_t i = 0; e != nullptr && i < index; ++i)
        e = e->next;
    return e;
}

// The first match is the earliest one only when the list is sorted.
TimedEvent* findEventAtOrAfter(TimedEvent* head, double t)
{
    for (TimedEvent* e = head; e != nullptr; e = e->next)
        if (e->time >= t)
            return e;
    return nullptr;
}

TimedEvent* findEventAt(TimedEvent* head, double t)
{
    // Times must match exactly as doubles.
    for (TimedEvent* e = head; e != nullptr; e = e->next)
        if (e->time == t)
            return e;
    return nullptr;
}

TimedEvent* findEventInRange(TimedEvent* head, double t0, double t1)
{
    TimedEvent* e = findEventAtOrAfter(head, t0);
    // The range is half-open [t0, t1), and only the first event at or after t0 is tested against
    // t1.
    return e != nullptr && e->time < t1 ? e : nullptr;
}

// Copies the first event in [t0, t1) and every later event whose time is before t1; on a sorted
// list this is the run inside the range. The caller owns the new list.
TimedEvent* copyEventRange(TimedEvent* head, double t0, double t1)
{
    TimedEvent* e = findEventInRange(head, t0, t1);
    if (e == nullptr)
        return nullptr;
    TimedEvent* copyHead = e->clone();
    // clone is virtual and may be overridden, so the copy's links are reset here.
    copyHead->prev = copyHead->next = nullptr;
    TimedEvent* tail = copyHead;
    for (e = e->next; e != nullptr; e = e->next)
    {
        if (!(e->time < t1))
            continue;
        TimedEvent* c = e->clone();
        c->prev = tail;
        c->next = nullptr;
        tail->next = c;
        tail = c;
    }
    return copyHead;
}

// Two passes: the first copies the events in order, and the second points each copy's partner at
// the copy that stands at the source partner's index. For example, a partner at source index 4
// becomes copy 4.
TimedEvent* cloneEventList(TimedEvent* head)
{
    if (head == nullptr)
        return nullptr;
    TimedEvent* copyHead = nullptr;
    TimedEvent* tail = nullptr;
    for (TimedEvent* e = head; e != nullptr; e = e->next)
    {
        TimedEvent* c = e->clone();
        c->prev = tail;
        c->next = nullptr;
        if (tail != nullptr)
            tail->next = c;
        else
            copyHead = c;
        tail = c;
    }
    TimedEvent* c = copyHead;
    // c walks the copy in step with e, and both lists have the same length.
    for (TimedEvent* e = head; e != nullptr; e = e->next, c = c->next)
    {
        if (e->partner == nullptr)
            continue;
        const std::int64_t index = eventIndex(head, e->partner);
        // A partner outside this list gets the list length from eventIndex, and eventAt turns that
        // into null; an index beyond int32 range also gives null.
        c->partner = index <= INT32_MAX ? eventAt(copyHead, static_cast<std::int32_t>(index)) : nullptr;
    }
    return copyHead;
}

void forEachEvent(TimedEvent* head, void (*function)(TimedEvent*, void*), void* context)
{
    if (function == nullptr)
        return;
    for (TimedEvent* e = head; e != nullptr;)
    {
        // The next link is saved first, so the function may unlink or delete the event it is
        // handed.
        TimedEvent* next = e->next;
        function(e, context);
        e = next;
    }
}

void shiftEvents(TimedEvent* head, double delta, bool allowNegative)
{
    for (TimedEvent* e = head; e != nullptr; e = e->next)
    {
        e->time += delta;
        // With allowNegative false, times below zero clamp to 0: 0.3 shifted by -1 gives 0.
        if (!allowNegative && e->time < 0.0)
            e->time = 0.0;
    }
}

namespace
{
bool startsWithPair(const TimedEvent* head)
{
    // head must truly be first, and the second event must name it as partner; head's own partner
    // is not checked.
    return head != nullptr && head->prev == nullptr && head->next != nullptr && head->next->partner == head;
}
} // namespace

TimedEvent* rotateFirstPairToEnd(TimedEvent* head, double loopLength)
{
    if (!startsWithPair(head))
        return head;
    TimedEvent* a = head;
    TimedEvent* b = head->next;
    if (b->next == nullptr)
    {
        // With two events, a at 0.4 and b at 2 shift by -0.4 to 0 and 1.6.
        if (a->time > 0.0)
            shiftEvents(a, -std::min(1.0, a->time), false);
        else
        {
            // Loop 16 with a at 0 and b at 2 gives a 14 and b 16.
            a->time = a->time + loopLength - b->time;
            b->time = loopLength;
        }
        return a;
    }
    // Longer lists step earlier by at most 1 per call until a reaches 0: a at 2.5 moves to 1.5.
    if (a->time != 0.0)
    {
        shiftEvents(a, -std::min(1.0, a->time), false);
        return a;
    }
    // With a at 0, the whole list shifts back by b's time, negatives allowed, and the pair is
    // appended at loopLength - s and loopLength. Loop 16 with a 0, b 2, c 3, d 10 becomes c 1, d
    // 8, a 14, b 16, with c as the new head.
    const double s = b->time;
    shiftEvents(a, -s, true);
    a->time = loopLength - s;
    b->time = loopLength;
    TimedEvent* third = b->next;
    third->prev = nullptr;
    TimedEvent* last = lastEvent(third);
    last->next = a;
    a->prev = last;
    b->next = nullptr;
    return third;
}

TimedEvent* rotateLastPairToFront(TimedEvent* head, double loopLength)
{
    if (!startsWithPair(head))
        return head;
    TimedEvent* z = lastEvent(head);
    // y exists because startsWithPair needs at least two events.
    TimedEvent* y = z->prev;
    if (z->time != loopLength)
    {
        // Until z sits at loopLength, the list steps later by at most 1: loop 16 with z at 15.5
        // shifts by 0.5.
        shiftEvents(head, std::min(loopLength - z->time, 1.0), false);
        return head;
    }
    if (countEvents(head) <= 2)
    {
        // With two events y is the head: loop 16 with y 14 and z 16 gives y 0 and z 2, in
        // unchanged order.
        z->time = loopLength - y->time;
        y->time = 0.0;
        return head;
    }
    // The list shifts later by s, then y and z are detached from the tail and put in front. Loop
    // 16 with 1, 5, y 12, z 16 becomes y 0, z 4, 5, 9, and y is returned.
    const double s = loopLength - y->time;
    shiftEvents(head, s, true);
    z->time = s;
    y->time = 0.0;
    y->prev->next = nullptr;
    y->prev = nullptr;
    z->next = head;
    head->prev = z;
    return y;
}
