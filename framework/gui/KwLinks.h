#pragma once

#include "framework/gui/KwControl.h"

#include <string>

class CBitmap;

// The address a web link opens when it is given none.
inline constexpr const char* kMakerWebAddress = "https://www.kestrelvane.com";

// A bitmap that opens a web address with the shell when pressed; it shows its hover bitmap while the pointer is
// over it. UI thread.
class KwWebLink : public KwControl
{
  public:
    KwWebLink(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, const char* address);
    ~KwWebLink() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;

    CBitmap* hoverBitmap = nullptr;
    std::string linkTarget;
    int32_t hovered = 0;
};

// A bitmap that opens a file of the installation (by default the manual) when a press is released over it; the
// lower state of its strip shows while it is pressed. UI thread.
class KwLocalLink : public KwControl
{
  public:
    KwLocalLink(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, const char* path,
                bool folderOnly);
    ~KwLocalLink() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;

    // The manual's path under the "installpath" setting: the folder, "Manual", and unless folderOnly
    // "Manual.htm"; "empty" stands for a missing setting. The path is kept whole however long the setting is.
    static std::string defaultPath(bool folderOnly);

    CBitmap* hoverBitmap = nullptr;
    std::string linkTarget;
    int32_t hovered = 0;
    int8_t pressed = 0;
};
