#include "platform/win/KwMessageBox.h"
#include "plugin/KwControllerMapFile.h"
#include "plugin/KwSectionPresets.h"
#include "plugin/KwUniClient.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostArgs.h"
#include "tools/stepweave-host/KwStateWalk.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
Section 0 is the whole program; 1 to 14 are the sections of the lanes (1 Loop, 2 Stretch, 3 ScratchLoop,
4 Reverse, 5 Vinyl, 6 Tonal-Delay, 7 Stutter, 8 Crush, 9 Filter, 10 Phaser, 11 Chorus, 12 Delay, 13 Reverb,
14 X-Loop). Each section's files have their own extension: kwe (0), kxl (1 and 14), kst, ksl, krv, ksv, ktd,
ktr, kcs, kfl, kph, kch, kdl, krb (2 to 13). Without --section the extension says the section (a .kxl file
needs --section 1 or 14; a file of no section's extension is the whole program's); an extension of another
section than --section N is refused. Without --state-in the state is a new instance's. A file that is not a
preset of this format, a newer version's, a preset of another section or a file of another kind is refused
with one line saying why, and nothing is written.

  --section N      the preset section, 0..14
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
    long section = -1; // -1: from the file's extension
    std::string stateIn;
    std::string stateOut;
};

// "Reverb, .krb", for a usage line.
std::string sectionWords(uint32_t id)
{
    return id == 0 ? std::string("the whole program, .kwe")
                   : std::string(presetSectionName(id)) + ", ." + presetSectionExtension(id);
}

// The section a preset file is for: the one --section names (given >= 0), which its extension must not contradict,
// or the one its extension names; 0 for a file of no section's extension. Loop and X-Loop share "kxl".
long sectionOfFile(const std::string& file, long given)
{
    std::string extension = std::filesystem::path(file).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<uint32_t> named;
    for (const PresetSectionDef& def : kPresetSectionDefs)
        if (extension == def.extension)
            named.push_back(def.id);
    std::sort(named.begin(), named.end());
    if (named.empty())
        return given >= 0 ? given : 0;
    if (given >= 0)
    {
        if (std::find(named.begin(), named.end(), static_cast<uint32_t>(given)) != named.end())
            return given;
        std::string whose = "Loop and X-Loop presets (--section 1 or 14)";
        if (named.size() == 1)
            whose = named[0] == 0 ? std::string("whole-program presets (--section 0)")
                                  : std::string(presetSectionName(named[0])) + " presets (--section " +
                                        std::to_string(named[0]) + ")";
        throw UsageError{file + ": ." + extension + " is the extension of " + whose + ", not of section " +
                         std::to_string(given) + " (" + sectionWords(static_cast<uint32_t>(given)) + ")"};
    }
    if (named.size() > 1)
        throw UsageError{file + ": ." + extension +
                         " files are Loop or X-Loop presets: say --section 1 (Loop) or "
                         "--section 14 (X-Loop)"};
    return named[0];
}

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
    if (preset)
        o.section = sectionOfFile(o.file, o.section);
    // Load reads the file, save writes it.
    const char* fileWords = preset ? "the preset file" : "the CC map file";
    std::vector<KwNamedFile> inputs = {{"--state-in", o.stateIn}};
    std::vector<KwOutputFile> outputs = {{"--state-out", o.stateOut, KwOutputKind::state, "--state-out"}};
    if (o.action == "load")
        inputs.insert(inputs.begin(), {fileWords, o.file});
    else
        outputs.insert(outputs.begin(),
                       {fileWords, o.file, preset ? KwOutputKind::preset : KwOutputKind::ccMap,
                        preset ? "preset save" : "ccmap save", preset ? static_cast<int>(o.section) : -1});
    if (const std::string refused = kwOutputsError(inputs, outputs); !refused.empty())
        throw UsageError{refused};
    return o;
}

// What the plug-in says while it reads a file: kept back, so that a refusal is one line of the host's with the
// plug-in's first word in it, and shown as usual when the file is taken. A question goes through at once: the
// sink before answers it (without a window, the safe answer).
class HeldMessages final : public KwMessageSink
{
  public:
    HeldMessages() : previous(setMessageSink(this)) {}
    ~HeldMessages() override { setMessageSink(previous); }
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

