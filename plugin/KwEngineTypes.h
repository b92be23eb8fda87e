#pragma once

#include "framework/core/KwShared.h"
#include "framework/core/KwTruncate.h"

#include <cmath>
#include <cstdint>

// Small records the plug-in object holds by value for its knobs, buttons, tables and page switches.

// A value that no input produces, so that a cache starting with it sees the first value as a change.
inline constexpr float kUnseenValue = -1234.1234f;

// Float to int, truncated toward zero, with NaN taken as 0 and the result held to lo..hi. Every engine value that
// becomes an index goes through it; the argument is a float so that a double is rounded to float first.
inline int32_t truncClamp(float v, int32_t lo, int32_t hi)
{
    return kwTruncHold(v, lo, hi);
}

// Four words as a set of 128 flags: bit n is bit n mod 32 of word n div 32.
struct FlagSet128
{
    uint32_t words[4] = {0, 0, 0, 0};

    int test(int bit) const { return (words[(bit >> 5) & 3] >> (bit & 31)) & 1u; }
    void clear(int bit) { words[(bit >> 5) & 3] &= ~(1u << (bit & 31)); }
    void assign(int bit, uint8_t on)
    {
        if (on)
            words[(bit >> 5) & 3] |= 1u << (bit & 31);
        else
            clear(bit);
    }
    bool operator==(const FlagSet128&) const = default;
};

// A lane knob: its last applied value and whether the editor's knob is held: as the engine took it, in order with
// the values (touched, the engine's owner only), and as the editor's knob keeps it (held, the editor only).
struct KnobState
{
    KwShared<float> value{0.0f};
    KwShared<float> touched{0.0f};
    KwShared<float> held{0.0f};
};

// Values some knob cases derive next to their state (which knob keeps which is the knob cases' business).
struct KnobDerived
{
    KwShared<float> scaled{0.0f};
    KwShared<float> quantised{0.0f};
    KwShared<float> normalised{0.0f};
    KwShared<float> display{0.0f};
    KwShared<float> displayIndex{0.0f}; // a strip frame position (n + 0.5); the editor truncates it
};

// A button or two-state switch: the last value, and its state as a float and as an integer.
struct ButtonState
{
    KwShared<float> value{0.0f};
    KwShared<float> stateValue{0.0f};
    int32_t state = 0;

    // The store every button case starts with: on from 0.5 up.
    void store(float v)
    {
        value.store(v);
        state = truncClamp(2.0f * v, INT32_MIN, 1);
        stateValue.store(static_cast<float>(state));
    }
    void set(float v, float stateAsFloat, int32_t s)
    {
        value.store(v);
        stateValue.store(stateAsFloat);
        state = s;
    }
};

// The A/B combination of one knob's two table slots: the slot that changed last wins.
struct KnobMerge
{
    KwShared<float> merged{0.0f};
    KwShared<float> seenA{kUnseenValue};
    KwShared<float> seenB{kUnseenValue};
    KwShared<float> applied{0.0f};
};

// A selector that shows and hides editor pages by its state.
struct PageSwitch
{
    static constexpr int kMaxStates = 14;

    KwShared<float> value{0.0f};
    int32_t state = 0;
    KwShared<float> stateValue{0.0f};
    FlagSet128 controlledPages;
    FlagSet128 statePages[kMaxStates];
};

// The filter type selector: a value and its state 0..3, without pages.
struct FilterTypeSelector
{
    KwShared<float> value{0.0f};
    int32_t state = 0;
    KwShared<float> stateValue{0.0f};
};
