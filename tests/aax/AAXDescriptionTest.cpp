/*
 * Checks what GetEffectDescriptions registers into a recording collection. It compares the whole
 * call log against a golden sequence, then checks the context fields, process procedures and stem
 * properties of both components, and the effect-level properties, procedure pointers and category.
 * Finally it checks that a missing descriptor or a null collection stops registration with an
 * error code. The helpers below build the expected log lines, so the golden order is written once
 * per component.
 */
#include "aax/KwAAXWrapper.h"
#include "platform/aax/AAX_Exports.h"

#include "tests/common/KwTestFile.h"
#include <gtest/gtest.h>

namespace KW_TEST_FILE_ID
{

namespace
{
// The value is printed as a signed 32-bit number, so the log must print it the same way for the
// strings to match.
std::string prop(int id, uint32_t value)
{
    return "AddProperty " + std::to_string(id) + " " + std::to_string(static_cast<int32_t>(value));
}

// Every component logs the same sequence; only the stem and the two plug-in IDs differ. One stem
// value fills both property 51 and property 52.
std::vector<std::string> componentCalls(int32_t stem, AAX_CTypeID native, AAX_CTypeID audioSuite)
{
    return {"NewComponentDescriptor",
            "Component.NewPropertyMap",
            "AddAudioIn 1",
            "AddAudioOut 2",
            "AddAudioBufferLength 3",
            "AddDataInPort 0 4 1",
            "AddDataInPort 6 8 1",
            "AddMIDINode 4 0 Stepweave 1",
            prop(60, 1),
            prop(51, static_cast<uint32_t>(stem)),
            prop(52, static_cast<uint32_t>(stem)),
            prop(13, native),
            prop(14, audioSuite),
            "AddProcessProc_Native proc map null null null",
            "AddComponent"};
}
} // namespace

// The mono component comes first, with stem 1, then the stereo one. Its stem 0x10002 is logged as
// "AddProperty 51 65538". The effect-level lines follow only after both components.
TEST(AAXDescription, RegistersOneEffectInTheGoldenOrder)
{
    AAX_CCollection collection;
    ASSERT_EQ(GetEffectDescriptions(&collection), AAX_SUCCESS);

    std::vector<std::string> expected = {"NewDescriptor"};
    for (const auto& s : componentCalls(1, AAX_FourCC('H', 'M', 'R', 'F'), AAX_FourCC('H', 'M', 'R', 'A')))
        expected.push_back(s);
    for (const auto& s : componentCalls(0x10002, AAX_FourCC('H', 'S', 'R', 'F'), AAX_FourCC('H', 'S', 'R', 'A')))
        expected.push_back(s);
    const std::vector<std::string> tail = {"Effect.NewPropertyMap",
                                           prop(11, AAX_FourCC('K', 's', 'V', 'e')),
                                           prop(12, AAX_FourCC('k', 'w', 's', 't')),
                                           prop(60, 1),
                                           prop(151, 0),
                                           "AddProcPtr proc 0",
                                           "AddProcPtr proc 1",
                                           "AddCategory 0x2000",
                                           "AddName Stepweave",
                                           "SetProperties",
                                           "AddEffect com.kestrelvane.aax.Stepweave",
                                           "SetManufacturerName Kestrelvane",
                                           "AddPackageName Stepweave"};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(collection.CallLog(), expected);
}

TEST(AAXDescription, ComponentsDeclareTheirContextAndProcedures)
{
    AAX_CCollection collection;
    ASSERT_EQ(GetEffectDescriptions(&collection), AAX_SUCCESS);
    ASSERT_EQ(collection.Effects().size(), 1u);
    const AAX_CEffectDescriptor* effect = collection.Effects()[0].descriptor;
    ASSERT_EQ(effect->Components().size(), 2u);

    struct Expect
    {
        int32_t stem;
        AAX_CTypeID native, audioSuite;
        AAX_CProcessProc_Native proc;
    };
    // The entries are in registration order, so index 0 must be the mono component with
    // renderAudioMono and index 1 the stereo one.
    const Expect expects[2] = {{1, kKwMonoNativeID, kKwMonoAudioSuiteID, &renderAudioMono},
                               {0x10002, kKwStereoNativeID, kKwStereoAudioSuiteID, &renderAudioStereo}};
    for (int c = 0; c < 2; ++c)
    {
        const AAX_CComponentDescriptor* comp = effect->Components()[static_cast<size_t>(c)];
        // Context fields 0 to 4 and 6 must be set while field 5 stays empty, even though
        // ContextSize counts all seven.
        for (int field : {0, 1, 2, 3, 4, 6})
            EXPECT_NE(comp->Field(field), nullptr) << "field " << field;
        EXPECT_EQ(comp->Field(5), nullptr);
        EXPECT_EQ(comp->ContextSize(), 7);
        EXPECT_EQ(comp->Field(4)->name, "Stepweave");
        EXPECT_EQ(comp->Field(4)->channelMask, 1u);
        EXPECT_EQ(comp->ProcessProc(), expects[c].proc);
        const AAX_CPropertyMap* p = comp->ProcessProperties();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Get(AAX_eProperty_InputStemFormat), expects[c].stem);
        EXPECT_EQ(p->Get(AAX_eProperty_OutputStemFormat), expects[c].stem);
        EXPECT_EQ(static_cast<AAX_CTypeID>(p->Get(AAX_eProperty_PlugInID_Native)), expects[c].native);
        EXPECT_EQ(static_cast<AAX_CTypeID>(p->Get(AAX_eProperty_PlugInID_AudioSuite)), expects[c].audioSuite);
    }
    ASSERT_NE(effect->Properties(), nullptr);
    const auto& entries = effect->Properties()->Entries();
    // The four entries must match the tail of the golden log in count and in order.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].first, 11);
    EXPECT_EQ(entries[1].first, 12);
    EXPECT_EQ(entries[2].first, 60);
    EXPECT_EQ(entries[3].first, 151);
    // Slot 0 must hold the parameters factory and slot 1 the custom view factory.
    EXPECT_EQ(effect->ProcPtr(0), reinterpret_cast<void*>(&KwAAXWrapperParameters::create));
    EXPECT_EQ(effect->ProcPtr(1), reinterpret_cast<void*>(&KwAAXWrapperParameters::KwAAXWrapperCustomView::create));
    EXPECT_EQ(effect->Categories(), std::vector<uint32_t>{0x2000});
}

TEST(AAXDescription, NoDescriptorRegistersNothing)
{
    AAX_CCollection collection;
    // The collection refuses to hand out a descriptor, so registration must stop right after the
    // NewDescriptor call and add no effect.
    collection.refuseDescriptors = true;
    EXPECT_EQ(GetEffectDescriptions(&collection), -20004);
    EXPECT_TRUE(collection.Effects().empty());
    EXPECT_EQ(collection.CallLog(), std::vector<std::string>{"NewDescriptor"});
    // A null collection must give the same error code, and there is no call log to check.
    EXPECT_EQ(GetEffectDescriptions(nullptr), -20004);
}

} // namespace KW_TEST_FILE_ID
