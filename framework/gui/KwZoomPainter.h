#pragma once

#include "framework/gui/KwEditorZoom.h"
#include "platform/vstgui/CDrawContext.h"

#include <cstdint>

// Moves pixels between the frame's back buffer (design size) and its window (design size times the zoom
// factor), by the zoom state's paint mode: 0 a plain copy, 1 a stretch with pixel replication for whole
// factors, 2 the software scaler through the zoom state's two bitmaps. UI thread only.

// Paints windowRect (window pixels) from the back buffer; frameRect is the same region in frame pixels. Mode 1
// widens windowRect and mode 2 narrows both in place. Mode 2 keeps to the bitmaps actually allocated: a
// window larger than the zoomed size (a refused resize) is painted only as far as the bitmaps reach.
void paintFrameScaled(KwEditorZoom& zoom, CDrawContext* target, COffscreenContext* backBuffer, CRect& windowRect,
                      CRect& frameRect, HDC paintDC);

// Writes destination rows firstRow to endRow - 1, columns firstColumn to endColumn - 1, each from the source:
// bilinear when both axes are enlarged, else an area average with fractional edge weights; 8-bit fixed-point
// positions, channel bytes blue, green, red, fourth byte written 0. Rows and columns outside the destination
// are left out; nothing is drawn for a missing buffer or a size below 1.
void scaleImage(KwEditorZoom& zoom, const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight,
                uint32_t* destination, int32_t destinationWidth, int32_t destinationHeight, int32_t firstRow,
                int32_t endRow, int32_t firstColumn, int32_t endColumn);

// Software form of paint mode 1: every source pixel of sourceRect becomes an n x n block (n the whole part of
// the factor) starting at destinationRect.left of row top x n; source stride baseWidth, destination stride
// zoomedWidth. Blocks that would leave the destination are cut off.
void replicatePixels(KwEditorZoom& zoom, const uint32_t* source, const CRect& sourceRect, uint32_t* destination,
                     const CRect& destinationRect);

// The window rectangle that invalidating a frame rectangle repaints: unchanged in mode 0, times the whole
// factor in mode 1, grown by one factor's worth on each side in mode 2 (the scaler blends neighbours).
RECT mapInvalidRect(const KwEditorZoom& zoom, const CRect& rect);
