#pragma once

#include "platform/vst/AEffect.h"

class AEffEditor;

// The VST 2.4 plug-in base with eleven further operations after processDoubleReplacing (undo, redo, editor
// notices, the manual and spare hooks) and seven record callbacks that reach the first seven of them. The effect
// record is a member; its trampolines forward to the virtual operations.
class AudioEffect
{
  public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();

    // any host thread: the host's single entry for requests
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // host thread
    virtual void open() {}
    // host thread
    virtual void close() {}
    // host thread
    virtual void suspend() {}
    // host thread
    virtual void resume() {}
    // host thread
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    // host thread
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }
    // audio thread
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    // audio thread
    virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, VstInt32 /*sampleFrames*/) {}

    // The further operations, after processDoubleReplacing; UI thread unless the plug-in says otherwise.
    virtual void undo() {}
    virtual void redo() {}
    virtual void notifyEditor() {}
    virtual void openManual() {}
    virtual void makerHook() {}
    virtual VstIntPtr editorFlag() { return 0; }
    virtual VstIntPtr testEditorBit(VstInt32 /*bit*/) { return 0; }
    virtual VstIntPtr makerHook2() { return 0; }
    virtual VstIntPtr makerHook3() { return 0; }
    virtual VstIntPtr makerHook4() { return 0; }
    virtual VstIntPtr makerHook5() { return 0; }

    // any thread
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    // any thread
    virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
    // UI thread: applies and tells the host
    virtual void setParameterAutomated(VstInt32 index, float value);

    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { name[0] = 0; }
    virtual void getParameterLabel(VstInt32 /*index*/, char* label) { label[0] = 0; }
    virtual void getParameterDisplay(VstInt32 /*index*/, char* text) { text[0] = 0; }
    virtual void getParameterName(VstInt32 /*index*/, char* text) { text[0] = 0; }
    // host thread: *data points at the plug-in's own buffer afterwards; answers its size in bytes
    virtual VstInt32 getChunk(void** data, bool /*isPreset*/ = false)
    {
        *data = nullptr;
        return 0;
    }
    // host thread
    virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/ = false) { return 0; }

    virtual void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    virtual void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    virtual void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    virtual void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    virtual void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    virtual void setEditor(AEffEditor* newEditor);

    virtual AEffect* getAeffect() { return &cEffect; }
    virtual float getSampleRate() { return sampleRate; }
    virtual VstInt32 getBlockSize() { return blockSize; }
    virtual VstInt32 getMasterVersion();
    virtual AEffEditor* getEditor() { return editor; }

    audioMasterCallback getHostCallback() const { return audioMaster; }

  protected:
    void setFlag(VstInt32 flag, bool state)
    {
        if (state)
            cEffect.flags |= flag;
        else
            cEffect.flags &= ~flag;
    }
    // any thread: the host callback with this record, 0 without a callback
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

    float sampleRate = 44100.0f;
    AEffEditor* editor = nullptr;
    audioMasterCallback audioMaster = nullptr;
    VstInt32 numPrograms = 0;
    VstInt32 numParams = 0;
    VstInt32 curProgram = 0;
    VstInt32 blockSize = 1024;
    AEffect cEffect;
};
