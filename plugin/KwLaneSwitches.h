#pragma once

#include "plugin/KwEngineTypes.h"

// The switches and buttons of one instance that belong to no single knob table: the transport switches, the
// lane-level mode switches and selectors, the lane page switch and the editor's global buttons. The parameter
// cases store them on any thread that applies parameters; the block process reads them.
struct KwLaneSwitches
{
    // Transport: run by MIDI notes instead of the host's transport (417), the lanes' bypass (418, state 1 lets
    // them play), the loop-start retrigger (421).
    ButtonState rstMidiSwitch;
    ButtonState bypassSwitch;
    ButtonState retriggerSwitch;
    // Global wet law (420): square roots instead of the linear pair.
    ButtonState powerLawSwitch;

    // Lane-level buttons and switches.
    ButtonState initStutterButton;
    ButtonState stretchSnapSwitch;
    ButtonState envModeSwitch;
    PageSwitch vinylModeSwitch;
    PageSwitch filterVmSwitch;
    FilterTypeSelector filterTypeSelector;

    // Editor buttons: about, next and previous program, and INIT, COPY, PASTE, CHAOS, which act on release.
    ButtonState aboutButton;
    ButtonState nextProgramButton;
    ButtonState previousProgramButton;
    ButtonState initButton;
    ButtonState copyButton;
    ButtonState pasteButton;
    ButtonState chaosButton;
    // The state each of INIT, COPY, PASTE, CHAOS had when last looked at.
    float globalButtonSeen[4] = {};

    // The lane page switch (470) and the lane menu (462).
    PageSwitch lanePageSwitch;
    KwShared<float> laneMenuValue{0.0f};
};
