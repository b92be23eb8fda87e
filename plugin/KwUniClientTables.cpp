#include "plugin/KwUniClient.h"

// any thread: smoothing sliders of the knob tables, engine indices 73..100
void KwUniClient::applyTableSmoothing(int32_t index, float value)
{
    knobTables().applyTableSmoothing(index, value);
}

// any thread (also the audio thread): mode lists of the knob tables, engine indices 434..461
void KwUniClient::applyModeList(int32_t index, float value)
{
    knobTables().applyModeList(index, value);
}
