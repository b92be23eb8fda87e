#include "plugin/KwUniClient.h"

// Lane buttons, randomisers and global switches, engine indices 336..433.
void KwUniClient::applyLaneButton(int32_t index, float value)
{
    if (ButtonState* button = buttonFor(index))
        button->store(value);
}
