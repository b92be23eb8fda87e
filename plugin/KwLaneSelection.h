#pragma once

#include "framework/core/KwShared.h"
#include "framework/data/KwMouseAreaChunk.h"
#include "plugin/KwEngineTypes.h"
#include "plugin/KwLaneTable.h"

#include <optional>

// The lane selection of one instance: the lane rows (engine indices 506..518, 520) and the lane list (500) each
// propose a lane; the one that changed last picks the lane whose panel the lane page switch shows. Any thread that
// applies parameters runs it.
struct KwLaneSelection
{
    float laneRowWeights[kLaneCount] = {}; // chain order: row value x the lane's weight
    float laneRowSum = 0.0f;
    float lastRowSum = 0.0f;
    float lastPositiveRowSum = 0.0f;
    // The lane list's mouse area and its value slots: [0] the lane list value, [3] laneListY.
    std::optional<KwMouseAreaChunk> mouseAreaList;
    KwShared<float> laneListAreaValues[KwMouseAreaChunk::kValueSlots];
    float laneListSource = 0.0f;
    float laneSelectSource = 0.0f;
    float seenRowSum = kUnseenValue;
    float seenListSource = kUnseenValue;
    float sentLaneValue = 0.0f;
    KwShared<float> selectedLaneMarkerY{0.0f};

    KwShared<float>& laneListValue() { return laneListAreaValues[0]; }
    KwShared<float>& laneListY() { return laneListAreaValues[3]; }

    // A lane row's new weight; the row sum and the last positive one follow.
    void setRowWeight(int lane, float weight)
    {
        laneRowWeights[lane] = weight;
        float sum = 0.0f;
        for (const float w : laneRowWeights)
            sum += w;
        laneRowSum = sum;
        if (laneRowSum != lastRowSum)
        {
            lastRowSum = laneRowSum;
            if (laneRowSum > 0.0f)
                lastPositiveRowSum = laneRowSum;
        }
    }

    // The lane list's value: the click position picks a source 1..14.999.
    void setListValue(float value)
    {
        laneListValue().store(value);
        laneListSource = 13.999f * laneListY().load() + 1.0f;
    }

    // The source that changed last (the list when both did), else the last positive row sum: the lane it picks,
    // -1 before any row or list value. Click positions past the list end stay on the last lane.
    int32_t pickLane()
    {
        if (laneRowSum != seenRowSum)
        {
            seenRowSum = laneRowSum;
            laneSelectSource = laneRowSum;
        }
        if (laneListSource != seenListSource)
        {
            seenListSource = laneListSource;
            laneSelectSource = laneListSource;
        }
        const float input = laneSelectSource > 0.0f ? laneSelectSource : lastPositiveRowSum;
        return truncClamp(input - 1.0f, -1, kLaneCount - 1);
    }

    // Back to the state of a fresh program; the mouse area stays bound to the value slots.
    void reset()
    {
        for (int k = 0; k < KwMouseAreaChunk::kValueSlots; ++k)
        {
            laneListAreaValues[k].store(0.0f);
            mouseAreaList->values[k] = &laneListAreaValues[k];
        }
        for (float& weight : laneRowWeights)
            weight = 0.0f;
        laneRowSum = lastRowSum = lastPositiveRowSum = 0.0f;
        laneListSource = laneSelectSource = sentLaneValue = 0.0f;
        selectedLaneMarkerY.store(0.0f);
        seenRowSum = kUnseenValue;
        seenListSource = kUnseenValue;
    }
};
