#include "framework/gui/KwButton.h"
#include "framework/gui/KwControlBinding.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwImage.h"
#include "framework/gui/KwKnob.h"
#include "framework/gui/KwLevelMeterPic.h"
#include "framework/gui/KwLinks.h"
#include "framework/gui/KwMouseArea.h"
#include "framework/gui/KwValueFormatters.h"
#include "framework/gui/KwViewContainer.h"
#include "framework/gui/KwZoneView.h"
#include "plugin/KwUniClient.h"
#include "plugin/editor/KwEditorPlaceholder.h"
#include "plugin/editor/KwUniClientEditor.h"

#include <cmath>
#include <utility>

// The build of the window from the layout records (editorLayout): construct, configure, bind, add to the frame
// (or to the late layer or the about box), point at the page mask.

float* KwUniClientEditor::boundFloat(const KwWidgetSpec& spec)
{
    KwUniClient& c = *uniClient;
    switch (spec.binding)
    {
    case KwBinding::None:
        return nullptr;
    case KwBinding::ParamValue:
        return c.storageFor(spec.tag);
    case KwBinding::SwitchState:
        return c.switchStateFor(spec.tag);
    case KwBinding::SmoothTime:
        return &c.tablesOf(spec.lane).side[spec.mode != 0 ? 1 : 0].smoothMs;
    case KwBinding::StepLength:
        return &c.transport.stepLengthIndex;
    case KwBinding::LaneState:
        return &c.laneSwitches.lanePageSwitch.stateValue;
    case KwBinding::LaneMarkerY:
        return &c.laneSelection.selectedLaneMarkerY;
    case KwBinding::PlayCursorX:
        return &playCursorX;
    case KwBinding::PatternKey:
        return &c.patternSelect.patternKeyValue;
    case KwBinding::PatternDisplay:
        return &c.patternSelect.patternDisplay;
    case KwBinding::OutputLeft:
        return &outputLevelLeft;
    case KwBinding::OutputRight:
        return &outputLevelRight;
    case KwBinding::ValueOfParam116:
        return c.storageFor(116);
    }
    return nullptr;
}

