#include "plugin/KwUniClient.h"

#include "framework/core/KwCopyText.h"
#include "framework/data/KwMouseAreaChunk.h"
#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/data/KwTable.h"
#include "framework/presets/KwFileUtilities.h"
#include "framework/presets/KwProgramBank.h"
#include "platform/win/KwShellOpen.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// The requests of the host and of the editor that the plug-in object answers besides parameters, chunks and
// MIDI. Texts go into caller buffers of the VST sizes: names and displays kParamTextBytes, program names
// kVstMaxProgNameLen, labels of properties kVstMaxLabelLen, the effect name kVstMaxEffectNameLen.

namespace
{
constexpr const char* kProductName = "Stepweave";
constexpr const char* kVendorName = "Kestrelvane";

KwParamRecord* hostRecord(KwParamRecord* const* records, VstInt32 index)
{
    return index >= 0 && index < kHostParamCount ? records[index] : nullptr;
}

float recordValue(const KwParamRecord& record, VstInt32 index)
{
    KwChunkableClass* object = record.object;
    if (!object)
        return record.valuePtr ? record.valuePtr->load() : 0.0f;
    switch (object->chunkTag)
    {
    case 4:
    case 5:
        return static_cast<KwTable*>(object)->valueAt(static_cast<float>(index - record.engineIndex));
    case 6:
    {
        const auto* area = static_cast<KwMouseAreaChunk*>(object);
        return area->values[0] ? area->values[0]->load() : 0.0f;
    }
    default:
        // No host parameter of this plug-in is bound to a matrix; anything else reads as 0.
        return 0.0f;
    }
}
} // namespace

void KwUniClient::notifyEditor()
{
    // The about panel belongs to the editor and exists only while its window is open; the editor checks that.
    if (editorLink().client)
        editorLink().client->showAboutBox();
}

VstIntPtr KwUniClient::editorFlag()
{
    return editorLink().editorFlagByte ? *editorLink().editorFlagByte : 0;
}

bool KwUniClient::testPageMaskBit(const FlagSet128& mask, int32_t bit)
{
    // Negative numbers are "any other" bits too: they land in the fourth word, as unsigned remainders, so the
    // shift never exceeds 31.
    const uint32_t word = bit >= 0 && bit < 96 ? static_cast<uint32_t>(bit) / 32u : 3u;
    const uint32_t shift = static_cast<uint32_t>(bit) % 32u;
    return ((mask.words[word] >> shift) & 1u) != 0;
}

VstIntPtr KwUniClient::testEditorBit(VstInt32 bit)
{
    // The page mask lives in the instance and is read through its atomic accessor: the same word and bit as
    // testPageMaskBit chooses.
    const int32_t word = bit >= 0 && bit < 96 ? bit / 32 : 3;
    const int32_t shift = static_cast<int32_t>(static_cast<uint32_t>(bit) % 32u);
    return testEditorPage(32 * word + shift) ? 1 : 0;
}

std::string KwUniClient::manualFolder()
{
    char install[kSettingStringSize] = {};
    if (!readRegistryString("installpath", install) || install[0] == 0)
        return {};
    std::string path = install;
    appendPathSeparator(path);
    path += "Manual";
    appendPathSeparator(path);
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return path;
}

void KwUniClient::openManual()
{
    const std::string folder = manualFolder();
    if (folder.empty())
        return;
    // The desktop's opener gets the folder as its one argument, read by no shell; a failure is shown.
    shellOpen(folder);
}

float KwUniClient::getParameter(VstInt32 index)
{
    const KwParamRecord* record = hostRecord(hostParamRecords, index);
    if (!record)
        return 0.0f;
    // A change still queued for the audio thread answers as the value it will leave.
    float pending = 0.0f;
    return parameterQueue.pendingValue(index, pending) ? pending : recordValue(*record, index);
}

