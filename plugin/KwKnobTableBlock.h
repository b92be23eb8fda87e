#pragma once

#include "framework/data/KwTableXY.h"
#include "plugin/KwEngineTypes.h"
#include "plugin/KwLaneTable.h"

#include <cstdint>
#include <optional>

// One of a lane's two knob tables (A or B): its mode list, smoothing, glide, output slots, recording fields, its
// randomise button and the table itself.
struct KwKnobTableSide
{
    KwShared<float> targetSelectValue{0.0f};
    KwShared<float> targetSelect{0.0f};
    int32_t targetSelectInt = 0;
    KwShared<float> smoothValue{0.0f};
    KwShared<float> smoothMs{0.0f};
    // Glide state; odd start values so that the first control tick sees a new target.
    KwShared<float> tableOutput{0.000321f};
    KwShared<float> glideTarget{0.000123f};
    KwShared<float> glideStep{0.0f};
    int32_t glideTicks = 0;
    KwShared<float> targetSlots[kMaxTargetOptions] = {};
    KwShared<float>* slotPointers[kMaxTargetOptions] = {};
    float tableRow = 0.0f;
    float targetValue = 0.0f;
    float targetTouched = 0.0f;
    float tableTarget = 0.0f;
    int32_t lastRecordedStep = 0;
    ButtonState randomiseButton;
    std::optional<KwTableXY> table;
};

// The two per-step knob tables of one lane (side[0] is A, side[1] is B) and what they share: the merged knob
// watches, the A/B page switch and the lane's other table buttons. These are the fields records, buttons and widgets
// are bound to; KwKnobTables owns the blocks and plays them.
struct KwKnobTableBlock
{
    KwKnobTableSide side[2];
    int32_t slotCount = 0;
    KnobMerge merges[kMaxTargetOptions - 1];
    float aTableActive = 0.0f;
    // The lane's buttons (engine indices 336..429); the randomise buttons sit in their side.
    ButtonState clearButton;
    ButtonState tableButton;
    ButtonState previousPresetButton;
    ButtonState nextPresetButton;
    PageSwitch abSwitch;
};
