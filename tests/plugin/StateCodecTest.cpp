#include "plugin/KwStateCodec.h"

#include "plugin/KwEngineIndex.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{
namespace
{
// The codec alone, over two value records (a lane knob and a table smoothing), with a host that logs what the
// codec asks of it.
struct FakeCodecHost final : KwStateCodecHost
{
    FakeCodecHost()
    {
        first.init(11, kParamReverbMix, 1, &firstValue, nullptr, "First", "", KwParamRecord::kPlainFlags, 0.5f);
        second.init(12, kParamXloopSmoothA, 1, &secondValue, nullptr, "Second", "", KwParamRecord::kPlainFlags, 0.5f);
        records[0] = {&first, &second};
    }

    const std::vector<KwParamRecord*>& sectionRecords(int section) override { return records[section]; }
    const std::vector<KwParamRecord*>& presetResetRecords() override { return none; }
    std::unique_lock<std::recursive_mutex> lockProgramState() override { return std::unique_lock(mutex); }
    bool holdAudio() override
    {
        log.push_back("hold");
        return true;
    }
    void holdAudioWithoutWaiting() override { log.push_back("hold"); }
    void releaseAudio() override { log.push_back("release"); }
    void setParameter(int32_t index, float value) override
    {
        log.push_back("set " + std::to_string(index) + " " + std::to_string(value));
    }
    bool knobTablesPlayed() override { return !playState.empty(); }
    void capturePlayState(std::vector<float>& words) override { words = playState; }
    bool playStateFits(const float*, std::size_t count) override { return count == 3; }
    void restorePlayState(const float* words) override
    {
        log.push_back("restore " + std::to_string(words[0]) + " " + std::to_string(words[2]));
    }
    void refillStateBuffersAfterRead() override { log.push_back("refill"); }
    void tellHostTempoAfterLoad(float) override { log.push_back("tempo"); }
    void requestAllNotesOffAfterLoad() override { log.push_back("notes off"); }
    void requestRedraw() override { log.push_back("redraw"); }

    KwShared<float> firstValue{0.5f};
    KwShared<float> secondValue{0.5f};
    KwParamRecord first;
    KwParamRecord second;
    std::vector<KwParamRecord*> records[kPresetSectionCount];
    std::vector<KwParamRecord*> none;
    std::recursive_mutex mutex;
    std::vector<float> playState;
    std::vector<std::string> log;
};

// A codec with its host and the fields it is given.
struct CodecRig
{
    CcMap map;
    std::atomic<uint8_t> editFlag{0};
    std::atomic<uint8_t> visit{0};
    KwShared<float> isolate{0.0f};
    KwSectionPresetState presetFiles;
    KwShared<int32_t> program{0};
    KwSystemInfo systemInfo;
    std::atomic<uint8_t> loading{0};
    KwParameterQueue queue;
    FakeCodecHost host;
    KwStateCodec codec{host, {map, editFlag, visit, isolate, presetFiles, program, systemInfo, loading, queue}};
};

std::vector<uint8_t> hostState(CodecRig& rig)
{
    void* data = nullptr;
    const int32_t bytes = rig.codec.getChunk(&data);
    const auto* begin = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(begin, begin + bytes);
}

bool read(CodecRig& rig, std::vector<uint8_t> bytes, bool fromHost)
{
    KwChunk chunk;
    chunk.borrow(bytes.data(), bytes.size());
    return rig.codec.applyPresetChunk(chunk, 0, fromHost, true, false, false);
}

// The index of the first word equal to `word` from `from` on, or the word count.
std::size_t findWord(const std::vector<uint8_t>& bytes, uint32_t word, std::size_t from)
{
    for (std::size_t i = from; i + 1 <= bytes.size() / 4; ++i)
    {
        uint32_t w = 0;
        std::memcpy(&w, bytes.data() + i * 4, 4);
        if (w == word)
            return i;
    }
    return bytes.size() / 4;
}
} // namespace

