#include "plugin/KwUniClient.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>
#include <thread>

namespace KW_TEST_FILE_ID
{

namespace
{
VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}
} // namespace

// Two threads apply switches whose pages share one word of the page mask (45 and 42/43): neither loses the
// other's bits.
TEST(PageSwitchThreads, SwitchesOnTwoThreadsKeepEachOthersPages)
{
    auto c = std::make_unique<KwUniClient>(silentHost, 0, 0);
    c->setParameter(kParamLaneSelect, 1.0f); // Reverb panel, the parent of 463
    ASSERT_TRUE(c->testEditorPage(13));
    constexpr int kRounds = 20000;
    std::thread patterns(
        [&c]
        {
            for (int i = 0; i < kRounds; ++i)
                c->setParameter(kParamPatternOctave, (i & 1) ? 1.0f : 0.0f);
            c->setParameter(kParamPatternOctave, 1.0f);
        });
    std::thread tables(
        [&c]
        {
            for (int i = 0; i < kRounds; ++i)
                c->setParameter(kParamReverbAbSwitch, (i & 1) ? 0.0f : 1.0f);
            c->setParameter(kParamReverbAbSwitch, 1.0f);
        });
    patterns.join();
    tables.join();
    EXPECT_TRUE(c->testEditorPage(45));
    EXPECT_FALSE(c->testEditorPage(42));
    EXPECT_TRUE(c->testEditorPage(43));
}

} // namespace KW_TEST_FILE_ID
