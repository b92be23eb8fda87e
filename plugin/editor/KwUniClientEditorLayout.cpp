/*
 * Turns each layout record into a live widget and places it in the open window. buildLayout walks
 * editorLayout() in order and calls makeWidget for each record; makeWidget picks the widget class
 * by kind and asks boundFloat which shared float the widget reads, and makeOptionMenu settles the
 * menus by tag. The bound values are either the model's storage, which the instance keeps, or the
 * editor's own display fields, which computeDisplayValues refreshes on idle. buildLayout needs the
 * frame and the about box to exist already, as open creates both before calling it.
 */
#include "framework/data/KwTableXY.h"
#include "framework/data/KwZoneHandlerContainer.h"
#include "framework/gui/KwButton.h"
#include "framework/gui/KwControlBinding.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwImage.h"
#include "framework/gui/KwKnob.h"
#include "framework/gui/KwLevelMeterPic.h"
#include "framework/gui/KwLinks.h"
#include "framework/gui/KwMouseArea.h"
#include "framework/gui/KwOptionMenu.h"
#include "framework/gui/KwTableView.h"
#include "framework/gui/KwValueFormatters.h"
#include "framework/gui/KwViewContainer.h"
#include "framework/gui/KwZoneView.h"
#include "plugin/editor/KwEditorPanels.h"
#include "plugin/editor/KwUniClientEditor.h"

#include <cmath>
#include <utility>

// The build of the window from the layout records (editorLayout): construct, configure, bind, add to the frame
// (or to the late layer or the about box), point at the page mask.

KwShared<float>* KwUniClientEditor::boundFloat(const KwWidgetPlacement& placement)
{
    // Only the SmoothTime binding uses this: any nonzero mode picks side 1, so mode 2 and mode 1
    // both read the second smoothing time.
    const int side = placement.mode != 0 ? 1 : 0;
    // Each binding returns a pointer that outlives the widget: either a slot the model owns or one
    // of the editor's KwShared fields, so widgets only ever hold borrowed pointers.
    switch (placement.binding)
    {
    case KwBinding::None:
        return nullptr;
    case KwBinding::ParamValue:
        return model.storageFor(placement.tag);
    case KwBinding::SwitchState:
        return model.switchStateFor(placement.tag);
    case KwBinding::SmoothTime:
        return model.tableSmoothTime(placement.lane, side);
    case KwBinding::StepLength:
        return model.stepLengthIndex();
    case KwBinding::LaneState:
        return model.lanePageState();
    case KwBinding::LaneMarkerY:
        return model.selectedLaneMarkerY();
    case KwBinding::PlayCursorX:
        return &playCursorX;
    case KwBinding::PatternKey:
        return model.patternKeyValue();
    case KwBinding::PatternDisplay:
        return model.patternDisplay();
    case KwBinding::OutputLeft:
        return &outputLevelLeft;
    case KwBinding::OutputRight:
        return &outputLevelRight;
    // This binding ignores the record's tag and param and always reads the swing parameter's
    // storage.
    case KwBinding::ValueOfParam116:
        return model.storageFor(kParamSwing);
    // The record's param, not its tag, selects the storage, so a widget under one tag can show
    // another parameter's value.
    case KwBinding::ValueOfParam:
        return model.storageFor(placement.param);
    case KwBinding::DisplayValue:
        return model.displayValueFor(placement.param);
    case KwBinding::CutoffHz:
        return &cutoffDisplayHz;
    case KwBinding::CutoffValue:
        return &filterCutoffValue;
    }
    // A binding value outside the cases above yields null, which the widgets take as unbound.
    return nullptr;
}

