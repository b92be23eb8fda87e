/*
 * Ties the C effect record to the AudioEffect object. The constructor fills the member record,
 * storing this in its object field and a trampoline from the anonymous namespace in each callback
 * slot. Every trampoline recovers the object through owner and forwards to the matching virtual,
 * doing nothing or answering 0 when the record or its object is null. dispatcher turns host
 * opcodes into virtual calls after screening null buffers and out-of-range programs. callHost goes
 * the other way, always passing the member record so the host can tell which instance calls.
 */
#include "platform/vst/AudioEffect.h"

#include "platform/vst/AEffEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
// object is set to this by the constructor, so the cast recovers the AudioEffect; a null record
// gives null.
AudioEffect* owner(AEffect* e)
{
    return e ? static_cast<AudioEffect*>(e->object) : nullptr;
}

VstIntPtr dispatchTrampoline(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    AudioEffect* ae = owner(e);
    if (!ae)
        return 0;
    // The owner deletes the object itself; effClose only closes it.
    return ae->dispatcher(opcode, index, value, ptr, opt);
}

void processTrampoline(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    if (AudioEffect* ae = owner(e))
        ae->processReplacing(inputs, outputs, frames);
}

void processDoubleTrampoline(AEffect* e, double** inputs, double** outputs, VstInt32 frames)
{
    if (AudioEffect* ae = owner(e))
        ae->processDoubleReplacing(inputs, outputs, frames);
}

// A host's parameter values are normalised: one outside 0..1 is held to it, and one that is no number leaves the
// parameter as it was.
void setParameterTrampoline(AEffect* e, VstInt32 index, float value)
{
    // isfinite also turns away positive and negative infinity, so neither reaches the clamp to
    // become 1 or 0.
    if (!std::isfinite(value))
        return;
    if (AudioEffect* ae = owner(e))
        ae->setParameter(index, std::clamp(value, 0.0f, 1.0f));
}

float getParameterTrampoline(AEffect* e, VstInt32 index)
{
    AudioEffect* ae = owner(e);
    return ae ? ae->getParameter(index) : 0.0f;
}

void undoTrampoline(AEffect* e)
{
    if (AudioEffect* ae = owner(e))
        ae->undo();
}

void redoTrampoline(AEffect* e)
{
    if (AudioEffect* ae = owner(e))
        ae->redo();
}

void notifyEditorTrampoline(AEffect* e)
{
    if (AudioEffect* ae = owner(e))
        ae->notifyEditor();
}

void openManualTrampoline(AEffect* e)
{
    if (AudioEffect* ae = owner(e))
        ae->openManual();
}

void makerHookTrampoline(AEffect* e)
{
    if (AudioEffect* ae = owner(e))
        ae->makerHook();
}

VstIntPtr editorFlagTrampoline(AEffect* e)
{
    AudioEffect* ae = owner(e);
    return ae ? ae->editorFlag() : 0;
}

VstIntPtr testEditorBitTrampoline(AEffect* e, VstInt32 bit)
{
    AudioEffect* ae = owner(e);
    return ae ? ae->testEditorBit(bit) : 0;
}
} // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams)
{
    // Resetting first zeroes every field not set below, the reserved bytes included.
    cEffect = AEffect{};
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchTrampoline;
    // process and processReplacing share one trampoline, so both reach processReplacing.
    cEffect.process = processTrampoline;
    cEffect.setParameter = setParameterTrampoline;
    cEffect.getParameter = getParameterTrampoline;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    // Only replacing is announced at first; setEditor and the flag setters adjust the bits later.
    cEffect.flags = effFlagsCanReplacing;
    cEffect.ioRatio = 1.0f;
    // The record is a member, so this back-pointer stays valid for the object's whole life.
    cEffect.object = this;
    cEffect.uniqueID = kVstFourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processTrampoline;
    cEffect.processDoubleReplacing = processDoubleTrampoline;
    cEffect.undo = undoTrampoline;
    cEffect.redo = redoTrampoline;
    cEffect.notifyEditor = notifyEditorTrampoline;
    cEffect.openManual = openManualTrampoline;
    cEffect.makerHook = makerHookTrampoline;
    cEffect.editorFlag = editorFlagTrampoline;
    cEffect.testEditorBit = testEditorBitTrampoline;
}

// The effect owns the editor it holds and deletes it along with itself.
AudioEffect::~AudioEffect()
{
    delete editor;
    editor = nullptr;
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    // The value is applied locally before the host hears of it through audioMasterAutomate, which
    // carries it in opt.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

VstInt32 AudioEffect::getMasterVersion()
{
    VstInt32 version = static_cast<VstInt32>(callHost(audioMasterVersion));
    // A host answering 0, or no host callback at all, is reported as version 1.
    return version ? version : 1;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode)
    {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        // With numPrograms 4, values 0 to 3 select a program; 4 or -1 are ignored and the current
        // program stays.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr)
            setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr)
            getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (ptr)
            getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr)
            getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr)
            getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        // A nonzero value switches processing on through resume; zero switches it off through
        // suspend.
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        // ptr is an ERect** that the editor points at its rectangle; 1 tells the host it got one.
        if (editor && ptr)
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        return editor ? (editor->open(ptr) ? 1 : 0) : 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effGetChunk:
        // A nonzero index becomes isPreset; the answer is the chunk's size in bytes.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // value carries the chunk's byte size, and a nonzero index again becomes isPreset.
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
        // Opcodes not listed, such as effProcessEvents or effCanDo, answer 0.
        return 0;
    }
}
