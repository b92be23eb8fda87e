/*
 * Implements the host-side description objects. Each records every call as a line in a log shared
 * with its collection, then keeps what was described so it can be inspected. A collection makes
 * effect descriptors, and an effect descriptor makes component descriptors and property maps. Each
 * maker owns what it made, and a call that hands an object back is accepted only for an object
 * that same maker created. Assertion reports go into a process-wide list guarded by a mutex.
 */
#include "platform/aax/AAX_Descriptions.h"

#include <cstdio>
#include <mutex>

namespace
{
std::mutex assertionMutex;
// The list is a function-local static, so it is created on first use. Every access below holds
// assertionMutex.
std::vector<std::string>& assertions()
{
    static std::vector<std::string> log;
    return log;
}

std::string text(const char* s)
{
    // A null string becomes "(null)", so logs and stored names never hold a null pointer.
    return s ? s : "(null)";
}

// Finds p among the objects a maker owns and returns it as the owned type. Anything made
// elsewhere, or null, gives null.
template <typename Owned, typename Base> Owned* ownedMatch(const std::vector<std::unique_ptr<Owned>>& list, Base* p)
{
    for (const auto& o : list)
        if (o.get() == p)
            return o.get();
    return nullptr;
}
} // namespace

void AAX_HandleAssertFailure(const char* condition, const char* file, int32_t line, int32_t flags)
{
    char buffer[512];
    // snprintf cuts off text longer than the 512-byte buffer before it is stored.
    std::snprintf(buffer, sizeof buffer, "%s (%s:%d) flags %d", text(condition).c_str(), text(file).c_str(),
                  static_cast<int>(line), static_cast<int>(flags));
    std::lock_guard<std::mutex> lock(assertionMutex);
    assertions().emplace_back(buffer);
}

std::vector<std::string> AAX_AssertionLog()
{
    std::lock_guard<std::mutex> lock(assertionMutex);
    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // reporting.
    return assertions();
}

void AAX_ClearAssertionLog()
{
    std::lock_guard<std::mutex> lock(assertionMutex);
    assertions().clear();
}

std::string AAX_FourCCText(uint32_t id)
{
    std::string s = "'";
    // Reads the most significant byte first, so 0x41424344 gives 'ABCD'. A byte outside printable
    // ASCII shows as '?'.
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = static_cast<char>((id >> shift) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s + "'";
}

AAX_Result AAX_CPropertyMap::AddProperty(AAX_EProperty property, AAX_CPropertyValue value)
{
    // The call is logged before the update, so it appears once even when it only replaces a value.
    callLog->push_back("AddProperty " + std::to_string(property) + " " + std::to_string(value));
    // A property already present keeps its position and takes the new value; otherwise it is
    // appended.
    for (auto& e : entries)
    {
        if (e.first == property)
        {
            e.second = value;
            return AAX_SUCCESS;
        }
    }
    entries.emplace_back(property, value);
    return AAX_SUCCESS;
}

AAX_CPropertyValue AAX_CPropertyMap::Get(AAX_EProperty property, bool* found) const
{
    for (const auto& e : entries)
    {
        if (e.first == property)
        {
            if (found)
                *found = true;
            return e.second;
        }
    }
    // found is optional. An absent property gives 0, and only found tells that apart from a stored
    // 0.
    if (found)
        *found = false;
    return 0;
}

AAX_Result AAX_CComponentDescriptor::AddAudioIn(AAX_CFieldIndex field)
{
    callLog->push_back("AddAudioIn " + std::to_string(field));
    // Declarations are appended as given. A repeated field index adds a second entry, and Field
    // returns the first one.
    fields.push_back({AAX_SFieldDeclaration::AudioIn, field, 0, 0, {}, 0});
    return AAX_SUCCESS;
}

AAX_Result AAX_CComponentDescriptor::AddAudioOut(AAX_CFieldIndex field)
{
    callLog->push_back("AddAudioOut " + std::to_string(field));
    fields.push_back({AAX_SFieldDeclaration::AudioOut, field, 0, 0, {}, 0});
    return AAX_SUCCESS;
}

AAX_Result AAX_CComponentDescriptor::AddAudioBufferLength(AAX_CFieldIndex field)
{
    callLog->push_back("AddAudioBufferLength " + std::to_string(field));
    fields.push_back({AAX_SFieldDeclaration::BufferLength, field, 0, 0, {}, 0});
    return AAX_SUCCESS;
}

AAX_Result AAX_CComponentDescriptor::AddDataInPort(AAX_CFieldIndex field, uint32_t size, AAX_EDataInPortType type)
{
    callLog->push_back("AddDataInPort " + std::to_string(field) + " " + std::to_string(size) + " " +
                       std::to_string(type));
    fields.push_back({AAX_SFieldDeclaration::DataInPort, field, size, type, {}, 0});
    return AAX_SUCCESS;
}

AAX_Result AAX_CComponentDescriptor::AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name,
                                                 uint32_t channelMask)
{
    callLog->push_back("AddMIDINode " + std::to_string(field) + " " + std::to_string(type) + " " + text(name) + " " +
                       std::to_string(channelMask));
    fields.push_back({AAX_SFieldDeclaration::MIDINode, field, 0, type, text(name), channelMask});
    return AAX_SUCCESS;
}

