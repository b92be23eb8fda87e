#pragma once

#include "platform/vstgui/CView.h"

class CControl;

// The receiver of a control's changes.
class CControlListener
{
  public:
    virtual ~CControlListener() = default;
    // UI thread: the control's value changed by a user gesture.
    virtual void valueChanged(CControl* control) = 0;
    // UI thread: a modified click; answer non-zero when handled.
    virtual long controlModifierClicked(CControl*, long) { return 0; }
    // UI thread: the control's edit gesture begins and ends (the host's automation bracket).
    virtual void controlBeginEdit(CControl*) {}
    virtual void controlEndEdit(CControl*) {}
};

// A view with a value between a minimum and a maximum, a tag and a listener.
class CControl : public CView
{
  public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0, CBitmap* background = nullptr);

    virtual void setValue(float v) { value = v; }
    virtual float getValue() const { return value; }
    virtual void setMin(float v) { vmin = v; }
    virtual float getMin() const { return vmin; }
    virtual void setMax(float v) { vmax = v; }
    virtual float getMax() const { return vmax; }
    virtual void setOldValue(float v) { oldValue = v; }
    virtual float getOldValue() const { return oldValue; }
    virtual void setDefaultValue(float v) { defaultValue = v; }
    virtual float getDefaultValue() const { return defaultValue; }
    virtual void setWheelInc(float v) { wheelInc = v; }
    virtual float getWheelInc() const { return wheelInc; }
    virtual void setTag(long t) { tag = t; }
    virtual long getTag() const { return tag; }
    virtual void setListener(CControlListener* l) { listener = l; }
    CControlListener* getListener() const { return listener; }
    virtual void bounceValue();
    virtual void beginEdit();
    virtual void endEdit();
    virtual CView* newCopy() const { return nullptr; }

    // Dirty when the value moved since the last draw, or when marked; clearing it makes the value the old one.
    bool isDirty() const override;
    void setDirty(bool state = true) override;

    bool isTypeOf(const char* name) const override
    {
        return (name && std::strcmp(name, "CControl") == 0) || CView::isTypeOf(name);
    }

  protected:
    CControlListener* listener;
    long tag;
    float oldValue = 1.0f;
    float defaultValue = 0.5f;
    float value = 0.0f;
    float vmin = 0.0f;
    float vmax = 1.0f;
    float wheelInc = 0.1f;
};
