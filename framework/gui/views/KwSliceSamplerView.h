#pragma once

#include "framework/gui/KwControl.h"
#include "framework/gui/KwViewContainer.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class KwSliceSampler;
class KwUndoManager;
class COffscreenContext;

// UI thread: the slice sampler's file dialog (installed with the sampler when this library is linked): the file
// chooser's open dialog over the four audio types, with the reference block the dialog hands back.
bool chooseSliceSamplerFile(KwUndoManager* undoManager, std::string& path, std::vector<std::uint8_t>& fileRef);

// Renders a waveform strip into an offscreen of the rectangle's size (made or remade when the size changes),
// with a highlighted window from windowStartX to windowEndX (windowStartX < 0: no window). Only one channel is
// drawn. Columns take the larger peak of every stride-th sample; the step decides whether they form one path
// (up to 32 frames a column), return to the middle (up to 128) or stand as mirrored bars. UI thread.
struct KwWaveformStyle
{
    CColor backgroundColour;
    CColor windowColour;
    CColor waveColour;
};
void drawWaveformOffscreen(COffscreenContext*& offscreen, const KwWaveformStyle& style, const CRect& rect,
                           const float* samples, uint64_t frameCount, CBitmap* windowBitmap, int32_t windowStartX,
                           int32_t windowEndX, CBitmap* overlayBitmap);

// The whole sample of the sampler's current slot as a strip, its window highlighted and its slice markers on it.
// Dragging the window's first or last third moves that edge, the middle moves the whole window; the wheel moves
// it along the sample. The window stays at least 2000 frames long and inside the sample. UI thread.
class KwAudioZoomView : public KwControl
{
  public:
    static constexpr int32_t kMargin = 12;
    static constexpr int32_t kStripTop = 8;
    static constexpr uint64_t kMinimumWindow = 2000;

    KwAudioZoomView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, CBitmap* background,
                    KwSliceSampler* sampler);
    ~KwAudioZoomView() override;

    // UI thread.
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    using KwControl::onWheel;
    bool onDrop(CDragContainer* drag, const CPoint& where) override;
    void updateView(void* context = nullptr) override;

    // Renders the strip, the markers and the handles again (only while the current slot is loaded).
    void renderZoomView();
    // The strip's pixel of a frame and the frame under a mouse x; 0 when the strip or the sample is empty.
    int32_t frameToX(uint64_t frame) const;
    int64_t mouseToFrame(CCoord x) const;

    uint64_t seenLoadCounter = 0;
    const std::atomic<uint64_t>* loadCounterRef = nullptr;
    COffscreenContext* offscreen = nullptr;
    KwWaveformStyle style{{32, 53, 64, 255}, {0, 0, 0, 255}, {135, 147, 153, 255}};
    KwSliceSampler* sampler = nullptr;
    int32_t dragMode = 0;
    int32_t grabOffset = 0;
    int32_t dragWidth = 0;
    CBitmap* windowBitmap = nullptr;
    CBitmap* startHandleBitmap = nullptr;
    CBitmap* endHandleBitmap = nullptr;
    CBitmap* overlayBitmap = nullptr;
    CBitmap* markerBitmap = nullptr;

  private:
    bool slotReady() const;
    int32_t stripWidth() const;
    void moveStep(CCoord x);
};

// The window's part of the current slot's waveform, with numbered slice markers and play heads. A click above the
// marker strip triggers the slice under it; a press in the strip (the bottom 20 pixels) takes the nearer slice
// point and drags it, passing its neighbours so that the points stay sorted. UI thread.
class KwAudioSliceView : public KwControl
{
  public:
    static constexpr int32_t kMargin = 12;
    static constexpr int32_t kMarkerStrip = 20;
    static constexpr int32_t kMarkerColumnWidth = 21;
    static constexpr int32_t kMarkerRowHeight = 93;
    static constexpr int32_t kLastPointColumn = 16;

    KwAudioSliceView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                     CBitmap* background, KwSliceSampler* sampler);
    ~KwAudioSliceView() override;

    // UI thread.
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onDrop(CDragContainer* drag, const CPoint& where) override;
    void updateView(void* context = nullptr) override;

    void renderSliceWaveform();
    // The frame under a mouse x inside the window; the window start when the strip or the window is empty.
    uint64_t mouseToFrame(CCoord x) const;
    // The x of a frame of the window relative to the strip's left, over width - 1 pixels; 0 for an empty window.
    int32_t windowFrameToX(double frame) const;
    // Aims the window references at the current slot.
    void aimAtCurrentSlot();

    int32_t seenLoadCounter = 0;
    int32_t seenVoiceCounter = 0;
    const std::atomic<uint64_t>* loadCounterRef = nullptr;
    const std::atomic<uint64_t>* voiceCounterRef = nullptr;
    uint64_t* windowStartRef = nullptr;
    uint64_t* windowEndRef = nullptr;
    COffscreenContext* offscreen = nullptr;
    KwWaveformStyle style{{86, 100, 108, 255}, {0, 0, 0, 0}, {110, 111, 112, 255}};
    KwSliceSampler* sampler = nullptr;
    int32_t dragIndex = -1;
    CBitmap* markerBitmap = nullptr;
    CBitmap* overlayBitmap = nullptr;
    uint8_t needsRender = 1;

  private:
    bool slotReady() const;
    int32_t stripWidth() const;
};

// The slice sampler's editor: the zoom strip above the slice view, kept in step. Drops load the first dropped
// file into the current slot. UI thread.
class KwSliceSamplerView : public KwViewContainer, public CControlListener
{
  public:
    static constexpr int32_t kZoomHeight = 31;
    static constexpr int32_t kSliceTop = 32;
    static constexpr int32_t kSliceHeight = 93;

    KwSliceSamplerView(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame,
                       CBitmap* background, KwSliceSampler* sampler);
    ~KwSliceSamplerView() override;

    // UI thread.
    void draw(CDrawContext* context) override;
    void setVisible(bool state) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    bool onDrop(CDragContainer* drag, const CPoint& where) override;
    void setBounds(CRect& r) override;
    void valueChanged(CControl* control) override;

    KwSliceSampler* sampler = nullptr;
    KwAudioSliceView* sliceView = nullptr;
    KwAudioZoomView* zoomView = nullptr;
};

// The first file name of a drop (the text up to its first line break); empty when there is none.
std::string firstDroppedFile(const CDragContainer* drag);
