/*
 * Declares the description interfaces a plug-in fills when the host scans it, and host-side
 * classes that implement them by recording each call and what it described. One AAX_CCollection
 * owns the call log. Every descriptor and property map it makes, directly or through a descriptor,
 * holds a pointer to that log and is owned by its maker, so the collection must outlive the raw
 * pointers it hands out. Getters such as Effects, Components and Properties expose what was
 * described once the plug-in's calls are done.
 */
#pragma once

#include "platform/aax/AAX.h"
#include "platform/aax/AAX_CEffectParameters.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The description interfaces the plug-in fills when the host scans it, and our host-side implementation, which
// keeps what was described and a log of every call in order.

class AAX_IPropertyMap
{
  public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) = 0;
};

class AAX_IComponentDescriptor
{
  public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_Result AddAudioIn(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioOut(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddDataInPort(AAX_CFieldIndex field, uint32_t size, AAX_EDataInPortType type) = 0;
    virtual AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name,
                                   uint32_t channelMask) = 0;
    // The host side returns a map owned by this component. Only that map counts when it is passed
    // to this component's AddProcessProc_Native.
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    // The host side refuses a null proc; the other pointers may be null.
    virtual AAX_Result AddProcessProc_Native(AAX_CProcessProc_Native proc, AAX_IPropertyMap* properties,
                                             void* instanceInitProc, void* backgroundProc, AAX_CTypeID* outProcID) = 0;
};

class AAX_IEffectDescriptor
{
  public:
    virtual ~AAX_IEffectDescriptor() = default;
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    // The host side accepts only a component made by this descriptor's NewComponentDescriptor that
    // already has a process procedure.
    virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;
    virtual AAX_Result AddName(const char* name) = 0;
    virtual AAX_Result AddCategory(uint32_t category) = 0;
    virtual AAX_Result AddProcPtr(void* proc, AAX_CProcPtrID id) = 0;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    // The host side accepts only a map made by this descriptor's NewPropertyMap.
    virtual AAX_Result SetProperties(AAX_IPropertyMap* properties) = 0;
};

class AAX_ICollection
{
  public:
    virtual ~AAX_ICollection() = default;
    // This can return null (see AAX_CCollection::refuseDescriptors), so callers must check it.
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetManufacturerName(const char* name) = 0;
    virtual AAX_Result AddPackageName(const char* name) = 0;
};

// The SDK's assertion report: a failed condition, where, and flags. Goes to the host's log.
void AAX_HandleAssertFailure(const char* condition, const char* file, int32_t line, int32_t flags);
// Every report so far (for hosts and tests), one line each.
std::vector<std::string> AAX_AssertionLog();
// Empties the shared report list, so later reports start a new list.
void AAX_ClearAssertionLog();

// Host side: a call log shared by one collection and everything it made.
using AAX_CCallLog = std::vector<std::string>;

// Holds property values in the order first added, with one entry per property.
class AAX_CPropertyMap : public AAX_IPropertyMap
{
  public:
    explicit AAX_CPropertyMap(AAX_CCallLog* log) : callLog(log) {}
    AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) override;
    // 0 when absent
    AAX_CPropertyValue Get(AAX_EProperty property, bool* found = nullptr) const;
    const std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>>& Entries() const { return entries; }

  private:
    // Not owned; it points at the collection's log.
    AAX_CCallLog* callLog;
    std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>> entries;
};

// What a component declared of its algorithm context.
struct AAX_SFieldDeclaration
{
    // Tells which add call made the declaration and so which of the fields below carry meaning.
    enum Kind
    {
        AudioIn,
        AudioOut,
        BufferLength,
        DataInPort,
        MIDINode,
    };
    Kind kind = AudioIn;
    AAX_CFieldIndex field = 0;
    // Only DataInPort sets the size; other kinds leave 0.
    uint32_t size = 0;
    // Holds the data-in-port type for DataInPort and the MIDI node type for MIDINode, else 0.
    int32_t type = 0;
    // Used for MIDINode only; a null name is stored as "(null)".
    std::string name;
    uint32_t channelMask = 0;
};

