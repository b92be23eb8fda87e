#pragma once

#include "platform/vstgui/CControl.h"
#include "platform/win/gui/KwDeviceContext.h"

#include <cstddef>
#include <string>

// The kit's text entry. A press opens the platform's edit box with the current text; what the user types there
// (typeText, fed by the host's window or a test) becomes the text when the entry ends (looseFocus), and the
// listener hears valueChanged.
class CTextEdit : public CControl
{
  public:
    CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text = nullptr,
              CBitmap* background = nullptr, long style = 0);
    ~CTextEdit() override;
    CTextEdit(const CTextEdit&) = delete;
    CTextEdit& operator=(const CTextEdit&) = delete;

    virtual void setText(const char* text);
    // Copies at most size - 1 bytes and terminates.
    virtual void getText(char* out, std::size_t size) const;
    const std::string& text() const { return content; }

    void setFontColor(const CColor& c) { fontColor = c; }
    const CColor& getFontColor() const { return fontColor; }
    void setBackColor(const CColor& c) { backColor = c; }
    const CColor& getBackColor() const { return backColor; }
    void setHoriAlign(CHoriTxtAlign a) { horiAlign = a; }
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    void setWantsFocus(bool state) { wantsFocus = state; }
    bool getWantsFocus() const { return wantsFocus; }
    long getStyle() const { return style; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    void takeFocus() override;
    void looseFocus() override;

    // The edit box's content while an entry is open; ignored otherwise.
    void typeText(const char* text);
    bool isEditing() const { return editing; }

    // The brush of the edit box's background, made by the window that colours the box and kept until the next
    // colouring or the entry's end.
    HBRUSH platformBrush = nullptr;

  private:
    std::string content;
    std::string entry;
    CColor fontColor = kBlackCColor;
    CColor backColor = kWhiteCColor;
    CHoriTxtAlign horiAlign = kCenterText;
    long style;
    bool wantsFocus = false;
    bool editing = false;
};
