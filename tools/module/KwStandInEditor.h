#pragma once

#include "framework/gui/KwEditorBase.h"

class KwUniClient;

// The module's editor until the full editor joins it: a frame of the editor's size with the fourteen lane rows,
// sixteen steps each, in the lane accents. A click on a step without a zone gives it a one-step zone of the
// lane's current pattern; a click on a covered step removes that zone. UI thread only.
class KwStandInEditor : public KwEditorBase
{
  public:
    static constexpr int32_t kSteps = 16;
    static constexpr int32_t kRowTop = 60;
    static constexpr int32_t kRowHeight = 28;
    static constexpr int32_t kCellLeft = 130;
    static constexpr int32_t kCellWidth = 38;

    explicit KwStandInEditor(KwUniClient* client);
    ~KwStandInEditor() override;

    bool open(void* parent) override;
    void close() override;

    static constexpr int32_t kNameLeft = 16;
    // The window pixel at the middle of a lane row's step cell, and of its name (for a host or a test that
    // clicks them).
    static constexpr int32_t cellCentreX(int32_t step) { return kCellLeft + step * kCellWidth + kCellWidth / 2; }
    static constexpr int32_t rowCentreY(int32_t lane) { return kRowTop + lane * kRowHeight + kRowHeight / 2; }
    static constexpr int32_t nameCentreX() { return (kNameLeft + kCellLeft) / 2; }
    // The step a lane row's step cell stands for: cells are one step apart at the lane's first steps.
    static int32_t stepOfCell(int32_t step) { return step; }

  private:
    KwUniClient* client;
};