namespace
{
// The value displays' common look.
void styleValueDisplay(KwDisplay* d, const CFontDesc* font)
{
    // Displays share a unit range, a small white font and no mouse input; makeWidget may then
    // override the formatter, the width, the suffix and the colour per record.
    d->valueMin = 0.0f;
    d->valueMax = 1.0f;
    d->font = font;
    d->fontSize = 9;
    d->fontColor = CColor{255, 255, 255, 255};
    d->charSpacing = 0.0f;
    d->alignment = 1;
    d->numberWidth = 3;
    d->numberDecimals = 0;
    d->textInsets[0] = 1;
    d->textInsets[1] = 1;
    d->textInsets[2] = 0;
    d->textInsets[3] = 0;
    d->setMouseEnabled(false);
}

using KwFormatter = void (*)(float value, char* text);

// Own maps to null, and makeWidget skips the call for Own, so a formatter chosen by the record's
// flags is kept.
KwFormatter formatterOf(KwDisplayFormat format)
{
    switch (format)
    {
    case KwDisplayFormat::Own:
        return nullptr;
    case KwDisplayFormat::Percentage:
        return formatPercentage;
    case KwDisplayFormat::PercentSigned:
        return formatPercentSigned;
    case KwDisplayFormat::Time:
        return formatTime;
    case KwDisplayFormat::Frequency:
        return formatFrequency;
    case KwDisplayFormat::Decibel:
        return formatDecibel;
    case KwDisplayFormat::NoteName:
        return formatNoteName;
    }
    return nullptr;
}

// The section preset menus of the panels: one look for all fourteen; their rows are the preset menus' own.
void styleSectionMenu(KwOptionMenu* menu, CBitmap* background)
{
    // All fourteen section menus share the same insets, colours and popup geometry; only their
    // extension and bound name differ.
    menu->fontSize = 15;
    for (int32_t& inset : menu->insets)
        inset = 4;
    // The popup opens beside the panel, 80 pixels higher.
    menu->popupOffset[0] = 130;
    menu->popupOffset[1] = -80;
    menu->scrollBarWidth = 11;
    menu->scrollBarGap = 2;
    menu->rowGap = 0;
    menu->drawPopupOutline = true;
    menu->popupBackgroundColor = CColor{19, 19, 19, 255};
    menu->highlightColor = CColor{73, 73, 73, 255};
    menu->highlightTextColor = CColor{202, 202, 202, 255};
    menu->popupOutlineColor = CColor{92, 92, 92, 255};
    menu->spareColor = CColor{0, 0, 0, 255};
    menu->scrollTrackColor = CColor{128, 128, 128, 255};
    menu->scrollThumbColor = CColor{192, 192, 192, 255};
    menu->fontColor = CColor{202, 202, 202, 255};
    // The bitmap is loaded only when present; a null background leaves the menu without one.
    menu->setBackground(background);
    if (background)
        KwControl::ensureBitmapLoaded(background);
}

// The Filter panel's filter-type menu: four picture rows (HP, BP, LP, comb) cut from its bitmaps.
void styleFilterTypeMenu(KwOptionMenu* menu, CBitmap* background, CBitmap* highlight)
{
    // Text, highlight and fill colours are all black here, so the rows show through the bitmaps
    // rather than as drawn text.
    const CColor black{0, 0, 0, 255};
    menu->setBackground(background);
    menu->highlightRowBitmap = highlight;
    menu->fontSize = 16;
    for (int32_t& inset : menu->insets)
        inset = 0;
    menu->popupOffset[0] = 0;
    menu->popupOffset[1] = 16;
    menu->scrollBarWidth = 11;
    menu->rowGap = 0;
    menu->drawPopupOutline = true;
    menu->popupBackgroundColor = black;
    menu->highlightColor = black;
    menu->highlightTextColor = black;
    menu->spareColor = black;
    menu->fontColor = black;
    menu->popupOutlineColor = CColor{174, 174, 174, 255};
    // The four entries carry values 0 to 3 in row order, so the menu's value is the row index.
    const char* const texts[] = {"0", "entry", "entry", "entry"};
    for (int32_t k = 0; k < 4; ++k)
        menu->addEntryWithValue(texts[k], -1, k);
}
} // namespace

