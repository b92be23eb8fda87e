// A valid sample larger than the memory there is: each loader refuses it with a message instead of letting an
// allocation throw through code that catches nothing. The file is sparse (a WAV header, then a hole of almost
// 4 GB of silence), and each load runs in a child whose address space is capped a little above what it uses.
#include "framework/samples/KwAnalysedSample.h"
#include "framework/samples/KwPreview.h"
#include "framework/samples/KwSampleData.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include "tests/common/KwTestFile.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace KW_TEST_FILE_ID
{

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr uint32_t kDataBytes = 0xFFFFFEC0u; // 16-bit mono: 2147483488 frames; the RIFF size still fits

void put32(unsigned char* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A 16-bit mono 44.1 kHz WAV whose data chunk holds kDataBytes bytes, nearly all of them a hole in the file.
std::string writeHugeWav()
{
    const std::string path = ::testing::TempDir() + "huge-" + std::to_string(::getpid()) + ".wav";
    unsigned char h[44] = {};
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    h[20] = 1; // PCM
    h[22] = 1; // mono
    std::memcpy(h + 36, "data", 4);
    put32(h + 4, 36 + kDataBytes);
    put32(h + 24, 44100);
    put32(h + 28, 88200);
    h[32] = 2;
    h[34] = 16;
    put32(h + 40, kDataBytes);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return "";
    const bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
    std::fclose(f);
    if (!ok || ::truncate(path.c_str(), static_cast<off_t>(sizeof h) + kDataBytes) != 0)
        return "";
    return path;
}

// Caps the address space at what the process maps now plus 512 MB: a sample of gigabytes cannot be allocated.
void capAddressSpace()
{
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (512ull << 20);
    ::setrlimit(RLIMIT_AS, &limit);
}

struct Loader
{
    const char* name;
    // Loads the file; the refusal's message, or "LOADED" / "NO MESSAGE".
    std::function<std::string(const std::string&)> load;
};

std::string verdict(bool loaded, const std::string& message)
{
    return loaded ? "LOADED" : (message.empty() ? "NO MESSAGE" : message);
}

const Loader kLoaders[] = {
    {"analysed sample",
     [](const std::string& path)
     {
         KwAnalysedSample sample;
         sample.analysisMode = 4;
         const bool loaded = sample.loadSampleWithAnalysis(path.c_str(), 1, nullptr) == 1;
         return verdict(loaded || sample.left != nullptr, sample.loadError);
     }},
    {"preview",
     [](const std::string& path)
     {
         KwPreview preview;
         return verdict(preview.load(path.c_str()), preview.loadError);
     }},
    {"sample data",
     [](const std::string& path)
     {
         KwSampleData data;
         const bool loaded = data.loadFile(path.c_str(), nullptr, nullptr);
         return verdict(loaded || data.frames != 0, data.loadError);
     }},
};

TEST(SampleMemoryRefusal, AHugeValidFileIsRefusedWithAMessage)
{
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer runtime needs the address space the cap takes away";
    const std::string path = writeHugeWav();
    ASSERT_FALSE(path.empty());
    // Forked children: the file is written once.
    ::testing::FLAGS_gtest_death_test_style = "fast";
    for (const Loader& loader : kLoaders)
    {
        SCOPED_TRACE(loader.name);
        // The child prints its verdict and exits 0; a throwing allocation aborts it instead.
        EXPECT_EXIT(
            {
                capAddressSpace();
                const std::string result = loader.load(path);
                std::fprintf(stderr, "verdict: %s\n", result.c_str());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "verdict: not enough memory for a sample of 2147483488 frames");
    }
    std::remove(path.c_str());
}
} // namespace

} // namespace KW_TEST_FILE_ID
