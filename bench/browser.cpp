// The preset browser's in-memory work on a large library: indexing the tags and authors of every record, sorting
// the visible list by name, and reading an NKS file's bytes.
#include "framework/browser/KwNksFile.h"
#include "framework/browser/KwPresetDatabase.h"
#include "framework/browser/KwPresetResultListModel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// n records with four tags drawn from a pool of 60 words, one of them shared by every record, and 40 authors.
void fillLibrary(KwPresetDatabase& db, int64_t n)
{
    uint32_t x = 12345;
    // A fixed-seed linear congruential step wrapping modulo 2^32, so every run builds the same
    // library.
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (int64_t i = 0; i < n; ++i)
    {
        KwPresetRecord r;
        // Names draw from 100000 values, so duplicate names occur in large libraries and the sort
        // meets ties.
        r.name = "preset " + std::to_string(next() % 100000);
        r.author = "author " + std::to_string(next() % 40);
        r.tag1 = "UNTAGGED";
        r.tag2 = "tag " + std::to_string(next() % 60);
        r.tag3 = "tag " + std::to_string(next() % 60);
        r.tag4 = "tag " + std::to_string(next() % 60);
        db.appendRecord(r);
    }
}

void indexTags(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Building the library is excluded from the timing, so only indexTags is measured; each
        // iteration indexes a freshly filled database.
        state.PauseTiming();
        KwPresetDatabase db;
        fillLibrary(db, state.range(0));
        state.ResumeTiming();
        db.indexTags();
        benchmark::DoNotOptimize(db.tagIndex.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(indexTags)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void sortByName(benchmark::State& state)
{
    KwPresetDatabase db;
    fillLibrary(db, state.range(0));
    KwPresetResultListModel list;
    list.database = &db;
    list.viewHeight = 280;
    for (auto _ : state)
    {
        // The direction flips each iteration, so every pass re-sorts the list in the order
        // opposite to the last.
        list.ascending = !list.ascending;
        list.setVisibleRecords(nullptr);
        benchmark::DoNotOptimize(db.visibleList.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(sortByName)->Arg(10000)->Unit(benchmark::kMillisecond);

void readNks(benchmark::State& state)
{
    KwNksInfo info;
    info.name = "Warm Pad";
    info.vendor = "Kestrelvane";
    info.deviceType = "FX";
    info.bankChain = {"Stepweave", "Pads"};
    info.types = {KwNksTypeEntry{"Pad", {"Warm", "Wide"}}};
    // 64 KiB of state, so most of the bytes read are the state payload.
    info.state.assign(64 * 1024, 7);
    const std::vector<uint8_t> nisi = packNksInfo(info);
    // The RIFF size field is left as zero; the NISI chunk follows the type tag.
    std::vector<uint8_t> bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'N', 'I', 'K', 'S', 'N', 'I', 'S', 'I'};
    // The chunk length counts the four bytes inserted before the packed info as well as the info
    // itself, written little-endian.
    const uint32_t length = static_cast<uint32_t>(nisi.size() + 4);
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    bytes.insert(bytes.end(), nisi.begin(), nisi.end());
    for (auto _ : state)
    {
        KwNksInfo out;
        benchmark::DoNotOptimize(readNksBytes(out, bytes.data(), bytes.size(), 1));
    }
    // Reported as throughput over the whole buffer, header included.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(readNks);
} // namespace
