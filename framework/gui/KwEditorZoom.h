#pragma once

#include "platform/win/gui/KwDeviceContext.h"

#include <cstdint>
#include <string>
#include <vector>

// The editor's zoom state: the factor list with its labels, the current factor and zoomed size, the paint mode
// the window painter follows, and the scaling buffers of the software scaler. Built disabled: until something
// sets `zoomEnabled`, applyZoom changes nothing and the editor keeps its base size. UI thread only.
class KwEditorZoom
{
  public:
    KwEditorZoom();
    ~KwEditorZoom();
    KwEditorZoom(const KwEditorZoom&) = delete;
    KwEditorZoom& operator=(const KwEditorZoom&) = delete;

    // Sets the factor (times `baseScale`), the zoomed size, the settings value "resizefactor%d", the paint mode,
    // the scaling buffers and the current label. Nothing without a base size, for 0 or while disabled.
    void applyZoom(float f);
    // The i-th label, or "0%" for an index outside the list.
    std::string getLabel(int32_t index) const;
    // One label per factor, "%d %%" of the factor times 100, truncated.
    void buildLabels();

    // Builds the two bitmaps for paint mode 2 and drops them otherwise.
    void createScaleBuffers();
    // Deletes both bitmaps.
    void releaseScaleBuffers();
    // Sets the four bitmap fields to null without deleting anything (construction only).
    void clearScaleBuffers();

    // Index of the list entry nearest factor / baseScale (the first of equally near ones; 0 for an empty list).
    int32_t nearestFactorIndex() const;
    // The next larger (up) or smaller factor after the nearest one, 0.0 at either end.
    float stepFactor(bool up) const;
    // The first factor whose zoomed width lies strictly within the tolerance of width, else 0.0.
    float factorForWidth(int32_t width, int32_t tolerance) const;

    int32_t baseWidth = 0;
    int32_t baseHeight = 0;
    int32_t zoomedWidth = 0;
    int32_t zoomedHeight = 0;
    float factor = 1.0f;
    float inverseFactor = 1.0f;
    std::vector<float> factors;
    std::vector<std::string> zoomLabels;
    std::string currentZoomLabel = "100 %";
    float baseScale = 1.0f;
    // 0 factor 1, 1 a whole factor 2 to 6, 2 any other factor.
    int32_t paintMode = 0;
    // A window size change is to be snapped to a factor after the next paint.
    bool hostSizeCheckPending = false;
    bool zoomEnabled = false;

    // Scaling buffers: pixel memory of the window-size and frame-size bitmaps (borrowed from them), the bitmaps,
    // and the scaler's column tables with the step they were filled for (-1 forces a refill).
    uint32_t* scaledPixels = nullptr;
    uint32_t* framePixels = nullptr;
    HBITMAP frameDib = nullptr;
    HBITMAP scaledDib = nullptr;
    int32_t* bilinearColumns = nullptr;
    int32_t bilinearColumnsLength = 0;
    int32_t* spanColumns = nullptr;
    int32_t spanColumnsLength = 0;
    float builtStepX = -1.0f;
};

// The header both scaling bitmaps are described by; width and height are left to the caller.
void initBitmapInfoHeader(BITMAPINFOHEADER& header);
