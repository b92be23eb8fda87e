#include "plugin/KwFileKindWords.h"

#include "plugin/KwParamTable.h"
#include "plugin/PresetSection.h"

int kwRecordSection(int32_t recordNumber)
{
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
    const char* name = section > 0 ? presetSectionName(static_cast<uint32_t>(section)) : nullptr;
    if (!name)
        return "a section preset";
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
