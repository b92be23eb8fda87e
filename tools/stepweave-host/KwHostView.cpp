/*
 * Opens a module's plug-in view inside a host window made by the module's own window system, then
 * drives it: timers, drawing, painting, input and pixel capture all go to the editor's frame
 * window through that window system. open() finds the window system through an exported symbol and
 * checks its version, creates the view through the effect's GUI-creation procedure, makes the host
 * window and a Container around it, initialises the view with the instance's effect and that
 * container, and takes the host window's first child as the frame window. close() tears this down
 * in reverse order; open() calls it first and so does the destructor, so one object can be opened
 * again.
 */
#include "tools/stepweave-host/KwHostView.h"

#include "platform/win/gui/KwPixelSurface.h"
#include "tools/stepweave-host/KwHost.h"

#include <cstddef>
#include <cstring>
#include <dlfcn.h>

// The view container: the host window, and the sizes the view asks for (the host grants each).
class KwHostView::Container : public AAX_IViewContainer
{
  public:
    explicit Container(HWND window) : window(window) {}
    // Counts each request and keeps the last size, then always answers success, so the view sees
    // every request granted; the host window is not resized here.
    AAX_Result SetViewSize(AAX_Point& size) override
    {
        ++requests;
        lastSize = size;
        return AAX_SUCCESS;
    }
    void* GetPtr() override { return window; }

    HWND window;
    int32_t requests = 0;
    AAX_Point lastSize;
};

KwHostView::KwHostView() = default;

KwHostView::~KwHostView()
{
    close();
}

bool KwHostView::open(const KwHostModule& module, KwHostInstance& instance, std::string* error)
{
    // Opening again first releases any view, container and host window held from an earlier open.
    close();
    const auto getSystem =
        module.handle ? reinterpret_cast<KwGetWindowSystemProc>(dlsym(module.handle, kKwWindowSystemSymbol)) : nullptr;
    system = getSystem ? getSystem() : nullptr;
    // A version mismatch clears system, so a module with an incompatible window system is treated
    // the same as one with none.
    if (!system || system->version != KwWindowSystem::kVersion)
    {
        system = nullptr;
        *error = "the module offers no window system to show its editor in";
        return false;
    }
    const auto createView = reinterpret_cast<AAX_CreateEffectGUIProc>(
        module.effect() ? module.effect()->ProcPtr(kAAX_ProcPtrID_Create_EffectGUI) : nullptr);
    view = createView ? createView() : nullptr;
    if (!view || !instance.effect())
    {
        *error = "the module offers no view";
        // close() releases a view that was created but has no effect to initialise it with.
        close();
        return false;
    }
    // The host window starts at the editor's base size; the view's own report settles it.
    hostWindow = system->createWindow(770, 525);
    container = new Container(hostWindow);
    view->Initialize(instance.effect(), container);
    // The frame window is looked for only after Initialize has run; without it, input, painting
    // and pixel capture have nothing to reach.
    frameWindow = system->firstChild(hostWindow);
    AAX_Point size;
    if (!frameWindow || view->GetViewSize(&size) != AAX_SUCCESS)
    {
        *error = "the view opened no editor";
        close();
        return false;
    }
    viewWidth = static_cast<int32_t>(size.horz);
    viewHeight = static_cast<int32_t>(size.vert);
    return true;
}

void KwHostView::close()
{
    if (view)
    {
        view->Uninitialize();
        view->Release();
        view = nullptr;
    }
    delete container;
    container = nullptr;
    if (system && hostWindow)
        system->destroyWindow(hostWindow);
    hostWindow = nullptr;
    frameWindow = nullptr;
    viewWidth = viewHeight = 0;
}

void KwHostView::tick(uint32_t ms)
{
    if (!view)
        return;
    // Timers move on before the wake-up, so the wake-up sees the state those timers left.
    system->pumpTimers(ms);
    view->TimerWakeup();
}

void KwHostView::drawAll()
{
    if (view)
        view->Draw(nullptr);
}

bool KwHostView::paintPending()
{
    return system && frameWindow && system->paint(frameWindow);
}

void KwHostView::mouse(int32_t kind, int32_t x, int32_t y, int32_t button, uintptr_t modifiers)
{
    if (system && frameWindow)
        system->mouse(frameWindow, kind, x, y, button, modifiers);
}

void KwHostView::click(int32_t x, int32_t y)
{
    // Sends three events of kinds 2, 0 and 1 at the same point, in that order, with no button or
    // modifiers.
    mouse(2, x, y);
    mouse(0, x, y);
    mouse(1, x, y);
}

void KwHostView::wheel(int32_t x, int32_t y, int32_t delta, uintptr_t modifiers)
{
    if (system && frameWindow)
        system->wheel(frameWindow, x, y, delta, modifiers);
}

void KwHostView::key(int32_t virtualKey, bool down)
{
    if (system && frameWindow)
        system->key(frameWindow, virtualKey, down);
}

void KwHostView::leave(int32_t x, int32_t y)
{
    mouse(4, x, y);
}

bool KwHostView::editColours(uint32_t* text, uint32_t* background)
{
    return system && frameWindow && system->editColours(frameWindow, text, background);
}

void KwHostView::setMessageLoop(void (*loop)(void*), void* context)
{
    if (system)
        system->setMessageLoop(loop, context);
}

bool KwHostView::pixels(const uint8_t** data, int32_t* w, int32_t* h, int32_t* stride) const
{
    return system && frameWindow && system->pixels(frameWindow, data, w, h, stride);
}

bool KwHostView::writePng(int fd) const
{
    const uint8_t* data = nullptr;
    int32_t w = 0, h = 0, stride = 0;
    // Refuses an empty picture as well as a failed read, so the surface below is never zero-sized.
    if (!pixels(&data, &w, &h, &stride) || w <= 0 || h <= 0)
        return false;
    // The module's pixels, copied into a surface of the host's own that writes to the descriptor.
    KwPixelSurface picture(w, h);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(picture.row(y), data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(w) * 4);
    picture.markDirty();
    return picture.writePng(fd);
}

int32_t KwHostView::resizeRequests() const
{
    // The count lives in the container, so it starts again at 0 on each open and reads 0 once
    // closed.
    return container ? container->requests : 0;
}
