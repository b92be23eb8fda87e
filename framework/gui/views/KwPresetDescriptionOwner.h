#pragma once

#include <cstdint>

class CControl;
class KwPresetTagCloud;

// What the description screen asks of the browser that shows it. UI thread.
class KwPresetDescriptionOwner
{
  public:
    virtual ~KwPresetDescriptionOwner() = default;
    // True when the screen marks the fields an edit changed.
    virtual bool marksDescriptionChanges() const = 0;
    // After an author or tag edit: rebuilds the smart list's lines, drops its selection when it is in
    // clearInMode (-1: never) and searches again. Nothing without a smart list.
    virtual void refreshAfterDescriptionEdit(int32_t clearInMode) = 0;
    // The tag cloud that tag edits lay out again; null when none.
    virtual KwPresetTagCloud* descriptionTagCloud() const = 0;
    virtual void redrawAfterDescriptionEdit() = 0;
    // The save dialog tells its choice (the dialog is the control).
    virtual void descriptionSaved(CControl* dialog) = 0;
};
