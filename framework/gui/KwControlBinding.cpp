/*
 * Ties knobs and images to shared floats, sets a control's mouse margins, and moves or shows
 * groups of controls together. setGroupState does all group work. refreshControlGroups forces it
 * for every registered group so members return to their stored positions and visibility.
 */
#include "framework/gui/KwControlBinding.h"

#include "framework/gui/KwControl.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwImage.h"
#include "framework/gui/KwKnob.h"
#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>

void bindFloat(KwKnob* knob, const KwShared<float>* value, float max, float min)
{
    if (!knob)
        return;
    knob->boundValue = value;
    knob->valueMax = max;
    knob->valueMin = min;
    // The knob's value is normalised once at binding; value 5 with min 0 and max 10 gives 0.5. The
    // arguments come max first, then min.
    if (value)
        knob->setValue(kwwidget::normalise(kwwidget::readBound(value), min, max));
}

void bindPosition(KwImage* image, const KwShared<float>* x, const KwShared<float>* y)
{
    if (!image)
        return;
    // A null pointer is replaced by the shared zero, so the image always has a float to read.
    image->xSource = x ? x : KwImage::sharedZero();
    image->ySource = y ? y : KwImage::sharedZero();
}

void setMouseMargins(KwControl* control, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!control)
        return;
    control->mouseMargins[0] = left;
    control->mouseMargins[1] = top;
    // setMouseMargins(c, 4, 2, kSameMargin, kSameMargin) stores {4, 2, 4, 2}.
    control->mouseMargins[2] = right == kSameMargin ? left : right;
    control->mouseMargins[3] = bottom == kSameMargin ? top : bottom;
    CRect bounds = control->getViewSize();
    // The base setBounds is called directly, so overrides are skipped while the mouseable area is
    // rebuilt from the new margins.
    control->KwControl::setBounds(bounds);
}

void KwControlGroups::addControlGroup(KwControlGroup* group)
{
    if (group && std::find(controlGroups.begin(), controlGroups.end(), group) == controlGroups.end())
        controlGroups.push_back(group);
}

void KwControlGroups::setGroupState(KwControlGroup* group, float x, float y, float visibility)
{
    if (!group)
        return;
    if (!(x == group->x) || !(y == group->y))
    {
        group->x = x;
        group->y = y;
        for (const KwControlGroupMember& m : group->members)
        {
            const CRect& r = m.control->getViewSize();
            // Each member sits at the group position times its scale plus its own offset; x 10,
            // scaleX 2 and dx 5 give left 25.
            const CCoord left = kwwidget::truncToInt(x * group->scaleX) + m.dx;
            const CCoord top = kwwidget::truncToInt(y * group->scaleY) + m.dy;
            m.control->moveTo(CRect(left, top, left + r.width(), top + r.height()));
            if (group->redrawMode == 1 && m.control->getControlFrame())
                m.control->getControlFrame()->kitFrame()->setDirty(true);
        }
    }
    // A negative visibility leaves the stored visibility and the members' shown state untouched.
    if (visibility >= 0.0f)
    {
        group->visibility = visibility;
        const bool show = visibility > 0.0f;
        for (const KwControlGroupMember& m : group->members)
        {
            if (m.control->shown != show)
                m.control->setVisible(show);
            if (!show && group->redrawMode == 1 && m.control->getControlFrame())
                m.control->getControlFrame()->kitFrame()->setDirty(true);
        }
    }
}

void KwControlGroups::refreshControlGroups()
{
    for (KwControlGroup* group : controlGroups)
    {
        // Raising x and y by 1 and then passing the old values makes the comparison see a change,
        // so every member is moved again.
        group->x += 1.0f;
        group->y += 1.0f;
        setGroupState(group, group->x - 1.0f, group->y - 1.0f, group->visibility);
    }
}

void KwControlGroups::clearControlGroupMembers()
{
    for (KwControlGroup* group : controlGroups)
        group->members.clear();
}
