#pragma once

#include "platform/vstgui/CRect.h"

class KwOptionMenu;

// A widget's request to open its context menu: the owner pair the menu reports back with, the popup kind, the
// click point (or none: the menu opens at its own place), and the rectangle it opens beside.
struct KwContextMenuRequest
{
    int ownerTag = 0;
    int ownerIndex = 0;
    int kind = 2;
    bool atPoint = false;
    CPoint where;
    CRect anchor;
    int extra = 0;
};

// The option menu installs the routine that opens it; widgets only hand their request over. Without one the
// request is dropped. UI thread.
using KwContextMenuOpener = void (*)(KwOptionMenu* menu, const KwContextMenuRequest& request);
void setContextMenuOpener(KwContextMenuOpener opener);
// Answers false when no menu or no opener is there.
bool openContextMenu(KwOptionMenu* menu, const KwContextMenuRequest& request);
