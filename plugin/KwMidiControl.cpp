#include "plugin/KwMidiControl.h"

#include "framework/data/KwSettingsStore.h"
#include "plugin/KwTagList.h"
#include "plugin/KwUniClient.h"

#include <algorithm>

namespace
{
KwParamRecord* sectionZeroRecord(KwUniClient& client, int32_t recordNumber)
{
    for (KwParamRecord* record : client.sectionRecordList(0))
        if (record && record->recordNumber == recordNumber)
            return record;
    return nullptr;
}

// The tag list of list number `list`: the first record of that number, when it is bound to a tag list.
KwTagList* tagListOf(KwUniClient& client, int32_t list)
{
    // The record number is formed in 64 bits: a list number near the int32 limits names no record.
    const int64_t number = static_cast<int64_t>(list) + kTagListRecordBase;
    if (number < INT32_MIN || number > INT32_MAX)
        return nullptr;
    KwParamRecord* record = sectionZeroRecord(client, static_cast<int32_t>(number));
    return record ? dynamic_cast<KwTagList*>(record->object) : nullptr;
}
} // namespace

bool addLearnTarget(KwUniClient& client, int32_t list, int32_t tag)
{
    KwTagList* tags = tagListOf(client, list);
    if (tags == nullptr)
        return false;
    if (!client.holdAudio(kCcMapHoldWaitMs))
        return false;
    tags->tags.push_back(tag);
    client.releaseAudio();
    return true;
}

float recordValue(KwUniClient& client, int32_t recordNumber)
{
    const KwParamRecord* record = sectionZeroRecord(client, recordNumber);
    return record && record->valuePtr ? record->valuePtr->load() : 0.0f;
}

bool recordListHasTag(KwUniClient& client, int32_t list, int32_t tag)
{
    const KwTagList* tags = tagListOf(client, list);
    return tags && std::find(tags->tags.begin(), tags->tags.end(), tag) != tags->tags.end();
}

void setMidiOption(KwUniClient& client, uint32_t option, int32_t value, bool store)
{
    if (option > kMidiOptionCcMapRecallIsolate)
        return;
    if (store)
        writeSettingInt(kMidiOptionNames[option], static_cast<uint32_t>(value));
    (option == kMidiOptionIgnoreProgramChange ? client.ignoreProgramChangeValue : client.ccMapRecallIsolateValue)
        .store(static_cast<float>(value));
}

void selectLatestHeldNote(KwUniClient& client)
{
    client.firstNoteFlag() = 0.0f;
    const int32_t length = client.noteSlotCount();
    const int32_t write = std::clamp(client.midi.noteWritePosition, 0, length);
    const float* numbers = client.noteSlotNumbers();
    const float* velocities = client.noteSlotVelocities();
    auto take = [&](int32_t slot)
    {
        if (velocities[slot] == 0.0f)
            return false;
        client.systemInfo.currentVelocity = velocities[slot];
        client.systemInfo.currentNote = numbers[slot];
        return true;
    };
    for (int32_t slot = write - 1; slot >= 0; --slot)
        if (take(slot))
            return;
    for (int32_t slot = length - 1; slot >= write; --slot)
        if (take(slot))
            return;
    client.systemInfo.currentVelocity = 0.0f;
    client.channelPressureValue() = 0.0f;
}
