#include "platform/win/KwMessageBox.h"
#include "plugin/KwControllerMapFile.h"
#include "plugin/KwSectionPresets.h"
#include "plugin/KwUniClient.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostArgs.h"
#include "tools/stepweave-host/KwHostPartCleanup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// `preset` and `ccmap`: a section preset or a controller map moved between a file and a saved state without a
// window, through a plug-in object of the host's own (the same preset and map code the editor's dialogs reach).
namespace
{
using namespace kwhost;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// A saved state is far below this.
constexpr uint64_t kMaxStateBytes = 256u << 20;

const char* const kPresetHelp = R"(usage: stepweave-host preset load FILE [--section N] [--state-in S] --state-out OUT
       stepweave-host preset save FILE [--section N] [--state-in S]

Loads a preset file into a saved state, or saves a preset file from one, as the editor's preset menus do.
Section 0 (the default) is the whole program; 1 to 14 are the sections of the lanes. Without --state-in the
state is a new instance's. A file that is not a preset of this format, or of a newer version, is refused with
the message the editor shows, and nothing is written.

  --section N      the preset section, 0..14 (default 0)
  --state-in S     the state to start from
  --state-out OUT  load: where the state with the preset goes (required)
)";

const char* const kCcMapHelp = R"(usage: stepweave-host ccmap load FILE [--state-in S] --state-out OUT
       stepweave-host ccmap save FILE [--state-in S]

Loads a MIDI controller map (.kwm) into a saved state, or saves the state's map as a file, as the MIDI-learn
menu's "Load CC Map..." and "Save CC Map..." do. Without --state-in the state is a new instance's (no
assignments). A file that is no controller map is refused with the editor's message, and nothing is written.

  --state-in S     the state to start from
  --state-out OUT  load: where the state with the map goes (required)
)";

struct Options
{
    bool help = false;
    std::string action;
    std::string file;
    long section = 0;
    std::string stateIn;
    std::string stateOut;
};

Options parse(int argc, char** argv, bool preset)
{
    Options o;
    for (OptionReader options(argc, argv); options.next();)
    {
        const std::string a = options.option();
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (preset && a == "--section")
        {
            if (!parseLong(options.value(), &o.section) || o.section < 0 || o.section >= kPresetSectionCount)
                throw UsageError{"--section takes a section from 0 to 14"};
        }
        else if (a == "--state-in")
            o.stateIn = options.value();
        else if (a == "--state-out")
            o.stateOut = options.value();
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError{"unknown option " + a};
        else if (o.action.empty())
            o.action = a;
        else if (o.file.empty())
            o.file = a;
        else
            throw UsageError{"one file only: " + a};
    }
    if (o.help)
        return o;
    if (o.action != "load" && o.action != "save")
        throw UsageError{"say load or save (try --help)"};
    if (o.file.empty())
        throw UsageError{"no file given"};
    if (o.action == "load" && o.stateOut.empty())
        throw UsageError{"load needs --state-out"};
    // A preset or map is saved in place; the state goes through a .part file.
    const KwNamedFile file{preset ? "the preset file" : "the CC map file", o.file};
    const KwNamedFile stateIn{"--state-in", o.stateIn}, stateOut{"--state-out", o.stateOut, true};
    const std::string overlap = o.action == "load" ? kwOverlapError({file, stateIn, kwSettingsInput()}, {stateOut})
                                                   : kwOverlapError({stateIn, kwSettingsInput()}, {file, stateOut});
    if (!overlap.empty())
        throw UsageError{overlap};
    return o;
}

// What the plug-in says while it reads a file: kept back, so that a refusal is one line of the host's with the
// plug-in's first word in it, and shown as usual when the file is taken.
class HeldMessages final : public KwMessageSink
{
  public:
    HeldMessages() : previous(setMessageSink(this)) {}
    ~HeldMessages() override { setMessageSink(previous); }
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

    int show(const char* title, const char* text, unsigned int buttons) override
    {
        held.push_back({title ? title : "", text ? text : "", buttons});
        return IDOK;
    }
    // The first message, its layout tabs and breaks as single spaces; empty when there was none.
    std::string first() const
    {
        std::string line;
        if (held.empty())
            return line;
        for (char c : held.front().text)
        {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (!space)
                line += c;
            else if (!line.empty() && line.back() != ' ')
                line += ' ';
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line;
    }
    // Shows what was held through the sink before, once the file is taken.
    void release()
    {
        setMessageSink(previous);
        for (const Held& m : held)
            currentMessageSink()->show(m.title.c_str(), m.text.c_str(), m.buttons);
        held.clear();
        setMessageSink(this);
    }

  private:
    struct Held
    {
        std::string title, text;
        unsigned int buttons;
    };
    std::vector<Held> held;
    KwMessageSink* previous;
};

// The kind of file the bytes are when it is one of the plug-in's others (a CC map for a preset, a preset or state
// for a CC map), so that the refusal says so rather than what the reader makes of it; empty otherwise.
std::string otherKindOf(const std::string& path, bool wantPreset)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!kwReadFile(path, &bytes, &error, kMaxStateBytes) || bytes.size() < 28)
        return {};
    int32_t words[7];
    std::memcpy(words, bytes.data(), sizeof words);
    const bool ccMapBody = words[5] == kCcMapVersion && words[6] == kCcMapMarker;
    const auto magic = static_cast<uint32_t>(words[4]);
    const bool presetBody = (magic == kMagicPlain && words[5] == 5 && words[6] == 1) || magic == kMagicDescription ||
                            magic == kMagicPlainZipped || magic == kMagicDescriptionZipped;
    if (wantPreset && ccMapBody)
        return "this is a MIDI controller map, not a preset (stepweave-host ccmap load reads it)";
    if (!wantPreset && presetBody)
        return "this is a preset or a saved state, not a MIDI controller map (stepweave-host preset load reads it)";
    return {};
}

