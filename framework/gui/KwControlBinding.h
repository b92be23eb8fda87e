#pragma once

#include "framework/core/KwShared.h"
#include "platform/vstgui/CRect.h"

#include <cstdint>
#include <vector>

class KwControl;
class KwImage;
class KwKnob;

// The helpers that tie widgets to floats of the plug-in object, and the groups of controls that are moved and
// shown together. UI thread.

// The knob keeps the pointer and range; with a pointer its value becomes (value - min) / (max - min) (0 for an
// empty range).
void bindFloat(KwKnob* knob, const KwShared<float>* value, float max, float min);
// The image follows the two floats from its base position; a null pointer follows the shared zero.
void bindPosition(KwImage* image, const KwShared<float>* x, const KwShared<float>* y);
// Mouse margins around the control's bounds; a right (bottom) margin of kSameMargin repeats the left (top) one.
inline constexpr int32_t kSameMargin = -1000;
void setMouseMargins(KwControl* control, int32_t left, int32_t top, int32_t right, int32_t bottom);

struct KwControlGroupMember
{
    KwControl* control = nullptr;
    int32_t dx = 0;
    int32_t dy = 0;
};

struct KwControlGroup
{
    float x = 0.0f;
    float y = 0.0f;
    float visibility = 0.0f;
    std::vector<KwControlGroupMember> members;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int32_t redrawMode = 0;
};

// The groups an editor keeps (not owned).
class KwControlGroups
{
  public:
    void addControlGroup(KwControlGroup* group);
    // Moves the members when x or y changed (NaN counts as changed); a visibility of 0 or more is stored and
    // shows (above 0) or hides the members.
    static void setGroupState(KwControlGroup* group, float x, float y, float visibility);
    void refreshControlGroups();
    void clearControlGroupMembers();
    const std::vector<KwControlGroup*>& groups() const { return controlGroups; }

  private:
    std::vector<KwControlGroup*> controlGroups;
};
