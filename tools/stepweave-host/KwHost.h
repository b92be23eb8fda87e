#pragma once

#include "aax/KwPluginValueExport.h"
#include "platform/aax/AAX_Exports.h"
#include "platform/win/KwFileWriter.h"

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    // any host thread: the plug-in's own value of parameter index, beside what the host parameter shows; false when
    // the module does not tell it or has no such parameter
    bool pluginValue(int index, float* value) const;
    void setBypass(bool on);
    // audio: channel pointers of channels(); MIDI packets of this block; advances the transport when playing.
    // countAllocations wraps only the render procedure.
    void render(float* const* inputs, float* const* outputs, int32_t frames, AAX_CMidiPacket* midi = nullptr,
                uint32_t midiCount = 0, std::size_t* allocations = nullptr);
    // host threads: the 'kwst' chunk. A load the plug-in refuses answers false with *refused set and the plug-in's
    // reason in *error; the instance stays as it was.
    bool saveState(std::vector<uint8_t>* bytes, std::string* error);
    bool loadState(const std::vector<uint8_t>& bytes, std::string* error, bool* refused = nullptr);
    // The most bytes a state or program file may hold: far more than any the plug-in writes (its inflated states
    // stop at 64 MiB), so that a larger file is refused before it is read.
    static constexpr uint64_t kMaxChunkBytes = 256ull << 20;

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
    KwGetPluginValueProc pluginValueProc = nullptr;
    Controller* controller = nullptr;
    Transport* hostTransport = nullptr;
    MidiNode* midiNode = nullptr;
    std::vector<void*> context;
    std::vector<std::vector<unsigned char>> fieldData;
    float* inputPointers[2] = {};
    float* outputPointers[2] = {};
    int32_t blockLength = 0;
    // Set (after the change) by whichever thread changes a parameter, taken by the render.
    std::atomic<bool> packetsDirty{false};
};

// Audio files and the built-in loop, a block at a time, so that a render's memory does not grow with its length.
class KwWavReader
{
  public:
    KwWavReader() = default;
    ~KwWavReader();
    KwWavReader(const KwWavReader&) = delete;
    KwWavReader& operator=(const KwWavReader&) = delete;

    // Mono and stereo files of any format libsndfile reads, and MPEG Layer III files through the framework's
    // decoder (decoded whole on open, quietly, refusing damaged streams); answers false with a reason.
    bool open(const std::string& path, std::string* error);
    // Interleaved frames into buffer; answers how many were read (fewer only at the end or on an error).
    std::size_t read(float* interleaved, std::size_t frameCount);

    int channels = 0;
    int sampleRate = 0;
    // What the file holds, and what its header promises (the same unless the file was cut short).
    uint64_t frames = 0;
    uint64_t promisedFrames = 0;
    // What the file lacks when it holds fewer frames than promised: "the header promises N frames but the file
    // holds M (cut short?)", or for an MPEG stream that ends inside a frame, what its whole frames would give.
    std::string shortfall() const;

    // Frames the reader and the writer move per system call: a host block is far smaller.
    static constexpr std::size_t kChunkFrames = 16384;

  private:
    bool openMpeg(const std::string& path, std::string* error);
    bool checkFlacLength(const std::string& path, std::string* error);
    bool countDecodedFrames(const std::string& path, uint64_t* decoded, std::string* error);

    SNDFILE* file = nullptr;
    bool decodedWhole = false; // chunk holds the whole file (an MPEG stream)
    bool mpegStream = false;   // its promise is whole frames, not a header's length
    bool endMissing = false;   // an Ogg stream whose last page is gone: how much is missing is not known
    std::vector<float> chunk;  // read ahead, interleaved
    std::size_t chunkFrames = 0;
    std::size_t chunkPos = 0;
};

// Writes a 32-bit float WAV (RF64 past 4 GiB) through the one file writer (KwFileWriter): the target is either
// its old file or the whole new one. The header on the disk is written again after every chunk of frames, so that it
// always tells frames the file truly holds. A write that fails (a full disk, the file-size limit) stops the file at
// its last whole frame with the reason kept: render drops it, edit keeps what it holds.
class KwWavWriter
{
  public:
    KwWavWriter() = default;
    KwWavWriter(const KwWavWriter&) = delete;
    KwWavWriter& operator=(const KwWavWriter&) = delete;

    // Opens the writer (a target the rename could not replace is refused now) and writes the header; totalFrames
    // decides the format up front.
    bool open(const std::string& path, int channels, int sampleRate, uint64_t totalFrames, std::string* error);
    bool write(const float* interleaved, std::size_t frameCount, std::string* error);
    bool finish(std::string* error);
    // finish in two steps, for a file that is renamed only together with others: close writes the header for the
    // frames the file holds (all of them, or those before a failed write) and flushes it; commit renames it.
    bool close(std::string* error);
    // close for a recording that keeps what it holds: a failure met here (the last frames' write, the header's
    // rewrite, the flush to the disk) stops the file as a failed write does, at the whole frames a true header tells.
    // False, with the file removed, when nothing whole is left to keep.
    bool closeKeeping(std::string* error);
    bool commit(std::string* error);
    // Removes the unfinished (or uncommitted) file.
    void abandon();

