/*
 * Routes the host's extended dispatcher opcodes to the overridable virtuals in the header, and
 * wraps each host request as a callHost call. Opcodes that carry a buffer or record return 0
 * without calling the virtual when ptr is null. Bool answers become 1 or 0, and unlisted opcodes
 * fall through to AudioEffect::dispatcher. Host requests turn the callback's integer answer into a
 * bool, a version or a pointer.
 */
#include "platform/vst/AudioEffectX.h"

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams)
{
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode)
    {
    case effProcessEvents:
        // The override's return value reaches the host unchanged, not reduced to 1 or 0.
        return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetProgramNameIndexed:
        // The opcode's value becomes the virtual's category argument, index stays the index, and
        // ptr is the text buffer.
        return ptr ? (getProgramNameIndexed(static_cast<VstInt32>(value), index, static_cast<char*>(ptr)) ? 1 : 0) : 0;
    case effGetInputProperties:
        return ptr ? (getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0) : 0;
    case effGetOutputProperties:
        return ptr ? (getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0) : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effGetEffectName:
        return ptr ? (getEffectName(static_cast<char*>(ptr)) ? 1 : 0) : 0;
    case effGetVendorString:
        return ptr ? (getVendorString(static_cast<char*>(ptr)) ? 1 : 0) : 0;
    case effGetProductString:
        return ptr ? (getProductString(static_cast<char*>(ptr)) ? 1 : 0) : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        // The 1, -1 or 0 answer is passed through, so a -1 "no" reaches the host as -1.
        return ptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
        return getTailSize();
    case effGetParameterProperties:
        return ptr ? (getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0) : 0;
    case effGetVstVersion:
        // Fixed here and not overridable.
        return kVstVersion;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        // Every opcode not listed above, including the base opcodes, goes to the base dispatcher.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

bool AudioEffectX::beginEdit(VstInt32 index)
{
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(VstInt32 index)
{
    return callHost(audioMasterEndEdit, index) != 0;
}

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter)
{
    // The filter goes in the value slot, and the callback's integer answer is read as a pointer,
    // so an answer of 0 gives null.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events)
{
    // Only an answer of exactly 1 counts as success; any other non-zero answer gives false.
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::canHostDo(char* text)
{
    return callHost(audioMasterCanDo, 0, 0, text) != 0;
}

bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height)
{
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::openFileSelector(void* select)
{
    // A null record short-circuits, so the host is not called.
    return select && callHost(audioMasterOpenFileSelector, 0, 0, select) != 0;
}

bool AudioEffectX::closeFileSelector(void* select)
{
    return select && callHost(audioMasterCloseFileSelector, 0, 0, select) != 0;
}

bool AudioEffectX::getHostVendorString(char* text)
{
    // Empties the buffer first, so text is an empty string when the host writes nothing; text must
    // be non-null and writable.
    text[0] = 0;
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text)
{
    text[0] = 0;
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

VstInt32 AudioEffectX::getHostVendorVersion()
{
    return static_cast<VstInt32>(callHost(audioMasterGetVendorVersion));
}

bool AudioEffectX::updateDisplay()
{
    return callHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::ioChanged()
{
    return callHost(audioMasterIOChanged) != 0;
}
