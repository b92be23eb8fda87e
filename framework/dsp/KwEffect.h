#pragma once

#include "framework/core/AlignedFloatBuffer.h"
#include "framework/core/KwStateBufferList.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/dsp/KwParameterTable.h"
#include "framework/dsp/KwTempoDivisions.h"

#include <cstdint>
#include <string>
#include <vector>

using KwStringList = std::vector<std::string>;

// Root of every effect. The engine drives any effect through these 34 operations; their order is the interface
// (derived classes everywhere override by position), so new operations go only at the end of a derived class.
//
// Threads (names as in KwThreads.h): process, update and setMix run on the audio thread, setParameter on the
// engine's owner; none allocates, locks or blocks. tempoChanged runs on the audio thread inside a control tick;
// prepare and construction run on the set-up thread while the host does not process. Name, display and value-name
// queries are the UI thread's.
class KwEffect
{
  public:
    static constexpr int kNameSize = 36;          // effectName, NUL included
    static constexpr int kParameterNameSize = 32; // each parameter name block, NUL included
    static constexpr int kDisplayTextSize = 64;   // callers of getParameterDisplay pass at least this many bytes
    // What a class declares beside its kParameters, read by its constructor and by listings that have no instance:
    // the effect name it sets and its options. A class that declares none keeps these.
    static constexpr const char* kEffectName = "KwEffect unspecified";
    static constexpr KwOptionTable kOptions{};

    KwEffect(std::uint32_t typeId, std::int32_t parameterCount, KwSystemInfo* info, KwTimeTableList* timeTables);
    virtual ~KwEffect();
    KwEffect(const KwEffect&) = delete;
    KwEffect& operator=(const KwEffect&) = delete;

    // audio thread (inside a tick), after the context's tempo changed
    virtual void tempoChanged() {}
    // host thread, after a sample-rate change; reads the rate from systemInfo
    virtual void prepare() {}
    // host thread, with the audio thread held: makes resident the pages of the state blocks that the first blocks
    // will write or read (a trigger unrolling a history ring, the pages around every head), contents kept. Called
    // after construction, preparation and every refill of the state blocks.
    virtual void touchStatePages() {}
    // host thread, with the audio thread held: every block registered in list has just been refilled, so what the
    // effect knows to have written into those blocks reads as zeros again.
    virtual void stateBuffersRefilled(const KwStateBufferList* /*list*/) {}
    // audio thread: one frame in place
    virtual void processSample(float* left, float* right);
    // audio thread: a block of at most one control tick, in place
    virtual void process(float* left, float* right, int frames);
    // audio thread
    virtual void processAlternate(float* left, float* right, int frames);
    // the engine's owner (the audio thread, or a set-up thread that holds it off; the engine queues any other
    // thread's change through KwParameterQueue): stores value at index; an index outside the parameters is ignored
    virtual void setParameter(int index, float value);
    // set-up thread
    virtual void setOption(int which, int value);
    virtual int getOption(int which);
    // UI thread
    virtual void getOptionValueNames(int which, KwStringList& names);
    virtual int auxQueryA() { return 0; }
    virtual void auxHookA() {}
    virtual int auxQueryB() { return 0; }
    virtual int auxQueryC() { return 0; }
    // UI thread: "fail" for an index outside the parameters
    virtual const char* getParameterName(int index);
    // UI thread: writes at most kParameterNameSize bytes; "unused" for an index outside the parameters
    virtual void copyParameterName(int index, char* out);
    // set-up thread
    virtual void clear() {}
    // audio thread, once per control tick
    virtual void update() {}
    // set-up thread
    virtual int activate() { return 1; }
    virtual int reactivate() { return activate(); }
    // audio thread, when a gate falls
    virtual void release() {}
    virtual int auxFlag() { return 0; }
    virtual void auxHookB() {}
    virtual void auxHookC() {}
    // audio thread, every tick: equal-power gains, mix held to 0..1 (NaN taken as 0)
    virtual void setMix(float m);
    // UI thread: 0.0 for an index outside the parameters
    virtual float getDefaultValue(int index);
    virtual int auxFlagB() { return 1; }
    virtual void auxHookD() {}
    virtual void setStateBufferList(KwStateBufferList* list) { stateBuffers = list; }
    // UI thread: writes the value with its table's display, else with "%f", into at most kDisplayTextSize bytes;
    // an empty text for an index outside a declared table
    virtual void getParameterDisplay(int index, float value, char* text);
    virtual int isBipolarParameter(int /*index*/) { return 0; }
    // UI thread: selects sub-table 0..3 of timeTables and re-applies every parameter; other values are ignored
    virtual void selectTimeTable(int which);
    virtual void getValueNames(int index, KwStringList& names);
    virtual float getValueCount(int /*index*/) { return 0.0f; }

    // Calls setParameter(i, values[i]) for every parameter in index order.
    void reapplyAllParameters();
    // Construction: stores value as the default of index, then applies it through the virtual setParameter.
    void initParameter(int index, float value);
    // Construction: keeps the table (one record per parameter, in index order), names every parameter and stores
    // every default from it; applyDefaults also applies each default through setParameter, in index order.
    void declareParameters(KwParameterTable table, bool applyDefaults = false);
    // The declared table; empty for an effect that declares none.
    KwParameterTable parameterTable() const { return declared; }

    // For derived constructors: bounded copies into the name blocks.
    void setEffectName(const char* name);
    void setParameterName(int index, const char* name);
    void setDefaultValue(int index, float value);
    // The selected sub-table of timeTables, or null when there is none.
    const KwTimeTable* selectedTimeTable() const;
    // Joins / leaves the context's effect list (when the context has one).
    void joinEffectList();
    void leaveEffectList();
    // Any thread, audio included: an index an override does not handle is its caller's error (callers pass
    // 0..parameterCount - 1). It is counted with the class that saw it (a string of static storage), on a count
    // of its own, apart from the thread checks'. Unless an UnknownParameterAllowance is alive, the first one of
    // each class is reported naming the class: to the thread-check handler when one is set (a test program's
    // stops), else as one line on stderr. No message box, allocation or lock.
    static void reportUnknownParameter(const char* className);
    // Any thread: how many unknown indices were reported since the process started, and by which class last.
    static std::uint64_t unknownParameterCount();
    static const char* lastUnknownParameterClass();
    // While one lives, reportUnknownParameter only counts: for callers that pass such indices on purpose.
    class UnknownParameterAllowance
    {
      public:
        UnknownParameterAllowance();
        ~UnknownParameterAllowance();
        UnknownParameterAllowance(const UnknownParameterAllowance&) = delete;
        UnknownParameterAllowance& operator=(const UnknownParameterAllowance&) = delete;
    };

    float* values = nullptr;
    float auxValue = 0.5f;
    float dryGain = 0.70710677f;
    float wetGain = 0.70710677f;
    float mix = 0.5f;
    std::uint32_t auxWord = 0;
    char effectName[kNameSize] = {};
    char** parameterNames = nullptr;
    float* defaultValues = nullptr;
    std::uint32_t typeId = 0;
    std::int32_t parameterCount = 0;
    KwSystemInfo* systemInfo = nullptr;
    KwStateBufferList* stateBuffers = nullptr;
    std::uint32_t timeTableIndex = 0;
    KwTimeTableList* timeTables = nullptr;

  protected:
    bool validIndex(int index) const { return index >= 0 && index < parameterCount; }
    // For getOptionValueNames: appends the value names of option which from options (nothing for another option).
    static void appendOptionValueNames(KwOptionTable options, int which, KwStringList& names);

  private:
    KwParameterTable declared{};
};