// An accepted chunk reaches the engine only between the hold and its release, in chunk order, and a host state
// brings the play state and the program words; a preset read takes neither.
TEST(StateCodec, AcceptedChunksChangeTheEngineOnlyUnderTheHold)
{
    CodecRig saver;
    saver.host.firstValue.store(0.25f);
    saver.host.secondValue.store(0.75f);
    saver.host.playState = {1.0f, 2.0f, 3.0f};
    saver.map.slots[7] = {{4, 1}};
    saver.presetFiles.sectionPresetName[0] = "Saved";
    saver.program.store(9);
    saver.codec.setProgramBankPosition(2);
    // A change still queued for the audio thread is saved as the value it will leave.
    ASSERT_TRUE(saver.queue.push(kParamXloopSmoothA, 0.5f));
    const std::vector<uint8_t> state = hostState(saver);
    ASSERT_FALSE(state.empty());

    struct Case
    {
        bool fromHost;
        std::vector<std::string> log;
        int32_t program;
        int64_t bankPosition;
    };
    const std::string setFirst = "set " + std::to_string(kParamReverbMix) + " " + std::to_string(0.25f);
    const std::string setSecond = "set " + std::to_string(kParamXloopSmoothA) + " " + std::to_string(0.5f);
    const std::string restore = "restore " + std::to_string(1.0f) + " " + std::to_string(3.0f);
    const Case cases[] = {
        // The lane knob takes its stored value again over the restored play state.
        {true,
         {"hold", setFirst, setSecond, "refill", restore, setFirst, "tempo", "notes off", "release", "redraw"},
         9,
         2},
        {false, {"hold", setFirst, setSecond, "refill", "tempo", "notes off", "release", "redraw"}, 0, 0},
    };
    for (const Case& k : cases)
    {
        CodecRig loader;
        ASSERT_TRUE(read(loader, state, k.fromHost)) << loader.codec.lastRefusal();
        EXPECT_EQ(loader.host.log, k.log) << k.fromHost;
        EXPECT_EQ(loader.codec.lastRefusal(), "");
        EXPECT_EQ(loader.map.slots[7].size(), 1u);
        EXPECT_EQ(loader.presetFiles.sectionPresetName[0].get(), "Saved");
        EXPECT_EQ(loader.program.load(), k.program);
        EXPECT_EQ(loader.codec.programBankPosition(), k.bankPosition);
        EXPECT_EQ(loader.loading.load(), 0);
    }
}

// A refused chunk asks the host for nothing that changes the engine: no hold, no parameter, no refill; the map,
// the names and the program stay, and the refusal names what was wrong.
TEST(StateCodec, RefusedChunksAskTheHostForNothing)
{
    CodecRig saver;
    saver.host.firstValue.store(0.25f);
    const std::vector<uint8_t> state = hostState(saver);
    // The second record's value word: after its number (12) and its size word.
    const std::size_t secondValue = findWord(state, 12, 9) + 2;
    ASSERT_LT(secondValue * 4 + 4, state.size());

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* refusal;
    };
    std::vector<uint8_t> notANumber = state;
    const float nan = std::nanf("");
    std::memcpy(notANumber.data() + secondValue * 4, &nan, 4);
    std::vector<uint8_t> cut(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(secondValue * 4));
    std::vector<uint8_t> family = state;
    const int32_t otherFamily = 2;
    std::memcpy(family.data() + 6 * 4, &otherFamily, 4);
    const Case cases[] = {
        {"no number", notANumber, "record 12 \"Second\" holds NaN"},
        {"cut short", cut, "record 12 \"Second\" claims 1 words, more than the data holds"},
        {"other family", family, "wrong plugin version"},
    };
    for (const Case& k : cases)
    {
        CodecRig loader;
        loader.map.slots[3] = {{1, 1}};
        loader.presetFiles.sectionPresetName[0] = "Kept";
        loader.program.store(4);
        EXPECT_FALSE(read(loader, k.bytes, false)) << k.what;
        EXPECT_EQ(loader.host.log, std::vector<std::string>{}) << k.what;
        EXPECT_EQ(loader.codec.lastRefusal(), k.refusal) << k.what;
        EXPECT_EQ(loader.map.slots[3].size(), 1u) << k.what;
        EXPECT_EQ(loader.presetFiles.sectionPresetName[0].get(), "Kept") << k.what;
        EXPECT_EQ(loader.program.load(), 4) << k.what;
        EXPECT_EQ(loader.loading.load(), 0) << k.what;
    }
}
} // namespace KW_TEST_FILE_ID
