/*
 * Keeps a single installed opener in a function-local static and forwards each widget's menu
 * request to it, dropping requests until one is set.
 */
#include "framework/gui/KwContextMenu.h"

namespace
{
KwContextMenuOpener& installedOpener()
{
    static KwContextMenuOpener opener = nullptr;
    return opener;
}
} // namespace

void setContextMenuOpener(KwContextMenuOpener opener)
{
    installedOpener() = opener;
}

bool openContextMenu(KwOptionMenu* menu, const KwContextMenuRequest& request)
{
    if (!menu || !installedOpener())
        return false;
    installedOpener()(menu, request);
    return true;
}
