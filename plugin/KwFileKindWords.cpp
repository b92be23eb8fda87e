/*
 * Turns a file's first bytes into a kind and words that name it. kwFileStart reads the bytes,
 * kwPluginFileKind classifies them, passing kwRecordSection so a lane preset's records tell its
 * section, and kwOtherKindLine builds the refusal line from kwFileKindWords.
 */
#include "plugin/KwFileKindWords.h"

#include "plugin/KwParamTable.h"
#include "plugin/PresetSection.h"

#include <fstream>

int kwRecordSection(int32_t recordNumber)
{
    // The first definition with this record number gives the section; a negative record number
    // gives 0 without a match.
    for (const KwParamDef& s : kParamDefs)
        if (s.recordNumber == recordNumber && recordNumber >= 0)
            return s.laneSection;
    return 0;
}

KwFileKind kwPluginFileKind(const std::vector<uint8_t>& bytes)
{
    return kwFileKind(bytes, kwRecordSection);
}

std::string kwSectionPresetWords(int section)
{
    // Section 0 or below skips the name lookup and takes the generic words.
    const char* name = section > 0 ? presetSectionName(static_cast<uint32_t>(section)) : nullptr;
    if (!name)
        return "a section preset";
    // The article follows the name's first letter: only a name starting with 'X' takes "an".
    return std::string(name[0] == 'X' ? "an " : "a ") + name + " section preset";
}

std::string kwFileKindWords(const KwFileKind& kind)
{
    switch (kind.id)
    {
    case KwFileKindId::other:
        return kind.other ? kind.other : "";
    case KwFileKindId::wholeProgram:
        return kwstatewalk::kWholeProgramWords;
    case KwFileKindId::sectionPreset:
        return kwSectionPresetWords(kind.section);
    case KwFileKindId::compressed:
        return "a compressed program, preset or saved state";
    case KwFileKindId::ccMap:
        return "a MIDI controller map";
    case KwFileKindId::unknown:
        break;
    }
    return {};
}

std::vector<uint8_t> kwFileStart(const std::string& path, std::size_t maxBytes)
{
    std::vector<uint8_t> bytes(maxBytes);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(maxBytes));
    // The vector shrinks to the bytes actually read, so a file shorter than maxBytes returns only
    // its length.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string kwOtherKindLine(const std::string& path, const std::vector<uint8_t>& bytes, KwFileKindId wanted,
                            const std::string& wantedWords, int section)
{
    // Only the part after the last '/' names the file; a path without one is used whole.
    const std::size_t cut = path.find_last_of('/');
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (bytes.empty())
        return name + " is an empty file, not " + wantedWords;
    const KwFileKind kind = kwPluginFileKind(bytes);
    // A section preset is refused only when both sections are known and differ: with section at
    // its default -1, any section preset passes.
    if (kind.id == KwFileKindId::unknown || kind.id == KwFileKindId::compressed ||
        (kind.id == wanted && (kind.id != KwFileKindId::sectionPreset || kind.section < 0 || kind.section == section)))
        return {};
    return name + " is " + kwFileKindWords(kind) + ", not " + wantedWords;
}
