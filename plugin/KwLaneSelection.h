#pragma once

#include "framework/core/KwShared.h"
#include "framework/data/KwMouseAreaChunk.h"
#include "plugin/KwEditorLink.h"
#include "plugin/KwEngineTypes.h"
#include "plugin/KwKnobTableBlock.h"
#include "plugin/KwLane.h"
#include "plugin/KwLaneScales.h"
#include "plugin/KwLaneSwitches.h"
#include "plugin/KwLaneTable.h"
#include "plugin/KwPatternChoice.h"

#include <cstdint>
#include <optional>

// What the lane selection asks of the plug-in: the parameter routine, through which the picked lane reaches the
// lane page switch (engine index 470) and a lane panel's switches are applied again when the panel appears.
class KwLaneSelectionHost
{
  public:
    // any thread that applies parameters
    virtual void setParameter(int32_t index, float value) = 0;

  protected:
    ~KwLaneSelectionHost() = default;
};

// The parts of the plug-in the lane selection reads and writes.
struct KwLaneSelectionParts
{
    KwLane (&lanes)[kLaneCount];                // chain order: row values, step containers, the Filter lane's effect
    KwKnobTableBlock (&knobTables)[kLaneCount]; // block order: step tables, A/B switches and table rows
    KwLaneSwitches& laneSwitches;               // lane page switch, lane menu, Vinyl mode, Filter Vm and type
    const KwLaneScales& laneScales;             // the filter type codes
    KwPatternChoice& patternSelect;             // current pattern, pattern switch and row
    KwEditorLink& editorLink;                   // page mask and redraw requests
};

// The lane selection of one instance and the page switches that show its panels. The lane rows (engine indices
// 506..518, 520) and the lane list (500) each propose a lane; the one that changed last picks the lane whose panel
// the lane page switch (470) shows. The page switches and selectors (462..481) show and hide the editor pages of
// their states while the parent page is shown; the pattern switch (480) also decides the pattern row every lane
// plays. Any thread that applies parameters runs it (the engine's owner); the editor writes the list's click
// position and reads the selected lane's marker.
class KwLaneSelection
{
  public:
    KwLaneSelection(KwLaneSelectionHost& host, const KwLaneSelectionParts& parts);
    KwLaneSelection(const KwLaneSelection&) = delete;
    KwLaneSelection& operator=(const KwLaneSelection&) = delete;

    // host thread, at construction: the lane list's mouse area, whose values are positions in it (0..1)
    void createListArea();
    // any thread that applies parameters: back to the state of a fresh program; the mouse area (created first)
    // stays bound to the value slots
    void reset();

    // any thread that applies parameters: the parameter cases
    void applyLaneRow(int32_t index, float value);    // 506..518, 520
    void applyLaneList(float value);                  // 500
    void applyPageSwitch(int32_t index, float value); // 462..479, 481
    void applyPatternSwitch(float value);             // 480
    // any thread that applies parameters (also the audio thread, for a MIDI note): the current pattern from the
    // keys or MIDI, then every lane's row
    void applyPatternRow();
    // any thread that applies parameters: the pattern row to every lane's steps and knob tables, as it stands
    void applyPatternRowToLanes();

    // any thread: the parent page of a page switch (engine index 463..481 or 470), -1 for any other index
    static int parentPageOf(int32_t index);
    // The editor pages a page switch (462..481) controls, first..last; false (an empty range) for any other index
    // and for a switch without pages.
    static bool pageRangeOf(int32_t index, int& firstPage, int& lastPage);

    // any thread: the lane list's mouse area (null before createListArea), its value (500) and the click position
    // the editor stores before the value
    KwMouseAreaChunk* listArea() { return mouseAreaList ? &*mouseAreaList : nullptr; }
    KwShared<float>& laneListValue() { return laneListAreaValues[0]; }
    KwShared<float>& laneListY() { return laneListAreaValues[3]; }
    // UI thread: the user points at the list (a press, a drag, the wheel) at position y, before the list value goes
    // out: the lane there is proposed anew, also when it is the one the list proposed before and a lane row proposed
    // another since.
    void pointAtList(float y)
    {
        laneListY().store(y);
        listPoints.store(listPoints.load() + 1);
    }
    // any thread: the marker position the editor draws beside the selected lane's row, and the lane (chain order)
    // whose panel the lane page switch shows
    KwShared<float>& selectedLaneMarkerY() { return markerY; }
    const KwShared<float>& selectedLaneMarkerY() const { return markerY; }
    int32_t selectedLane() const { return static_cast<int32_t>(parts.laneSwitches.lanePageSwitch.stateValue.load()); }

    // The engine's owner: what the rows and the list last proposed, and the value last sent to the lane page switch.
    float rowWeight(int lane) const { return laneRowWeights[lane]; }
    float rowSum() const { return laneRowSum; }
    float lastPositiveRowSum() const { return lastPositiveSum; }
    float listSource() const { return laneListSource; }
    float sentLaneValue() const { return sentValue; }

  private:
    // A lane row's new weight; the row sum and the last positive one follow.
    void setRowWeight(int lane, float weight);
    // The lane list's value: the click position picks a source 1..14.999.
    void setListValue(float value);
    // The source that changed last (the list when both did), else the last positive row sum: the lane it picks,
    // -1 before any row or list value. Click positions past the list end stay on the last lane.
    int32_t pickLane();
    // The lane rows' and the lane list's common end: picks the selected lane and shows its panel (470).
    void selectLane();
    // Shows the pages of a page switch's state while its parent page is visible; hides them all otherwise.
    // withChildren: the lane page switch applies again the switches of every lane panel page it changes.
    void updateSwitchPages(PageSwitch& pageSwitch, int parentPage, int firstPage, int lastPage, bool withChildren);
    // The stored value of a page switch or selector (462..481) without a search; 0 for any other index.
    float storedSwitchValue(int32_t index) const;
    KwKnobTableBlock& tablesOf(int lane) const { return parts.knobTables[kLaneDefs[lane].block]; }

    KwLaneSelectionHost& host;
    KwLaneSelectionParts parts;

    float laneRowWeights[kLaneCount] = {}; // chain order: row value x the lane's weight
    float laneRowSum = 0.0f;
    float lastRowSum = 0.0f;
    float lastPositiveSum = 0.0f;
    // The lane list's mouse area and its value slots: [0] the lane list value, [3] the click position.
    std::optional<KwMouseAreaChunk> mouseAreaList;
    KwShared<float> laneListAreaValues[KwMouseAreaChunk::kValueSlots];
    float laneListSource = 0.0f;
    float laneSelectSource = 0.0f;
    float seenRowSum = kUnseenValue;
    float seenListSource = kUnseenValue;
    // How often the editor pointed at the list, and how often the list values seen so far followed that.
    KwShared<uint32_t> listPoints{0};
    uint32_t seenListPoints = 0;
    float sentValue = 0.0f;
    KwShared<float> markerY{0.0f};
};
