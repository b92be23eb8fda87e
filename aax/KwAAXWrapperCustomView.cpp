#include "aax/KwAAXWrapper.h"

#include "platform/vst/AEffEditor.h"

#include <new>

namespace
{
// A float view coordinate as the editor's int16 rectangle keeps it: truncated toward zero, NaN as 0, out of range
// clamped.
VstInt16 toInt16(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<VstInt16>(v);
}
} // namespace

using CustomView = KwAAXWrapperParameters::KwAAXWrapperCustomView;

AAX_CEffectGUI* CustomView::create()
{
    return new (std::nothrow) KwAAXWrapperCustomView();
}

CustomView::~KwAAXWrapperCustomView()
{
    // A view the host destroys without deleting its container first closes the editor it opened (whose window
    // sits in the host's) and stops being the adapter's resize target.
    if (!adapter)
        return;
    if (GetViewContainer())
        if (AEffEditor* e = editor())
            e->close();
    adapter->clearViewLink(this);
}

AEffEditor* CustomView::editor() const
{
    if (!adapter || !adapter->getPlugin())
        return nullptr;
    return adapter->getPlugin()->getEditor();
}

void CustomView::CreateViewContainer()
{
    // The view keeps the adapter only together with the adapter's link to it (so that either side's end reaches
    // the other): without an editor it keeps neither, which answers every later call as a missing adapter would.
    auto* parameters = dynamic_cast<KwAAXWrapperParameters*>(GetEffectParameters());
    adapter = nullptr;
    if (!parameters || !parameters->getPlugin() || !parameters->getPlugin()->getEditor())
        return;
    adapter = parameters;
    adapter->setViewLink(this);
    editor()->open(GetViewContainerPtr());
}

void CustomView::DeleteViewContainer()
{
    // The adapter the container was made with (forgotten if the adapter went first), not a re-read of the
    // parameters object, which may no longer exist. The link stays for the timer and size calls; resizing asks
    // for the view's container, which is gone, and the view's destruction clears the link.
    if (AEffEditor* e = editor())
        e->close();
}

AAX_Result CustomView::GetViewSize(AAX_Point* size) const
{
    AEffEditor* e = editor();
    if (!e)
        return AAX_ERROR_NULL_OBJECT;
    ERect* r = nullptr;
    if (!size || !e->getRect(&r) || !r)
        return AAX_ERROR_NULL_OBJECT;
    size->vert = static_cast<float>(r->bottom - r->top);
    size->horz = static_cast<float>(r->right - r->left);
    return AAX_SUCCESS;
}

AAX_Result CustomView::Draw(AAX_Rect* area)
{
    AEffEditor* e = editor();
    if (!e)
        return AAX_ERROR_NULL_OBJECT;
    ERect r{};
    if (area)
    {
        // Bottom and right are the area's far edges, so an area away from the origin draws itself.
        r.top = toInt16(area->top);
        r.left = toInt16(area->left);
        r.bottom = toInt16(area->top + area->height);
        r.right = toInt16(area->left + area->width);
    }
    else
    {
        ERect* own = nullptr;
        if (e->getRect(&own) && own)
        {
            r.bottom = static_cast<VstInt16>(own->bottom - own->top);
            r.right = static_cast<VstInt16>(own->right - own->left);
        }
    }
    e->draw(&r);
    return AAX_SUCCESS;
}

AAX_Result CustomView::TimerWakeup()
{
    AEffEditor* e = editor();
    if (!e)
        return AAX_ERROR_NULL_OBJECT;
    e->idle();
    if (adapter->isRebuildRequested())
        adapter->rebuildParameterList();
    return AAX_SUCCESS;
}