KwControl* KwUniClientEditor::makeOptionMenu(const KwWidgetPlacement& placement, const CRect& r, CBitmap* bitmap,
                                             CBitmap* highlight)
{
    const CColor black{0, 0, 0, 255};
    // The checks run in a fixed order: the filter type, then the section preset menus, then the
    // program menu, then the plain menus.
    if (placement.tag == kParamFilterType)
    {
        auto* menu = new KwOptionMenu(r, this, placement.tag, frame, nullptr, static_cast<uint32_t>(placement.mode));
        styleFilterTypeMenu(menu, bitmap, highlight);
        // The selection follows the same storage boundFloat gives any other widget with this
        // record's binding.
        menu->boundSelection = boundFloat(placement);
        return menu;
    }
    // Only sections above 0 take this branch; a tag that maps to section 0 goes on to the checks
    // below.
    if (const int section = presetMenuSection(placement.tag); section > 0)
    {
        auto* menu = new KwOptionMenu(r, this, placement.tag, frame, "default", static_cast<uint32_t>(placement.mode));
        menu->extension = presetMenuExtension(placement.tag);
        menu->headerText = "--Preset--";
        // The field shows the preset name the model keeps for this section, so a load made
        // elsewhere shows here too.
        menu->boundName = model.sectionPresetName(section);
        styleSectionMenu(menu, bitmap);
        return menu;
    }
    if (placement.tag == kProgramMenuTag)
    {
        // The whole program's preset menu: the window's background draws its field.
        auto* menu = new KwOptionMenu(r, this, placement.tag, frame, "default", static_cast<uint32_t>(placement.mode));
        // The program menu's extension is fixed, while the section menus take theirs from
        // presetMenuExtension.
        menu->extension = "kwe";
        menu->headerText = "--Preset--";
        menu->boundName = model.sectionPresetName(0);
        menu->fontSize = 17;
        for (int32_t& inset : menu->insets)
            inset = 4;
        menu->popupOffset[0] = 0;
        menu->popupOffset[1] = 22;
        menu->scrollBarWidth = 11;
        menu->scrollBarGap = 2;
        menu->rowGap = 0;
        menu->drawPopupOutline = true;
        menu->popupBackgroundColor = CColor{9, 9, 9, 255};
        menu->highlightColor = CColor{73, 73, 73, 255};
        menu->highlightTextColor = CColor{202, 202, 202, 255};
        menu->popupOutlineColor = CColor{92, 92, 92, 255};
        menu->spareColor = black;
        menu->scrollTrackColor = CColor{128, 128, 128, 255};
        menu->scrollThumbColor = CColor{192, 192, 192, 255};
        menu->fontColor = CColor{202, 202, 202, 255};
        return menu;
    }
    // Every colour starts black; the branches below override the ones that show.
    auto* menu = new KwOptionMenu(r, this, placement.tag, frame, nullptr, static_cast<uint32_t>(placement.mode));
    menu->popupBackgroundColor = black;
    menu->highlightColor = black;
    menu->highlightTextColor = black;
    menu->spareColor = black;
    menu->scrollTrackColor = black;
    menu->fontColor = black;
    menu->scrollThumbColor = black;
    menu->popupOutlineColor = black;
    for (int32_t& inset : menu->insets)
        inset = 0;
    menu->scrollBarWidth = 11;
    menu->rowGap = 0;
    // Unlike the assign menus, these entries carry values 0, 1, 2 and so on, so a stored lane
    // number maps straight to a row.
    if (placement.tag == kParamLaneSelect)
    {
        // The selected-lane list: never drawn, never clicked; only its value, set by the plug-in, matters.
        menu->setVisible(false);
        menu->fontSize = 16;
        menu->popupOutlineColor = CColor{127, 150, 152, 255};
        for (int32_t k = 0; k < placement.entries; ++k)
            menu->addEntryWithValue("entry", -1, k);
        return menu;
    }
    menu->setBackground(bitmap);
    menu->highlightRowBitmap = highlight;
    menu->drawPopupOutline = true;
    menu->scrollThumbColor = CColor{128, 101, 15, 255};
    if (placement.tag == kParamLearnMenu)
    {
        menu->fontSize = 16;
        menu->popupOutlineColor = CColor{192, 192, 192, 255};
    }
    else
    {
        // The assign menus follow their list's state.
        menu->boundSelection = model.tableTargetSelect(placement.lane, (placement.tag - kParamFirstModeList) & 1);
        // The Stretch lane's assign menus take the 16-point font; every other lane takes 15.
        menu->fontSize = placement.lane == kStretchLane ? 16 : 15;
        menu->popupOffset[0] = 0;
        menu->popupOffset[1] = 17;
        menu->popupOutlineColor = placement.tag == kParamStretchModeListA   ? black
                                  : placement.tag == kParamStretchModeListB ? CColor{192, 192, 192, 255}
                                                                            : CColor{92, 92, 92, 255};
    }
    for (int32_t k = 0; k < placement.entries; ++k)
        menu->addEntryWithValue("entry", -1, -1);
    // The initial value is set after the entries exist, so it selects a row the menu already has.
    menu->setValue(placement.initial);
    return menu;
}

