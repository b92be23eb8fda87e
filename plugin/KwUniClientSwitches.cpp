#include "plugin/KwUniClient.h"

// Lane page switches and selectors, engine indices 462..479 and 481.
void KwUniClient::applyPageSwitch(int32_t index, float value)
{
    if (float* stored = storageFor(index))
        *stored = value;
}
