/*
 * Registers the effect with the host. GetEffectDescriptions asks the collection for one
 * descriptor, fills it through describeEffectComponents and adds it under kKwEffectID with the
 * manufacturer and package names. describeEffectComponents declares a mono and a stereo component
 * through describeComponent. Each gets the same context fields and ports, but its own stem format,
 * plug-in IDs and native render procedure. It then sets the effect-wide properties and registers
 * the procedures that create the parameters object and the view; the field indexes declared here
 * must match the KwAAXContext layout the render procedures read.
 */
#include "aax/KwAAXWrapper.h"
#include "platform/aax/AAX_Exports.h"

namespace
{
// What differs between the mono and the stereo component; every other declaration in
// describeComponent is shared.
struct ComponentDef
{
    int32_t stemFormat;
    AAX_CTypeID nativeID;
    AAX_CTypeID audioSuiteID;
    AAX_CProcessProc_Native render;
};

void describeComponent(AAX_IEffectDescriptor* descriptor, const ComponentDef& def)
{
    AAX_IComponentDescriptor* component = descriptor->NewComponentDescriptor();
    if (!component)
    {
        AAX_HandleAssertFailure("component != 0", "KwAAXWrapper", __LINE__, 1);
        return;
    }
    AAX_IPropertyMap* properties = component->NewPropertyMap();
    component->AddAudioIn(kFieldAudioIn);
    component->AddAudioOut(kFieldAudioOut);
    component->AddAudioBufferLength(kFieldBufferLength);
    // The bypass field carries a 4-byte int32 that renderBlock treats as bypassed when nonzero.
    component->AddDataInPort(kFieldBypass, 4, AAX_eDataInPortType_Unbuffered);
    // 8 bytes for field 6, which generateEffectPacket fills with the adapter's address and render
    // takes back as the instance's adapter.
    component->AddDataInPort(kFieldEffect, 8, AAX_eDataInPortType_Unbuffered);
    component->AddMIDINode(kFieldMidiIn, AAX_eMIDINodeType_LocalInput, "Stepweave", 1);
    // Without a property map these properties are skipped, yet the render procedure is still
    // attached and the component still added.
    if (properties)
    {
        properties->AddProperty(AAX_eProperty_CanBypass, 1);
        properties->AddProperty(AAX_eProperty_InputStemFormat, def.stemFormat);
        properties->AddProperty(AAX_eProperty_OutputStemFormat, def.stemFormat);
        properties->AddProperty(AAX_eProperty_PlugInID_Native, static_cast<AAX_CPropertyValue>(def.nativeID));
        properties->AddProperty(AAX_eProperty_PlugInID_AudioSuite, static_cast<AAX_CPropertyValue>(def.audioSuiteID));
    }
    component->AddProcessProc_Native(def.render, properties, nullptr, nullptr, nullptr);
    // A failed add goes only to the assert handler; describeComponent returns nothing, so
    // describeEffectComponents carries on.
    const AAX_Result err = descriptor->AddComponent(component);
    if (err != 0)
        AAX_HandleAssertFailure("err == 0", "KwAAXWrapper", __LINE__, 1);
}
} // namespace

AAX_Result describeEffectComponents(AAX_IEffectDescriptor* descriptor)
{
    describeComponent(descriptor, {AAX_eStemFormat_Mono, kKwMonoNativeID, kKwMonoAudioSuiteID, &renderAudioMono});
    describeComponent(descriptor,
                      {AAX_eStemFormat_Stereo, kKwStereoNativeID, kKwStereoAudioSuiteID, &renderAudioStereo});

    AAX_IPropertyMap* properties = descriptor->NewPropertyMap();
    if (properties)
    {
        properties->AddProperty(AAX_eProperty_ManufacturerID, static_cast<AAX_CPropertyValue>(kKwManufacturerID));
        properties->AddProperty(AAX_eProperty_ProductID, static_cast<AAX_CPropertyValue>(kKwProductID));
        properties->AddProperty(AAX_eProperty_CanBypass, 1);
        properties->AddProperty(AAX_eProperty_UsesClientGUI, 0);
    }
    descriptor->AddProcPtr(reinterpret_cast<void*>(&KwAAXWrapperParameters::create),
                           kAAX_ProcPtrID_Create_EffectParameters);
    descriptor->AddProcPtr(reinterpret_cast<void*>(&KwAAXWrapperParameters::KwAAXWrapperCustomView::create),
                           kAAX_ProcPtrID_Create_EffectGUI);
    descriptor->AddCategory(AAX_ePlugInCategory_Effect);
    descriptor->AddName("Stepweave");
    descriptor->SetProperties(properties);
    return AAX_SUCCESS;
}

AAX_Result GetEffectDescriptions(AAX_ICollection* collection)
{
    if (!collection)
        return AAX_ERROR_NULL_OBJECT;
    AAX_IEffectDescriptor* descriptor = collection->NewDescriptor();
    if (!descriptor)
        return AAX_ERROR_NULL_OBJECT;
    describeEffectComponents(descriptor);
    collection->AddEffect(kKwEffectID, descriptor);
    collection->SetManufacturerName("Kestrelvane");
    collection->AddPackageName("Stepweave");
    return AAX_SUCCESS;
}