    KwFileWriter& file() { return writer; }
    // The frames in the file, and whether a write failed (the file then stopped growing; reason() says why).
    uint64_t frames() const { return framesInFile; }
    bool stoppedByFailure() const { return stopped; }
    const std::string& reason() const { return stopReason; }
    int failure() const { return failureNumber; }

    // Audio bytes a plain WAV may hold: its size words are 32 bits, and the header chunks need room.
    // $STEPWEAVE_HOST_WAV_LIMIT lowers it, so that a test can see the switch without writing 4 GiB.
    static uint64_t plainWavLimit();

  private:
    bool flush(std::string* error);
    bool closeFile(bool keeping, std::string* error);
    // Writes the header for the frames in place; *touched says whether any of its bytes reached the file.
    bool writeHeader(uint64_t frames, int* failure, bool* touched);
    // After a failed rewrite: the file goes back to the frames the header on the disk tells.
    bool backToHeader(bool touched);
    bool stop(int failure, std::string* error);

    KwFileWriter writer;
    int channelCount = 0;
    int rate = 0;
    bool rf64 = false;
    std::size_t headerBytes = 0;
    std::size_t frameBytes = 0;
    uint64_t framesInFile = 0;
    uint64_t headerFrames = 0; // what the header on the disk tells
    bool stopped = false;
    std::string stopReason;
    int failureNumber = 0;
    std::vector<float> chunk; // written behind, interleaved
    std::size_t chunkFrames = 0;
};

// A drum and bass pattern at the tempo, stereo, from bar 1, peaking below -1 dBFS.
class KwTestLoop
{
  public:
    KwTestLoop(int sampleRate, double tempo);
    void render(float* interleaved, std::size_t frameCount);

  private:
    double sampleRate;
    double samplesPerBeat;
    uint64_t position = 0;
    uint32_t noise = 0x12345678u;
    double bassPhase = 0.0;
    float hatState = 0.0f;
};

// The file at path must be a regular file (or, for writing, absent); otherwise a reason naming what it is.
bool kwCheckReadable(const std::string& path, std::string* error);
// For writing, what the writer checks before it makes anything (KwFileWriter::checkTarget): a target the rename
// can replace, in a folder that is there and takes new files.
bool kwCheckWritable(const std::string& path, std::string* error);
// A file a command names, with what names it ("--in", "the preset file").
struct KwNamedFile
{
    std::string option;
    std::string path;
};
// The module a verb loads: $STEPWEAVE_MODULE, else libStepweave.so beside this program.
std::string kwModulePath();
// What a verb writes, for the refusal of an existing file of another kind at its output.
enum class KwOutputKind
{
    wav,
    png,
    state,
    preset,
    ccMap,
    program, // a whole program (the demo-program writer's)
};
// An output a command names: what names it, the kind it writes, and what writes it in the kind refusal's words
// ("render", "--state-out"); section: for a preset, 0 the whole program, 1..14 a lane's, -1 any.
struct KwOutputFile
{
    std::string option;
    std::string path;
    KwOutputKind kind;
    std::string writer;
    int section = -1;
};
// The one check of a command's outputs, which every verb and program that writes makes before anything is written.
// No output may be a device or a stream (or a link to one), an input of the command or of every run (the settings
// file, the plug-in module, this program and the host beside it) or another output, however named (another
// spelling, a symbolic or hard link); none may be an existing file of another kind than it writes. The reason (one
// line, a usage error) when one is, else empty; unnamed (empty) paths are left out.
std::string kwOutputsError(const std::vector<KwNamedFile>& inputs, const std::vector<KwOutputFile>& outputs);
// An existing file at path that the detector (kwFileKind) names as another kind than `kind`, in one line
// ("song.wav is a WAV audio file; snapshot writes a PNG picture: name another file"); empty when there is none,
// it is of that kind, or the detector cannot name it. writer: what writes it ("snapshot", "--state-out"); section:
// for a preset, 0 the whole program, 1..14 a lane's (a preset of another section is refused too), -1 any.
std::string kwOtherKindOutput(const std::string& path, KwOutputKind kind, const std::string& writer, int section);
// Renames the finished writers over their targets in turn, a signal waiting until the renames are done. When one
// fails, those before it stay in place (each whole) and it and those after it keep their old files; the line says
// which were written and which not. Null writers are left out.
bool kwCommitOutputs(const std::vector<KwFileWriter*>& writers, std::string* error);
// A picture written by `write` into the descriptor of a writer opened on path, then renamed into place, so that a
// failed or interrupted write leaves nothing; false with the reason.
bool kwWritePicture(const std::string& path, const std::function<bool(int fd)>& write, std::string* error);
// The sample rates the plug-in runs at: outside them it ignores a rate, so a host would quietly run at other
// timings. The range as text ("22050 to 192000 Hz"), and the usage line of a --rate outside it.
bool kwRateAccepted(double rate);
std::string kwRateRange();
std::string kwRateUsage();
// The tempos the plug-in follows, and the usage line of a --tempo outside them.
bool kwTempoAccepted(double tempo);
std::string kwTempoUsage();
// The checks an input passes before it plays: a sample rate the plug-in runs at, and, of the frames that are to
// play, none missing from a file cut short (the reason then names both counts). False with the reason.
bool kwCheckInput(const std::string& path, const KwWavReader& reader, uint64_t framesToPlay, std::string* error);
// libsndfile's reason for the last failure of file (null: of the last open), in the host's words.
std::string kwSndfileReason(SNDFILE* file);
// At most maxBytes; more is refused before anything is read, as a refusal line (kwRefusalLine) of the `what` it
// was to be read as ("state", "preset").
bool kwReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                uint64_t maxBytes = UINT64_MAX, const char* what = "file");
// The whole file through the writer; false with its line ("cannot write PATH: Reason").
bool kwWriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// The one line a refused file gets: the file, what it is (state, program, preset, CC map) and the first reason.
inline std::string kwRefusalLine(const std::string& path, const std::string& what, const std::string& reason)
{
    return path + ": the plug-in refused this " + what + ": " + reason;
}

