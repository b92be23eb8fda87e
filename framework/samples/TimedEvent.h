#pragma once

#include <cstdint>

// One event of a doubly linked, time-ordered list. A list is handled through its head; it owns its events.
class TimedEvent
{
  public:
    TimedEvent() = default;
    explicit TimedEvent(double t) : time(t) {}
    virtual ~TimedEvent() = default;
    // A new, unlinked event with the same time, partner and payload.
    virtual TimedEvent* clone() const;

    TimedEvent* prev = nullptr;
    TimedEvent* next = nullptr;
    double time = 0.0;
    TimedEvent* partner = nullptr;
};

// Links event just before anchor; returns the head. A null anchor makes the event a list of its own.
TimedEvent* insertEventBefore(TimedEvent* anchor, TimedEvent* event);
// Inserts after every event of the same time; a null head starts a list with the event.
TimedEvent* insertEventSorted(TimedEvent* head, TimedEvent* event);
// Takes the event out of its list (its own links are left); the head of what remains, null when it was alone.
TimedEvent* unlinkEvent(TimedEvent* event);
void deleteEventList(TimedEvent* head);
TimedEvent* firstEvent(TimedEvent* event);
TimedEvent* lastEvent(TimedEvent* event);
std::int64_t countEvents(const TimedEvent* event);
std::int64_t eventIndex(const TimedEvent* head, const TimedEvent* event);
TimedEvent* eventAt(TimedEvent* head, std::int32_t index);
TimedEvent* findEventAtOrAfter(TimedEvent* head, double t);
TimedEvent* findEventAt(TimedEvent* head, double t);
TimedEvent* findEventInRange(TimedEvent* head, double t0, double t1);
TimedEvent* copyEventRange(TimedEvent* head, double t0, double t1);
TimedEvent* cloneEventList(TimedEvent* head);
void forEachEvent(TimedEvent* head, void (*function)(TimedEvent*, void*), void* context);
void shiftEvents(TimedEvent* head, double delta, bool allowNegative);
TimedEvent* rotateFirstPairToEnd(TimedEvent* head, double loopLength);
TimedEvent* rotateLastPairToFront(TimedEvent* head, double loopLength);
