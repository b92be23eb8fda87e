/*
 * Runs KwPluginBase against a scripted host callback that records each opcode and answers only the
 * vendor string and display update queries. TestPlugin is the smallest concrete subclass.
 * vendorAnswer and updateAnswer are set before the calls they steer, and opcodesSeen is cleared
 * before the calls it checks.
 */
#include "plugin/KwPluginBase.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstring>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
const char* vendorAnswer = nullptr;
std::vector<VstInt32> opcodesSeen;
VstIntPtr updateAnswer = 1;

// A null vendorAnswer makes the vendor query fail with 0; otherwise the string is copied into the
// plug-in's buffer and 1 is returned.
VstIntPtr scriptedHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    opcodesSeen.push_back(opcode);
    if (opcode == audioMasterGetVendorString)
    {
        if (!vendorAnswer)
            return 0;
        std::strcpy(static_cast<char*>(ptr), vendorAnswer);
        return 1;
    }
    if (opcode == audioMasterUpdateDisplay)
        return updateAnswer;
    return 0;
}

class TestPlugin : public KwPluginBase
{
  public:
    TestPlugin(audioMasterCallback host, uint8_t wrapped) : KwPluginBase(host, 1, 1, wrapped) {}
    void processReplacing(float**, float**, VstInt32) override {}
};
} // namespace

TEST(PluginBase, HostVendorDetection)
{
    struct Case
    {
        const char* vendor;
        int expected;
    };
    // Only exact names map to a nonzero code. The same name in lower case or with a word appended
    // gives 0, as do an empty string and no answer.
    const Case cases[] = {
        {"Steinberg", 5}, {"Steinberg Media", 0}, {"Kestrelvane", 1},
        {"Ableton", 7},   {"ableton", 0},         {"www.native-instruments.de", 2},
        {"unknown", 0},   {"KwAAX", 0},           {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
    {
        vendorAnswer = c.vendor;
        TestPlugin plugin(scriptedHost, 0);
        EXPECT_EQ(plugin.getHostVendor(), c.expected) << (c.vendor ? c.vendor : "(no answer)");
    }
    // A plug-in without a host callback reports vendor 0.
    TestPlugin noHost(nullptr, 0);
    EXPECT_EQ(noHost.getHostVendor(), 0);
}

TEST(PluginBase, UpdateDisplayAndPrivateNotification)
{
    vendorAnswer = nullptr;
    TestPlugin unwrapped(scriptedHost, 0);
    opcodesSeen.clear();
    updateAnswer = 1;
    EXPECT_TRUE(unwrapped.updateDisplay());
    updateAnswer = 0;
    EXPECT_FALSE(unwrapped.updateDisplay());
    unwrapped.sendPrivateHostNotification();
    // An unwrapped plug-in sends its private notification as a display update, so two such opcodes
    // are seen.
    EXPECT_EQ(opcodesSeen, (std::vector<VstInt32>{audioMasterUpdateDisplay, audioMasterUpdateDisplay}));

    TestPlugin wrapped(scriptedHost, 1);
    opcodesSeen.clear();
    wrapped.sendPrivateHostNotification();
    // A wrapped plug-in sends the notification as the private opcode instead.
    EXPECT_EQ(opcodesSeen, (std::vector<VstInt32>{KwPluginBase::kPrivateHostOpcode}));

    TestPlugin noHost(nullptr, 1);
    // With no host, updateDisplay returns false and the notification call must simply return.
    EXPECT_FALSE(noHost.updateDisplay());
    noHost.sendPrivateHostNotification();
}

} // namespace KW_TEST_FILE_ID
