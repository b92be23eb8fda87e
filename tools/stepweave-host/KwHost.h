#pragma once

#include "platform/aax/AAX_Exports.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The render host: loads the module as an AAX host would and drives one instance at a time.

// Allocations made by the calling thread while counting is on (the process's operator new counts them, the
// loaded module's included).
void kwHostStartCounting();
std::size_t kwHostStopCounting();

class KwHostModule
{
  public:
    ~KwHostModule();
    // Loads $STEPWEAVE_MODULE, else libStepweave.so beside the executable; answers false with a reason.
    bool load(std::string* error);
    const AAX_CCollection* collection() const { return registered; }
    const AAX_CEffectDescriptor* effect() const;
    // The component whose input stem format is that of the variant, or null.
    const AAX_CComponentDescriptor* component(bool mono) const;
    std::string path;
    uint64_t sdkVersion = 0;
    // What loading did, for the validator: entry point name -> its result.
    std::vector<std::pair<std::string, int32_t>> entryResults;
    void* handle = nullptr;

  private:
    const AAX_CCollection* registered = nullptr;
    ACFShutdownProc shutdown = nullptr;
    ACFCanUnloadNowProc canUnload = nullptr;
};

struct KwTransportState
{
    double tempo = 120.0;
    bool playing = true;
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool looping = false;
    int64_t loopStartTick = 0;
    int64_t loopEndTick = 0;
    int64_t samplePosition = 0;

    // The position of the present sample in ticks of `ticksPerQuarter`: the nearest tick, so that a sample that
    // falls on a tick is reported as that tick, not the one before when the double product comes out a hair
    // short (which made the song position at a block start depend on the block size).
    int64_t tickPosition(double sampleRate, int32_t ticksPerQuarter) const
    {
        const double quarters = static_cast<double>(samplePosition) / sampleRate * tempo / 60.0;
        return std::llround(quarters * ticksPerQuarter);
    }
};

class KwHostInstance
{
  public:
    static constexpr int32_t kTicksPerQuarter = 960000;

    KwHostInstance();
    ~KwHostInstance();
    KwHostInstance(const KwHostInstance&) = delete;
    KwHostInstance& operator=(const KwHostInstance&) = delete;

    bool create(const KwHostModule& module, bool mono, double sampleRate, double tempo, std::string* error);
    void destroy();
    bool isMono() const { return mono; }
    int channels() const { return mono ? 1 : 2; }
    double sampleRate() const { return rate; }
    AAX_CEffectParameters* effect() const { return effectParameters; }

    // host thread: a host parameter 0..116 (normalised) through the AAX parameter path
    bool setParameter(int index, double value);
    void setBypass(bool on);
    // audio: channel pointers of channels(); MIDI packets of this block; advances the transport when playing.
    // countAllocations wraps only the render procedure.
    void render(float* const* inputs, float* const* outputs, int32_t frames, AAX_CMidiPacket* midi = nullptr,
                uint32_t midiCount = 0, std::size_t* allocations = nullptr);
    // host threads: the 'kwst' chunk
    bool saveState(std::vector<uint8_t>* bytes, std::string* error);
    bool loadState(const std::vector<uint8_t>& bytes, std::string* error);

    KwTransportState transport;

  private:
    class Controller;
    class Transport;
    class MidiNode;
    void flushPackets();

    bool mono = false;
    double rate = 44100.0;
    AAX_CEffectParameters* effectParameters = nullptr;
    AAX_CProcessProc_Native process = nullptr;
    Controller* controller = nullptr;
    Transport* hostTransport = nullptr;
    MidiNode* midiNode = nullptr;
    std::vector<void*> context;
    std::vector<std::vector<unsigned char>> fieldData;
    float* inputPointers[2] = {};
    float* outputPointers[2] = {};
    int32_t blockLength = 0;
    bool packetsDirty = false;
};

// Audio files and the built-in loop.
struct KwAudio
{
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> frames; // interleaved
    std::size_t frameCount() const { return channels > 0 ? frames.size() / static_cast<std::size_t>(channels) : 0; }
};
bool kwReadWav(const std::string& path, KwAudio* audio, std::string* error);
bool kwWriteWav(const std::string& path, const KwAudio& audio, std::string* error);
// A drum and bass pattern at the tempo, stereo, from bar 1.
KwAudio kwTestLoop(int sampleRate, double tempo, double seconds);

bool kwReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
bool kwWriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// Verbs; each answers the exit code.
int kwValidate(int argc, char** argv);
