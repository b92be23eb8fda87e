#include "plugin/KwUniClient.h"

// Placeholder until the MIDI input lands: ages the first queued record by one tick and takes every record that
// has fallen due off the queue, in order. Applying the records is the MIDI input's work.
void KwUniClient::applyDueMidiEvents()
{
    if (midiQueue.empty())
        return;
    midiQueue.front().delayFrames -= 64;
    std::size_t due = 0;
    while (due < midiQueue.size() && midiQueue[due].delayFrames <= 0)
        ++due;
    // Erasing from the front shifts the rest down; the storage stays.
    midiQueue.erase(midiQueue.begin(), midiQueue.begin() + static_cast<std::ptrdiff_t>(due));
}
