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
