/*
 * Backs three things: the params verb, which lists every host parameter; the --set key lookup; and
 * the words that name state records and file kinds. laneOf maps an engine index to the lane that
 * owns it, and printParameter, objectKind and kwRecordLabel all use it. kwOtherKindReason judges
 * bytes that were read against the kind a command wants, and returns empty to accept them.
 * kwOtherKindOutput judges a file that already sits at an output path, so that a write never
 * replaces a file of another kind. existingKind supplies the bytes it judges, reading only the
 * first 16 unless the file is shaped like a chunk.
 */
#include "plugin/KwFileKindWords.h"
#include "plugin/KwLaneTable.h"
#include "plugin/KwParamTable.h"
#include "plugin/KwStateChunkStore.h"
#include "plugin/KwStateCodec.h"
#include "plugin/PresetSection.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostArgs.h"
#include "tools/stepweave-host/KwStateWalk.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>

// "params", the names behind --set, and the record names of "state show".
namespace
{
using namespace kwhost;

const char* const kParamsHelp = R"(usage: stepweave-host params

Lists every host parameter the plug-in offers, as the host sees it: its index (what render --set INDEX=VALUE
takes), its name (what --set NAME=VALUE takes), its range, its default (what a new instance holds, its
default program applied) and how the host shows its value. Every
host parameter takes a normalised value from 0 to 1; a switch is off below 0.5 and on from 0.5. The master
bypass is not among them: render takes --bypass for it.
)";

// The lane whose controls include the engine index, or -1.
int laneOf(int engineIndex)
{
    // The order matters because the first match wins: knob and envelope lookups come first, then
    // the lane-switch range, then the event tables, then each lane's own controls.
    if (const int lane = laneOfKnob(engineIndex); lane >= 0)
        return lane;
    if (const int lane = laneOfEnvelope(engineIndex); lane >= 0)
        return lane;
    // Lane switches sit one per lane in lane order, so kParamFirstLaneSwitch + 3 gives lane 3.
    if (engineIndex >= kParamFirstLaneSwitch && engineIndex <= kParamLastLaneSwitch)
        return engineIndex - kParamFirstLaneSwitch;
    if (engineIndex == kParamEventTableXY || engineIndex == kParamEventTableXYC)
        return kLaneStutter;
    // Each A-side index is followed by its B counterpart, which is why the smooth, mode-list and
    // knob-table entries also list index + 1.
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwLaneDef& s = kLaneDefs[lane];
        const int own[] = {s.rowIndex,
                           s.smoothIndexA,
                           s.smoothIndexA + 1,
                           s.abSwitchIndex,
                           s.clearButton,
                           s.randomiseButtonA,
                           s.tableButton,
                           s.randomiseButtonB,
                           s.previousPresetButton,
                           s.nextPresetButton,
                           modeListIndexA(lane),
                           modeListIndexA(lane) + 1,
                           knobTableIndexA(lane),
                           knobTableIndexA(lane) + 1};
        for (int index : own)
            if (index == engineIndex)
                return lane;
    }
    // No lane claims the index; callers then leave out the lane words.
    return -1;
}

// What an object record holds, by the object it is bound to.
std::string objectKind(const KwParamDef& param)
{
    const int e = param.engineIndex;
    if (e == kParamPatternKeys)
        return "pattern choice";
    if (e == kParamMouseArea)
        return "mouse area list";
    if (e == kParamTempo)
        return "tempo choice";
    if (e == kParamLoopBar)
        return "loop range";
    if (e == kParamEventTableXY)
        return "second event table";
    if (e == kParamEventTableXYC)
        return "first event table";
    // The fixed indices above are checked first, so laneOf only decides between the lane's
    // container, its two knob tables and a plain object.
    const int lane = laneOf(e);
    if (lane >= 0 && e == kLaneDefs[lane].rowIndex)
        return "lane container";
    if (lane >= 0 && e == knobTableIndexA(lane))
        return "knob table A";
    if (lane >= 0 && e == knobTableIndexA(lane) + 1)
        return "knob table B";
    return "object";
}

