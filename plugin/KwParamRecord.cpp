/*
 * A record owns and deletes only ownedObject; init fills every field of a record built by the
 * default constructor and resets the owned pointer and the reserved words.
 */
#include "plugin/KwParamRecord.h"

#include "framework/data/KwChunkableClass.h"

KwParamRecord::~KwParamRecord()
{
    delete ownedObject;
}

void KwParamRecord::init(int32_t recordNumber_, int32_t engineIndex_, int32_t kind_, KwShared<float>* valuePtr_,
                         KwChunkableClass* object_, const char* name_, const char* label_, int32_t flags_,
                         float defaultValue_)
{
    recordNumber = recordNumber_;
    engineIndex = engineIndex_;
    kind = kind_;
    valuePtr = valuePtr_;
    object = object_;
    // std::string cannot be built from a null pointer, so null becomes the empty string.
    name = name_ ? name_ : "";
    label = label_ ? label_ : "";
    flags = flags_;
    defaultValue = defaultValue_;
    resetValue = 0.0f;
    ownedObject = nullptr;
    reserved0[0] = reserved0[1] = 0;
    reserved1 = 0;
    resetSection = 0;
    persist = stringSetting = wrapperHint = hostStateOnly = 0;
    for (int32_t& word : reserved2)
        word = -1;
}