namespace
{
// The value displays' common look.
void styleValueDisplay(KwDisplay* d, const CFontDesc* font)
{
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
} // namespace

KwControl* KwUniClientEditor::makeWidget(const KwWidgetSpec& spec)
{
    const CRect r(spec.left, spec.top, spec.right, spec.bottom);
    CBitmap* bitmap = spec.bitmap ? getBitmap(spec.bitmap) : nullptr;
    CBitmap* bitmap2 = spec.bitmap2 ? getBitmap(spec.bitmap2) : nullptr;
    float* bound = boundFloat(spec);
    switch (spec.kind)
    {
    case KwWidgetKind::Image:
    {
        auto* image = new KwImage(r, this, spec.tag, frame, bitmap, bitmap2);
        if (spec.binding == KwBinding::PlayCursorX)
            bindPosition(image, bound, nullptr);
        else if (spec.binding == KwBinding::LaneMarkerY)
            bindPosition(image, nullptr, bound);
        if (spec.flags & kWidgetAlphaBlend)
        {
            image->alphaBlend = true;
            image->alphaSource = &cursorAlpha;
        }
        return image;
    }
    case KwWidgetKind::Knob:
    {
        auto* knob = new KwKnob(r, this, spec.tag, frame, bitmap, spec.frameHeight, spec.frameCount, spec.drag);
        bindFloat(knob, bound, 1.0f, 0.0f);
        if (!std::isnan(spec.initial))
            knob->setDefaultValue(spec.initial);
        knob->invisibleLook = (spec.flags & kWidgetInvisible) != 0;
        if (spec.flags & kWidgetHorizontal)
            knob->dragAxis = 1;
        if (spec.margin)
            setMouseMargins(knob, spec.margin, spec.margin, spec.margin, spec.margin);
        return knob;
    }
    case KwWidgetKind::Display:
    {
        auto* display = new KwDisplay(r, this, spec.tag, frame);
        display->setBackground(bitmap);
        styleValueDisplay(display, skinFont);
        display->boundValue = bound;
        if (spec.flags & kWidgetTimeFormat)
            display->formatter = formatTime;
        if (spec.flags & kWidgetPercent)
        {
            display->formatter = formatPercentage;
            display->fontColor = CColor{192, 192, 192, 255};
        }
        return display;
    }
    case KwWidgetKind::Strip:
    {
        auto* strip = new KwDisplay(r, this, spec.tag, frame, nullptr, false);
        strip->stripBitmap = bitmap;
        strip->frameHeight = spec.frameHeight;
        strip->frameCount = spec.frameCount;
        strip->rawValue = (spec.flags & kWidgetRawFrame) != 0;
        strip->valueMin = 0.0f;
        strip->valueMax = 1.0f;
        strip->font = skinFont;
        strip->fontColor = CColor{73, 212, 0, 255};
        strip->fontSize = 12;
        strip->setMouseEnabled(false);
        strip->boundValue = bound;
        return strip;
    }
    case KwWidgetKind::Meter:
    {
        auto* meter = new KwLevelMeterPic(r, this, spec.tag, frame, bitmap, spec.frameCount, bound);
        meter->unityFrame = 31;
        return meter;
    }
    case KwWidgetKind::Button:
    {
        auto* button = new KwButton(r, this, spec.tag, frame, nullptr, spec.initial != 0.0f, spec.mode);
        if (spec.mode == KwButton::kMultiState)
            button->stateCount = 2;
        button->setBackground(bitmap);
        button->boundValue = bound;
        return button;
    }
    case KwWidgetKind::MouseArea:
    {
        auto* area = new KwMouseArea(r, this, spec.tag, frame);
        area->clampToArea = true;
        area->trackHover = false;
        area->undoOnLeftOnly = false;
        return area;
    }
    case KwWidgetKind::LocalLink:
    {
        auto* link = new KwLocalLink(r, this, spec.tag, frame, nullptr, false);
        link->setBackground(bitmap);
        link->hoverBitmap = bitmap2;
        link->fillColor = CColor{12, 12, 12, 255};
        return link;
    }
    case KwWidgetKind::WebLink:
    {
        auto* link = new KwWebLink(r, this, spec.tag, frame, nullptr);
        link->setBackground(bitmap);
        link->hoverBitmap = bitmap2;
        link->fillColor = CColor{12, 12, 12, 255};
        return link;
    }
    case KwWidgetKind::LaneView:
    {
        KwZoneHandlerContainer* zones =
            spec.tag == 519 ? (uniClient->transport.loopRange ? &*uniClient->transport.loopRange : nullptr)
                            : uniClient->laneSteps(spec.lane);
        auto* lane = new KwZoneView(r, this, spec.tag, frame, zones);
        if (spec.flags & kWidgetLoopRange)
            lane->setup(32, nullptr, bitmap, false, false, 0, false, CColor{128, 128, 128, 255},
                        CColor{255, 255, 255, 255}, true, CColor{128, 128, 128, 255}, 32, 57);
        else
            lane->setup(32, nullptr, bitmap, true, true, 0, false, CColor{0, 0, 0, 255}, CColor{170, 64, 249, 255},
                        false, CColor{49, 222, 11, 255}, 32, 180);
        return lane;
    }
    case KwWidgetKind::OptionMenu:
    case KwWidgetKind::TableView:
    {
        auto* stand = new KwEditorPlaceholder(spec, this, frame, bitmap);
        if (spec.kind == KwWidgetKind::OptionMenu)
        {
            stand->entryCount = spec.entries;
            stand->boundSelection = uniClient->storageFor(spec.tag);
            stand->setValue(spec.initial);
        }
        return stand;
    }
    }
    return nullptr;
}

void KwUniClientEditor::buildLayout()
{
    const std::vector<KwWidgetSpec>& layout = editorLayout();
    builtWidgets.reserve(layout.size());
    std::vector<KwControl*> lateLayer;
    std::vector<KwControl*> overlay;
    uint32_t* pageWords = visiblePages().words;
    for (const KwWidgetSpec& spec : layout)
    {
        KwControl* control = makeWidget(spec);
        if (!control)
            continue;
        if (spec.flags & kWidgetHidden)
            control->setVisible(false);
        if (spec.flags & kWidgetLateLayer)
            lateLayer.push_back(control);
        else if (spec.flags & kWidgetOverlay)
            overlay.push_back(control);
        else
            frame->addView(control);
        if (spec.flags & kWidgetLearnable)
            learnable.push_back(control);
        if (spec.page != kNoPage)
        {
            control->pageMask = pageWords;
            control->pageIndex = spec.page;
        }
        if (spec.tag == 462 && spec.kind == KwWidgetKind::OptionMenu)
            learnMenu = control;
        if (spec.tag == 551 && spec.kind == KwWidgetKind::OptionMenu)
            presetMenuLists[0].push_back(control);
        builtWidgets.push_back(Widget{control, &spec});
    }

    // The stored lane and pattern-key switches decide the pages that show.
    if (const float* lane = uniClient->storageFor(470))
        uniClient->setParameter(470, *lane);
    if (const float* keys = uniClient->storageFor(480))
        uniClient->setParameter(480, *keys);
    frame->hoverShowDelay = 2;
    frame->hoverHideDelay = 5;

    for (KwControl* child : overlay)
        aboutBox->addChildAt(child, static_cast<int32_t>(child->getViewSize().left),
                             static_cast<int32_t>(child->getViewSize().top));
    for (KwControl* control : lateLayer)
        frame->addView(control);
}