void KwUniClient::setParameterAutomated(VstInt32 index, float value)
{
    if (index >= kHostParamCount)
        return;
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void KwUniClient::setProgram(VstInt32 program)
{
    // Outside the program lock: the host reads the new values back, and may ask for program names meanwhile.
    if (selectBankProgram(program))
        updateDisplay();
}

bool KwUniClient::selectBankProgram(VstInt32 program)
{
    // The program number and the bank position change under the program lock, as a state load changes them.
    const auto programLock = lockProgramState();
    if (program == programNumber.load())
        return false;
    programNumber.store(program);
    if (!presetFiles().programBank)
        return false;
    const KwProgramBank::ContentsRef contents = presetFiles().programBank->contents();
    const int64_t folders = static_cast<int64_t>(contents->count);
    int64_t position = stateCodec().programBankPosition();
    auto itemAt = [&contents](int64_t folder, int64_t item) -> KwBankPresetRef
    {
        if (folder < 0 || item < 0)
            return nullptr;
        return presetFromBank(*contents, static_cast<uint64_t>(folder), static_cast<uint64_t>(item));
    };

    KwBankPresetRef preset = itemAt(position, program);
    if (!preset)
    {
        if (folders <= 0)
            return false;
        if (program < 0)
        {
            position = position > 0 && position <= folders ? position - 1 : folders - 1;
            const auto items =
                static_cast<int64_t>(contents->entries[static_cast<std::size_t>(position)].presets.size());
            programNumber.store(items > 0 ? static_cast<VstInt32>(items - 1) : 0);
        }
        else
        {
            position = position + 1 < folders && position >= 0 && itemAt(position + 1, 0) ? position + 1 : 0;
            programNumber.store(0);
        }
        stateCodec().setProgramBankPosition(static_cast<int32_t>(position));
        preset = itemAt(position, programNumber.load());
        if (!preset)
            return false;
    }

    KwChunk chunk;
    if (!openBankPreset(*preset, chunk, false))
        return false;
    // Name and folder follow only a preset that the reader applied.
    if (!applyProgramChunk(chunk, false, false))
        return false;
    presetFiles().sectionPresetName[0] = preset->name;
    char root[kSettingStringSize] = {};
    if (readRegistryString("presetpath0", root))
    {
        std::string found;
        const std::string folder = findPresetFolder(root, presetFiles().sectionPresetName[0].get() + ".kwe", &found);
        presetFiles().sectionPresetFolder[0] = folder.empty() ? ":-(" : folder;
        if (!found.empty())
            presetFiles().sectionPresetPath[0] = found;
    }
    return true;
}

void KwUniClient::getProgramName(char* name)
{
    const auto programLock = lockProgramState();
    const VstInt32 program = programNumber.load();
    if (program != 0 && program != -1)
    {
        kwCopyText(
            name, kVstMaxProgNameLen,
            programBankEntryName(presetFiles().programBank, stateCodec().programBankPosition(), program).c_str());
        return;
    }
    kwCopyText(name, kVstMaxProgNameLen, presetFiles().sectionPresetName[0].get().c_str());
}

void KwUniClient::getParameterLabel(VstInt32 index, char* label)
{
    getParameterName(index, label);
}

void KwUniClient::getParameterName(VstInt32 index, char* text)
{
    const KwParamRecord* record = hostRecord(hostParamRecords, index);
    kwCopyText(text, kParamTextBytes, record ? record->name.c_str() : "empty");
}

void KwUniClient::getParameterDisplay(VstInt32 index, char* text)
{
    const KwParamRecord* record = hostRecord(hostParamRecords, index);
    if (!record)
    {
        kwCopyText(text, kParamTextBytes, "empty");
        return;
    }
    if (text)
        std::snprintf(text, kParamTextBytes, "%f %s", static_cast<double>(recordValue(*record, index)),
                      record->label.c_str());
}

bool KwUniClient::getParameterProperties(VstInt32 index, VstParameterProperties* p)
{
    if (!p)
        return false;
    const KwParamRecord* record = hostRecord(hostParamRecords, index);
    if (!record)
    {
        kwCopyText(p->label, sizeof(p->label), "empty");
        p->flags = 0;
        return false;
    }
    kwCopyText(p->label, sizeof(p->label), record->name.c_str());
    p->flags = record->isSwitch() ? kVstParameterIsSwitch : 0;
    return true;
}

bool KwUniClient::beginEdit(VstInt32 index)
{
    return index < kHostParamCount && audioMaster && callHost(audioMasterBeginEdit, index) != 0;
}

bool KwUniClient::endEdit(VstInt32 index)
{
    return index < kHostParamCount && audioMaster && callHost(audioMasterEndEdit, index) != 0;
}

bool KwUniClient::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text)
{
    const auto programLock = lockProgramState();
    if (index == -1)
        kwCopyText(text, kVstMaxProgNameLen, presetFiles().sectionPresetName[0].get().c_str());
    else
        kwCopyText(text, kVstMaxProgNameLen,
                   programBankEntryName(presetFiles().programBank, stateCodec().programBankPosition(), index).c_str());
    return true;
}

bool KwUniClient::getOutputProperties(VstInt32 index, VstPinProperties* p)
{
    if (!p || index < 0 || index > 1)
        return false;
    p->flags = kVstPinIsActive | kVstPinIsStereo;
    if (index == 0)
        std::snprintf(p->label, sizeof(p->label), "%s %d-%d", kProductName, 1, 2);
    else
        std::snprintf(p->label, sizeof(p->label), "%s %d", kProductName, 2);
    return true;
}

VstInt32 KwUniClient::getTailSize()
{
    return truncClamp(sampleRate, 0, INT32_MAX);
}

bool KwUniClient::getEffectName(char* name)
{
    return getProductString(name);
}

bool KwUniClient::getProductString(char* text)
{
    kwCopyText(text, kVstMaxEffectNameLen, kProductName);
    return true;
}

bool KwUniClient::getVendorString(char* text)
{
    kwCopyText(text, kVstMaxVendorStrLen, kVendorName);
    return true;
}

VstIntPtr KwUniClient::vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* /*ptrArg*/, float /*floatArg*/)
{
    // A host's content-scale message ('PreS', 'AeCs') goes to the editor, which keeps its own zoom: nothing to
    // pass on.
    (void)lArg;
    (void)lArg2;
    return 0;
}

VstInt32 KwUniClient::canDo(char* text)
{
    if (!text)
        return -1;
    static const struct
    {
        const char* text;
        VstInt32 answer;
    } kAnswers[] = {
        {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"sendVstMidiEvent", 0},
        {"sendVstEvent", 0},     {"receiveVstTimeInfo", 1},
    };
    for (const auto& entry : kAnswers)
        if (std::strcmp(text, entry.text) == 0)
            return entry.answer;
    // The about screen is the editor's pop-up panel.
    if (std::strcmp(text, "hasAboutScreen") == 0)
        return 0;
    return -1;
}

int KwUniClient::findProgramByName(int* folder, int* item)
{
    if (!presetFiles().programBank)
        return 0;
    const KwProgramBank::ContentsRef contents = presetFiles().programBank->contents();
    const auto programLock = lockProgramState();
    const std::string name = presetFiles().sectionPresetName[0];
    for (uint64_t f = 0; f < contents->count && f < kBankEntryCount; ++f)
    {
        const auto& presets = contents->entries[f].presets;
        for (std::size_t i = 0; i < presets.size(); ++i)
        {
            if (presets[i] && presets[i]->name == name)
            {
                if (folder)
                    *folder = static_cast<int>(f);
                if (item)
                    *item = static_cast<int>(i);
                return 1;
            }
        }
    }
    return 0;
}
