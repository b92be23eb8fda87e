/*
 * Two clickable bitmaps that hand a target to the shell. The web link opens its address on press
 * and swaps to its hover bitmap while hovered. The local link shows the pressed cell of its strip
 * between press and release, and opens its file only if released inside. Both fix the target in
 * the constructor, falling back to a default when given a null or empty string.
 */
#include "framework/gui/KwLinks.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/win/gui/KwWindow.h"

namespace
{
void openWithShell(const std::string& target)
{
    // The shell shows its own failures as a message.
    ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, 1);
}

void drawLinkState(CDrawContext* context, CBitmap* background, CBitmap* hoverBitmap, bool hovered, const CRect& r,
                   CCoord offsetY)
{
    // A null picture, such as a hover with no hover bitmap, draws nothing.
    CBitmap* picture = hovered ? hoverBitmap : background;
    if (picture)
        picture->draw(context, r, CPoint(0, offsetY));
}
} // namespace

KwWebLink::KwWebLink(const CRect& r, CControlListener* l, long t, KwControlFrame* f, const char* address)
    : KwControl(r, l, t, f, nullptr), linkTarget(address && *address ? address : kMakerWebAddress)
{
}

KwWebLink::~KwWebLink() = default;

void KwWebLink::draw(CDrawContext* context)
{
    if (isVisible())
        drawLinkState(context, background, hoverBitmap, hovered != 0, size, 0);
    setDirty(false);
}

CMouseEventResult KwWebLink::onMouseDown(CPoint& where, const long&)
{
    if (!isVisible() || !size.pointInsideInclusive(where))
        return kMouseEventNotHandled;
    openWithShell(linkTarget);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult KwWebLink::onMouseEntered(CPoint&, const long&)
{
    hovered = 1;
    // Redraws only when a hover bitmap exists, since without one the look does not change.
    if (hoverBitmap)
        setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwWebLink::onMouseExited(CPoint&, const long&)
{
    hovered = 0;
    if (hoverBitmap)
        setDirty(true);
    return kMouseEventHandled;
}

std::string KwLocalLink::defaultPath(bool folderOnly)
{
    char setting[kSettingStringSize] = {};
    std::string path;
    if (readRegistryString("installpath", setting))
    {
        path = setting;
        // E.g. a setting of "D:\Kw" becomes "D:\Kw\Manual\" and then "D:\Kw\Manual\Manual.htm"; a
        // separator is added only where one is missing.
        if (!path.empty() && !isPathSeparator(path.back()))
            path += kPathSeparator;
        path += "Manual";
        if (!isPathSeparator(path.back()))
            path += kPathSeparator;
    }
    else
    {
        path = "empty";
    }
    if (!folderOnly)
        path += "Manual.htm";
    return path;
}

KwLocalLink::KwLocalLink(const CRect& r, CControlListener* l, long t, KwControlFrame* f, const char* path,
                         bool folderOnly)
    : KwControl(r, l, t, f, nullptr), linkTarget(path && *path ? std::string(path) : defaultPath(folderOnly))
{
}

KwLocalLink::~KwLocalLink() = default;

void KwLocalLink::draw(CDrawContext* context)
{
    // pressed is 0 or 1, so a press shifts the source down one control height to the strip's
    // second cell.
    if (isVisible())
        drawLinkState(context, background, hoverBitmap, hovered != 0, size, pressed * size.height());
    setDirty(false);
}

CMouseEventResult KwLocalLink::onMouseDown(CPoint& where, const long&)
{
    // Unlike the web link, a hidden but mouse-enabled link still takes the press.
    if (!size.pointInsideInclusive(where) || !getMouseEnabled())
        return kMouseEventNotHandled;
    pressed = 1;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwLocalLink::onMouseUp(CPoint& where, const long&)
{
    // The pressed look clears on any release, inside or not.
    pressed = 0;
    setDirty(true);
    if (isVisible() && size.pointInsideInclusive(where))
    {
        openWithShell(linkTarget);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult KwLocalLink::onMouseMoved(CPoint&, const long&)
{
    // Moves are accepted without tracking; only the release position decides whether the file
    // opens.
    return kMouseEventHandled;
}
