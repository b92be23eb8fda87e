#pragma once

#include "framework/core/KwShared.h"
#include "framework/data/KwMouseAreaChunk.h"
#include "plugin/KwEngineTypes.h"

#include <optional>

// The pattern choice of one instance: the pattern keys (engine index 0) and the MIDI note each propose one of the
// twelve patterns, the one that changed last wins; the pattern switch (480) decides whether the lanes play that
// row or row 0. Any thread that applies parameters runs it; the MIDI note arrives on the audio thread.
struct KwPatternChoice
{
    // The pattern keys' mouse area and its value slots: [0] the PatternKeys value.
    std::optional<KwMouseAreaChunk> patternChoice;
    KwShared<float> patternAreaValues[KwMouseAreaChunk::kValueSlots];
    float patternKeysLastValueCopy = 0.0f;
    KwShared<float> patternKeyValue{0.0f};
    float midiPattern = 0.0f;
    float seenKeyPattern = kUnseenValue;
    float seenMidiPattern = kUnseenValue;
    float currentPattern = 0.0f;
    float patternRow = 0.0f;              // the row the lanes play: the current pattern, or 0 while the switch is off
    KwShared<float> patternDisplay{0.0f}; // patternRow + the switch state, as the editor shows it
    PageSwitch patternSwitch;

    KwShared<float>& patternKeysLastValue() { return patternAreaValues[0]; }

    // Zeroes the value slots, binds the mouse area to them, and lets the next key or note count as a change.
    void bindArea()
    {
        for (int k = 0; k < KwMouseAreaChunk::kValueSlots; ++k)
        {
            patternAreaValues[k].store(0.0f);
            patternChoice->values[k] = &patternAreaValues[k];
        }
        seenMidiPattern = kUnseenValue;
        seenKeyPattern = kUnseenValue;
    }

    void setKeys(float v)
    {
        patternKeysLastValue().store(v);
        patternKeysLastValueCopy = v;
        patternKeyValue.store(static_cast<float>(truncClamp(12.0f * v, 0, 11)));
    }

    void setSwitch(float value)
    {
        patternSwitch.value.store(value);
        patternSwitch.state = truncClamp(2.0f * value + 0.001f, 0, 1);
        patternSwitch.stateValue.store(static_cast<float>(patternSwitch.state));
    }

    // Audio thread: the pattern a MIDI note proposes, its number within the octave.
    void takeMidiNote(float note)
    {
        midiPattern = static_cast<float>(static_cast<uint32_t>(truncClamp(note, 0, 127)) % 12u);
    }

    // The current pattern from the source that changed; the keys win when both did.
    void takeNewestPattern()
    {
        if (midiPattern != seenMidiPattern)
        {
            seenMidiPattern = midiPattern;
            currentPattern = midiPattern;
        }
        if (patternKeyValue.load() != seenKeyPattern)
        {
            seenKeyPattern = patternKeyValue.load();
            currentPattern = patternKeyValue.load();
        }
    }

    // The row the lanes play, held to the twelve patterns: the containers index their handlers with it unchecked.
    int32_t updateRow()
    {
        patternRow = patternSwitch.stateValue.load() * currentPattern;
        return truncClamp(patternRow, 0, 11);
    }
    void updateDisplay() { patternDisplay.store(patternRow + patternSwitch.stateValue.load()); }
};