    int show(const char* title, const char* text, unsigned int buttons) override
    {
        if (isQuestionBox(buttons))
            return (previous ? previous : &stderrMessageSink())->show(title, text, buttons);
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

// Why a load failed: the reader's first reason, or what the plug-in said, or what the file's header shows; never
// empty.
std::string refusalReason(KwUniClient& client, const HeldMessages& said, const std::vector<uint8_t>& bytes)
{
    if (std::string reason = client.stateCodec().lastRefusal(); !reason.empty())
        return reason;
    if (std::string first = said.first(); !first.empty())
        return first;
    int32_t length = 0;
    if (bytes.size() >= 4)
        std::memcpy(&length, bytes.data(), 4);
    if (length >= 5 && static_cast<uint64_t>(length) * 4 > bytes.size() + 3)
        return "the data ends early: the header gives " + std::to_string(length) + " words, the file holds " +
               std::to_string(bytes.size()) + " bytes (cut short?)";
    if (length < 5)
        return "its header gives a length of " + std::to_string(length) + " words";
    return kKwNoReason;
}

bool readState(KwUniClient& client, const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    doing("reading the state " + path);
    if (!kwReadChunkFile(path, "state", &bytes, &error))
        return fail(error), false;
    doing("loading the state " + path);
    HeldMessages said;
    client.stateCodec().noteRefusal({});
    client.setChunk(bytes.data(), static_cast<VstInt32>(bytes.size()), false);
    if (client.lastHostChunkVerdict() == 0)
        return fail(kwRefusalLine(path, "state", refusalReason(client, said, bytes))), false;
    said.release();
    return true;
}

// The state into its writer, opened before the preset or map was read or saved, and renamed into place. saved: the
// file the verb saved before, named in the line when the state then fails.
bool writeState(KwUniClient& client, KwFileWriter& stateFile, const std::string& path, const std::string& saved)
{
    doing("saving the state to " + path);
    const std::string savedWords = saved.empty() ? "" : "; " + saved + " was written, " + path + " was not";
    void* data = nullptr;
    const VstInt32 size = client.getChunk(&data, false);
    if (size <= 0 || !data)
        return fail("cannot write " + path + ": " + kKwNoStateReason + savedWords), false;
    if (!stateFile.write(data, static_cast<std::size_t>(size)) || !stateFile.finish())
        return fail(stateFile.error() + savedWords), false;
    std::string error;
    if (!kwCommitOutputs({&stateFile}, &error))
        return fail(error + savedWords), false;
    return true;
}

// The system's reasons a save can fail for that an errno left by the plug-in's writer tells for sure.
bool isSaveFailure(int number)
{
    switch (number)
    {
    case EFBIG:
    case ENOSPC:
    case EDQUOT:
    case EIO:
    case EACCES:
    case EPERM:
    case EROFS:
    case ENAMETOOLONG:
    case EISDIR:
    case ENOTDIR:
    case EBUSY:
    case ELOOP:
        return true;
    default:
        return false;
    }
}

// A file of another kind than the verb loads is refused as what it is, and a preset of a shape no chunk has, before the
// plug-in reads it; its bytes are kept for the reason of a later refusal.
bool checkKind(const Options& o, bool preset, std::vector<uint8_t>* bytes)
{
    std::string error;
    const char* what = preset ? "preset" : "CC map";
    if (!kwReadFile(o.file, bytes, &error, kMaxStateBytes, what))
        return fail(error), false;
    if (bytes->empty())
        return fail(kwRefusalLine(o.file, what, "the file is empty")), false;
    const KwWantedFile wanted = !preset          ? KwWantedFile::ccMap
                                : o.section == 0 ? KwWantedFile::wholeProgram
                                                 : KwWantedFile::sectionPreset;
    std::string reason = kwOtherKindReason(*bytes, wanted, static_cast<int>(o.section));
    // A preset is read as --program reads a program: the same shape, or the same refusal.
    if (reason.empty() && preset)
        reason = kwChunkShapeReason(*bytes, true);
    if (reason.empty())
        return true;
    return fail(kwRefusalLine(o.file, what, reason)), false;
}

int run(const Options& o, bool preset)
{
    std::string error;
    std::vector<uint8_t> bytes;
    doing("reading " + o.file);
    if (o.action == "load" && !kwCheckReadable(o.file, &error))
        return fail(error), kExitFailure;
    if (o.action == "load" && !checkKind(o, preset, &bytes))
        return kExitFailure;
    if (o.action == "save" && !kwCheckWritable(o.file, &error))
        return fail(error), kExitFailure;
    if (!o.stateOut.empty() && !kwCheckWritable(o.stateOut, &error))
        return fail(error), kExitFailure;
    doing("creating an instance");
    auto client = std::make_unique<KwUniClient>(nullptr, 0, 0);
    if (!o.stateIn.empty() && !readState(*client, o.stateIn))
        return kExitFailure;
    const auto section = static_cast<int32_t>(o.section);
    // The state's writer is open before the preset or map is touched: a target its rename could not replace is
    // refused now, with nothing written.
    KwFileWriter stateFile;
    if (!o.stateOut.empty() && !stateFile.open(o.stateOut))
        return fail(stateFile.error()), kExitFailure;
    bool done = false;
    doing((o.action == "load" ? "loading " : "saving ") + o.file);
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
    const int failure = isSaveFailure(errno) ? errno : 0;
    if (!done && o.action == "load")
        return fail(kwRefusalLine(o.file, preset ? "preset" : "CC map", refusalReason(*client, said, bytes))),
               kExitFailure;
    if (!done && failure != 0)
        return fail("cannot write " + o.file + ": " + std::strerror(failure)), kExitFailure;
    if (!done)
    {
        const std::string first = said.first();
        return fail(o.file + ": not saved" + (first.empty() ? std::string() : ": " + first)), kExitFailure;
    }
    said.release();
    if (!o.stateOut.empty() && !writeState(*client, stateFile, o.stateOut, o.action == "save" ? o.file : ""))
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

std::string kwChunkShapeReason(const std::vector<uint8_t>& bytes, bool orSectionPreset)
{
    if (bytes.empty())
        return "the file is empty";
    // The kind first: an audio file of any size is named as one, not refused for its size.
    if (orSectionPreset && kwIsSectionPreset(bytes))
        return {};
    if (std::string reason = kwOtherKindReason(bytes, KwWantedFile::wholeProgram); !reason.empty())
        return reason;
    if (bytes.size() < 20)
        return kwstatewalk::noHeaderReason(bytes.size());
    if (bytes.size() % 4 != 0)
        return kwstatewalk::notWordsReason(bytes.size());
    return {};
}

bool kwReadChunkFile(const std::string& path, const char* what, std::vector<uint8_t>* bytes, std::string* error)
{
    if (!kwReadFile(path, bytes, error, KwHostInstance::kMaxChunkBytes, what))
        return false;
    const std::string reason = kwChunkShapeReason(*bytes);
    if (reason.empty())
        return true;
    *error = kwRefusalLine(path, what, reason);
    return false;
}

bool kwLoadChunkFile(KwHostInstance& instance, const std::string& path, const char* what,
                     const std::vector<uint8_t>& bytes, std::string* error)
{
    doing(std::string("loading the ") + what + " " + path);
    std::vector<uint8_t> named;
    const std::vector<uint8_t>* given = &bytes;
    if (std::strcmp(what, "program") == 0)
    {
        named = bytes;
        if (kwNameProgramChunk(&named, std::filesystem::path(path).stem().string()))
            given = &named;
    }
    std::string reason;
    if (instance.loadState(*given, &reason))
        return true;
    *error = kwRefusalLine(path, what, reason.empty() ? std::string(kKwNoReason) : reason);
    return false;
}

bool kwStateForFile(KwHostInstance& instance, const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    std::string reason;
    if (!instance.saveState(bytes, &reason))
        reason = reason.empty() ? std::string(kKwNoStateReason) : reason;
    else if (bytes->empty())
        reason = kKwNoStateReason;
    if (reason.empty())
        return true;
    *error = "cannot write " + path + ": " + reason;
    return false;
}
