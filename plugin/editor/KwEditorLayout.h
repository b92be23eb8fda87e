#pragma once

#include <cstdint>
#include <vector>

// The editor window's layout as data: one record per widget, in build order. The editor builds the window from
// these records alone (KwEditorBuilder), and the inventory test counts them.

enum class KwWidgetKind : uint8_t
{
    Image,
    Knob,
    Display,
    Strip,
    Meter,
    Button,
    OptionMenu,
    MouseArea,
    LocalLink,
    WebLink,
    LaneView,
    TableView,
};
inline constexpr int kWidgetKindCount = 12;

// Which plug-in float a widget shows.
enum class KwBinding : uint8_t
{
    None,
    ParamValue,      // the parameter's stored value (knobs)
    SwitchState,     // the switch state of the widget's parameter (buttons)
    SmoothTime,      // a track's smoothing time in ms
    StepLength,      // the selected step length index
    LaneState,       // the selected-lane list's state
    LaneMarkerY,     // the selected-lane arrow's offset
    PlayCursorX,     // the step cursor's offset
    PatternKey,      // the lit pattern key
    PatternDisplay,  // the pattern number as shown
    OutputLeft,      // left output level
    OutputRight,     // right output level
    ValueOfParam116, // the swing display shows the swing knob's value
    ValueOfParam,    // the value of the record's `param` (panel displays)
    DisplayValue,    // the display value the plug-in derives next to the value of `param`
    CutoffHz,        // the editor's filter cutoff in hertz
    CutoffValue,     // the editor's copy of the filter's current normalised cutoff
};

// The formatter a value display gets (Own: its own number formatting, or the one its flags name).
enum class KwDisplayFormat : uint8_t
{
    Own,
    Percentage,
    PercentSigned,
    Time,
    Frequency,
    Decibel,
    NoteName,
};

// Flags of a widget record.
enum KwWidgetFlag : uint16_t
{
    kWidgetLearnable = 1 << 0,  // gets the MIDI-learn menu as context menu
    kWidgetLateLayer = 1 << 1,  // added after every other widget
    kWidgetOverlay = 1 << 2,    // a child of the about box, at a position relative to it
    kWidgetHidden = 1 << 3,     // made invisible right after construction
    kWidgetRawFrame = 1 << 4,   // a strip whose frame is the integer part of its value
    kWidgetInvisible = 1 << 5,  // a knob that draws nothing
    kWidgetTimeFormat = 1 << 6, // a value display showing a time
    kWidgetPercent = 1 << 7,    // a value display showing a percentage
    kWidgetLoopRange = 1 << 8,  // the loop-range lane's settings
    kWidgetAlphaBlend = 1 << 9, // an image drawn with the plug-in's cursor alpha
    kWidgetHorizontal = 1 << 10 // a knob dragged sideways
};

// Flags of the effect panels' records.
inline constexpr uint16_t kWidgetEditFlag = 1 << 11;   // a knob whose edit flag is the plug-in's float beside its value
inline constexpr uint16_t kWidgetRoundFrame = 1 << 12; // a strip whose frame is its value's rounded position
inline constexpr uint16_t kWidgetPanelText = 1 << 13;  // a strip with the value displays' text settings
inline constexpr uint16_t kWidgetEventTable = 1 << 14; // a table view of one of the Stutter lane's event tables

// Page number of widgets without a page mask.
inline constexpr int16_t kNoPage = -1;

// Tags of the images, in tag order: panel backgrounds (and the Vinyl panel's decoration) from the first on, then
// the lane marker, more panels, the pattern keys, the play cursor and the X-Loop panel last.
inline constexpr int16_t kFirstImageTag = 482;
inline constexpr int16_t kLaneMarkerTag = 489;
inline constexpr int16_t kPatternKeysImageTag = 497;
inline constexpr int16_t kPlayCursorTag = 498;
inline constexpr int16_t kLastImageTag = 499;
// The whole program's preset menu.
inline constexpr int16_t kProgramMenuTag = 551;

struct KwWidgetPlacement
{
    KwWidgetKind kind;
    int16_t tag;
    int16_t left, top, right, bottom;
    int16_t page;
    int16_t bitmap;      // background, strip or tile bitmap; 0 for none
    int16_t bitmap2;     // hover bitmap, menu highlight rows, or a table's bar bitmap; 0 for none
    int16_t frameHeight; // strips
    int16_t frameCount;
    int16_t mode;    // buttons: 0 momentary, 1 two states; menus: style; tracks: 0 A, 1 B
    float initial;   // buttons: initial value; knobs: default (NaN keeps the kit's); menus: initial entry
    float drag;      // knobs: drag sensitivity
    int16_t entries; // option menus: entry count
    int16_t lane;    // lane of a lane view or track (chain order), -1 for none
    int16_t margin;  // mouse margins on all four sides
    KwBinding binding;
    uint16_t flags;
    // Value displays of the effect panels.
    KwDisplayFormat format;
    int16_t param;          // the engine index a display shows
    int16_t numberWidth;    // own number formatting: field width (0 keeps the common one)
    const char* unitSuffix; // own number formatting: text after the number
    float belowThreshold;   // with belowText: values below it show belowText
    const char* belowText;
};

// The widgets this editor builds, in build order.
const std::vector<KwWidgetPlacement>& editorLayout();
// A widget of the kind, tag, rectangle and page with every other field at its neutral value: no lane, no binding,
// the display's own format, drag sensitivity 0.5.
KwWidgetPlacement blankWidgetPlacement(KwWidgetKind kind, int tag, int l, int t, int r, int b, int page);

// The about box, the container the overlay widgets sit in.
inline constexpr int16_t kAboutBoxLeft = 184;
inline constexpr int16_t kAboutBoxTop = 100;
inline constexpr int16_t kAboutBoxRight = 586;
inline constexpr int16_t kAboutBoxBottom = 335;
inline constexpr long kAboutBoxTag = 307536336;
inline constexpr int16_t kAboutBoxBitmap = 1002;
