#include "tests/common/KwChecksum.h"
#include "tests/plugin/ProcessFixture.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

// The whole engine over half a minute, folded into one checksum: every lane opens and closes on its own steps,
// knobs, envelopes, the Vinyl lane's mode and the filter type move, the host's tempo visits the slowest and fast
// values, and the rate changes twice. Any change to the arithmetic of an effect or of the engine shows here, so
// the chain can be reorganised with its sound proven unchanged.
namespace
{
// Also tells which lanes were heard open at some point.
uint64_t renderChain(int block, std::vector<bool>& opened)
{
    opened.assign(kLaneCount, false);
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(48000.0f);
    c->laneSwitches().rstMidiSwitch.set(0.0f, 0.0f, 0);
    c->updateTransportGate();
    c->transport().setStepsPerBeat(4.0f);
    c->deriveStepTiming();
    setLoopRange(*c, 0, 31);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        addZone(*c, lane, lane, lane + 9);
        if (lane + 16 <= 31)
            addZone(*c, lane, lane + 16, lane + 16 + lane % 5);
    }

    KwFnv fnv;
    KwLcg rng{4242u};
    double ppq = 0.0;
    double tempo = 120.0;
    float phase = 0.0f;
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    const double tempos[] = {45.0, 173.0, 97.0, 240.0, 60.0, 120.0};
    const int knobs[] = {2,  3,  4,  5,  6,  8,  9,  12, 13, 14, 15, 16, 18, 19, 22, 23, 24,
                         26, 27, 28, 30, 31, 32, 33, 34, 36, 37, 40, 41, 42, 44, 45, 46, 47,
                         48, 50, 51, 52, 56, 57, 58, 61, 62, 63, 64, 67, 68, 69, 70};
    const int knobCount = static_cast<int>(sizeof(knobs) / sizeof(knobs[0]));
    long frame = 0;
    for (int second = 0; second < 30; ++second)
    {
        if (second == 15 || second == 22)
            c->setSampleRate(second == 15 ? 96000.0f : 44100.0f);
        if (second % 4 == 2)
            tempo = tempos[(second / 4) % 6];
        const int frames = static_cast<int>(c->systemInfo().sampleRate);
        for (int done = 0; done < frames; done += block, frame += block)
        {
            if ((frame / block) % 37 == 0)
            {
                for (int k = 0; k < 4; ++k)
                    c->setParameter(knobs[rng.next() % static_cast<uint32_t>(knobCount)], rng.unit());
                c->setParameter(kParamFirstEnvelope + static_cast<int>(rng.next() % 28), rng.unit());
            }
            if ((frame / block) % 401 == 0)
            {
                c->setParameter(kParamVinylMode, (rng.next() % 3) * 0.5f);
                c->setParameter(kParamFilterType, rng.unit());
            }
            const int n = frames - done < block ? frames - done : block;
            for (int i = 0; i < n; ++i)
            {
                phase += 0.0211f;
                if (phase > 6.2831855f)
                    phase -= 6.2831855f;
                const float noise = rng.unit() - 0.5f;
                left[i] = 0.5f * std::sin(phase) + 0.2f * noise;
                right[i] = 0.4f * std::sin(1.5f * phase) - 0.2f * noise;
            }
            hostPlays(ppq, tempo);
            float* io[2] = {left.data(), right.data()};
            c->processReplacing(io, io, n);
            ppq += static_cast<double>(n) * tempo / (60.0 * c->systemInfo().sampleRate);
            for (int i = 0; i < n; ++i)
            {
                fnv.add(left[i]);
                fnv.add(right[i]);
            }
            for (int lane = 0; lane < kLaneCount; ++lane)
                if (c->lanes()[lane].level > 0.0f)
                    opened[lane] = true;
        }
    }
    return fnv.h;
}
} // namespace

TEST(FullChainGolden, HalfAMinuteOfEveryLaneRendersAsBefore)
{
    struct Row
    {
        int block;
        uint64_t expected;
    };
    const Row rows[] = {{64, 0x0820406eb19a0466ull}, {333, 0xbed9029bebfc3cd0ull}};
    for (const Row& row : rows)
    {
        std::vector<bool> opened;
        const uint64_t h = renderChain(row.block, opened);
        EXPECT_EQ(h, row.expected) << "block " << row.block << " 0x" << std::hex << h;
        for (int lane = 0; lane < kLaneCount; ++lane)
            EXPECT_TRUE(opened[lane]) << "lane " << lane << " never opened, block " << row.block;
    }
}

} // namespace KW_TEST_FILE_ID
