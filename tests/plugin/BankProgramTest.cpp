#include "plugin/KwUniClient.h"

#include "framework/data/KwSettingsStore.h"
#include "tests/presets/PresetTestFiles.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
VstIntPtr makerHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    if (opcode == audioMasterGetVendorString && ptr)
        std::strcpy(static_cast<char*>(ptr), KwPluginBase::kHostVendors[1]);
    return 0;
}

// The whole state of an instance whose ReverbRoom is `value`, as a preset file's bytes.
std::vector<uint8_t> presetWith(float value)
{
    auto source = std::make_unique<KwUniClient>(nullptr, 0, 0);
    source->setParameter(kParamReverbRoom, value);
    void* data = nullptr;
    const VstInt32 size = source->getChunk(&data, false);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}
} // namespace

// The constructor loads "default.kwe" of the first preset folder, unless the host is of this plug-in's own vendor.
TEST(BankPrograms, LoadedAtConstructionExceptInTheMakersHost)
{
    const auto root = freshTestFolder("default-program");
    // A first instance sets the settings up before the folder is stored.
    const std::vector<uint8_t> preset = presetWith(0.3125f);
    writeBytesTo(root / "default.kwe", preset);
    writeRegistryValue("presetpath0", folderText(root).c_str());

    auto plain = std::make_unique<KwUniClient>(nullptr, 0, 0);
    EXPECT_EQ(plain->getParameter(kParamReverbRoom), 0.3125f);
    EXPECT_TRUE(plain->programLoaderIdle());

    auto maker = std::make_unique<KwUniClient>(makerHost, 0, 0);
    EXPECT_EQ(maker->getHostVendor(), 1);
    EXPECT_NE(maker->getParameter(kParamReverbRoom), 0.3125f);

    // Without the file construction goes on with the start state.
    std::filesystem::remove(root / "default.kwe");
    auto missing = std::make_unique<KwUniClient>(nullptr, 0, 0);
    EXPECT_NE(missing->getParameter(kParamReverbRoom), 0.3125f);
    writeRegistryValue("presetpath0", "");
}

// The loader thread applies a real bank preset through the state reader; a file the reader refuses leaves the
// name of what still plays.
TEST(BankPrograms, ProgramChangeAppliesTheBankPreset)
{
    const auto root = freshTestFolder("program-change-real");
    writeBytesTo(root / "Midi Programs" / "first.kwe", presetWith(0.3125f));
    writePreset(root / "Midi Programs" / "second.kwe"); // passes the bank's checks, holds no state
    auto c = std::make_unique<KwUniClient>(nullptr, 0, 0);
    c->ignoreProgramChangeValue().store(0.0f);
    writeRegistryValue("presetpath0", folderText(root).c_str());
    c->buildMidiProgramList();

    auto change = [&c](int program)
    {
        VstMidiEvent event;
        event.midiData[0] = static_cast<char>(0xC0);
        event.midiData[1] = static_cast<char>(program);
        VstEvents list;
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&event);
        c->processEvents(&list);
        for (int waited = 0; waited < 5000 && !c->programLoaderIdle(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(c->programLoaderIdle());
    };
    change(0);
    EXPECT_EQ(c->getParameter(kParamReverbRoom), 0.3125f);
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "first");
    change(1);
    EXPECT_EQ(c->presetFiles().sectionPresetName[0], "first");
    EXPECT_EQ(c->getParameter(kParamReverbRoom), 0.3125f);
    writeRegistryValue("presetpath0", "");
}

} // namespace KW_TEST_FILE_ID
