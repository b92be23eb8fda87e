#include "framework/samples/KwGrainPlayer.h"
#include "framework/samples/KwPreview.h"
#include "framework/samples/KwSampleData.h"

#include "SampleTestSupport.h"

#include "tests/common/KwWaitFor.h"

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <cmath>
#include <thread>

namespace KW_TEST_FILE_ID
{

using namespace sampletest;

namespace
{
// Runs body on an audio thread until stopped, counting the passes; the owner waits for passes, never for time.
class AudioLoop
{
  public:
    template <typename Body>
    explicit AudioLoop(Body body)
        : thread(
              [this, body]() mutable
              {
                  while (!stop.load())
                  {
                      body();
                      passes.fetch_add(1);
                  }
              })
    {
    }
    ~AudioLoop()
    {
        stop.store(true);
        thread.join();
    }
    // Waits until the loop has run at least one whole pass that began after this call.
    bool waitForFreshPasses()
    {
        const uint64_t seen = passes.load();
        return waitFor([&] { return passes.load() >= seen + 2; });
    }

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> passes{0};
    std::thread thread;
};
} // namespace

// The owner loads one file after another while the audio thread renders the preview: each load waits for the
// renderer to let go before it exchanges the buffers, so the renderer only ever sees one whole file.
TEST(PreviewThreads, LoadingWhilePlayingIsSafe)
{
    const std::string a = writeWav16("threads_a.wav", std::vector<int16_t>(30000, 8192), 1);
    const std::string b = writeWav16("threads_b.wav", std::vector<int16_t>(20000, -16384), 1);
    for (uint8_t synced : {0, 1})
    {
        KwPreview preview;
        preview.synced = synced;
        ASSERT_TRUE(preview.load(a.c_str()));
        std::atomic<int> strange{0};
        {
            AudioLoop audio(
                [&]
                {
                    float l[256], r[256];
                    std::fill(l, l + 256, 0.0f);
                    std::fill(r, r + 256, 0.0f);
                    preview.render(l, r, 256);
                    for (int i = 0; i < 256; ++i)
                        if (!std::isfinite(l[i]) || std::fabs(l[i]) > 0.5001f)
                            strange.fetch_add(1);
                });
            for (int load = 0; load < 40; ++load)
            {
                ASSERT_TRUE(preview.load(load % 2 == 0 ? b.c_str() : a.c_str()));
                ASSERT_TRUE(audio.waitForFreshPasses());
            }
        }
        EXPECT_EQ(strange.load(), 0);
    }
}

// Samples are reloaded while grain players render them on the audio thread.
TEST(GrainPlayerThreads, LoadingWhileRenderingIsSafe)
{
    const std::string a = writeWav16("grains_a.wav", std::vector<int16_t>(6000, 16384), 1);
    std::vector<int16_t> stereo(2 * 9000);
    for (std::size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = static_cast<int16_t>(i % 2 == 0 ? -8192 : 8192);
    const std::string b = writeWav16("grains_b.wav", stereo, 2);
    KwAnalysedSample sample(2, 0);
    ASSERT_EQ(sample.loadSampleWithAnalysis(a.c_str(), 0, nullptr), 1);
    KwGrainPlayer first;
    first.sample = &sample;
    first.voiceCount = 16;
    first.grainLength = 700;
    first.spawnSpacing = 60.0f;
    KwGrainPlayer second = first;
    second.playerIndex = 1;
    second.firstVoice = 16;
    second.voiceCount = 0;
    std::atomic<int> strange{0};
    {
        AudioLoop audio(
            [&]
            {
                // An inactive sample (a load in progress) leaves the outputs as they were.
                float l[128] = {}, r[128] = {};
                first.position = (first.position + 97) % 12000;
                first.renderGrainBlock(l, r, 128);
                for (int i = 0; i < 128; ++i)
                    if (!std::isfinite(l[i]) || std::fabs(l[i]) > 16.0f)
                        strange.fetch_add(1);
                second.position = first.position;
                second.renderGrainSample(&l[0], &r[0]);
            });
        for (int load = 0; load < 30; ++load)
        {
            ASSERT_EQ(sample.loadSampleWithAnalysis(load % 2 == 0 ? b.c_str() : a.c_str(), 1, nullptr), 1);
            ASSERT_TRUE(audio.waitForFreshPasses());
        }
    }
    EXPECT_EQ(strange.load(), 0);
}

// A writer replaces the sample data while a playback side reads it between beginPlayback and endPlayback.
TEST(SampleDataThreads, WritersWaitForThePlaybackSide)
{
    KwSampleData sample;
    const std::vector<int16_t> small(100, 7), large(5000, -9);
    ASSERT_TRUE(sample.setSampleData(small.data(), nullptr, 100, 44100.0f));
    std::atomic<int> torn{0};
    {
        AudioLoop audio(
            [&]
            {
                if (!sample.beginPlayback())
                    return;
                const int32_t frames = sample.frames;
                const int16_t* left = sample.left;
                if (left != nullptr && frames > 0)
                {
                    const int16_t first = left[0];
                    for (int32_t i = 0; i <= frames; ++i)
                        if (left[i] != first)
                            torn.fetch_add(1);
                    if ((first == 7 && frames != 100) || (first == -9 && frames != 5000))
                        torn.fetch_add(1);
                }
                sample.endPlayback();
            });
        for (int round = 0; round < 40; ++round)
        {
            const std::vector<int16_t>& next = round % 2 == 0 ? large : small;
            ASSERT_TRUE(sample.setSampleData(next.data(), nullptr, static_cast<int32_t>(next.size()), 44100.0f));
            ASSERT_TRUE(audio.waitForFreshPasses());
        }
    }
    EXPECT_EQ(torn.load(), 0);
}

} // namespace KW_TEST_FILE_ID
