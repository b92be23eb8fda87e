#include "skin/KwSkinCaptions.h"

#include "skin/KwSkinTable.h"

#include <vector>

namespace
{
using S = KwCaptionStyle;
using A = KwCaptionAlign;

constexpr int16_t kWindow = 1000;
constexpr int16_t kAbout = 1002;
constexpr int16_t kVinylSize = 1161;

// The effect panels are drawn at (4, 405): their captions sit in one row above the knobs, centred on each knob
// column (1 to 6 at x 25 + 60 (c - 1), the mix column at 445) and on the attack and release knobs (403, 497).
constexpr int16_t kPanelX = 4;
constexpr int16_t kCaptionTop = 438 - 405;
constexpr int16_t kCaptionBottom = 452 - 405;
constexpr int kMix = 7;
constexpr int kAttack = 8;
constexpr int kRelease = 9;

struct PanelCaptions
{
    int16_t bitmap;
    const char* title;
    // Columns 1 to 6, mix, attack, release; null where the panel has no knob (or another bitmap names it).
    const char* columns[9];
};

// Lanes in chain order.
constexpr PanelCaptions kPanels[] = {
    {1024, "X-LOOP", {"SIZE", "ENVELOPE", nullptr, "SIZE CHNG", nullptr, "PITCH CHNG", "MIX", "ATTACK", "RELEASE"}},
    {1022, "LOOP", {"SIZE", "X-FADE", nullptr, "SPEED", nullptr, "DECAY", "MIX", "ATTACK", "RELEASE"}},
    {1027,
     "SCRATCHLOOP",
     {"SIZE", "FWD SPIN", "FWD SLOPE", "BWD SPIN", "BWD SLOPE", nullptr, "MIX", "ATTACK", "RELEASE"}},
    {1026, "REVERSE", {"TIME", nullptr, "FADE", nullptr, "DECAY", nullptr, "MIX", "ATTACK", "RELEASE"}},
    {1030, "STRETCH", {"SPEED", nullptr, "GRAINSIZE", nullptr, "FADE", nullptr, "MIX", "ATTACK", "RELEASE"}},
    // The size knob's caption is on the size decoration, which hides with the knob.
    {1028, "VINYL", {"SPEED", nullptr, nullptr, nullptr, "SLOPE", nullptr, "MIX", "ATTACK", "RELEASE"}},
    {1031, "TONAL-DELAY", {"TUNE", "FEEDBACK", "WIDTH", "HIGHPASS", nullptr, "LEVEL", "MIX", "ATTACK", "RELEASE"}},
    {1029, "STUTTER", {"TEMPO", "REP ATTACK", "REP DECAY", nullptr, nullptr, nullptr, "MIX", "ATTACK", "RELEASE"}},
    {1019, "CRUSH", {"BITCRUSH", nullptr, "SAMPLERATE", nullptr, "DISTORTION", nullptr, "MIX", "ATTACK", "RELEASE"}},
    {1021,
     "FILTER",
     {"CUTOFF", "RESONANCE", "ENV PEAK", "ENV ATTACK", "ENV DECAY", nullptr, "MIX", "ATTACK", "RELEASE"}},
    {1023, "PHASER", {"RATE", "STAGES", "DEPTH", "FEEDBACK", "WIDTH", nullptr, "MIX", "ATTACK", "RELEASE"}},
    {1018, "CHORUS", {"RATE", "DEPTH", "FEEDBACK", "WIDTH", nullptr, nullptr, "MIX", "ATTACK", "RELEASE"}},
    {1020, "DELAY", {"TIME", "FEEDBACK", "DIFFUSION", "WIDTH", nullptr, "DRY LEVEL", "MIX", "ATTACK", "RELEASE"}},
    {1025, "REVERB", {"ROOM", "DAMPING", "WIDTH", "HIGHPASS", nullptr, "DRY LEVEL", "MIX", "ATTACK", "RELEASE"}},
};

// A panel's switches without a knob column: caption rectangles in window pixels.
struct PanelSwitchCaption
{
    int16_t bitmap;
    int16_t left, top, right, bottom;
    const char* text;
};
constexpr PanelSwitchCaption kPanelSwitches[] = {
    {1030, 78, 446, 124, 459, "SNAP"},       // Stretch snap switch (80, 461)
    {1028, 326, 453, 381, 466, "TAPE STOP"}, // Vinyl mode switch (333, 468)
    {1029, 193, 480, 236, 493, "EVENTS"},    // Stutter init button (201, 494)
    {1021, 322, 432, 379, 445, "TYPE"},      // Filter type menu (322, 446)
    {1021, 322, 481, 379, 494, "ENV MODE"},  // Filter envelope mode switch (322, 495)
};

std::vector<KwSkinCaption> makeCaptions()
{
    std::vector<KwSkinCaption> c;
    auto add = [&](int16_t bitmap, int l, int t, int r, int b, const char* text, S style, A align)
    {
        c.push_back({bitmap, static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
                     static_cast<int16_t>(b), text, style, align});
    };

    // Top bar: the program menu's caption and the logo.
    add(kWindow, 31, 3, 171, 18, "PROGRAM", S::label, A::left);
    add(kWindow, 560, 10, 760, 38, "STEPWEAVE", S::logo, A::right);
    // Transport row: the tempo caption above the step-length selector, then one caption left of each switch.
    add(kWindow, 28, 50, 70, 70, "TEMPO", S::label, A::left);
    add(kWindow, 72, 50, 116, 70, "SWING", S::label, A::right);
    add(kWindow, 228, 50, 305, 70, "MIDI TRIGGER", S::label, A::right);
    add(kWindow, 352, 50, 419, 70, "KEYS", S::label, A::right);
    // Step header: the numbers under the loop-range lane, one per 18-pixel step.
    static const char* const kSteps[32] = {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11",
                                           "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22",
                                           "23", "24", "25", "26", "27", "28", "29", "30", "31", "32"};
    for (int k = 0; k < 32; ++k)
        add(kWindow, 184 + 18 * k, 74, 202 + 18 * k, 90, kSteps[k], S::number, A::centre);
    // Lane rows.
    for (int r = 0; r < 14; ++r)
        add(kWindow, 38, 92 + 18 * r, 118, 110 + 18 * r, kSkinLaneNames[r], S::text, A::left);
    // Modulator tracks: the band's title beside the A/B switch, captions above the assign menu, randomise and
    // record buttons and the smoothing knob.
    add(kWindow, 12, 346, 132, 362, "MODULATOR TRACKS", S::title, A::left);
    add(kWindow, 12, 366, 89, 379, "ASSIGN", S::label, A::centre);
    add(kWindow, 91, 366, 113, 379, "RND", S::label, A::centre);
    add(kWindow, 114, 366, 134, 379, "REC", S::label, A::centre);
    add(kWindow, 136, 366, 178, 379, "SMOOTH", S::label, A::centre);
    // Master section.
    add(kWindow, 541, 409, 651, 425, "MASTER", S::title, A::left);
    add(kWindow, 558, 431, 632, 445, "MIX", S::label, A::centre);
    add(kWindow, 660, 431, 734, 445, "LEVEL", S::label, A::centre);
    add(kWindow, 722, 412, 750, 426, "OUT", S::label, A::right);

    // Effect panels: the lane's name, the preset menu's caption, a caption above each knob.
    for (const PanelCaptions& p : kPanels)
    {
        add(p.bitmap, 20, 3, 220, 21, p.title, S::title, A::left);
        add(p.bitmap, 320, 4, 389, 22, "PRESET", S::label, A::right);
        for (int column = 1; column <= 9; ++column)
        {
            const char* text = p.columns[column - 1];
            if (!text)
                continue;
            int left, right;
            if (column == kAttack)
                left = 397, right = 437;
            else if (column == kRelease)
                left = 491, right = 531;
            else if (column == kMix)
                left = 440, right = 490;
            else
                left = 25 + 60 * (column - 1) - 10, right = left + 60;
            add(p.bitmap, left - kPanelX, kCaptionTop, right - kPanelX, kCaptionBottom, text, S::label, A::centre);
        }
    }
    for (const PanelSwitchCaption& s : kPanelSwitches)
        add(s.bitmap, s.left - kPanelX, s.top - 405, s.right - kPanelX, s.bottom - 405, s.text, S::label, A::centre);
    // The Vinyl size decoration (drawn at 128, 432) names its knob in the panels' caption row.
    add(kVinylSize, 8, 438 - 432, 66, 452 - 432, "SIZE", S::label, A::centre);

    // About box: who and what, and a caption beside each switch and the links.
    add(kAbout, 16, 10, 300, 36, "Stepweave", S::logo, A::left);
    add(kAbout, 16, 36, 300, 52, "by Kestrelvane", S::text, A::left);
    add(kAbout, 300, 14, 388, 30, "Version 1.0.0", S::label, A::right);
    add(kAbout, 60, 69, 176, 85, "HELP", S::label, A::right);
    add(kAbout, 60, 105, 176, 121, "MIX CURVE", S::label, A::right);
    add(kAbout, 250, 105, 392, 121, "law of the master mix", S::label, A::left);
    add(kAbout, 60, 141, 176, 157, "RETRIGGER", S::label, A::right);
    add(kAbout, 250, 141, 392, 157, "lanes restart as the loop wraps", S::label, A::left);
    add(kAbout, 16, 180, 386, 196, "A step sequencer over fourteen effect lanes", S::text, A::left);
    add(kAbout, 16, 208, 386, 224, "Click the box to close it", S::label, A::right);
    return c;
}
} // namespace

std::span<const KwSkinCaption> kwSkinCaptions()
{
    static const std::vector<KwSkinCaption> captions = makeCaptions();
    return captions;
}

uint32_t kwCaptionInk(KwCaptionStyle style)
{
    switch (style)
    {
    case KwCaptionStyle::title:
    case KwCaptionStyle::logo:
    case KwCaptionStyle::text:
        return KwSkinColours::text;
    case KwCaptionStyle::label:
    case KwCaptionStyle::number:
        break;
    }
    return KwSkinColours::dimText;
}