void printParameter(const AAX_IParameter& p, int index)
{
    const bool isSwitch = p.IsBool();
    // What a fresh instance holds (its default program applied), as the host shows it.
    const double fresh = p.GetNormalizedDefaultValue();
    // 32 bytes holds "100.00%"; snprintf truncates rather than overflows if the default ever falls
    // outside 0..1.
    char shown[32];
    if (isSwitch)
        std::snprintf(shown, sizeof shown, "%s", fresh >= 0.5 ? "On" : "Off");
    else
        std::snprintf(shown, sizeof shown, "%.2f%%", fresh * 100.0);
    const int lane = laneOf(index);
    // The columns line up with the header printed in kwParamsVerb; the lane suffix appears only
    // when laneOf finds a lane.
    std::printf("%5d  %-18s  0..1   %-9.6g %-8s  %s%s%s\n", index, p.Name(), fresh, shown,
                isSwitch ? "switch: Off below 0.5, On from 0.5" : "percent: 0.00% to 100.00%",
                lane >= 0 ? "; lane " : "", lane >= 0 ? kLaneDefs[lane].name : "");
}

bool loadInstance(KwHostModule& module, KwHostInstance& instance, std::string* error)
{
    // create runs only after load succeeds, and error holds the reason from whichever step failed.
    return module.load(error) && instance.create(module, false, 44100.0, 120.0, error);
}
} // namespace

int kwParamsVerb(int argc, char** argv)
{
    // Arguments are checked in order, so "params --help x" prints the help and returns 0, while
    // "params x --help" throws on x.
    for (int i = 0; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::fputs(kParamsHelp, stdout);
            return 0;
        }
        throw UsageError{std::string("params takes no argument: ") + argv[i]};
    }
    KwHostModule module;
    KwHostInstance instance;
    std::string error;
    if (!loadInstance(module, instance, &error))
        return fail(error), 1;
    std::printf("index  name                range  default (shown)     display\n");
    int listed = 0;
    // Each index is looked up by its decimal string ID; one missing parameter ends the listing
    // with exit status 1, so listed equals kHostParamCount whenever 0 is returned.
    for (int index = 0; index < kHostParamCount; ++index)
    {
        const AAX_IParameter* p = instance.effect()->Parameters().GetParameterByID(std::to_string(index).c_str());
        if (!p)
            return fail("the plug-in offers no host parameter " + std::to_string(index)), 1;
        printParameter(*p, index);
        ++listed;
    }
    std::printf("%d host parameters; render --bypass sets the master bypass\n", listed);
    return 0;
}

int kwParameterIndex(KwHostInstance& instance, const std::string& key, std::string* error)
{
    long index = -1;
    // A key that parses as a number is always treated as an index and is never looked up by name.
    if (parseLong(key, &index))
    {
        if (index >= 0 && index < kHostParamCount)
            return static_cast<int>(index);
        *error = "--set takes a host parameter index from 0 to 116 (stepweave-host params lists them)";
        return -1;
    }
    // The exact name first, then one that differs only in case.
    int exact = -1, folded = -1, foldedCount = 0;
    // All names are scanned so that case-folded matches can be counted. For example, "gain"
    // against "Gain" and "GAIN" counts 2 and is refused, while against "Gain" alone it returns
    // that index.
    for (int i = 0; i < kHostParamCount; ++i)
    {
        const AAX_IParameter* p = instance.effect()->Parameters().GetParameterByID(std::to_string(i).c_str());
        if (!p)
            continue;
        if (key == p->Name() && exact < 0)
            exact = i;
        else if (::strcasecmp(key.c_str(), p->Name()) == 0)
        {
            folded = i;
            ++foldedCount;
        }
    }
    // An exact match wins even when other names differ from the key only in case.
    if (exact >= 0)
        return exact;
    if (foldedCount == 1)
        return folded;
    *error = "--set: no host parameter is named " + key + " (stepweave-host params lists them)";
    return -1;
}

bool kwParameterIsSwitch(KwHostInstance& instance, int index)
{
    // Also false when no parameter has that index.
    const AAX_IParameter* p = instance.effect()->Parameters().GetParameterByID(std::to_string(index).c_str());
    return p != nullptr && p->IsBool();
}

bool kwIsValueRecord(int32_t recordNumber)
{
    // The first definition with the number decides; a negative record number never matches.
    for (const KwParamDef& s : kParamDefs)
        if (s.recordNumber == recordNumber && recordNumber >= 0)
            return s.kind != KwParamKind::Object;
    return false;
}

