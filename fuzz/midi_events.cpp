#include "fuzz/KwFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Host event lists of any shape: every group of 8 bytes is one event (type, delta as a signed 16-bit number,
// status and two data bytes), the first byte the count the list claims. Queueing and applying must stay inside
// the queue, the note slots, the controller map and the deferred note-off counters, whatever arrives.
namespace
{
KwUniClient& client()
{
    static KwUniClient& instance = []() -> KwUniClient&
    {
        KwUniClient& c = kwfuzz::sharedClient();
        // Program changes only set the pending number: the fuzzer drives no loader.
        c.ignoreProgramChangeValue().store(1.0f);
        return c;
    }();
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    KwUniClient& c = client();
    static VstMidiEvent events[VstEvents::kCapacity];
    VstEvents list;
    const std::size_t available = (size - 1) / 8;
    const std::size_t count = available < VstEvents::kCapacity ? available : VstEvents::kCapacity;
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::uint8_t* e = data + 1 + 8 * i;
        VstMidiEvent& m = events[i];
        m = VstMidiEvent{};
        m.type = e[0] & 1 ? kVstMidiType : kVstSysExType;
        int16_t delta = 0;
        std::memcpy(&delta, e + 1, 2);
        m.deltaFrames = delta * 37;
        m.midiData[0] = static_cast<char>(e[3]);
        m.midiData[1] = static_cast<char>(e[4]);
        m.midiData[2] = static_cast<char>(e[5]);
        list.events[i] = reinterpret_cast<VstEvent*>(&m);
        if (e[6] == 0xFF)
            c.ccMap().setLearnTarget(e[7] * 2, e[7]);
    }
    // The claimed count may exceed what is there: the list's own capacity bounds it.
    list.numEvents = static_cast<int8_t>(data[0]) * 4;
    if (list.numEvents > static_cast<VstInt32>(count))
        list.numEvents = static_cast<VstInt32>(count);
    c.processEvents(&list);
    for (int tick = 0; tick < 4; ++tick)
        c.applyDueMidiEvents();
    if (c.midi().queuedCount() > c.midi().queueCapacity())
        std::abort();
    return 0;
}