// What a verb reads a file as: a whole program (a program file or a saved state: --program, --state-in, a preset
// of section 0), a lane section's preset, a MIDI controller map, or audio.
enum class KwWantedFile
{
    wholeProgram,
    sectionPreset,
    ccMap,
    audio, // --in: any audio file
};
// Why the bytes are refused as the file wanted when they are plainly another kind, in the words of a refusal line
// ("this is a MIDI controller map, not a program or saved state (ccmap load takes it)"); empty when
// they are that kind or show no kind beyond doubt (the reader then gives its own reason). section: the lane section
// (1..14) a section preset is wanted for.
std::string kwOtherKindReason(const std::vector<uint8_t>& bytes, KwWantedFile wanted, int section = 0);
// True when the bytes are plainly a lane section's preset.
bool kwIsSectionPreset(const std::vector<uint8_t>& bytes);
// Why bytes read as a program or state are refused before the plug-in sees them: empty, no header, not whole words,
// plainly of another kind; empty when none of these. The host's one wording of these checks. orSectionPreset: a lane
// section's preset is taken too (state show reads every chunk of this format).
std::string kwChunkShapeReason(const std::vector<uint8_t>& bytes, bool orSectionPreset = false);
// Reads a program or state file for loading: one refusal line (kwRefusalLine, `what` being "program" or "state")
// for a file that is too large or that kwChunkShapeReason refuses.
bool kwReadChunkFile(const std::string& path, const char* what, std::vector<uint8_t>* bytes, std::string* error);
// Loads the bytes of a program or state file into the instance (a program by its file's name, as the plug-in's own
// menu loads it); a failure, the plug-in's refusal or not, is one refusal line that names the file.
bool kwLoadChunkFile(KwHostInstance& instance, const std::string& path, const char* what,
                     const std::vector<uint8_t>& bytes, std::string* error);
// The reason of a refusal the plug-in made without saying why.
inline constexpr const char* kKwNoReason = "it gave no reason";
// The reason a state that the plug-in did not hand over is not written, in every verb's words.
inline constexpr const char* kKwNoStateReason = "the plug-in gave no state";
// The instance's state for the file at path; false with one line naming the file ("cannot write PATH: ...") when
// the plug-in answers with an error or with no state, so that nothing empty is written.
bool kwStateForFile(KwHostInstance& instance, const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Verbs; each answers the exit code.
int kwValidate(int argc, char** argv);
// One library effect, linked into the host, over a file or a generated signal.
int kwEffectVerb(int argc, char** argv);
// Every host parameter with its name, range, default and display.
int kwParamsVerb(int argc, char** argv);
// The host parameter a --set key names (an index 0..116 or a parameter's name), or -1 with a reason.
int kwParameterIndex(KwHostInstance& instance, const std::string& key, std::string* error);
// Whether the host parameter has two states (params shows it as On or Off).
bool kwParameterIsSwitch(KwHostInstance& instance, int index);
// A state record's number with its name, host index, lane and (for objects) what it holds.
std::string kwRecordLabel(int32_t recordNumber);
// Whether the plug-in reads a state record of that number as a value (not an object).
bool kwIsValueRecord(int32_t recordNumber);
// The editor: `snapshot` (a PNG of the window) and `edit` (an X11 window); verb is "snapshot" or "edit".
int kwScreenVerb(const char* verb, int argc, char** argv);
// `snapshot --view NAME`: one of the framework's own views drawn into a PNG. kwIsViewSnapshot tells a snapshot
// command line that names a view; the help text lists the views.
bool kwIsViewSnapshot(int argc, char** argv);
int kwViewSnapshotVerb(int argc, char** argv);
std::string kwViewSnapshotHelp();
// A section preset (`preset`) or a controller map (`ccmap`) between a file and a saved state.
int kwPresetFileVerb(const char* verb, int argc, char** argv);