// Why a load failed: a file of another kind, the reader's first reason, or what the plug-in said.
std::string refusalReason(KwUniClient& client, const HeldMessages& said, const std::string& path, bool wantPreset)
{
    if (std::string kind = otherKindOf(path, wantPreset); !kind.empty())
        return kind;
    if (std::string reason = client.stateCodec().lastRefusal(); !reason.empty())
        return reason;
    if (std::string first = said.first(); !first.empty())
        return first;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!kwReadFile(path, &bytes, &error, kMaxStateBytes))
        return error;
    int32_t length = 0;
    if (bytes.size() >= 4)
        std::memcpy(&length, bytes.data(), 4);
    if (length >= 5 && static_cast<uint64_t>(length) * 4 > bytes.size() + 3)
        return "the data ends early: the header gives " + std::to_string(length) + " words, the file holds " +
               std::to_string(bytes.size()) + " bytes (cut short?)";
    return "its header gives a length of " + std::to_string(length) + " words";
}

bool readState(KwUniClient& client, const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!kwCheckReadable(path, &error) || !kwReadFile(path, &bytes, &error, kMaxStateBytes))
        return fail(error), false;
    HeldMessages said;
    if (!bytes.empty())
        client.setChunk(bytes.data(), static_cast<VstInt32>(bytes.size()), false);
    if (bytes.empty())
        return fail(kwRefusalLine(path, "state", "the file is empty")), false;
    if (client.lastHostChunkVerdict() == 0)
    {
        std::string reason = client.stateCodec().lastRefusal();
        if (reason.empty())
            reason = said.first();
        return fail(kwRefusalLine(path, "state", reason)), false;
    }
    said.release();
    return true;
}

bool writeState(KwUniClient& client, const std::string& path)
{
    void* data = nullptr;
    const VstInt32 size = client.getChunk(&data, false);
    if (size <= 0 || !data)
        return fail("the state could not be made"), false;
    const auto* begin = static_cast<const uint8_t*>(data);
    std::string error;
    if (!kwWriteFile(path, std::vector<uint8_t>(begin, begin + size), &error))
        return fail(error), false;
    return true;
}

int run(const Options& o, bool preset)
{
    std::string error;
    if (o.action == "load" && !kwCheckReadable(o.file, &error))
        return fail(error), kExitFailure;
    if (o.action == "save" && !kwCheckWritable(o.file, &error))
        return fail(error), kExitFailure;
    if (!o.stateOut.empty() && !kwCheckWritable(o.stateOut, &error))
        return fail(error), kExitFailure;
    auto client = std::make_unique<KwUniClient>(nullptr, 0, 0);
    if (!o.stateIn.empty() && !readState(*client, o.stateIn))
        return kExitFailure;
    const auto section = static_cast<int32_t>(o.section);
    // A saved file is written beside its target first (FILE.saving), the state as STATE.part; a signal that ends
    // the run removes them.
    const KwPartCleanup cleanup({o.action == "save" ? o.file + ".saving" : std::string(),
                                 o.stateOut.empty() ? std::string() : o.stateOut + ".part"});
    bool done = false;
    HeldMessages said;
    client->stateCodec().noteRefusal({});
    errno = 0;
    if (preset)
        done = o.action == "load"
                   ? loadSectionPreset(client->sectionPresetHost(), o.file.c_str(), section, nullptr)
                   : saveSectionPreset(client->sectionPresetHost(), o.file.c_str(), section, nullptr, nullptr, nullptr);
    else
        done = o.action == "load" ? loadCcMapFile(client->ccMapHost(), o.file.c_str())
                                  : saveCcMapFile(client->ccMapHost(), o.file.c_str());
    // A save that the system refused (a full disk, the file-size limit) says why, as the host's own writes do.
    const int failure = errno == EFBIG || errno == ENOSPC || errno == EDQUOT || errno == EIO ? errno : 0;
    if (!done && o.action == "load")
        return fail(kwRefusalLine(o.file, preset ? "preset" : "CC map", refusalReason(*client, said, o.file, preset))),
               kExitFailure;
    if (!done && failure != 0)
        return fail("cannot write " + o.file + ": " + std::strerror(failure)), kExitFailure;
    if (!done)
    {
        const std::string first = said.first();
        return fail(o.file + ": not saved" + (first.empty() ? std::string() : ": " + first)), kExitFailure;
    }
    said.release();
    if (!o.stateOut.empty() && !writeState(*client, o.stateOut))
        return kExitFailure;
    return 0;
}
} // namespace

int kwPresetFileVerb(const char* verb, int argc, char** argv)
{
    const bool preset = std::strcmp(verb, "preset") == 0;
    try
    {
        const Options o = parse(argc, argv, preset);
        if (o.help)
        {
            std::fputs(preset ? kPresetHelp : kCcMapHelp, stdout);
            return 0;
        }
        return run(o, preset);
    }
    catch (const UsageError& e)
    {
        fail(e.message);
        return kExitUsage;
    }
}
