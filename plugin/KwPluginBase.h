#pragma once

#include "platform/vst/AudioEffectX.h"

#include <atomic>
#include <cstdint>

class KwChunk;
class KwSystemInfo;
class KwUniClientEditor;
struct KwPresetRecord;

// The base of this plug-in's objects: host detection by vendor name, a guarded display update, a private host
// notification and the two hooks it adds after the operations of AudioEffectX.
class KwPluginBase : public AudioEffectX
{
  public:
    // The private request a wrapping host understands.
    static constexpr VstInt32 kPrivateHostOpcode = 1234567;
    static constexpr int kHostVendorCount = 8;
    static constexpr int kHostVendorLength = 20;
    static const char kHostVendors[kHostVendorCount][kHostVendorLength];

    // host thread
    KwPluginBase(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams, uint8_t wrapped);
    // host thread: closes and deletes the editor
    ~KwPluginBase() override;

    // host thread, once from the constructor
    void detectHostVendor();
    // audio or UI thread
    bool updateDisplay() override;

    // The hooks this base adds after the operations of AudioEffectX, in their order.
    virtual void makerHookA() {}
    virtual void makerHookB() {}
    // UI or loader thread
    virtual void buildMidiProgramList() {}
    // any host thread: reads a whole-program or section preset chunk into the running engine
    virtual void readPresetChunk(KwChunk& /*chunk*/, int /*section*/, bool /*fromHost*/, bool /*quiet*/,
                                 bool /*noWait*/, bool /*updateFolders*/)
    {
    }
    // UI thread
    virtual int loadPresetChunk(KwChunk& /*chunk*/, int /*section*/) { return 0; }
    // any host thread: writes the state or a section preset
    virtual void writePresetFile(KwChunk& /*chunk*/, int /*section*/, KwPresetRecord* /*description*/) {}
    // UI thread
    virtual int findProgramByName(int* /*folder*/, int* /*item*/) { return 0; }
    virtual void makerHookC() {}
    // any thread
    virtual void sendPrivateHostNotification();
    virtual int makerHookD() { return 0; }
    // any thread
    virtual KwSystemInfo* getSystemInfo() { return nullptr; }

    int getHostVendor() const { return hostVendor; }
    bool isWrapped() const { return wrapped != 0; }

  protected:
    KwUniClientEditor* pluginEditor = nullptr;
    int32_t* tickDoneFlag = nullptr;
    std::atomic<uint8_t> displayUpdateBusy{0};
    uint8_t wrapped = 0;
    std::atomic<int32_t> programLoadBusy{0};
    std::atomic<int32_t> programLoadPause{0};
    int32_t hostVendor = 0;
};