AAX_IPropertyMap* AAX_CComponentDescriptor::NewPropertyMap()
{
    callLog->push_back("Component.NewPropertyMap");
    maps.push_back(std::make_unique<AAX_CPropertyMap>(callLog));
    return maps.back().get();
}

AAX_Result AAX_CComponentDescriptor::AddProcessProc_Native(AAX_CProcessProc_Native proc, AAX_IPropertyMap* properties,
                                                           void* instanceInitProc, void* backgroundProc,
                                                           AAX_CTypeID* outProcID)
{
    // The log records only which pointers were non-null, never their values.
    callLog->push_back(std::string("AddProcessProc_Native ") + (proc ? "proc" : "null") + " " +
                       (properties ? "map" : "null") + " " + (instanceInitProc ? "init" : "null") + " " +
                       (backgroundProc ? "background" : "null") + " " + (outProcID ? "id" : "null"));
    if (!proc)
        return AAX_ERROR_NULL_OBJECT;
    processProc = proc;
    // A map not made by this component, or null, leaves the process properties null without
    // failing the call.
    processProperties = ownedMatch(maps, properties);
    // Every accepted process procedure reports id 1.
    if (outProcID)
        *outProcID = 1;
    return AAX_SUCCESS;
}

const AAX_SFieldDeclaration* AAX_CComponentDescriptor::Field(AAX_CFieldIndex field) const
{
    for (const auto& f : fields)
        if (f.field == field)
            return &f;
    return nullptr;
}

int32_t AAX_CComponentDescriptor::ContextSize() const
{
    // Fields 0 and 3 give 4, and with no fields the size is 0.
    int32_t size = 0;
    for (const auto& f : fields)
        if (f.field + 1 > size)
            size = f.field + 1;
    return size;
}

AAX_IComponentDescriptor* AAX_CEffectDescriptor::NewComponentDescriptor()
{
    callLog->push_back("NewComponentDescriptor");
    made.push_back(std::make_unique<AAX_CComponentDescriptor>(callLog));
    return made.back().get();
}

AAX_Result AAX_CEffectDescriptor::AddComponent(AAX_IComponentDescriptor* component)
{
    callLog->push_back("AddComponent");
    const AAX_CComponentDescriptor* own = ownedMatch(made, component);
    // Only a component made by this descriptor and already given a process procedure is added, so
    // AddProcessProc_Native must come first.
    if (!own || !own->ProcessProc())
        return AAX_ERROR_INVALID_ARGUMENT;
    components.push_back(own);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectDescriptor::AddName(const char* name)
{
    callLog->push_back("AddName " + text(name));
    names.push_back(text(name));
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectDescriptor::AddCategory(uint32_t category)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "AddCategory 0x%X", category);
    callLog->push_back(buffer);
    categories.push_back(category);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectDescriptor::AddProcPtr(void* proc, AAX_CProcPtrID id)
{
    callLog->push_back(std::string("AddProcPtr ") + (proc ? "proc" : "null") + " " + std::to_string(id));
    if (!proc)
        return AAX_ERROR_NULL_OBJECT;
    // Repeated ids are all kept, and ProcPtr returns the first one registered.
    procs.emplace_back(id, proc);
    return AAX_SUCCESS;
}

AAX_IPropertyMap* AAX_CEffectDescriptor::NewPropertyMap()
{
    callLog->push_back("Effect.NewPropertyMap");
    maps.push_back(std::make_unique<AAX_CPropertyMap>(callLog));
    return maps.back().get();
}

AAX_Result AAX_CEffectDescriptor::SetProperties(AAX_IPropertyMap* map)
{
    callLog->push_back("SetProperties");
    // A failed call also clears any map set before it.
    properties = ownedMatch(maps, map);
    return properties ? AAX_SUCCESS : AAX_ERROR_INVALID_ARGUMENT;
}

void* AAX_CEffectDescriptor::ProcPtr(AAX_CProcPtrID id) const
{
    for (const auto& p : procs)
        if (p.first == id)
            return p.second;
    return nullptr;
}

AAX_IEffectDescriptor* AAX_CCollection::NewDescriptor()
{
    callLog.push_back("NewDescriptor");
    // The request is logged even when it is refused.
    if (refuseDescriptors)
        return nullptr;
    made.push_back(std::make_unique<AAX_CEffectDescriptor>(&callLog));
    return made.back().get();
}

AAX_Result AAX_CCollection::AddEffect(const char* effectID, AAX_IEffectDescriptor* descriptor)
{
    // The call is logged before validation, so a null effectID shows as "(null)" in the log but is
    // refused.
    callLog.push_back("AddEffect " + text(effectID));
    const AAX_CEffectDescriptor* own = ownedMatch(made, descriptor);
    if (!own || !effectID)
        return AAX_ERROR_INVALID_ARGUMENT;
    effects.push_back({effectID, own});
    return AAX_SUCCESS;
}

AAX_Result AAX_CCollection::SetManufacturerName(const char* name)
{
    callLog.push_back("SetManufacturerName " + text(name));
    manufacturer = text(name);
    return AAX_SUCCESS;
}

AAX_Result AAX_CCollection::AddPackageName(const char* name)
{
    callLog.push_back("AddPackageName " + text(name));
    packages.push_back(text(name));
    return AAX_SUCCESS;
}