class AAX_CComponentDescriptor : public AAX_IComponentDescriptor
{
  public:
    explicit AAX_CComponentDescriptor(AAX_CCallLog* log) : callLog(log) {}
    AAX_Result AddAudioIn(AAX_CFieldIndex field) override;
    AAX_Result AddAudioOut(AAX_CFieldIndex field) override;
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) override;
    AAX_Result AddDataInPort(AAX_CFieldIndex field, uint32_t size, AAX_EDataInPortType type) override;
    AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name,
                           uint32_t channelMask) override;
    AAX_IPropertyMap* NewPropertyMap() override;
    AAX_Result AddProcessProc_Native(AAX_CProcessProc_Native proc, AAX_IPropertyMap* properties, void* instanceInitProc,
                                     void* backgroundProc, AAX_CTypeID* outProcID) override;

    const std::vector<AAX_SFieldDeclaration>& Fields() const { return fields; }
    const AAX_SFieldDeclaration* Field(AAX_CFieldIndex field) const;
    AAX_CProcessProc_Native ProcessProc() const { return processProc; }
    // Null unless AddProcessProc_Native got a map from this component's NewPropertyMap.
    const AAX_CPropertyMap* ProcessProperties() const { return processProperties; }
    // The largest declared field index + 1.
    int32_t ContextSize() const;

  private:
    AAX_CCallLog* callLog;
    std::vector<AAX_SFieldDeclaration> fields;
    // Owns every map this component made; processProperties points into it.
    std::vector<std::unique_ptr<AAX_CPropertyMap>> maps;
    AAX_CProcessProc_Native processProc = nullptr;
    const AAX_CPropertyMap* processProperties = nullptr;
};

class AAX_CEffectDescriptor : public AAX_IEffectDescriptor
{
  public:
    explicit AAX_CEffectDescriptor(AAX_CCallLog* log) : callLog(log) {}
    AAX_IComponentDescriptor* NewComponentDescriptor() override;
    AAX_Result AddComponent(AAX_IComponentDescriptor* component) override;
    AAX_Result AddName(const char* name) override;
    AAX_Result AddCategory(uint32_t category) override;
    AAX_Result AddProcPtr(void* proc, AAX_CProcPtrID id) override;
    AAX_IPropertyMap* NewPropertyMap() override;
    AAX_Result SetProperties(AAX_IPropertyMap* properties) override;

    const std::vector<const AAX_CComponentDescriptor*>& Components() const { return components; }
    const std::vector<std::string>& Names() const { return names; }
    const std::vector<uint32_t>& Categories() const { return categories; }
    void* ProcPtr(AAX_CProcPtrID id) const;
    const AAX_CPropertyMap* Properties() const { return properties; }

  private:
    AAX_CCallLog* callLog;
    // made owns every component created here, while components lists only the accepted ones, in
    // the order they were added.
    std::vector<std::unique_ptr<AAX_CComponentDescriptor>> made;
    std::vector<std::unique_ptr<AAX_CPropertyMap>> maps;
    std::vector<const AAX_CComponentDescriptor*> components;
    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    // Kept in order of registration, repeats included.
    std::vector<std::pair<AAX_CProcPtrID, void*>> procs;
    // Null until SetProperties succeeds, and reset to null when it fails.
    const AAX_CPropertyMap* properties = nullptr;
};

// Owns the call log, and each descriptor it makes keeps a pointer to that log.
class AAX_CCollection : public AAX_ICollection
{
  public:
    // Test hook: NewDescriptor answers null.
    bool refuseDescriptors = false;

    AAX_IEffectDescriptor* NewDescriptor() override;
    AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* descriptor) override;
    AAX_Result SetManufacturerName(const char* name) override;
    AAX_Result AddPackageName(const char* name) override;

    struct Effect
    {
        // The effectID passed to AddEffect. Duplicates are not checked, so one descriptor may
        // appear under several ids.
        std::string id;
        const AAX_CEffectDescriptor* descriptor = nullptr;
    };
    const std::vector<Effect>& Effects() const { return effects; }
    const std::string& ManufacturerName() const { return manufacturer; }
    const std::vector<std::string>& PackageNames() const { return packages; }
    // Every call made on the collection and on anything it made, in order.
    const AAX_CCallLog& CallLog() const { return callLog; }

  private:
    AAX_CCallLog callLog;
    std::vector<std::unique_ptr<AAX_CEffectDescriptor>> made;
    std::vector<Effect> effects;
    std::string manufacturer;
    std::vector<std::string> packages;
};

// Our text form of four-character ids in call logs: 'abcd'.
std::string AAX_FourCCText(uint32_t id);
