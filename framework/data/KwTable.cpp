/*
 * Keeps a resizable block of float entries with a range, a default and behaviour flags, and lets
 * audio, view and editing threads share it through a lock-free handshake. The block always holds
 * count + 1 floats; the entry at index count mirrors entry 0, so interpolation and smoothing past
 * the last entry wrap to the first. Readers bracket each access with enterRead/leaveRead and back
 * off while `busy` is set. Resizing and chunk loading take `busy` through acquireBusy(true), which
 * also waits for readers, painting views and the read gate to drain. A mutex-guarded static
 * pointer names one table that others can copy from.
 */
#include "framework/data/KwTable.h"

#include "framework/core/KwRandom.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/core/KwTruncate.h"
#include "framework/core/KwUnitClamp.h"
#include "framework/data/KwChunk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

// Set by makeCurrent and read by copyFromCurrent; leaveCurrent clears it only while it still names
// the leaving table.
std::atomic<KwTable*> KwTable::currentTable{nullptr};

uint64_t kwTruncIndex(float p)
{
    // NaN and positions at or below -1 name no entry; (-1, 0) truncates to 0.
    if (std::isnan(p) || p <= -1.0f)
        return UINT64_MAX;
    if (p < 1.0f)
        return 0;
    // This literal rounds to 2^64; a cast from a float at or above that is undefined behaviour, so
    // such positions saturate to UINT64_MAX. Below it, for example, 2.7 truncates to 2.
    if (p >= 18446744073709551615.0f)
        return UINT64_MAX;
    return static_cast<uint64_t>(p);
}

int32_t kwTruncInt(float v)
{
    return kwTruncSaturate(v);
}

namespace
{
float* allocateBlock(uint64_t entries)
{
    // 32-byte alignment serves both the 16-byte rule of the tables and the wider vector loads of the effects.
    const std::size_t bytes = (entries * sizeof(float) + 31) / 32 * 32;
    return static_cast<float*>(std::aligned_alloc(32, bytes));
}

void freeBlock(float* block)
{
    std::free(block);
}
} // namespace

KwTable::KwTable(KwSystemInfo* systemInfo, uint64_t initialCount)
    : system(systemInfo), activeEnd(static_cast<float>(initialCount))
{
    chunkTag = 4;
    // Mode 0 zeroes the new block and then calls fillDefaults, so a new table starts out at its
    // default or ramp.
    if (initialCount > 0)
        resizeValues(initialCount, 0);
    flags.store(kDefaultFlags, std::memory_order_release);
}

KwTable::~KwTable()
{
    // Leaving the current slot first takes the shared mutex, so the destructor waits for a
    // copyFromCurrent already reading this table and no later copy can find it once the block is
    // freed.
    leaveCurrent();
    releaseBlock();
}

std::unique_lock<std::mutex> KwTable::lockCurrentTable()
{
    // Never destroyed: clipboard copies leave the place from their destructors at process exit.
    static auto* mutex = new std::mutex();
    return std::unique_lock<std::mutex>(*mutex);
}

void KwTable::leaveCurrent()
{
    const auto lock = lockCurrentTable();
    KwTable* self = this;
    // The compare-exchange clears the slot only when it holds this table; a slot naming another
    // table is left alone.
    currentTable.compare_exchange_strong(self, nullptr);
}

// ---- flag handshake -------------------------------------------------------------------------------------------