std::string kwRecordLabel(int32_t recordNumber)
{
    // Here the last definition with the number is the one kept.
    const KwParamDef* param = nullptr;
    for (const KwParamDef& s : kParamDefs)
        if (s.recordNumber == recordNumber && recordNumber >= 0)
            param = &s;
    // The play-state record is worded before the lookup, so it gets a label whether or not any
    // definition carries its number.
    if (recordNumber == KwStateCodec::kPlayStateRecord)
        return "record " + std::to_string(recordNumber) + " (the play state of the knob tables and the step clock)";
    if (!param)
        return "record " + std::to_string(recordNumber) + " (no such record)";
    std::string label = "record " + std::to_string(recordNumber) + " \"" + param->name + "\"";
    // Engine indices below kHostParamCount are also host parameter indices.
    if (param->engineIndex < kHostParamCount)
        label += ", host index " + std::to_string(param->engineIndex);
    else
        label += ", engine index " + std::to_string(param->engineIndex) + " (not a host parameter)";
    const int lane = laneOf(param->engineIndex);
    if (lane >= 0)
        label += std::string(", lane ") + kLaneDefs[lane].name;
    // Lane presets store it too; name that section where it is not the lane's own.
    const char* section =
        param->laneSection > 0 ? presetSectionName(static_cast<uint32_t>(param->laneSection)) : nullptr;
    // A null section name adds nothing; a name equal to the lane's own is left out because it
    // would repeat the lane.
    if (section && (lane < 0 || std::strcmp(section, kLaneDefs[lane].name) != 0))
        label += std::string(", section ") + section;
    if (param->kind == KwParamKind::Object)
        label += ", " + objectKind(*param);
    return label;
}

namespace
{
std::string wantedWords(KwWantedFile wanted, int section)
{
    // ccMap breaks out to the final return, so any value not listed here also gets the
    // controller-map words.
    switch (wanted)
    {
    case KwWantedFile::wholeProgram:
        return kwstatewalk::kWholeProgramWords;
    case KwWantedFile::sectionPreset:
        return kwSectionPresetWords(section);
    case KwWantedFile::audio:
        return "an audio file";
    case KwWantedFile::ccMap:
        break;
    }
    return "a MIDI controller map";
}
} // namespace

bool kwIsSectionPreset(const std::vector<uint8_t>& bytes)
{
    return kwPluginFileKind(bytes).id == KwFileKindId::sectionPreset;
}

std::string kwOtherKindReason(const std::vector<uint8_t>& bytes, KwWantedFile wanted, int section)
{
    // Empty means accepted. An unknown kind is always accepted, leaving the later reader to refuse
    // it, and "other" is accepted only where audio is wanted.
    const KwFileKind kind = kwPluginFileKind(bytes);
    const std::string is = kwFileKindWords(kind);
    std::string reader;
    switch (kind.id)
    {
    case KwFileKindId::unknown:
        return {};
    case KwFileKindId::other:
        if (wanted == KwWantedFile::audio)
            return {};
        break;
    case KwFileKindId::wholeProgram:
        if (wanted == KwWantedFile::wholeProgram)
            return {};
        reader = "--program, --state-in and preset load take it";
        break;
    case KwFileKindId::sectionPreset:
        // A preset whose records name no single section (section < 0) passes for any wanted
        // section; otherwise the sections must be equal.
        if (wanted == KwWantedFile::sectionPreset && (kind.section < 0 || kind.section == section))
            return {};
        // The hint names the extension and --section only for a lane section; a whole-program
        // preset (section 0) gets none.
        if (kind.section > 0)
            reader = std::string("a .") + presetSectionExtension(static_cast<uint32_t>(kind.section)) +
                     " file, for preset load --section " + std::to_string(kind.section);
        break;
    case KwFileKindId::compressed:
        // A compressed body is not walked, so it is accepted wherever a program or a section
        // preset is wanted.
        if (wanted == KwWantedFile::wholeProgram || wanted == KwWantedFile::sectionPreset)
            return {};
        reader = "--program, --state-in and preset load take it";
        break;
    case KwFileKindId::ccMap:
        if (wanted == KwWantedFile::ccMap)
            return {};
        reader = "ccmap load takes it";
        break;
    }
    // For example, a controller map given where a whole program is wanted reads "this is …, not …"
    // with "(ccmap load takes it)" on the end.
    return "this is " + is + ", not " + wantedWords(wanted, section) + (reader.empty() ? "" : " (" + reader + ")");
}

