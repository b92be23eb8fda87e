/*
 * Turns each engine index in the button range into a role and, for the per-lane buttons, a lane,
 * using a table built once when the program starts. applyLaneButton looks up that slot and stores
 * the value in the matching button state. It then runs the role's follow-up: a redraw, a transport
 * or mix update, or a one-shot action. A value of exactly 0 counts as a release, and the one-shot
 * actions run only on release. Global buttons compare each state with the last one seen, so each
 * change to zero fires its action once.
 */
#include "plugin/KwUniClient.h"

#include "framework/dsp/KwBeatStretcher.h"
#include "plugin/KwEngineHelpers.h"

#include <array>

namespace
{
enum class ButtonRole : uint8_t
{
    None,
    Clear,
    RandomiseA,
    Record,
    RandomiseB,
    PresetArrow,
    InitStutter,
    StretchSnap,
    StoreOnly,
    RstMidi,
    Bypass,
    Redraw,
    PowerLaw,
    Global,
};

// One entry per button index: lane is -1 for buttons that belong to no lane, and applyLaneButton
// uses that to pick its second switch.
struct ButtonSlot
{
    ButtonRole role = ButtonRole::None;
    int8_t lane = -1; // chain order, for the per-lane buttons
};

constexpr int kFirstButton = kParamFirstButton;
// The range is inclusive at both ends, hence the +1.
constexpr int kButtonCount = kParamLastButton - kParamFirstButton + 1;

// The per-lane buttons come from the lane table: clear, randomise A, record, randomise B, previous and next
// preset.
std::array<ButtonSlot, kButtonCount> makeButtonSlots()
{
    // Positions that no assignment below reaches keep role None and lane -1, so applyLaneButton
    // ignores them.
    std::array<ButtonSlot, kButtonCount> slots{};
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const KwLaneDef& laneDef = kLaneDefs[lane];
        const struct
        {
            int index;
            ButtonRole role;
        } laneButtons[] = {
            {laneDef.clearButton, ButtonRole::Clear},
            {laneDef.randomiseButtonA, ButtonRole::RandomiseA},
            {laneDef.tableButton, ButtonRole::Record},
            {laneDef.randomiseButtonB, ButtonRole::RandomiseB},
            {laneDef.previousPresetButton, ButtonRole::PresetArrow},
            {laneDef.nextPresetButton, ButtonRole::PresetArrow},
        };
        // Each index is offset by kFirstButton, so every lane definition's button indices must lie
        // inside the button range. If two entries share an index, the later one wins.
        for (const auto& button : laneButtons)
            slots[static_cast<std::size_t>(button.index - kFirstButton)] = {button.role, static_cast<int8_t>(lane)};
    }
    auto set = [&slots](int index, ButtonRole role) {
        slots[static_cast<std::size_t>(index - kFirstButton)] = {role, -1};
    };
    set(kParamInitStutter, ButtonRole::InitStutter);
    set(kParamStretchSnap, ButtonRole::StretchSnap);
    set(kParamEnvMode, ButtonRole::StoreOnly);
    set(kParamRstMidi, ButtonRole::RstMidi);
    set(kParamBypass, ButtonRole::Bypass);
    set(kParamAbout, ButtonRole::Redraw);
    set(kParamPowerLaw, ButtonRole::PowerLaw);
    set(kParamRetrigger, ButtonRole::StoreOnly);
    set(kParamNextProgram, ButtonRole::Redraw);
    set(kParamPreviousProgram, ButtonRole::Redraw);
    // The Global case indexes a four-entry array by index - kParamInit, so this range is expected
    // to hold exactly init, copy, paste and chaos, in that order.
    for (int index = kParamInit; index <= kParamChaos; ++index)
        set(index, ButtonRole::Global);
    return slots;
}
const std::array<ButtonSlot, kButtonCount> kButtonSlots = makeButtonSlots();

// The "StretchSpeed" knob (22): first knob of the Stretch lane.
constexpr int kStretchSpeedSlot = 0;
} // namespace