bool KwTable::acquireBusy(bool quiesce)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kRebuildWaitMs);
    uint32_t old = flags.load(std::memory_order_relaxed);
    for (;;)
    {
        if ((old & busy) == 0)
        {
            // The weak exchange can fail spuriously or because another bit changed; `old` is then
            // reloaded and the loop retries without waiting.
            if (flags.compare_exchange_weak(old, old | busy, std::memory_order_seq_cst))
                break;
            continue;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::yield();
        old = flags.load(std::memory_order_relaxed);
    }
    // Without quiesce, new readers are turned away but readers and painters already inside are not
    // waited for.
    if (!quiesce)
        return true;
    // Readers stay for a few loads; a view may paint for a while and gives up when it sees `busy`.
    while ((flags.load(std::memory_order_seq_cst) & drawing) != 0 || readers.load(std::memory_order_seq_cst) != 0 ||
           (readGate != nullptr && readGate->occupied()))
    {
        if (Clock::now() >= deadline)
        {
            // When the deadline passes, `busy` is dropped again, so a failed acquire leaves the
            // flags as they were.
            releaseBusy();
            return false;
        }
        if (readers.load(std::memory_order_relaxed) != 0 || (readGate != nullptr && readGate->occupied()))
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void KwTable::releaseBusy()
{
    flags.fetch_and(~busy, std::memory_order_seq_cst);
}

bool KwTable::enterRead() const
{
    // The count goes up before `busy` is checked, both sequentially consistent, so either this
    // reader sees `busy` or a quiescing writer sees the count and waits.
    readers.fetch_add(1, std::memory_order_seq_cst);
    if ((flags.load(std::memory_order_seq_cst) & busy) != 0)
    {
        readers.fetch_sub(1, std::memory_order_release);
        return false;
    }
    return true;
}

void KwTable::leaveRead() const
{
    readers.fetch_sub(1, std::memory_order_release);
}

bool KwTable::beginDrawing(int waitMs)
{
    // `drawing` is raised before waiting, so a writer that sets `busy` from now on waits in
    // acquireBusy until endDrawing.
    flags.fetch_or(drawing, std::memory_order_seq_cst);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while ((flags.load(std::memory_order_seq_cst) & busy) != 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            endDrawing();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void KwTable::endDrawing()
{
    flags.fetch_and(~drawing, std::memory_order_seq_cst);
}

void KwTable::setFlags(uint32_t value)
{
    uint32_t old = flags.load(std::memory_order_relaxed);
    // Bits other than `busy` and `drawing` are taken from value; those two keep their current
    // state, so callers cannot take or drop the handshake here.
    while (!flags.compare_exchange_weak(old, (value & ~(busy | drawing)) | (old & (busy | drawing))))
    {
    }
}

void KwTable::setFlag(uint32_t bit, bool on)
{
    bit &= ~(busy | drawing);
    if (on)
        flags.fetch_or(bit);
    else
        flags.fetch_and(~bit);
}

// ---- value access ---------------------------------------------------------------------------------------------

void KwTable::store(uint64_t i, float v)
{
    std::atomic_ref<float>(values[i]).store(v, std::memory_order_relaxed);
}

float KwTable::leftOf(uint64_t i) const
{
    const uint64_t n = count.load(std::memory_order_relaxed);
    // Index 0 wraps to the last entry n − 1, the same neighbour the mirror entry gives from the
    // other side.
    return load(i == 0 ? n - 1 : i - 1);
}

float KwTable::rawEntry(uint64_t i) const
{
    if (!enterRead())
        return 0.0f;
    // The bound is <= rather than <, so index count reads the mirror of entry 0.
    const float v = (values && i <= count.load(std::memory_order_relaxed)) ? load(i) : 0.0f;
    leaveRead();
    return v;
}

float KwTable::peek(uint64_t i) const
{
    if (!enterRead())
        return 0.0f;
    const float v = i < count.load(std::memory_order_relaxed) ? load(i) : 0.0f;
    leaveRead();
    return v;
}

void KwTable::storeDirect(uint64_t i, float v)
{
    if (!enterRead())
        return;
    if (i < count.load(std::memory_order_relaxed))
        store(i, v);
    leaveRead();
}

float KwTable::rangeSpan() const
{
    return std::fabs(maximum - minimum);
}

float KwTable::normalize(float v) const
{
    // With minimum 0 and maximum 10, 5 gives (5 − 0) / 10 = 0.5 before kwUnit.
    return kwUnit((v - minimum) / rangeSpan());
}

float KwTable::denormalize(float n) const
{
    return rangeSpan() * kwUnit(n) + minimum;
}

float KwTable::incrementStep() const
{
    // A 0..1 range steps by 0.05, so 20 increments cross it; any other range steps by 1.
    return (maximum == 1.0f && minimum == 0.0f) ? 0.05f : 1.0f;
}

float KwTable::interpolated(float p) const
{
    const uint64_t i = kwTruncIndex(p);
    // The fraction is taken against the truncated index: p = 2.25 reads entries 2 and 3 and blends
    // a quarter of the way.
    const float f = p - static_cast<float>(i);
    const float a = load(i);
    return a + (load(i + 1) - a) * f;
}

void KwTable::setValueUnchecked(uint64_t i, float v)
{
    if ((flags.load(std::memory_order_relaxed) & distinctNeighbours) != 0 && v == leftOf(i))
        v = (v <= maximum - 0.0001f) ? v + 0.0001f : v - 0.0001f;
    store(i, v);
    if (i == 0)
        store(count.load(std::memory_order_relaxed), v);
}

void KwTable::setNormalizedUnchecked(uint64_t i, float n)
{
    n = kwUnit(n);
    const float span = rangeSpan();
    float v = span * n + minimum;
    const uint32_t f = flags.load(std::memory_order_relaxed);
    if ((f & distinctNeighbours) != 0 && v == leftOf(i))
        v += 0.0001f;
    if ((f & integerSteps) != 0)
    {
        // With integerSteps the value is rebuilt from n: for minimum 0 and maximum 4, n = 0.5
        // gives 2.5 truncated to 2, and n = 1 gives 5, which the clamp below brings back to 4. The
        // distinct-neighbour nudge above is replaced here.
        v = static_cast<float>(kwTruncInt(n * (span + 1.0f))) + minimum;
        v = std::min(std::max(v, minimum), maximum);
    }
    store(i, v);
    if (i == 0)
        store(count.load(std::memory_order_relaxed), v);
}

void KwTable::fillDefaults()
{
    const uint64_t n = count.load(std::memory_order_relaxed);
    if (!values)
        return;
    // Only the kRampDefault default with a maximum above 1 builds a ramp; any other default fills
    // every entry with that value.
    if (defaultValue != kRampDefault || maximum <= 1.0f)
    {
        for (uint64_t i = 0; i < n; ++i)
            setValueUnchecked(i, defaultValue);
        return;
    }
    const float cycle = kwRampCycle(system);
    float r = 0.0f;
    // The ramp counts 0, 1, 2… and restarts at the cycle length unless that length is 100: with a
    // cycle of 4 and six entries it writes 0, 1, 2, 3, 0, 1. The final pass with i == n writes
    // nothing; the mirror follows entry 0 through setValueUnchecked.
    for (uint64_t i = 0; i <= n; ++i)
    {
        if (i < n)
            setValueUnchecked(i, r);
        r += 1.0f;
        if (cycle != 100.0f && r >= cycle)
            r = 0.0f;
    }
}

// ---- lookups --------------------------------------------------------------------------------------------------

float KwTable::getValue(uint64_t i)
{
    if (!enterRead())
        return 0.0f;
    float v = 0.0f;
    if (i < count.load(std::memory_order_relaxed))
    {
        // The read position follows every successful lookup, so valueAtReadPosition later repeats
        // the last lookup.
        readPosition.store(static_cast<float>(i), std::memory_order_relaxed);
        v = load(i);
    }
    leaveRead();
    return v;
}

float KwTable::valueAt(float p)
{
    if ((flags.load(std::memory_order_relaxed) & interpolate) == 0)
        return getValue(kwTruncIndex(p));
    if (!enterRead())
        return 0.0f;
    float v = 0.0f;
    if (p >= 0.0f && p < static_cast<float>(count.load(std::memory_order_relaxed)))
    {
        readPosition.store(p, std::memory_order_relaxed);
        // Positions past the last entry blend toward the mirror: with four entries, p = 3.5 gives
        // halfway between entry 3 and entry 0.
        v = interpolated(p);
    }
    leaveRead();
    return v;
}

float KwTable::valueAtReadPosition()
{
    if (!enterRead())
        return 0.0f;
    const float p = readPosition.load(std::memory_order_relaxed);
    float v = 0.0f;
    if (p >= 0.0f && p < static_cast<float>(count.load(std::memory_order_relaxed)))
        v = interpolated(p);
    leaveRead();
    return v;
}

float KwTable::getNormalized(uint64_t i)
{
    if (!enterRead())
        return 0.0f;
    float v = 0.0f;
    if (i < count.load(std::memory_order_relaxed))
        v = normalize(load(i));
    leaveRead();
    return v;
}

float KwTable::normalizedAt(float p)
{
    if (!enterRead())
        return 0.0f;
    float v = 0.0f;
    if (p >= 0.0f && p < static_cast<float>(count.load(std::memory_order_relaxed)))
    {
        if ((flags.load(std::memory_order_relaxed) & interpolate) == 0)
            p = static_cast<float>(kwTruncIndex(p));
        const uint64_t i = kwTruncIndex(p);
        const float f = p - static_cast<float>(i);
        const float a = load(i);
        v = kwUnit(((a - minimum) + (load(i + 1) - a) * f) / rangeSpan());
    }
    leaveRead();
    return v;
}

// ---- single writes --------------------------------------------------------------------------------------------

void KwTable::writeAtWritePosition(float v)
{
    if (!enterRead())
        return;
    if (values)
    {
        const float p = writePosition;
        if (p >= 0.0f && p < static_cast<float>(count.load(std::memory_order_relaxed)))
            store(kwTruncIndex(p), v);
        // A write at position 0 also refreshes the mirror entry, as setValueUnchecked does for
        // index 0.
        if (p == 0.0f)
            store(count.load(std::memory_order_relaxed), v);
    }
    leaveRead();
}

void KwTable::storeAtWritePosition(float v)
{
    // The qualified call binds to this class's writeAtWritePosition even where a derived class
    // overrides it.
    KwTable::writeAtWritePosition(v);
}

void KwTable::storeRoundedAtWritePosition(float v)
{
    // Adding 0.5 before kwTruncInt rounds halves upward for positive values: 2.5 is stored as 3.
    storeAtWritePosition(static_cast<float>(kwTruncInt(v + 0.5f)));
}

void KwTable::setValue(uint64_t i, float v)
{
    if (!enterRead())
        return;
    if (i < count.load(std::memory_order_relaxed))
        setValueUnchecked(i, v);
    leaveRead();
}

void KwTable::setNormalized(uint64_t i, float n)
{
    if (!enterRead())
        return;
    if (i < count.load(std::memory_order_relaxed))
        setNormalizedUnchecked(i, n);
    leaveRead();
}

void KwTable::setNormalizedAt(float p, float n)
{
    if (p >= 0.0f && p < static_cast<float>(size()))
        setNormalized(kwTruncIndex(p), n);
}

void KwTable::setValues(const std::vector<float>& list)
{
    // The list holds normalised values; entries past the table's count are dropped by the bound in
    // setNormalized.
    for (uint64_t i = 0; i < list.size(); ++i)
        setNormalized(i, list[i]);
}

// ---- bulk edits -----------------------------------------------------------------------------------------------

void KwTable::incrementRange(uint64_t from, uint64_t to)
{
    if (!enterRead())
        return;
    const uint64_t n = count.load(std::memory_order_relaxed);
    if (values)
    {
        const float step = incrementStep();
        for (uint64_t i = from; i < std::min(to, n); ++i)
            store(i, std::min(load(i) + step, maximum));
    }
    leaveRead();
}

void KwTable::decrementRange(uint64_t from, uint64_t to)
{
    if (!enterRead())
        return;
    const uint64_t n = count.load(std::memory_order_relaxed);
    if (values)
    {
        const float step = incrementStep();
        for (uint64_t i = from; i < std::min(to, n); ++i)
            store(i, std::max(load(i) - step, minimum));
    }
    leaveRead();
}

void KwTable::resetToDefault()
{
    if (!enterRead())
        return;
    fillDefaults();
    leaveRead();
}

void KwTable::markModified() {}

void KwTable::setIntegerSteps(bool on)
{
    if (!on)
    {
        setFlag(integerSteps, false);
        return;
    }
    // Turning the flag on first rounds each existing entry to a whole number inside the range; the
    // flag is set even when readers are turned away and nothing is rounded.
    if (enterRead())
    {
        const uint64_t n = count.load(std::memory_order_relaxed);
        for (uint64_t i = 0; i < n; ++i)
        {
            const float v = static_cast<float>(kwTruncInt(load(i) + 0.5f));
            store(i, std::min(std::max(v, minimum), maximum));
        }
        leaveRead();
    }
    setFlag(integerSteps, true);
}

uint64_t KwTable::getCurrentRow()
{
    return 0;
}

void KwTable::makeCurrent()
{
    const auto lock = lockCurrentTable();
    currentTable.store(this, std::memory_order_release);
}

void KwTable::copyFromCurrent()
{
    const auto lock = lockCurrentTable();
    KwTable* source = currentTable.load(std::memory_order_acquire);
    // Only a different table of the same size is copied; the mutex held for the whole loop keeps
    // the source from finishing its destructor mid-copy.
    if (!source || source == this || source->size() != size())
        return;
    const uint64_t n = size();
    for (uint64_t i = 0; i < n; ++i)
        setValue(i, source->getValue(i));
}

void KwTable::smoothRange(uint64_t from, uint64_t to)
{
    if (!enterRead())
        return;
    const uint64_t n = count.load(std::memory_order_relaxed);
    // Entry 0 is skipped because it has no left neighbour here; the last entry reads the mirror on
    // its right.
    from = std::max<uint64_t>(from, 1);
    to = std::min(to, n);
    for (uint64_t i = from; i < to; ++i)
        store(i, (load(i - 1) + load(i + 1)) * 0.1f + load(i) * 0.8f);
    leaveRead();
}

void KwTable::clampAllValues()
{
    if (!values || !acquireBusy(false))
        return;
    const uint64_t n = count.load(std::memory_order_relaxed);
    // The loop runs to n inclusive, so the mirror entry is clamped too.
    for (uint64_t i = 0; values && i <= n; ++i)
        store(i, std::min(std::max(load(i), minimum), maximum));
    releaseBusy();
}

void KwTable::resetOutOfRangeValues()
{
    if (!values || !acquireBusy(false))
        return;
    const uint64_t n = count.load(std::memory_order_relaxed);
    for (uint64_t i = 0; values && i <= n; ++i)
    {
        const float v = load(i);
        if (v > maximum || v < minimum)
            store(i, defaultValue);
    }
    releaseBusy();
}

void KwTable::rotateLeft(uint64_t from, uint64_t to)
{
    const uint64_t n = size();
    if (n == 0)
        return;
    // A `to` of 0 or past the end means the end of the table.
    if (to == 0 || to > n)
        to = n;
    if (from >= to)
        return;
    const float first = getValue(from);
    // Each entry takes its right neighbour's value and the first value goes to the end: a, b, c
    // becomes b, c, a.
    for (uint64_t i = from; i + 1 < to; ++i)
        setValue(i, getValue(i + 1));
    setValue(to - 1, first);
}

void KwTable::rotateRight(uint64_t from, uint64_t to)
{
    const uint64_t n = size();
    if (n == 0)
        return;
    if (to == 0 || to > n)
        to = n;
    if (from >= to)
        return;
    const float last = getValue(to - 1);
    // Walking downward shifts each entry right and puts the last value first: a, b, c becomes c,
    // a, b.
    for (uint64_t i = to - 1; i > from; --i)
        setValue(i, getValue(i - 1));
    setValue(from, last);
}

void KwTable::makeNeighboursDistinct()
{
    if ((getFlags() & distinctNeighbours) == 0 || !enterRead())
        return;
    const uint64_t n = count.load(std::memory_order_relaxed);
    // Starting at 1 and running to n compares each entry, the mirror included, with its left
    // neighbour, using the same 0.0001 nudge as setValueUnchecked.
    for (uint64_t i = 1; values && i <= n; ++i)
    {
        const float v = load(i);
        if (v == load(i - 1))
            store(i, v <= maximum - 0.0001f ? v + 0.0001f : v - 0.0001f);
    }
    leaveRead();
}

void KwTable::jitter()
{
    if (size() == 0 || !acquireBusy(false))
        return;
    const uint64_t n = size();
    for (uint64_t i = 0; i < n; ++i)
    {
        const float r = KwRandom::nextUnit();
        setNormalized(i, r * 0.2f + (getNormalized(i) - 0.1f));
    }
    releaseBusy();
}

// ---- resizing -------------------------------------------------------------------------------------------------

void KwTable::releaseBlock()
{
    // Only a block registered under stateBufferRegistered is unregistered before it is freed.
    if (values && (flags.load(std::memory_order_relaxed) & stateBufferRegistered) != 0)
        kwUnregisterTableBlock(system, values);
    freeBlock(values);
    values = nullptr;
    count.store(0, std::memory_order_release);
}

void KwTable::rebuildBlock(uint64_t n, int32_t mode)
{
    if (n == 0)
    {
        releaseBlock();
        return;
    }
    // One extra float is allocated for the mirror entry; requests at or above kMaxSteps * 64 and
    // failed allocations both leave the table empty.
    float* block = n < kMaxSteps * 64 ? allocateBlock(n + 1) : nullptr;
    if (!block)
    {
        releaseBlock();
        return;
    }
    const uint64_t oldCount = count.load(std::memory_order_relaxed);
    float* old = values;
    // Mode 1 keeps the old entries in place and pads with the default; mode 2 resamples the old
    // contents over the new length; any other mode starts from zeros and fillDefaults.
    if (mode == 1 || mode == 2)
    {
        for (uint64_t j = 0; j <= n; ++j)
            block[j] = defaultValue;
        if (old && mode == 1)
        {
            for (uint64_t j = 0; j < std::min(oldCount, n); ++j)
                block[j] = old[j];
        }
        else if (old)
        {
            // Resampling steps through the old block by oldCount / n: four entries stretched to
            // eight read 0, 0, 1, 1, 2, 2, 3, 3, and the new mirror reads the old mirror at
            // position 4.
            const float step = static_cast<float>(oldCount) / static_cast<float>(n);
            float position = 0.0f;
            for (uint64_t j = 0; j <= n; ++j)
            {
                block[j] = old[std::min(kwTruncIndex(std::min(position, static_cast<float>(oldCount))), oldCount)];
                position += step;
            }
        }
        if ((flags.load(std::memory_order_relaxed) & stateBufferRegistered) != 0)
            kwRegisterTableBlock(system, block, (n + 1) * sizeof(float));
        if (old && (flags.load(std::memory_order_relaxed) & stateBufferRegistered) != 0)
            kwUnregisterTableBlock(system, old);
        freeBlock(old);
        values = block;
        count.store(n, std::memory_order_release);
    }
    else
    {
        // The reset rule compares entry 0 with the old last entry, which a fresh block does not have: start from
        // zeros so the first comparison is defined.
        for (uint64_t j = 0; j <= n; ++j)
            block[j] = 0.0f;
        if ((flags.load(std::memory_order_relaxed) & stateBufferRegistered) != 0)
            kwRegisterTableBlock(system, block, (n + 1) * sizeof(float));
        if (old && (flags.load(std::memory_order_relaxed) & stateBufferRegistered) != 0)
            kwUnregisterTableBlock(system, old);
        freeBlock(old);
        values = block;
        count.store(n, std::memory_order_release);
        fillDefaults();
    }
    lengthInBeats = kwStepsToBeats(system, n);
    // The final pass clamps all n + 1 entries, so old or default values outside the current range
    // come back inside it.
    for (uint64_t j = 0; j <= n; ++j)
    {
        const float v = values[j];
        values[j] = v > maximum ? maximum : std::max(v, minimum);
    }
}

void KwTable::resizeValues(uint64_t n, int32_t mode)
{
    if (!acquireBusy(true))
        return;
    rebuildBlock(n, mode);
    releaseBusy();
}

void KwTable::setSize(uint64_t n, int32_t mode)
{
    // An unchanged size returns at once, so the mode has no effect then.
    if (n == size())
        return;
    resizeValues(n, mode);
}

void KwTable::setLengthInBeats(float beats, int32_t mode)
{
    lengthInBeats = beats;
    // A negative step count clamps to 0, which releases the block.
    setSize(static_cast<uint64_t>(std::max(0, kwTruncInt(kwBeatsToSteps(system, beats)))), mode);
}

void KwTable::setLengthInBars(float bars, int32_t mode)
{
    // Four beats make a bar: 2 bars ask for 8 beats.
    setLengthInBeats(bars * 4.0f, mode);
}

// ---- chunk ----------------------------------------------------------------------------------------------------

int32_t KwTable::parseChunk(KwChunk& chunk, ChunkData& out)
{
    out.defaultValue = chunk.readFloat();
    out.maximum = chunk.readFloat();
    out.minimum = chunk.readFloat();
    const int32_t w = chunk.readInt();
    int32_t n = w;
    out.normalised = true;
    // Chunks that carry the magic add a version and the count; a chunk without it has the count in
    // that word and holds normalised values. Version 0 and below are also normalised.
    if (w == kChunkMagic)
    {
        const int32_t version = chunk.readInt();
        n = chunk.readInt();
        out.normalised = version <= 0;
    }
    // The count is checked against kMaxSteps and the bytes left before anything is allocated;
    // failure answers 3, success 1.
    if (chunk.hasFailed() || n < 0 || static_cast<uint64_t>(n) > kMaxSteps || !chunk.canRead(static_cast<uint64_t>(n)))
    {
        chunk.markFailed();
        return 3;
    }
    out.values.resize(static_cast<size_t>(n));
    // Infinite or NaN range, default or entries fail the whole chunk.
    bool finite = std::isfinite(out.defaultValue) && std::isfinite(out.maximum) && std::isfinite(out.minimum);
    for (float& v : out.values)
    {
        v = chunk.readFloat();
        finite = finite && std::isfinite(v);
    }
    if (!finite)
        chunk.markFailed();
    return chunk.hasFailed() ? 3 : 1;
}

float KwTable::heldToRange(float v) const
{
    if (!fixedRange)
        return v;
    // Ordering the bounds first lets a reversed range, with minimum above maximum, still clamp.
    return std::clamp(v, std::min(minimum, maximum), std::max(minimum, maximum));
}

int32_t KwTable::readChunk(KwChunk& chunk, uint8_t skip)
{
    ChunkData data;
    // The chunk is parsed in full before `busy` is taken, so a bad chunk leaves the table
    // untouched; with skip it is only consumed.
    if (parseChunk(chunk, data) != 1)
        return 3;
    if (skip)
        return 1;
    if (!acquireBusy(true))
        return 3;
    if (!fixedRange)
    {
        maximum = data.maximum;
        minimum = data.minimum;
    }
    defaultValue = heldToRange(data.defaultValue);
    if (data.values.size() != count.load(std::memory_order_relaxed))
        rebuildBlock(data.values.size(), 0);
    const uint64_t have = count.load(std::memory_order_relaxed);
    for (uint64_t i = 0; i < std::min<uint64_t>(have, data.values.size()); ++i)
    {
        // Normalised entries map onto the range just loaded, or onto the held range when
        // fixedRange is set; raw entries are clamped only when the range is held.
        if (data.normalised)
            setNormalizedUnchecked(i, data.values[i]);
        else
            setValueUnchecked(i, heldToRange(data.values[i]));
    }
    releaseBusy();
    return 1;
}

void KwTable::writeChunk(KwChunk& chunk)
{
    chunk.writeFloat(defaultValue);
    chunk.writeFloat(maximum);
    chunk.writeFloat(minimum);
    chunk.writeInt(kChunkMagic);
    chunk.writeInt(kChunkVersion);
    const uint64_t n = size();
    chunk.writeInt(static_cast<int32_t>(n));
    // Version-1 values are raw: the reader applies them with setValue, so a range other than 0..1 survives.
    for (uint64_t i = 0; i < n; ++i)
        chunk.writeFloat(rawEntry(i));
}

void KwTable::readValues(KwChunk& chunk, std::vector<float>& out)
{
    chunk.readFloat();
    chunk.readFloat();
    chunk.readFloat();
    chunk.readInt();
    // The number of floats read comes from this table's size, not from the chunk; the header words
    // are read and discarded.
    const uint64_t n = size();
    if (!chunk.canRead(n))
    {
        chunk.markFailed();
        return;
    }
    for (uint64_t i = 0; i < n; ++i)
        out.push_back(chunk.readFloat());
}
