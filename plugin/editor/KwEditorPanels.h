#pragma once

#include "plugin/editor/KwEditorLayout.h"

#include <cstdint>
#include <vector>

// The effect panels as data: one panel per lane in the lower left of the window, all on the same pixels, each on
// its lane's page bit (the lane's section id). A panel holds its background, up to seven large knobs with the
// lane's attack and release knobs, a display under each knob, its own switches and the lane's section preset
// menu with its previous and next buttons. editorLayout() turns these rows into widget records pass by pass.

// Columns of a panel row: 1 to 6 the large knobs left to right, then mix, attack and release.
inline constexpr int kPanelColumnMix = 7;
inline constexpr int kPanelColumnAttack = 8;
inline constexpr int kPanelColumnRelease = 9;

// What a panel display shows.
enum class KwPanelShows : uint8_t
{
    Value,        // the parameter's value
    DisplayValue, // the display value the plug-in derives beside it
    CutoffHz,     // the editor's filter cutoff in hertz
    CutoffValue,  // the filter's current normalised cutoff
};

// How a panel display shows it.
enum class KwPanelFormat : uint8_t
{
    Percentage,
    PercentSigned,
    Time,
    Frequency,
    Decibel,
    NoteName,
    Number,       // the display's own number formatting (width, no decimals, suffix, text below a threshold)
    StripRounded, // a strip frame: trunc(value x (frames - 1) + 0.5)
    StripInteger, // a strip frame: trunc(value)
};

// One knob of a panel with the display under it. A row without a knob (kNoKnob) is a second display under the
// knob of the row before it.
inline constexpr int16_t kNoKnob = 0;

struct KwPanelRow
{
    int8_t lane;        // chain order
    int8_t column;      // 1..6 or kPanelColumn*
    int16_t knobTag;    // the knob's engine index (kParam...), its record names it
    float defaultValue; // NaN keeps the kit's default
    int16_t displayTag;
    int16_t displayLeft, displayRight;
    KwPanelShows shows;
    KwPanelFormat format;
    int16_t stripBitmap;    // strips: 15-pixel frames
    int16_t stripFrames;    // strips
    int16_t numberWidth;    // Number
    const char* unitSuffix; // Number
    float belowThreshold;   // Number, with belowText
    const char* belowText;
    int16_t page;            // knob and display; 0: the panel's page
    int16_t displayPage = 0; // the display alone, when not 0
};

// One lane's panel: its page, background and section preset controls.
struct KwPanelLane
{
    int8_t lane; // chain order
    int16_t page;
    const char* name;
    int16_t backgroundTag, backgroundBitmap, backgroundBottom;
    int16_t menuTag, menuBitmap;
    int16_t previousTag, previousBitmap;
    int16_t nextTag, nextBitmap;
};

// A panel's own switches, menu, tables and decoration.
struct KwPanelExtra
{
    int8_t lane;
    KwWidgetKind kind;
    int16_t tag;
    const char* name;
    int16_t left, top, right, bottom;
    int16_t bitmap, bitmap2;
    float initial;
    int16_t mode;
    bool learnable;
    int16_t page; // 0: the panel's page
};

// Panel geometry.
inline constexpr int16_t kPanelLeft = 4;
inline constexpr int16_t kPanelTop = 405;
inline constexpr int16_t kPanelRight = 533;
inline constexpr int16_t kPanelKnobTop = 453;
inline constexpr int16_t kPanelKnobSize = 40;
inline constexpr int16_t kPanelSmallKnobTop = 458;
inline constexpr int16_t kPanelSmallKnobSize = 28;
inline constexpr int16_t kPanelDisplayTop = 495;
inline constexpr int16_t kPanelDisplayBottom = 510;
inline constexpr int16_t kPanelMenuLeft = 397;
inline constexpr int16_t kPanelMenuTop = 412;
inline constexpr int16_t kPanelMenuRight = 528;
inline constexpr int16_t kPanelMenuBottom = 427;
inline constexpr int16_t kPanelButtonSize = 15;
inline constexpr int16_t kPanelLargeStrip = 1050;
inline constexpr int16_t kPanelSmallStrip = 1052;
inline constexpr int16_t kPanelDisplayBitmap = 1049;
// Style of the section preset menus: file menu, closed state shows the bound name, save row, header row.
inline constexpr uint32_t kSectionMenuStyle = 0x1c8;

// The panels in the lane rows' order (X-Loop first), the knob rows lane by lane in column order, the extras.
const std::vector<KwPanelLane>& panelLanes();
const std::vector<KwPanelRow>& panelRows();
const std::vector<KwPanelExtra>& panelExtras();
// The panel of a lane (chain order), null for none.
const KwPanelLane* panelOfLane(int lane);
// The left edge of a knob column.
int16_t panelColumnX(int column);
// Mouse margins on all four sides of a panel knob (0 for none).
int16_t panelKnobMargin(int tag);
// The section and file extension of a section preset menu (tags 551 to 565); -1 and null for another tag.
int presetMenuSection(int tag);
const char* presetMenuExtension(int tag);

// The build passes that hold panel widgets, and the records a pass adds for one lane's panel (chain order).
enum class KwPanelPass : uint8_t
{
    Knobs,
    Displays,
    Buttons,  // the previous and next buttons and the panel's extra button
    Switches, // the page switches and the filter-type menu
    Tables,
    PresetMenus,
};
void appendPanelWidgets(std::vector<KwWidgetPlacement>& out, KwPanelPass pass, int lane);
// The image with this tag (482..499) when it belongs to a panel: a background or the Vinyl size decoration.
bool appendPanelImage(std::vector<KwWidgetPlacement>& out, int tag);
