#include "tools/stepweave-host/KwHost.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdint>

namespace KW_TEST_FILE_ID
{

// The render host's transport reports the tick of each sample exactly where a sample falls on a tick: at these
// rates and tempos every sample is a whole number of ticks, and a tick one short would move the song position the
// plug-in sees at a block start by a fortieth of a frame, enough to open a step a tick late at some block sizes.
TEST(HostTransport, SamplesOnTicksReportThatTick)
{
    struct Case
    {
        double rate;
        double tempo;
        int64_t ticksPerSample;
    };
    const Case cases[] = {{48000.0, 120.0, 40}, {96000.0, 90.0, 15}, {44100.0, 110.25, 40}, {192000.0, 60.0, 5}};
    for (const Case& k : cases)
    {
        KwTransportState transport;
        transport.tempo = k.tempo;
        int wrong = 0;
        for (int64_t sample = 0; sample < 400000; ++sample)
        {
            transport.samplePosition = sample;
            wrong += transport.tickPosition(k.rate, KwHostInstance::kTicksPerQuarter) != sample * k.ticksPerSample;
        }
        EXPECT_EQ(wrong, 0) << k.rate << " Hz at " << k.tempo << " bpm";
    }
}

} // namespace KW_TEST_FILE_ID