KwControl* KwUniClientEditor::makeWidget(const KwWidgetPlacement& placement)
{
    // A zero bitmap id means none; both bitmaps are then null and the widget draws without them.
    const CRect r(placement.left, placement.top, placement.right, placement.bottom);
    CBitmap* bitmap = placement.bitmap ? getBitmap(placement.bitmap) : nullptr;
    CBitmap* bitmap2 = placement.bitmap2 ? getBitmap(placement.bitmap2) : nullptr;
    // The binding is resolved once for every kind; mouse areas, links, lane views and table views
    // never use it, and the filter-type menu resolves its own.
    KwShared<float>* bound = boundFloat(placement);
    switch (placement.kind)
    {
    case KwWidgetKind::Image:
    {
        auto* image = new KwImage(r, this, placement.tag, frame, bitmap, bitmap2);
        // The cursor image moves along x with the play position; the marker image moves along y
        // with the selected lane. Other images stay still.
        if (placement.binding == KwBinding::PlayCursorX)
            bindPosition(image, bound, nullptr);
        else if (placement.binding == KwBinding::LaneMarkerY)
            bindPosition(image, nullptr, bound);
        // Blended images read the editor's cursorAlpha field through a pointer, so changing that
        // field changes their alpha without rebuilding them.
        if (placement.flags & kWidgetAlphaBlend)
        {
            image->alphaBlend = true;
            image->alphaSource = &cursorAlpha;
        }
        return image;
    }
    case KwWidgetKind::Knob:
    {
        auto* knob = new KwKnob(r, this, placement.tag, frame, bitmap, placement.frameHeight, placement.frameCount,
                                placement.drag);
        bindFloat(knob, bound, 1.0f, 0.0f);
        // A NaN initial value in the record means the knob keeps its own default.
        if (!std::isnan(placement.initial))
            knob->setDefaultValue(placement.initial);
        knob->invisibleLook = (placement.flags & kWidgetInvisible) != 0;
        if (placement.flags & kWidgetHorizontal)
            knob->dragAxis = 1;
        if (placement.margin)
            setMouseMargins(knob, placement.margin, placement.margin, placement.margin, placement.margin);
        // The knob holds the model's flag for its tag and reports changes to editFlagChanged,
        // which passes them on to the model.
        if (placement.flags & kWidgetEditFlag)
        {
            knob->editFlag = model.editFlagFor(placement.tag);
            knob->editFlagListener = this;
        }
        return knob;
    }
    case KwWidgetKind::Display:
    {
        auto* display = new KwDisplay(r, this, placement.tag, frame);
        display->setBackground(bitmap);
        styleValueDisplay(display, skinFont);
        display->boundValue = bound;
        // The formatters override one another in order: the time flag, then the percent flag, then
        // an explicit format. A record with the time flag and the Decibel format ends up with
        // formatDecibel.
        if (placement.flags & kWidgetTimeFormat)
            display->formatter = formatTime;
        if (placement.flags & kWidgetPercent)
        {
            display->formatter = formatPercentage;
            display->fontColor = CColor{192, 192, 192, 255};
        }
        if (placement.format != KwDisplayFormat::Own)
            display->formatter = formatterOf(placement.format);
        // A zero width keeps the 3 digits styleValueDisplay set.
        if (placement.numberWidth)
            display->numberWidth = placement.numberWidth;
        if (placement.unitSuffix)
            display->unitSuffix = placement.unitSuffix;
        // The threshold is taken only with a text; a record without belowText leaves the display's
        // own threshold.
        if (placement.belowText)
        {
            display->belowThreshold = placement.belowThreshold;
            display->belowText = placement.belowText;
        }
        return display;
    }
    case KwWidgetKind::Strip:
    {
        auto* strip = new KwDisplay(r, this, placement.tag, frame, nullptr, false);
        strip->stripBitmap = bitmap;
        strip->frameHeight = placement.frameHeight;
        strip->frameCount = placement.frameCount;
        // The two frame flags are independent; the record may set either, both or neither.
        strip->rawValue = (placement.flags & kWidgetRawFrame) != 0;
        strip->roundFrame = (placement.flags & kWidgetRoundFrame) != 0;
        strip->valueMin = 0.0f;
        strip->valueMax = 1.0f;
        strip->font = skinFont;
        strip->fontColor = CColor{73, 212, 0, 255};
        strip->fontSize = 12;
        strip->setMouseEnabled(false);
        // The panel style comes last, so it replaces the green 12-point text set above with the
        // displays' white 9-point look.
        if (placement.flags & kWidgetPanelText)
            styleValueDisplay(strip, skinFont);
        strip->boundValue = bound;
        return strip;
    }
    case KwWidgetKind::Meter:
    {
        auto* meter = new KwLevelMeterPic(r, this, placement.tag, frame, bitmap, placement.frameCount, bound);
        meter->unityFrame = 31;
        return meter;
    }
    case KwWidgetKind::Button:
    {
        // A nonzero initial value starts the button on; multi-state buttons get exactly two
        // states.
        auto* button = new KwButton(r, this, placement.tag, frame, nullptr, placement.initial != 0.0f, placement.mode);
        if (placement.mode == KwButton::kMultiState)
            button->stateCount = 2;
        button->setBackground(bitmap);
        button->boundValue = bound;
        return button;
    }
    case KwWidgetKind::MouseArea:
    {
        auto* area = new KwMouseArea(r, this, placement.tag, frame);
        area->clampToArea = true;
        area->trackHover = false;
        area->undoOnLeftOnly = false;
        return area;
    }
    case KwWidgetKind::LocalLink:
    {
        auto* link = new KwLocalLink(r, this, placement.tag, frame, nullptr, false);
        link->setBackground(bitmap);
        link->hoverBitmap = bitmap2;
        link->fillColor = CColor{12, 12, 12, 255};
        return link;
    }
    case KwWidgetKind::WebLink:
    {
        auto* link = new KwWebLink(r, this, placement.tag, frame, nullptr);
        link->setBackground(bitmap);
        link->hoverBitmap = bitmap2;
        link->fillColor = CColor{12, 12, 12, 255};
        return link;
    }
    case KwWidgetKind::LaneView:
    {
        // The loop bar edits the loop range's steps; every other lane view edits the steps of its
        // own lane.
        KwZoneHandlerContainer* zones =
            placement.tag == kParamLoopBar ? model.loopRangeSteps() : model.laneSteps(placement.lane);
        auto* lane = new KwZoneView(r, this, placement.tag, frame, zones);
        // The loop-range flag picks the second look; every other lane view takes the first.
        if (placement.flags & kWidgetLoopRange)
            lane->setup(32, nullptr, bitmap, false, false, 0, false, CColor{128, 128, 128, 255},
                        CColor{255, 255, 255, 255}, true, CColor{128, 128, 128, 255}, 32, 57);
        else
            lane->setup(32, nullptr, bitmap, true, true, 0, false, CColor{0, 0, 0, 255}, CColor{170, 64, 249, 255},
                        false, CColor{49, 222, 11, 255}, 32, 180);
        return lane;
    }
    case KwWidgetKind::TableView:
    {
        auto* table = new KwTableView(r, this, placement.tag, frame, true);
        // Event tables stay empty when the model has no table for the lane; their colours are set
        // either way.
        if (placement.flags & kWidgetEventTable)
        {
            // The Stutter lane's event tables: 533 shows the first, 534 the second (drawn from the centre line).
            if (KwTableXY* events = model.eventTable(placement.lane, placement.tag == kParamEventTableXY ? 1 : 0))
                table->setTable(events);
            table->backgroundColor = CColor{26, 25, 5, 255};
            table->currentColor = CColor{36, 173, 29, 255};
            table->gridColor = CColor{128, 128, 128, 255};
            table->stepColor = CColor{83, 120, 58, 255};
            table->connectorColor = CColor{0, 0, 0, 255};
            return table;
        }
        // The record's mode chooses the knob table's side the same way boundFloat chooses it: any
        // nonzero mode gives side 1.
        if (KwTableXY* knobTable = model.knobTable(placement.lane, placement.mode != 0 ? 1 : 0))
            table->setTable(knobTable);
        table->backgroundBitmap = bitmap;
        table->barBitmap = bitmap2;
        return table;
    }
    case KwWidgetKind::OptionMenu:
        return makeOptionMenu(placement, r, bitmap, bitmap2);
    }
    // A kind outside the cases yields null, and buildLayout skips that record.
    return nullptr;
}

