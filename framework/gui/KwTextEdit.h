#pragma once

#include "framework/gui/KwControl.h"
#include "platform/vstgui/CTextEdit.h"

class KwSystemInfo;

// A text field: the kit's text entry inside a widget, so that it takes part in page visibility, fonts and mouse
// margins. The entry is a member and goes with the field. UI thread.
class KwTextEdit : public KwControl
{
  public:
    KwTextEdit(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwTextEdit() override;

    void draw(CDrawContext* context) override;
    bool isDirty() const override;
    void setDirty(bool state = true) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CRect& getMouseableArea(CRect& r) const override;
    long onKeyDown(VstKeyCode& key) override;
    long onKeyUp(VstKeyCode& key) override;
    void looseFocus() override;
    void takeFocus() override;
    void setBackground(CBitmap* bitmap) override;
    void updateView(void* context = nullptr) override;
    // The field's rectangle; the entry's is moved down by textOffsetY and its mouse area grown by the margins.
    void setBounds(CRect& r) override;

    CTextEdit& entry() { return innerEdit; }
    const CTextEdit& entry() const { return innerEdit; }

    int32_t textOffsetY = 0;
    bool useFontStyle = true;
    // The kit's transparency flag.
    bool transparent = false;

  private:
    CTextEdit innerEdit;
};

// A field that shows the tempo of a system information with two decimals and sets it from entered text (at
// least 45; 500 or more changes nothing). UI thread.
class KwBPMControl : public KwControl, public CControlListener
{
  public:
    KwBPMControl(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                 KwSystemInfo* tempoSource, int32_t styleFlag = 1);
    ~KwBPMControl() override;

    void draw(CDrawContext* context) override;
    bool isDirty() const override;
    void setDirty(bool state = true) override;
    // A press is never taken.
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CRect& getMouseableArea(CRect& r) const override;
    void looseFocus() override;
    void takeFocus() override;
    void setBackground(CBitmap* bitmap) override;
    void updateView(void* context = nullptr) override;
    // UI thread: the entry reports entered text.
    void valueChanged(CControl* control) override;

    CTextEdit& entry() { return innerEdit; }

    KwSystemInfo* tempoSource;
    double shownTempo = 0.0;
    int32_t styleFlag;
    bool transparent = false;

  private:
    CTextEdit innerEdit;
};
