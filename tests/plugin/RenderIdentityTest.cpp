// Renders the demo program and the every-lane program at a fixed block size and compares a hash of every output
// word with the value this build of the engine gives. A change that is meant to leave the sound alone (a faster
// loop, a reordered member) must leave these hashes as they are; a change that is meant to change the sound
// updates them in the same commit and says why.
#include "tests/plugin/ProcessFixture.h"
#include "tools/demo-program/KwDemoProgram.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;
// Three seconds at 120 bpm: six beats, three times round the demo's bar, the echoes and the tail included.
constexpr int kFrames = 3 * 48000;

// A drum-like input built from adds and multiplies only, so that it is the same word for word on every machine:
// a sawtooth bass, and a noise burst with an exponential decay every quarter of a beat.
void fillInput(std::vector<float>& left, std::vector<float>& right)
{
    left.resize(kFrames);
    right.resize(kFrames);
    uint32_t noise = 22222u;
    float phase = 0.0f;
    float burst = 0.0f;
    for (int i = 0; i < kFrames; ++i)
    {
        if (i % 6000 == 0)
            burst = 0.8f;
        burst *= 0.9993f;
        noise = noise * 1664525u + 1013904223u;
        const float n = static_cast<float>(noise >> 8) * (1.0f / 8388608.0f) - 1.0f;
        phase += 110.0f / kRate;
        if (phase >= 1.0f)
            phase -= 1.0f;
        const float saw = 0.3f * (2.0f * phase - 1.0f);
        left[i] = saw + burst * n;
        right[i] = saw - 0.5f * burst * n;
    }
}

// FNV-1a, 64 bits, over the float words of both channels, frame by frame.
uint64_t hashFrames(const std::vector<float>& left, const std::vector<float>& right)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](float v)
    {
        uint32_t word;
        std::memcpy(&word, &v, sizeof word);
        for (int b = 0; b < 4; ++b)
        {
            h ^= (word >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        mix(left[i]);
        mix(right[i]);
    }
    return h;
}

using ProgramBuilder = int (*)(KwUniClient&);

// The host plays from beat 0 at 120 bpm and reports the exact position of every block's first frame.
uint64_t renderHash(ProgramBuilder program)
{
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(kRate);
    EXPECT_EQ(program(*c), -1);
    std::vector<float> left, right;
    fillInput(left, right);
    for (int done = 0; done < kFrames; done += kBlock)
    {
        const int n = kFrames - done < kBlock ? kFrames - done : kBlock;
        hostTime.ppqPos = static_cast<double>(done) / c->systemInfo().samplesPerBeatExact;
        float* io[2] = {left.data() + done, right.data() + done};
        c->processReplacing(io, io, n);
    }
    return hashFrames(left, right);
}
} // namespace

TEST(RenderIdentity, DemoAndEveryLaneProgramsRenderTheSameWords)
{
    struct Case
    {
        const char* name;
        ProgramBuilder program;
        uint64_t expected;
    };
    const Case cases[] = {
        {"demo", applyDemoProgram, 0xe98ee188ddeb1948ull},
        {"every lane", applyEveryLaneProgram, 0xb7a761cf37345b78ull},
    };
    for (const Case& c : cases)
    {
        const uint64_t h = renderHash(c.program);
        EXPECT_EQ(h, c.expected) << c.name << ": 0x" << std::hex << h;
    }
}

// The saved state of both programs, word for word: the writer may get faster, never different.
TEST(RenderIdentity, DemoAndEveryLaneStatesSaveTheSameWords)
{
    struct Case
    {
        const char* name;
        ProgramBuilder program;
        uint64_t expected;
    };
    const Case cases[] = {
        {"demo", applyDemoProgram, 0x9268058aaccf1b05ull},
        {"every lane", applyEveryLaneProgram, 0xa5e9f9dd3a4c7f33ull},
    };
    for (const Case& c : cases)
    {
        hostStopped();
        auto client = std::make_unique<KwUniClient>(clockHost, 0, 0);
        client->setSampleRate(kRate);
        ASSERT_EQ(c.program(*client), -1);
        void* data = nullptr;
        const VstInt32 bytes = client->getChunk(&data);
        ASSERT_GT(bytes, 0);
        uint64_t h = 14695981039346656037ull;
        for (VstInt32 i = 0; i < bytes; ++i)
        {
            h ^= static_cast<const uint8_t*>(data)[i];
            h *= 1099511628211ull;
        }
        EXPECT_EQ(h, c.expected) << c.name << ": 0x" << std::hex << h << std::dec << " over " << bytes << " bytes";
    }
}

} // namespace KW_TEST_FILE_ID