void KwUniClientEditor::buildLayout()
{
    // The records come by reference, and the built widgets keep pointers to them, so the vector
    // editorLayout returns has to outlive the open window.
    const std::vector<KwWidgetPlacement>& layout = editorLayout();
    builtWidgets.reserve(layout.size());
    std::vector<KwControl*> lateLayer;
    std::vector<KwControl*> overlay;
    // Widgets receive a pointer into the model's page mask, not a copy, so the instance's page
    // switches reach them with no call through the editor.
    uint32_t* pageWords = visiblePages().words;
    for (const KwWidgetPlacement& placement : layout)
    {
        KwControl* control = makeWidget(placement);
        if (!control)
            continue;
        // A hidden widget is still built, added and filed; only its visibility starts off.
        if (placement.flags & kWidgetHidden)
            control->setVisible(false);
        // Overlay widgets and late-layer widgets are held back here and placed after the loop.
        if (placement.flags & kWidgetLateLayer)
            lateLayer.push_back(control);
        else if (placement.flags & kWidgetOverlay)
            overlay.push_back(control);
        else
            frame->addView(control);
        // open later gives each learnable control the MIDI learn menu as its context menu.
        if (placement.flags & kWidgetLearnable)
            learnable.push_back(control);
        // Only widgets with a page are gated; the rest ignore the page mask.
        if (placement.page != kNoPage)
        {
            control->pageMask = pageWords;
            control->pageIndex = placement.page;
        }
        // Should two records match, the later one becomes the learn menu.
        if (placement.tag == kParamLearnMenu && placement.kind == KwWidgetKind::OptionMenu)
            learnMenu = control;
        // Filing accepts section 0 as well, unlike makeOptionMenu's section branch, so the program
        // menu's list can hold menus too.
        if (placement.kind == KwWidgetKind::OptionMenu)
            if (const int section = presetMenuSection(placement.tag); section >= 0)
                presetMenuLists[section].push_back(control);
        // Every built widget is recorded, whatever its layer, so findWidget also finds overlay and
        // late-layer widgets.
        builtWidgets.push_back(Widget{control, &placement});
    }

    // The stored lane and pattern-key switches decide the pages that show.
    if (const KwShared<float>* lane = model.storageFor(kParamLaneSelect))
        model.setParameter(kParamLaneSelect, lane->load());
    // Writing the stored value back through setParameter lets the model recompute the visible
    // pages from it once every widget exists.
    if (const KwShared<float>* keys = model.storageFor(kParamPatternOctave))
        model.setParameter(kParamPatternOctave, keys->load());
    // These match the delays open sets on the frame, so the build leaves them unchanged.
    frame->hoverShowDelay = 2;
    frame->hoverHideDelay = 5;

    // Overlay widgets go into the about box at their own left and top coordinates, which places
    // them relative to the box.
    for (KwControl* child : overlay)
        aboutBox->addChildAt(child, static_cast<int32_t>(child->getViewSize().left),
                             static_cast<int32_t>(child->getViewSize().top));
    // The late layer goes into the frame last, after every other view, so these widgets come after
    // everything the loop added.
    for (KwControl* control : lateLayer)
        frame->addView(control);
}
