// Per-frame cost of every effect of the library catalog at 48 kHz, stereo, in 64-frame blocks, with its
// defaults: one benchmark per catalog entry, registered from the catalog itself.
#include "bench/KwBenchSupport.h"
#include "framework/dsp/library/KwLibraryCatalog.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void runEntry(benchmark::State& state, const KwLibraryEntry* entry)
{
    KwBenchContext c;
    std::unique_ptr<KwEffect> effect(entry->create(1, &c.info, getTimeTableList1()));
    for (std::size_t i = 0; i < entry->defaults.size(); ++i)
        effect->setParameter(static_cast<int>(i), entry->defaults[i]);
    kwRunEffectTicks(state, *effect, nullptr);
}

const bool registered = []
{
    for (const KwLibraryEntry& entry : kwLibraryCatalog())
        benchmark::RegisterBenchmark(("BM_Library/" + entry.name).c_str(), runEntry, &entry);
    return true;
}();
} // namespace
