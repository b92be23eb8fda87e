// The first blocks after creation, a rate change and a state load, with every lane open so that the loop and
// stretch triggers unroll their history rings at once: the pages those blocks write are already resident, so the
// audio thread takes next to no page faults (before, a bar-long unroll faulted in over a thousand pages, and the
// delay lines' and loops' heads two pages each, lane by lane).
#include "plugin/KwUniClient.h"
#include "tools/demo-program/KwDemoProgram.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include "tests/common/KwTestFile.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
VstTimeInfo pagesTime;

VstIntPtr pagesHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterGetTime ? reinterpret_cast<VstIntPtr>(&pagesTime) : 0;
}

long threadFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Minor faults of the first four blocks of 256 frames, played from the song's start (a bar begins: every lane's
// trigger runs).
long firstBlockFaults(KwUniClient& c)
{
    std::vector<float> left(256, 0.25f), right(256, -0.25f);
    float* io[2] = {left.data(), right.data()};
    pagesTime.ppqPos = 0.0;
    const long before = threadFaults();
    for (int b = 0; b < 4; ++b)
    {
        c.processReplacing(io, io, 256);
        pagesTime.ppqPos += 256.0 / static_cast<double>(c.systemInfo().samplesPerBeat);
    }
    return threadFaults() - before;
}

void play(KwUniClient& c, double seconds)
{
    std::vector<float> left(256, 0.25f), right(256, -0.25f);
    float* io[2] = {left.data(), right.data()};
    for (int b = 0; b < static_cast<int>(seconds * c.systemInfo().sampleRate / 256.0); ++b)
    {
        c.processReplacing(io, io, 256);
        pagesTime.ppqPos += 256.0 / static_cast<double>(c.systemInfo().samplesPerBeat);
    }
}

TEST(FirstBlockPages, FirstBlocksAfterCreationRateChangeAndStateLoadTakeFewFaults)
{
    // A fault or two remain (stack, tables); a lane whose heads meet untouched pages adds two at least.
    constexpr long kAllowed = 8;
    pagesTime = VstTimeInfo{};
    pagesTime.tempo = 120.0;
    pagesTime.flags = kVstTransportPlaying | kVstCyclePosValid;
    auto c = std::make_unique<KwUniClient>(pagesHost, 0, 0);
    c->setSampleRate(192000.0f);
    ASSERT_EQ(applyEveryLaneProgram(*c), -1);
    EXPECT_LT(firstBlockFaults(*c), kAllowed) << "after creation";

    void* data = nullptr;
    const VstInt32 bytes = c->getChunk(&data);
    const std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
    play(*c, 2.5); // every ring written through
    c->setChunk(const_cast<uint8_t*>(saved.data()), static_cast<VstInt32>(saved.size()));
    EXPECT_LT(firstBlockFaults(*c), kAllowed) << "after a state load";

    play(*c, 2.5);
    c->setSampleRate(96000.0f);
    EXPECT_LT(firstBlockFaults(*c), kAllowed) << "after a rate change";
}
} // namespace

} // namespace KW_TEST_FILE_ID