namespace
{
static_assert(kKwPlayStateRecord == KwStateChunkStore::kPlayStateRecord, "the detector's record is the plug-in's");

// What the detector names the file at path, in words ("a WAV audio file", "a saved state"); empty when it names
// nothing. A file that is plainly none of ours is named from its first bytes alone.
std::string existingKind(const std::string& path, KwFileKind* kind)
{
    struct stat st = {};
    // A missing path, a device or a folder names nothing, so the caller never refuses it.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::ifstream in(path, std::ios::binary);
    // Only up to 16 bytes are read here; gcount shrinks the vector when the file is shorter.
    std::vector<uint8_t> bytes(16);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    const auto size = static_cast<uint64_t>(st.st_size);
    uint32_t words = 0;
    if (bytes.size() >= 4)
        std::memcpy(&words, bytes.data(), 4);
    // Only a chunk of ours is read whole: its first word gives its length.
    if (!kwstatewalk::otherKind(bytes) && size % 4 == 0 && size <= KwHostInstance::kMaxChunkBytes &&
        static_cast<uint64_t>(words) * 4 == size)
    {
        bytes.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        // A short read names nothing, so the output path stays writable.
        if (static_cast<uint64_t>(in.gcount()) != size)
            return {};
    }
    *kind = kwPluginFileKind(bytes);
    switch (kind->id)
    {
    case KwFileKindId::unknown:
        return {};
    case KwFileKindId::other:
        // Text is told from its bytes only to word a refused input; as an output it is replaced, as any file the
        // detector cannot name.
        return std::strcmp(kind->other, "a text file") == 0 ? std::string() : kind->other;
    case KwFileKindId::wholeProgram:
        // Only a saved state carries the play state; without it the bytes may be either.
        return kind->playState ? "a saved state" : kwstatewalk::kWholeProgramWords;
    case KwFileKindId::sectionPreset:
        return kwSectionPresetWords(kind->section);
    case KwFileKindId::compressed:
        return "a compressed program, preset or saved state";
    case KwFileKindId::ccMap:
        return wantedWords(KwWantedFile::ccMap, 0);
    }
    return {};
}
} // namespace

std::string kwOtherKindOutput(const std::string& path, KwOutputKind kind, const std::string& writer, int section)
{
    // Empty means the output may be written: no path, or no existing file the detector can name.
    if (path.empty())
        return {};
    KwFileKind found;
    const std::string is = existingKind(path, &found);
    if (is.empty())
        return {};
    const bool wav = found.id == KwFileKindId::other && std::strcmp(found.other, "a WAV audio file") == 0;
    const bool png = found.id == KwFileKindId::other && std::strcmp(found.other, "a PNG picture") == 0;
    bool same = false;
    std::string writes;
    switch (kind)
    {
    case KwOutputKind::wav:
        same = wav;
        writes = "a WAV audio file";
        break;
    case KwOutputKind::png:
        same = png;
        writes = "a PNG picture";
        break;
    case KwOutputKind::state:
        // A whole program without the play state may be a saved state of an instance that never played, as every
        // version before this one saved it; a compressed chunk's body is not walked: it may be a state.
        same = found.id == KwFileKindId::wholeProgram || found.id == KwFileKindId::compressed;
        writes = "a saved state";
        break;
    case KwOutputKind::preset:
    {
        // Only a state that carries the play state is told from a program for sure, and a lane's preset from
        // another lane's only when its records name one section.
        const bool program = found.id == KwFileKindId::wholeProgram && !found.playState;
        // Traces: section 3 with a section-3 preset sets lane, so it passes. Section 0 with a
        // program lacking the play state sets program, so it passes. Section 0 with any lane
        // preset fails, because section != 0 is false and program is false. Section -1 accepts a
        // preset of any section or such a program.
        const bool lane =
            found.id == KwFileKindId::sectionPreset && (section < 0 || found.section < 0 || found.section == section);
        same = found.id == KwFileKindId::compressed || (section != 0 && lane) || (section <= 0 && program);
        writes = section < 0    ? std::string("a preset")
                 : section == 0 ? std::string("a program")
                                : kwSectionPresetWords(section);
        break;
    }
    case KwOutputKind::ccMap:
        same = found.id == KwFileKindId::ccMap;
        writes = "a MIDI controller map";
        break;
    case KwOutputKind::program:
        // A state that carries the play state is refused here, since a program write would replace
        // it.
        same = (found.id == KwFileKindId::wholeProgram && !found.playState) || found.id == KwFileKindId::compressed;
        writes = "a program";
        break;
    }
    if (same)
        return {};
    // For example: "out.kwe is a saved state; preset save writes a program: name another file".
    return path + " is " + is + "; " + writer + " writes " + writes + ": name another file";
}
