#pragma once

#include <cstdint>
#include <span>

// What each skin bitmap of the editor is: its resource id (1000 to 1188), size, frame layout (frames stacked
// from the top, each height / frames pixels high), what it shows, the lane whose accent it carries (0 X-Loop to
// 13 Reverb in chain order, -1 none) and its captions, one per frame or menu row, separated by '|'. The
// generator draws from it and the tests check the drawn resources against it.
enum class KwSkinKind
{
    aboutBox,
    arrowButtonLeft,
    arrowButtonRight,
    arrowRight,
    background,
    button,
    keyDisplay,
    keyboard,
    knob,
    label,
    laneClear,
    laneSelect,
    laneSwitch,
    laneTiles,
    link,
    menu,
    menuHighlight,
    meter,
    numbers,
    panel,
    playCursor,
    presetMenu,
    randomise,
    record,
    sizeImage,
    slider,
    stepLengths,
    swing,
    tableBackground,
    tableBar,
    valueDisplay
};

struct KwSkinEntry
{
    int32_t id;
    int32_t width;
    int32_t height;
    int32_t frames;
    KwSkinKind kind;
    int32_t lane;
    const char* captions;
    // The one resource of type "PNG" (with alpha); every other id is a 24-bit "BITMAP".
    bool png;
    // Decoded when the bitmap table is created rather than on first use.
    bool decodedAtCreation;

    int32_t frameHeight() const { return height / frames; }
};

inline constexpr int32_t kSkinFirstId = 1000;
inline constexpr int32_t kSkinLastId = 1188;
inline constexpr int32_t kSkinCount = kSkinLastId - kSkinFirstId + 1;

// Every entry, by id.
std::span<const KwSkinEntry> kwSkinTable();
// Null for an id outside 1000 to 1188.
const KwSkinEntry* kwSkinEntry(int32_t id);

// The skin's colours (0xRRGGBB) and the accent of each lane in chain order.
namespace KwSkinColours
{
inline constexpr uint32_t background = 0x15181D;
inline constexpr uint32_t panel = 0x1E232A;
inline constexpr uint32_t border = 0x2C333D;
inline constexpr uint32_t raised = 0x262C35;
inline constexpr uint32_t text = 0xD8DEE6;
inline constexpr uint32_t dimText = 0x8A94A3;
inline constexpr uint32_t disabled = 0x4A5260;
inline constexpr uint32_t focus = 0xF2C14E;
inline constexpr uint32_t laneAccents[14] = {0xE4572E, 0xF28F3B, 0xF6C85F, 0xC9E265, 0x7BD389, 0x3FC1A5, 0x2BB3C0,
                                             0x3E92CC, 0x5C6BC0, 0x8E6CCF, 0xB85FC2, 0xD65DA1, 0xE06C75, 0x9AA5B1};
} // namespace KwSkinColours

// The lanes' names in chain order.
inline constexpr const char* kSkinLaneNames[14] = {"X-Loop", "Loop",        "ScratchLoop", "Reverse", "Stretch",
                                                   "Vinyl",  "Tonal-Delay", "Stutter",     "Crush",   "Filter",
                                                   "Phaser", "Chorus",      "Delay",       "Reverb"};
