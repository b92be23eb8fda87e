#include "plugin/KwMidiControl.h"

#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwSettingsStore.h"
#include "plugin/KwParamRecord.h"
#include "plugin/KwTagList.h"

#include <algorithm>

namespace
{
KwParamRecord* sectionZeroRecord(KwMidiControlHost& host, int32_t recordNumber)
{
    for (KwParamRecord* record : host.sectionRecordList(0))
        if (record && record->recordNumber == recordNumber)
            return record;
    return nullptr;
}

// The tag list of list number `list`: the first record of that number, when it is bound to a tag list.
KwTagList* tagListOf(KwMidiControlHost& host, int32_t list)
{
    // The record number is formed in 64 bits: a list number near the int32 limits names no record.
    const int64_t number = static_cast<int64_t>(list) + kTagListRecordBase;
    if (number < INT32_MIN || number > INT32_MAX)
        return nullptr;
    KwParamRecord* record = sectionZeroRecord(host, static_cast<int32_t>(number));
    return record ? dynamic_cast<KwTagList*>(record->object) : nullptr;
}
} // namespace

bool addLearnTarget(KwMidiControlHost& host, int32_t list, int32_t tag)
{
    KwTagList* tags = tagListOf(host, list);
    if (tags == nullptr)
        return false;
    if (!host.holdAudio(kCcMapHoldWaitMs))
        return false;
    tags->tags.push_back(tag);
    host.releaseAudio();
    return true;
}

float recordValue(KwMidiControlHost& host, int32_t recordNumber)
{
    const KwParamRecord* record = sectionZeroRecord(host, recordNumber);
    return record && record->valuePtr ? record->valuePtr->load() : 0.0f;
}

bool recordListHasTag(KwMidiControlHost& host, int32_t list, int32_t tag)
{
    const KwTagList* tags = tagListOf(host, list);
    return tags && std::find(tags->tags.begin(), tags->tags.end(), tag) != tags->tags.end();
}

void setMidiOption(KwMidiControlHost& host, uint32_t option, int32_t value, bool store)
{
    if (option > kMidiOptionCcMapRecallIsolate)
        return;
    if (store)
        writeSettingInt(kMidiOptionNames[option], static_cast<uint32_t>(value));
    (option == kMidiOptionIgnoreProgramChange ? host.ignoreProgramChangeValue() : host.ccMapRecallIsolateValue())
        .store(static_cast<float>(value));
}

void selectLatestHeldNote(KwSystemInfo& info, int32_t slotCount, int32_t writePosition)
{
    info.firstNoteFlag = 0.0f;
    const int32_t write = std::clamp(writePosition, 0, slotCount);
    const float* numbers = info.slotArrays[2];
    const float* velocities = info.slotArrays[4];
    auto take = [&](int32_t slot)
    {
        if (velocities[slot] == 0.0f)
            return false;
        info.currentVelocity = velocities[slot];
        info.currentNote = numbers[slot];
        return true;
    };
    for (int32_t slot = write - 1; slot >= 0; --slot)
        if (take(slot))
            return;
    for (int32_t slot = slotCount - 1; slot >= write; --slot)
        if (take(slot))
            return;
    info.currentVelocity = 0.0f;
    info.channelPressureValue = 0.0f;
}
