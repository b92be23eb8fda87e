#include "TableTestSupport.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwTableXY.h"
#include "tests/common/KwAllocationCounter.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

// An audio-like reader walks the tables once per "tick" while an editor thread resizes, reloads, randomises and
// pastes them and a view paints them. Every value the reader sees is either 0 (busy) or a value the editor
// stored; the reader never allocates.
TEST(TableThreads, AudioReaderSurvivesEditsAndResizes)
{
    KwTableXY knobs(nullptr, 32, 1, 1);
    KwTableXY events(nullptr, 8, 0, 1);
    KwTable plain(nullptr, 16);
    knobs.setRowCount(12);
    knobs.copyKey = 77;

    KwTableXY shape(nullptr, 24, 1, 1);
    shape.setRowCount(5);
    for (uint64_t c = 0; c < 24; ++c)
        shape.setValueAt(c, 4, 0.5f);
    const std::vector<uint32_t> stored = kwWriteWords(shape);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> ticks{0};
    std::atomic<int> badValues{0};
    std::atomic<size_t> allocations{0};

    std::thread audio(
        [&]
        {
            uint64_t step = 0;
            while (!stop.load())
            {
                KwAllocationGuard guard;
                float sum = 0.0f;
                for (int k = 0; k < 32; ++k)
                {
                    const float a = knobs.getCurrentRowValue(step % 40);
                    const float b = knobs.getValue(step % 33);
                    const float c = knobs.valueAt(static_cast<float>(step % 35) * 0.9f);
                    const float d = events.getValueAt(step % 9, 0);
                    const float e = plain.valueAt(static_cast<float>(step % 20) * 0.75f);
                    const float f = knobs.getNormalized(step % 32);
                    for (float v : {a, b, c, d, e, f})
                        if (!(v >= 0.0f && v <= 1.0f))
                            badValues.fetch_add(1);
                    sum += a + b + c + d + e + f;
                    ++step;
                }
                allocations.fetch_add(guard.count());
                ticks.fetch_add(1);
                (void)sum;
            }
        });

    std::thread view(
        [&]
        {
            while (!stop.load())
            {
                if (knobs.beginDrawing(5))
                {
                    float sum = 0.0f;
                    for (uint64_t c = 0; c < knobs.size(); ++c)
                        sum += knobs.peek(c);
                    (void)sum;
                    knobs.endDrawing();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    // Waits until the reader has run a few more ticks, so that both threads truly overlap.
    std::atomic<int> readerStalls{0};
    auto letReaderRun = [&]
    {
        const uint64_t target = ticks.load() + 5;
        if (!waitFor([&] { return ticks.load() >= target; }))
            readerStalls.fetch_add(1);
    };

    std::thread editor(
        [&]
        {
            letReaderRun();
            for (int round = 0; round < 150; ++round)
            {
                if (round % 25 == 0)
                    letReaderRun();
                knobs.setSize(round % 2 ? 16 : 32, round % 3);
                knobs.setRowCount(1 + round % 12);
                knobs.setCurrentRow(static_cast<uint64_t>(round % 12));
                knobs.setCurrentRowPosition(static_cast<float>(round % 7) * 0.4f);
                for (uint64_t c = 0; c < 32; ++c)
                    knobs.setValue(c, static_cast<float>(c % 5) * 0.25f);
                knobs.randomize();
                knobs.jitter();
                knobs.shiftLeft(0, 0);
                knobs.copy(0, 8);
                knobs.paste(0, 0);
                events.setValueAt(static_cast<uint64_t>(round % 8), 0, 0.75f);
                events.setSize(round % 2 ? 4 : 8, 1);
                plain.setSize(static_cast<uint64_t>(4 + round % 13), round % 3);
                plain.setValue(static_cast<uint64_t>(round % 4), 1.0f);
                if (round % 10 == 0)
                {
                    // A read that finds the reader or the view inside past the rebuild's bound is refused and
                    // changes nothing; it applies once they have let go.
                    std::vector<uint32_t> words = stored;
                    EXPECT_TRUE(waitFor(
                        [&]
                        {
                            KwChunk chunk;
                            chunk.borrow(words.data(), words.size() * 4);
                            return knobs.readChunk(chunk, 0) == 1;
                        }))
                        << "the stored table was never read, round " << round;
                }
            }
            stop.store(true);
        });

    editor.join();
    audio.join();
    view.join();
    EXPECT_EQ(readerStalls.load(), 0) << "the reader stopped running";
    EXPECT_GE(ticks.load(), 35u);
    EXPECT_EQ(badValues.load(), 0);
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_FALSE(knobs.isBusy());
    EXPECT_EQ(knobs.getFlags() & KwTable::drawing, 0u);
}

// Two editing threads (the UI and a state loader) contend for one table: each rebuild waits its turn, none is
// lost half-way, and the table ends consistent.
TEST(TableThreads, RebuildsFromTwoThreadsTakeTurns)
{
    KwTableXY table(nullptr, 8, 1, 1);
    std::thread a(
        [&]
        {
            for (int i = 0; i < 300; ++i)
                table.setSize(i % 2 ? 8 : 12, 0);
        });
    std::thread b(
        [&]
        {
            for (int i = 0; i < 300; ++i)
                table.setRowCount(static_cast<uint64_t>(1 + i % 6));
        });
    a.join();
    b.join();
    const uint64_t columns = table.size();
    for (uint64_t r = 0; r < table.getRowCount(); ++r)
        EXPECT_EQ(table.row(r)->size(), columns) << r;
    EXPECT_FALSE(table.isBusy());
}

// A view copies from the current table while the instance that made it current is released on another thread.
TEST(TableThreads, CopyFromTheCurrentTableWhileItGoes)
{
    KwTableXY target(nullptr, 16, 1, 1);
    std::atomic<int> released{0};
    std::atomic<int> copies{0};
    std::atomic<bool> stop{false};
    std::thread owner(
        [&]
        {
            while (!stop.load())
            {
                KwTableXY current(nullptr, 16, 1, 1);
                for (uint64_t c = 0; c < 16; ++c)
                    current.setValue(c, 0.75f);
                current.makeCurrent();
                released.fetch_add(1);
            }
        });
    // Copies go on until the owner has released many current tables while they ran.
    const bool overlapped = waitFor(
        [&]
        {
            target.copyFromCurrent();
            copies.fetch_add(1);
            return copies.load() >= 200 && released.load() >= 200;
        });
    stop.store(true);
    owner.join();
    EXPECT_TRUE(overlapped) << "copies " << copies.load() << ", tables released " << released.load();
    for (uint64_t c = 0; c < 16; ++c)
        EXPECT_TRUE(target.getValue(c) == 0.0f || target.getValue(c) == 0.75f) << c;
    EXPECT_EQ(KwTable::getCurrentTable(), nullptr);
}

// The control tick's reader: it enters the tables' read gate once per tick and reads every table through the gated
// lookups, while an editor rebuilds the tables (columns, rows, a chunk load). Each rebuild waits for the tick to
// leave the gate and then goes through; the reader sees only 0 (busy) or values the editor stored.
TEST(TableThreads, GatedTickReaderAndRebuildsTakeTurns)
{
    KwTableReadGate gate;
    KwTableXY knobs(nullptr, 32, 1, 1);
    KwTableXY events(nullptr, 8, 0, 1);
    knobs.setRowCount(12);
    knobs.setReadGate(&gate);
    events.setReadGate(&gate);

    KwTableXY shape(nullptr, 24, 1, 1);
    shape.setRowCount(5);
    for (uint64_t c = 0; c < 24; ++c)
        shape.setValueAt(c, 4, 0.5f);
    const std::vector<uint32_t> stored = kwWriteWords(shape);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> ticks{0};
    std::atomic<int> badValues{0};
    std::atomic<size_t> allocations{0};

    std::thread audio(
        [&]
        {
            uint64_t step = 0;
            while (!stop.load())
            {
                KwAllocationGuard guard;
                {
                    const KwTableReadScope scope(gate);
                    for (int k = 0; k < 30; ++k)
                    {
                        const float a = knobs.gatedCurrentRowValue(step % 40);
                        const float b = events.gatedValueAt(step % 9, step % 3);
                        for (float v : {a, b})
                            if (!(v >= 0.0f && v <= 1.0f))
                                badValues.fetch_add(1);
                        ++step;
                    }
                }
                allocations.fetch_add(guard.count());
                ticks.fetch_add(1);
                // The effects run between ticks, outside the gate.
                std::this_thread::yield();
            }
        });

    auto letReaderRun = [&]
    {
        const uint64_t target = ticks.load() + 5;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ticks.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    };

    int refused = 0;
    letReaderRun();
    for (int round = 0; round < 120; ++round)
    {
        if (round % 20 == 0)
            letReaderRun();
        const uint64_t columns = round % 2 ? 16 : 32;
        const uint64_t rowCount = 1 + static_cast<uint64_t>(round % 12);
        knobs.setSize(columns, round % 3);
        knobs.setRowCount(rowCount);
        refused += knobs.size() != columns || knobs.getRowCount() != rowCount;
        knobs.setCurrentRow(static_cast<uint64_t>(round % 12));
        for (uint64_t c = 0; c < 32; ++c)
            knobs.setValue(c, static_cast<float>(c % 5) * 0.25f);
        knobs.randomize();
        const uint64_t eventColumns = round % 2 ? 4 : 8;
        events.setSize(eventColumns, 1);
        events.setValueAt(static_cast<uint64_t>(round % 8), 0, 0.75f);
        refused += events.size() != eventColumns;
        if (round % 10 == 0)
        {
            std::vector<uint32_t> words = stored;
            KwChunk chunk;
            chunk.borrow(words.data(), words.size() * 4);
            refused += knobs.readChunk(chunk, 0) != 1;
        }
    }
    stop.store(true);
    audio.join();
    EXPECT_GE(ticks.load(), 10u);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(badValues.load(), 0);
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_FALSE(knobs.isBusy());
    EXPECT_FALSE(events.isBusy());
}

} // namespace KW_TEST_FILE_ID
