#pragma once

#include "platform/win/gui/KwWindow.h"

class KwFrame;

// The procedure of the frame's native window: turns mouse, wheel, key and paint messages into the frame's
// operations, converting every mouse position from window to frame pixels with the zoom's inverse factor, and
// paints through the zoomed painter. The frame is found in the window's user data; without one every message
// goes to DefWindowProcA. UI thread only; it keeps no state.
LRESULT frameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates the frame's window as a child of parent at (0, 0): the zoomed size when the frame's owner has a zoom
// base size, else the frame's own; stores the frame in its user data and hands the window to the frame.
HWND createFrameWindow(KwFrame* frame, HWND parent);
// Destroys the frame's window after sending it WM_DESTROY.
void destroyFrameWindow(KwFrame* frame);

// The frame's button word of a mouse message: wParam's key-state bits, Alt from GetKeyState, and the double
// click flag.
long frameButtonsFromKeyState(WPARAM wParam, bool doubleClick);