// any thread (mostly UI): lane buttons, randomisers and global switches, the button range of engine indices
void KwUniClient::applyLaneButton(int32_t index, float value)
{
    const int position = index - kFirstButton;
    // Indices outside the button range are ignored without storing anything.
    if (position < 0 || position >= kButtonCount)
        return;
    const ButtonSlot slot = kButtonSlots[static_cast<std::size_t>(position)];
    // Only an exact 0 is a release, so a value of 0.5 counts as pressed.
    const bool release = value == 0.0f;

    if (slot.lane >= 0)
    {
        const int lane = slot.lane;
        KwKnobTableBlock& t = tablesOf(lane);
        switch (slot.role)
        {
        case ButtonRole::Clear:
            t.clearButton.store(value);
            requestRedraw();
            // Resetting the steps waits for release and is skipped when the lane has no step
            // container.
            if (release)
                if (KwZoneHandlerContainer* steps = laneSteps(lane))
                    steps->init();
            return;
        case ButtonRole::RandomiseA:
        case ButtonRole::RandomiseB:
        {
            // RandomiseA drives side 0 and RandomiseB drives side 1 of the same lane's table
            // block.
            KwKnobTableSide& side = t.side[slot.role == ButtonRole::RandomiseA ? 0 : 1];
            side.randomiseButton.store(value);
            requestRedraw();
            std::optional<KwTableXY>& table = side.table;
            // Randomising needs a table on that side; with none, only the button state and the
            // redraw happen.
            if (release && table)
                randomizeTableValues(*table);
            return;
        }
        case ButtonRole::Record:
            t.tableButton.store(value);
            // Record changes how the lane plays its tables, so the play modes are recomputed at
            // once; no redraw is asked for here.
            knobTables().updatePlayModes(lane);
            return;
        // Both arrows share one role, and the case compares the index with the lane definition to
        // tell previous from next.
        case ButtonRole::PresetArrow:
            (index == kLaneDefs[lane].previousPresetButton ? t.previousPresetButton : t.nextPresetButton).store(value);
            requestRedraw();
            return;
        default:
            return;
        }
    }

    switch (slot.role)
    {
    case ButtonRole::InitStutter:
        laneSwitches().initStutterButton.store(value);
        requestRedraw();
        // "EventTableXY_c" (534) back to its defaults, current row only.
        if (release && lanes()[kLaneStutter].eventTables[0])
            lanes()[kLaneStutter].eventTables[0]->init();
        return;
    case ButtonRole::StretchSnap:
    {
        laneSwitches().stretchSnapSwitch.store(value);
        // The knob case keeps the quantised speed current whenever the knob moves.
        KwLane& stretch = lanes()[kLaneStretch];
        KnobDerived& derived = stretch.derived[kStretchSpeedSlot];
        // The choice reads back the stored state rather than value. With snap on, scaled takes the
        // quantised speed; with it off, it takes the raw knob value.
        derived.scaled.store(laneSwitches().stretchSnapSwitch.stateValue.load() != 0.0f
                                 ? derived.quantised.load()
                                 : stretch.knobs[kStretchSpeedSlot].value.load());
        // The stretch effect may not exist yet, in which case only the derived value is updated.
        if (stretch.effect)
            stretch.effect->setParameter(static_cast<int>(KwBeatStretcher::Param::Amount), derived.scaled.load());
        return;
    }
    case ButtonRole::StoreOnly:
        (index == kParamEnvMode ? laneSwitches().envModeSwitch : laneSwitches().retriggerSwitch).store(value);
        return;
    case ButtonRole::RstMidi:
        laneSwitches().rstMidiSwitch.store(value);
        transport().updateTransportGate();
        return;
    case ButtonRole::Bypass:
        // The record is named for state 0: state 1 lets the lanes play.
        laneSwitches().bypassSwitch.store(value);
        transport().updateTransportEnable();
        return;
    case ButtonRole::Redraw:
        (index == kParamAbout
             ? laneSwitches().aboutButton
             : (index == kParamNextProgram ? laneSwitches().nextProgramButton : laneSwitches().previousProgramButton))
            .store(value);
        requestRedraw();
        return;
    case ButtonRole::PowerLaw:
        laneSwitches().powerLawSwitch.store(value);
        // The mix law is set from the stored state: any non-zero state picks one law and zero
        // picks the other.
        globalMix().applyLaw(laneSwitches().powerLawSwitch.stateValue.load() != 0.0f);
        return;
    case ButtonRole::Global:
    {
        ButtonState* globals[4] = {&laneSwitches().initButton, &laneSwitches().copyButton, &laneSwitches().pasteButton,
                                   &laneSwitches().chaosButton};
        globals[index - kParamInit]->store(value);
        requestRedraw();
        // A release acts once: the next look finds the state equal to the one seen.
        for (int k = 0; k < 4; ++k)
        {
            const float state = globals[k]->stateValue.load();
            if (state == laneSwitches().globalButtonSeen[k])
                continue;
            laneSwitches().globalButtonSeen[k] = state;
            if (state != 0.0f)
                continue;
            switch (k)
            {
            case 0:
                systemInfo().notifyInitInterfaces(1);
                break;
            case 1:
                copyInitInterfaces(systemInfo(), 1, 0, 0);
                break;
            case 2:
                pasteInitInterfaces(systemInfo(), 1, 0, 0);
                break;
            default:
                randomiseInitInterfaces(systemInfo(), 1);
                break;
            }
        }
        return;
    }
    default:
        return;
    }
}
