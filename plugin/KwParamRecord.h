#pragma once

#include "framework/core/KwShared.h"

#include <cstdint>
#include <string>

class KwChunkableClass;

// One parameter of the plug-in: its stored record number, its engine index, and what it is bound to.
class KwParamRecord
{
  public:
    static constexpr int32_t kPlainFlags = 1;
    static constexpr int32_t kSwitchFlags = 2;

    KwParamRecord() = default;
    ~KwParamRecord();
    KwParamRecord(const KwParamRecord&) = delete;
    KwParamRecord& operator=(const KwParamRecord&) = delete;

    // host thread, during construction; a null name or label stores an empty string
    void init(int32_t recordNumber, int32_t engineIndex, int32_t kind, KwShared<float>* valuePtr,
              KwChunkableClass* object, const char* name, const char* label, int32_t flags, float defaultValue);

    int32_t recordNumber = 0;
    int32_t engineIndex = 0;
    int32_t kind = 1;
    KwShared<float>* valuePtr = nullptr;
    float defaultValue = 0.0f;
    float resetValue = 0.0f;
    KwChunkableClass* object = nullptr;
    // Owned and deleted with the record; never set by the plug-in itself.
    KwChunkableClass* ownedObject = nullptr;
    int32_t reserved0[2] = {0, 0};
    std::string name;
    std::string label;
    int64_t reserved1 = 0;
    int32_t flags = kPlainFlags;
    int32_t resetSection = 0;
    int32_t reserved2[5] = {-1, -1, -1, -1, -1};
    uint8_t persist = 0;
    uint8_t stringSetting = 0;
    uint8_t wrapperHint = 0;
    // The record's stored value belongs to the host's state only: preset and undo reads leave it alone (an
    // object record consumes its words with skip set). No record of this plug-in sets it.
    uint8_t hostStateOnly = 0;
    // How far the parameter randomiser may move the value either way (0: it stays).
    float randomRange = 0.0f;

    bool isSwitch() const { return (flags & kSwitchFlags) != 0; }
};
