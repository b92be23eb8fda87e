#include "plugin/KwUniClient.h"

#include <cstring>

namespace
{
void writeSilence(float** outputs, int32_t frames)
{
    if (!outputs || frames <= 0)
        return;
    for (int channel = 0; channel < 2; ++channel)
        if (outputs[channel])
            std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(frames));
}
} // namespace

// The block process. Until the effect chain runs here, every block that enters the engine leaves it silent.
void KwUniClient::processReplacingBody(float** /*inputs*/, float** outputs, int32_t frames)
{
    // A program load owns the engine: return at once, touching nothing.
    if (programLoadBusy.load() == 1)
        return;
    processCallCount.fetch_add(1, std::memory_order_relaxed);
    // Announce the visit before looking at the hold flag: a writer raises the flag first and then waits for
    // this one to drop, so one of the two always sees the other.
    inProcessFlag.store(1);
    if (audioHoldFlag.load() != 0)
    {
        inProcessFlag.store(0);
        writeSilence(outputs, frames);
        return;
    }
    writeSilence(outputs, frames);
    inProcessFlag.store(0);
}
