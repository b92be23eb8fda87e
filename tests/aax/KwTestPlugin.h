/*
 * Stands in for a VST plug-in so the adapter's tests can drive it through createTestPlugin and
 * then inspect what the adapter did. Each override records its calls or arguments in public fields
 * that the tests read directly. The static atomics track instances across construction,
 * destruction and close, including what the host answered to audioMasterVersion at both ends. One
 * value array is shared by setParameter, getParameter, processReplacing, getChunk and setChunk, so
 * a restored chunk changes the gain and a saved chunk carries every parameter edit.
 */
#pragma once

#include "aax/KwAAXWrapper.h"
#include "aax/KwPluginFactory.h"
#include "platform/vst/AudioEffectX.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

// A small plug-in behind the VST interface for the adapter's tests: 117 parameters (every tenth from 3 a switch),
// a gain process, recorded calls and a chunk of its parameter values.
class KwTestPlugin : public AudioEffectX
{
  public:
    static constexpr int kParams = 117;
    static constexpr int kMaxEvents = 512;
    // Stays -1 until a plug-in is built; after that it holds callHost's answer to
    // audioMasterVersion, showing whether the host callback worked inside the constructor.
    static inline std::atomic<VstIntPtr> constructorHostAnswer{-1};
    static inline std::atomic<VstIntPtr> destructorHostAnswer{-1};
    static inline std::atomic<int> liveCount{0};
    static inline std::atomic<int> closeCalls{0};
    // Runs inside setSampleRate (to act while the adapter passes the rate).
    static inline std::function<void(KwTestPlugin&)> onSetSampleRate;

    // The base class is given one program and kParams parameters.
    explicit KwTestPlugin(audioMasterCallback cb) : AudioEffectX(cb, 1, kParams)
    {
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing();
        programsAreChunks();
        for (int i = 0; i < kParams; ++i)
            values[i] = isSwitch(i) ? static_cast<float>(i % 2) : static_cast<float>(i) / 128.0f;
        constructorHostAnswer = callHost(audioMasterVersion);
        ++liveCount;
    }
    ~KwTestPlugin() override
    {
        destructorHostAnswer = callHost(audioMasterVersion);
        --liveCount;
    }

    // Gives true for 3, 13, ..., 113, which makes twelve switches among the 117 parameters.
    static bool isSwitch(int i) { return i % 10 == 3; }

    void close() override
    {
        closed = true;
        ++closeCalls;
    }
    void setSampleRate(float rate) override
    {
        ++sampleRateCalls;
        AudioEffectX::setSampleRate(rate);
        // The hook runs after the base class has taken the rate.
        if (onSetSampleRate)
            onSetSampleRate(*this);
    }
    void setParameter(VstInt32 index, float value) override
    {
        // Every call is logged, even one with an out-of-range index, whose value is then dropped.
        setParameterLog.emplace_back(index, value);
        if (index >= 0 && index < kParams)
            values[index] = value;
    }
    // An out-of-range index reads as 0.
    float getParameter(VstInt32 index) override { return index >= 0 && index < kParams ? values[index] : 0.0f; }
    // Writes at most 32 bytes, terminator included.
    void getParameterName(VstInt32 index, char* text) override { std::snprintf(text, 32, "Param %d", index); }
    bool getParameterProperties(VstInt32 index, VstParameterProperties* p) override
    {
        p->flags = isSwitch(index) ? kVstParameterIsSwitch : 0;
        return true;
    }
    VstInt32 processEvents(VstEvents* events) override
    {
        ++processEventsCalls;
        // The full count is kept even though only the first kMaxEvents events are copied, so a
        // count above 512 shows that copying stopped early. Each event is read as a VstMidiEvent
        // whatever its type.
        eventCount = events->numEvents;
        for (int i = 0; i < events->numEvents && i < kMaxEvents; ++i)
            received[i] = *reinterpret_cast<VstMidiEvent*>(events->events[i]);
        return 1;
    }
    // Output = input x (0.5 + parameter 0), channel by channel.
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override
    {
        ++processCalls;
        // The buffer pointers are kept so tests can check which buffers the adapter passed, for
        // example whether it processed in place.
        lastInputs[0] = inputs[0];
        lastInputs[1] = inputs[1];
        lastOutputs[0] = outputs[0];
        lastOutputs[1] = outputs[1];
        // Parameter 0 starts at 0, giving a gain of 0.5; setting it to 0.5 gives a gain of 1.
        const float gain = 0.5f + values[0];
        for (int c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[c][i] = inputs[c][i] * gain;
    }
    // The chunk: count word, the values, a sum word. The buffer is one member, as the real plug-in's is.
    VstInt32 getChunk(void** data, bool) override
    {
        // fetch_add returns the earlier count. A nonzero count means another getChunk is already
        // filling the shared buffer, and that overlap is flagged for the tests.
        if (writersInside.fetch_add(1) != 0)
            overlappingWrites = true;
        // 117 values plus two words make 119 words, or 476 bytes.
        chunk.resize(kParams + 2);
        chunk[0] = kParams;
        uint32_t sum = 0;
        for (int i = 0; i < kParams; ++i)
        {
            std::memcpy(&chunk[static_cast<size_t>(i) + 1], &values[i], 4);
            // The bit patterns are summed, and the sum wraps modulo 2^32.
            sum += chunk[static_cast<size_t>(i) + 1];
        }
        chunk[kParams + 1] = sum;
        writersInside.fetch_sub(1);
        *data = chunk.data();
        return static_cast<VstInt32>(chunk.size() * 4);
    }
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool) override
    {
        // The call and its size are recorded even when the chunk is refused.
        ++setChunkCalls;
        lastSetChunkSize = byteSize;
        // Only exactly 476 bytes are accepted.
        if (!data || byteSize != (kParams + 2) * 4)
            return 0;
        std::vector<uint32_t> words(static_cast<size_t>(kParams) + 2);
        std::memcpy(words.data(), data, words.size() * 4);
        // Only the count word is checked before the values are replaced.
        if (words[0] != kParams)
            return 0;
        for (int i = 0; i < kParams; ++i)
            std::memcpy(&values[i], &words[static_cast<size_t>(i) + 1], 4);
        return 1;
    }

    // Lets tests call the host through the plug-in's callHost.
    VstIntPtr askHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return callHost(opcode, index, value, ptr, opt);
    }

    float values[kParams] = {};
    bool closed = false;
    int sampleRateCalls = 0;
    std::vector<std::pair<int, float>> setParameterLog;
    int processEventsCalls = 0;
    int eventCount = 0;
    // Left uninitialised; only the first min(eventCount, kMaxEvents) entries are meaningful.
    VstMidiEvent received[kMaxEvents];
    int processCalls = 0;
    float* lastInputs[2] = {};
    float* lastOutputs[2] = {};
    std::vector<uint32_t> chunk;
    // Counts the getChunk calls currently filling chunk.
    std::atomic<int> writersInside{0};
    std::atomic<bool> overlappingWrites{false};
    int setChunkCalls = 0;
    VstInt32 lastSetChunkSize = -1;
};

// Has the signature the adapter uses to create plug-ins; the constructor calls back through cb
// once.
inline AudioEffectX* createTestPlugin(audioMasterCallback cb)
{
    return new KwTestPlugin(cb);
}
