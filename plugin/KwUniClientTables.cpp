#include "plugin/KwUniClient.h"

// Smoothing sliders of the knob tables, engine indices 73..100.
void KwUniClient::applyTableSmoothing(int32_t index, float value)
{
    if (float* stored = storageFor(index))
        *stored = value;
}

// Mode lists of the knob tables, engine indices 434..461.
void KwUniClient::applyModeList(int32_t index, float value)
{
    if (float* stored = storageFor(index))
        *stored = value;
}
