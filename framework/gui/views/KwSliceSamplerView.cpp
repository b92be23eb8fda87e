/*
 * Draws and edits a slice sampler's current slot: a zoom strip that shows the whole sample with a
 * movable window, and a slice view that shows only that window with its slice points and play
 * heads. Both views read and write the sampler's per-slot startFrame, endFrame and points arrays
 * directly. KwSliceSamplerView is the listener of both children and tells the other one to
 * re-render when one of them changes. Each child polls the sampler's atomic load counter in
 * updateView and re-renders only when the counter moves. drawWaveformOffscreen does the shared
 * waveform painting into an offscreen that each view keeps and copies out in draw.
 */
#include "framework/gui/views/KwSliceSamplerView.h"

#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwUndoManager.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwWidgetMath.h"
#include "framework/presets/KwFileChooser.h"
#include "framework/samples/KwSliceSampler.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using kwwidget::truncToInt;

namespace
{
const CFontDesc kPathFont{"Arial", 14};

// The comma expression runs setSampleFileChooser during static initialisation, so the chooser is
// installed as soon as this translation unit is linked in; the bool itself is never read.
const bool sampleChooserInstalled = (setSampleFileChooser(&chooseSliceSamplerFile), true);
} // namespace

// Fills path and fileRef only on success; on cancel both are left as they were and false is
// returned.
bool chooseSliceSamplerFile(KwUndoManager*, std::string& path, std::vector<std::uint8_t>& fileRef)
{
    KwFileChooser chooser(nullptr);
    char buffer[2048] = {};
    char* extra = nullptr;
    int32_t extraSize = 0;
    if (!chooseFile(chooser, buffer, "wav", &extra, &extraSize, sizeof buffer))
        return false;
    path = buffer;
    // The extra block comes back owned by the caller, so it is copied into fileRef and then freed;
    // a null block gives an empty fileRef.
    fileRef.assign(extra, extra + (extra ? extraSize : 0));
    delete[] extra;
    return true;
}

namespace
{

// Any slot outside 0..kSlots-1 falls back to slot 0 rather than being clamped to the nearest end,
// so every per-slot array access below stays in range.
int32_t clampSlot(int32_t slot)
{
    return slot < 0 || slot >= KwSliceSampler::kSlots ? 0 : slot;
}

// A slot counts as ready only when it is marked loaded, has a nonzero frame total and has a buffer
// holding data; a null sampler is never ready.
bool currentSlotReady(const KwSliceSampler* sampler)
{
    if (sampler == nullptr)
        return false;
    const int32_t slot = clampSlot(sampler->currentSlot);
    const SliceSampleBuffer* buffer = sampler->slotBuffer(slot);
    return sampler->loaded[slot] != 0 && sampler->totalFrames[slot] > 0 && buffer != nullptr && buffer->hasData();
}

// The strip runs from left + margin to right - margin; its left edge and width whichever way round they lie.
int32_t stripLeft(const CRect& r, int32_t margin)
{
    return std::min(r.left + margin, r.right - margin);
}
int32_t stripSpan(const CRect& r, int32_t margin)
{
    return std::abs((r.right - margin) - (r.left + margin));
}

// Caps the stored point count at the array size, so a count larger than kPoints cannot drive an
// index past points[slot].
uint64_t pointsOf(const KwSliceSampler* sampler, int32_t slot)
{
    return std::min<uint64_t>(sampler->pointCount[slot], KwSliceSampler::kPoints);
}

// Bitmaps that carry their own alpha are blended over what lies below them; opaque ones are copied.
void drawBitmap(CBitmap* bitmap, CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint())
{
    if (bitmap->hasAlpha())
        bitmap->drawAlphaBlend(context, dest, offset, 255);
    else
        bitmap->draw(context, dest, offset);
}

// The first dropped file always goes into the sampler's current slot; the call's other arguments
// are passed as 0. Returns false for an empty name or a null sampler, so the caller then skips
// notifying its listener.
bool loadDropped(KwSliceSampler* sampler, CDragContainer* drag)
{
    const std::string name = firstDroppedFile(drag);
    if (name.empty() || sampler == nullptr)
        return false;
    sampler->loadSampleIntoSlot(name, 0, sampler->currentSlot, 0);
    return true;
}
} // namespace

std::string firstDroppedFile(const CDragContainer* drag)
{
    if (drag == nullptr)
        return {};
    const std::string& text = drag->text();
    // When the text has no line break, find_first_of returns npos and substr keeps the whole text.
    return text.substr(0, text.find_first_of("\r\n"));
}

void drawWaveformOffscreen(COffscreenContext*& offscreen, const KwWaveformStyle& style, const CRect& rect,
                           const float* samples, uint64_t frameCount, CBitmap* windowBitmap, int32_t windowStartX,
                           int32_t windowEndX, CBitmap* overlayBitmap)
{
    const int32_t w = rect.width();
    const int32_t h = rect.height();
    if (w <= 0 || h <= 0)
        return;
    // The offscreen is owned through the reference: it is recreated only when missing or when its
    // size differs from the rectangle's, and the caller deletes it.
    if (offscreen == nullptr || offscreen->getWidth() != w || offscreen->getHeight() != h)
    {
        delete offscreen;
        offscreen = new COffscreenContext(nullptr, w, h, style.backgroundColour);
    }
    COffscreenContext* c = offscreen;
    // A negative windowStartX paints the whole strip as background; otherwise background goes on
    // both sides of the window and windowColour inside it.
    if (windowStartX < 0)
    {
        c->setFillColor(style.backgroundColour);
        c->fillRect(CRect(0, 0, w, h));
    }
    else
    {
        c->setFillColor(style.backgroundColour);
        if (windowStartX > 0)
            c->fillRect(CRect(0, 0, windowStartX, h));
        if (windowEndX < w)
            c->fillRect(CRect(windowEndX, 0, w, h));
        c->setFillColor(style.windowColour);
        c->fillRect(CRect(windowStartX, 0, windowEndX, h));
    }
    if (samples != nullptr && frameCount > 0)
    {
        c->setFrameColor(style.waveColour);
        c->setLineStyle(kLineSolid);
        // Frames per pixel column. Example: 44100 frames over 441 pixels gives step 100, and
        // stride = trunc(0.02 × 100) + 6 = 8, so every eighth sample of the column is examined.
        const float step = static_cast<float>(frameCount) / static_cast<float>(w);
        const uint64_t stride = static_cast<uint64_t>(truncToInt(0.02f * step) + 6);
        c->moveTo(CPoint(0, h / 2));
        for (int32_t x = 0; x < w; ++x)
        {
            const auto begin = static_cast<uint64_t>(static_cast<float>(x) * step);
            const auto end = static_cast<uint64_t>(static_cast<float>(x + 1) * step);
            float peak = 0.0f;
            // Only columns whose end lies below frameCount are scanned, so samples[i] stays in
            // range; other columns keep peak 0 and land on the centre line.
            if (end < frameCount)
            {
                float high = 0.0f;
                float low = 0.0f;
                for (uint64_t i = begin; i < end; i += stride)
                {
                    const float v = samples[i];
                    if (v > high)
                        high = v;
                    else if (v < low)
                        low = v;
                }
                // The column takes whichever of the positive and negative extremes is larger in
                // magnitude, keeping its sign.
                peak = std::fabs(high) > std::fabs(low) ? high : low;
            }
            // Maps −1..1 to 0..h. Example: peak 0.5 with h 20 gives (0.25 + 0.5) × 20 = 15, drawn
            // at y = 20 − 15 = 5.
            int32_t y = truncToInt((peak * 0.5f + 0.5f) * static_cast<float>(h));
            if (y > h)
                y = h;
            if (y < 1)
                y = 0;
            c->lineTo(CPoint(x, h - y));
            // Above 128 frames a column a second line to the mirrored y makes a bar; between 32
            // and 128 the path returns to the centre; at 32 or less the points join into one
            // continuous line.
            if (step > 128.0f)
                c->lineTo(CPoint(x, y));
            else if (step > 32.0f)
                c->lineTo(CPoint(x, h / 2));
        }
    }
    // The window bitmap is drawn 4 pixels inside each window edge, leaving room for the handles.
    if (windowBitmap != nullptr && windowEndX >= 0)
        drawBitmap(windowBitmap, c, CRect(windowStartX + 4, 0, windowEndX - 4, h));
    if (overlayBitmap != nullptr)
        drawBitmap(overlayBitmap, c, CRect(0, 0, w, h));
}

// ---- zoom strip

KwAudioZoomView::KwAudioZoomView(const CRect& r, CControlListener* l, long t, KwControlFrame* f, CBitmap* background,
                                 KwSliceSampler* s)
    : KwControl(r, l, t, f, background), sampler(s)
{
    // The counter's address is kept so updateView can poll it; without a sampler updateView never
    // re-renders.
    if (sampler != nullptr)
        loadCounterRef = &sampler->loadCounter;
}

KwAudioZoomView::~KwAudioZoomView()
{
    delete offscreen;
}

bool KwAudioZoomView::slotReady() const
{
    return currentSlotReady(sampler);
}

int32_t KwAudioZoomView::stripWidth() const
{
    return stripSpan(size, kMargin);
}

int32_t KwAudioZoomView::frameToX(uint64_t f) const
{
    if (sampler == nullptr)
        return 0;
    const uint64_t total = sampler->totalFrames[clampSlot(sampler->currentSlot)];
    if (total == 0)
        return 0;
    // Frames map linearly onto the strip. Example: total 100000, strip width 200, frame 25000
    // gives x 50.
    return truncToInt(static_cast<double>(f) / static_cast<double>(total) * stripWidth());
}

int64_t KwAudioZoomView::mouseToFrame(CCoord x) const
{
    const int32_t w = stripWidth();
    if (sampler == nullptr || w <= 0)
        return 0;
    const uint64_t total = sampler->totalFrames[clampSlot(sampler->currentSlot)];
    // The result is not clamped: x left of the strip gives a negative frame and x past it a frame
    // beyond the total, so callers clamp it.
    return truncToInt(static_cast<double>(x - stripLeft(size, kMargin)) / w * static_cast<double>(total));
}

void KwAudioZoomView::renderZoomView()
{
    if (!slotReady())
        return;
    const int32_t slot = clampSlot(sampler->currentSlot);
    const SliceSampleBuffer* buffer = sampler->slotBuffer(slot);
    const uint64_t total = sampler->totalFrames[slot];
    // Window edges in strip pixels, used both for the highlight and for the handle positions
    // below.
    const int32_t sx = frameToX(sampler->startFrame[slot]);
    const int32_t ex = frameToX(sampler->endFrame[slot]);
    drawWaveformOffscreen(offscreen, style,
                          CRect(size.left + kMargin, size.top + kStripTop, size.right - kMargin, size.bottom),
                          buffer->left, buffer->frames, windowBitmap, sx, ex, overlayBitmap);
    if (offscreen == nullptr)
        return;
    if (markerBitmap != nullptr)
    {
        // Markers scale over width − 1 so the last frame still lands on a visible pixel.
        const int32_t span = stripWidth() - 1;
        for (uint64_t k = 0; k < pointsOf(sampler, slot); ++k)
        {
            const int32_t x =
                truncToInt(static_cast<double>(sampler->points[slot][k]) / static_cast<double>(total) * span);
            drawBitmap(markerBitmap, offscreen,
                       CRect(x - 1, 0, x - 1 + markerBitmap->getWidth(), markerBitmap->getHeight()));
        }
    }
    // Each handle is 5 pixels wide and 23 high, centred around its edge pixel.
    if (startHandleBitmap != nullptr)
        drawBitmap(startHandleBitmap, offscreen, CRect(sx - 1, 0, sx + 4, 23));
    if (endHandleBitmap != nullptr)
        drawBitmap(endHandleBitmap, offscreen, CRect(ex - 4, 0, ex + 1, 23));
}

void KwAudioZoomView::draw(CDrawContext* context)
{
    setDirty(false);
    // Without a ready slot, a handle bitmap or a rendered offscreen nothing is copied, so the area
    // keeps whatever lies beneath it.
    if (!slotReady() || startHandleBitmap == nullptr || offscreen == nullptr)
        return;
    offscreen->copyFrom(context, CRect(size.left + kMargin, size.top + kStripTop, size.right - kMargin, size.bottom),
                        CPoint(0, 0));
}

CMouseEventResult KwAudioZoomView::onMouseDown(CPoint& where, const long&)
{
    if (!size.pointInsideInclusive(where) || !getMouseEnabled() || !slotReady())
        return kMouseEventNotHandled;
    const int32_t slot = clampSlot(sampler->currentSlot);
    const int64_t f = mouseToFrame(where.x);
    const auto s = static_cast<int64_t>(sampler->startFrame[slot]);
    const auto e = static_cast<int64_t>(sampler->endFrame[slot]);
    // The window splits into thirds. Example: s 1000, e 4000 gives third 1000; a press before
    // frame 2000 drags the start, after 3000 the end, and between them the whole window.
    const int64_t third = (e - s) / 3;
    if (f < s + third)
    {
        dragMode = 1;
        moveStep(where.x);
    }
    else if (f > e - third)
    {
        dragMode = 2;
        moveStep(where.x);
    }
    else
    {
        dragMode = 3;
        // The press's offset into the window and the window's length are kept so a middle drag
        // moves the window without changing its length.
        grabOffset = static_cast<int32_t>(f - s);
        dragWidth = static_cast<int32_t>(e - s);
    }
    return kMouseEventHandled;
}

// The window is kept at or after frame 0 (the frames are unsigned) and its end at or before the sample's end.
void KwAudioZoomView::moveStep(CCoord x)
{
    // Marks the view dirty even when nothing moves, so the release redraw also comes through here.
    setDirty(true);
    if (!slotReady() || dragMode == 0)
        return;
    const int32_t slot = clampSlot(sampler->currentSlot);
    const int64_t f = mouseToFrame(x);
    const auto total = static_cast<int64_t>(sampler->totalFrames[slot]);
    const auto s = static_cast<int64_t>(sampler->startFrame[slot]);
    const auto e = static_cast<int64_t>(sampler->endFrame[slot]);
    const auto minimum = static_cast<int64_t>(kMinimumWindow);
    bool changed = false;
    // An edge moves only while the window would stay longer than kMinimumWindow; a start dragged
    // left of 0 is held at 0 and an end dragged past the total is held at the total.
    if (dragMode == 1 && f < e - minimum)
    {
        sampler->startFrame[slot] = static_cast<uint64_t>(std::max<int64_t>(f, 0));
        changed = true;
    }
    else if (dragMode == 2 && f > s + minimum)
    {
        sampler->endFrame[slot] = static_cast<uint64_t>(std::min(f, total));
        changed = true;
    }
    else if (dragMode == 3 && f >= 1 && f < total)
    {
        const int64_t start = std::max<int64_t>(f - grabOffset, 0);
        sampler->startFrame[slot] = static_cast<uint64_t>(start);
        sampler->endFrame[slot] = static_cast<uint64_t>(std::min<int64_t>(start + dragWidth, total));
        changed = true;
    }
    if (changed)
        renderZoomView();
    // The listener is told on every step, even one that changed nothing, so the slice view
    // re-renders with the current window.
    if (listener != nullptr)
        listener->valueChanged(this);
}

CMouseEventResult KwAudioZoomView::onMouseMoved(CPoint& where, const long&)
{
    if (dragMode == 0)
        return kMouseEventNotHandled;
    moveStep(where.x);
    return kMouseEventHandled;
}

CMouseEventResult KwAudioZoomView::onMouseUp(CPoint&, const long&)
{
    dragMode = 0;
    setDirty(true);
    return kMouseEventNotHandled;
}

bool KwAudioZoomView::onWheel(const CPoint& where, const float& distance, const long&)
{
    const int32_t w = stripWidth();
    if (!size.pointInsideInclusive(where) || !getMouseEnabled() || !slotReady() || w <= 0 || !std::isfinite(distance))
        return false;
    const int32_t slot = clampSlot(sampler->currentSlot);
    const auto total = static_cast<int64_t>(sampler->totalFrames[slot]);
    // The shift is four strip pixels' worth of frames per wheel unit. Example: total 100000, width
    // 200, distance 1 gives 2000 frames.
    const auto shift = static_cast<int64_t>(static_cast<double>(total) / w * static_cast<double>(distance) * 4.0);
    int64_t start = static_cast<int64_t>(sampler->startFrame[slot]) + shift;
    int64_t end = static_cast<int64_t>(sampler->endFrame[slot]) + shift;
    // A turn towards the start stops the window at frame 0 with its length kept.
    if (start < 0)
    {
        end -= start;
        start = 0;
    }
    end = std::min(end, total);
    // Forces the window to at least kMinimumWindow frames by moving its end.
    end = std::max(end, start + static_cast<int64_t>(kMinimumWindow));
    sampler->startFrame[slot] = static_cast<uint64_t>(start);
    sampler->endFrame[slot] = static_cast<uint64_t>(end);
    if (listener != nullptr)
        listener->valueChanged(this);
    renderZoomView();
    setDirty(true);
    return true;
}

bool KwAudioZoomView::onDrop(CDragContainer* drag, const CPoint&)
{
    if (!loadDropped(sampler, drag))
        return false;
    if (listener != nullptr)
        listener->valueChanged(this);
    return true;
}

void KwAudioZoomView::updateView(void*)
{
    if (loadCounterRef != nullptr)
    {
        // Re-renders only when the counter differs from the value last seen here, so a steady
        // sample costs no drawing.
        const uint64_t counter = loadCounterRef->load(std::memory_order_acquire);
        if (counter != seenLoadCounter)
        {
            seenLoadCounter = counter;
            renderZoomView();
            setDirty(true);
        }
    }
    // Passes the update on to any attached views whether or not this view changed.
    updateWithAttachedViews();
}

// ---- slice view

KwAudioSliceView::KwAudioSliceView(const CRect& r, CControlListener* l, long t, KwControlFrame* f, CBitmap* background,
                                   KwSliceSampler* s)
    : KwControl(r, l, t, f, background), sampler(s)
{
    if (sampler != nullptr)
    {
        loadCounterRef = &sampler->loadCounter;
        voiceCounterRef = &sampler->voiceCounter;
        // The constructor aims the window references at once, so mouseToFrame and windowFrameToX
        // have a target before the first update.
        aimAtCurrentSlot();
    }
}

KwAudioSliceView::~KwAudioSliceView()
{
    delete offscreen;
}

// Stores addresses into the sampler's per-slot start and end arrays, so this view reads the same
// window the zoom view edits. The sampler must not be null here, and a slot change takes effect
// only after this is called again.
void KwAudioSliceView::aimAtCurrentSlot()
{
    const int32_t slot = clampSlot(sampler->currentSlot);
    windowStartRef = &sampler->startFrame[slot];
    windowEndRef = &sampler->endFrame[slot];
}

bool KwAudioSliceView::slotReady() const
{
    return currentSlotReady(sampler);
}

int32_t KwAudioSliceView::stripWidth() const
{
    return stripSpan(size, kMargin);
}

uint64_t KwAudioSliceView::mouseToFrame(CCoord x) const
{
    if (windowStartRef == nullptr || windowEndRef == nullptr)
        return 0;
    const uint64_t s = *windowStartRef;
    const uint64_t e = *windowEndRef;
    const int32_t w = stripWidth();
    if (w <= 0 || e <= s)
        return s;
    // The fraction is clamped to 0..1, so the frame always lies in [s, e]. Example: window
    // 1000..3000, width 200, mouse 50 pixels in gives t 0.25 and frame 1500.
    const double t = std::clamp(static_cast<double>(x - stripLeft(size, kMargin)) / w, 0.0, 1.0);
    return s + static_cast<uint64_t>(t * static_cast<double>(e - s));
}

int32_t KwAudioSliceView::windowFrameToX(double f) const
{
    if (windowStartRef == nullptr || windowEndRef == nullptr || *windowEndRef <= *windowStartRef)
        return 0;
    const auto s = static_cast<double>(*windowStartRef);
    const auto e = static_cast<double>(*windowEndRef);
    // Scales over width − 1 so the window's last frame maps to the strip's last pixel rather than
    // one past it.
    return truncToInt((f - s) / (e - s) * (stripWidth() - 1));
}

void KwAudioSliceView::renderSliceWaveform()
{
    if (sampler == nullptr || windowStartRef == nullptr)
        return;
    const int32_t slot = clampSlot(sampler->currentSlot);
    // A slot whose buffer index lies outside 0..kSlots−1 is treated as having nothing to draw.
    if (sampler->bufferIndex[slot] >= KwSliceSampler::kSlots)
        return;
    const SliceSampleBuffer* buffer = sampler->slotBuffer(slot);
    if (buffer == nullptr)
        return;
    // Writes back into the sampler: an end past the buffer is pulled to its last frame, and a
    // start after the end is reset to 0, so e − s below cannot wrap.
    if (buffer->frames < *windowEndRef)
        *windowEndRef = buffer->frames > 0 ? buffer->frames - 1 : 0;
    if (*windowEndRef < *windowStartRef)
        *windowStartRef = 0;
    const uint64_t s = *windowStartRef;
    const uint64_t e = *windowEndRef;
    // The sample pointer is offset to the window start, so the strip shows only the window's e − s
    // frames; an unloaded slot draws background only.
    const float* samples = sampler->loaded[slot] != 0 && buffer->hasData() ? buffer->left + s : nullptr;
    drawWaveformOffscreen(offscreen, style,
                          CRect(size.left + kMargin, size.top, size.right - kMargin, size.bottom - 11), samples, e - s,
                          nullptr, -1, -1, overlayBitmap);
}

void KwAudioSliceView::draw(CDrawContext* context)
{
    setDirty(false);
    if (sampler == nullptr)
        return;
    const int32_t slot = clampSlot(sampler->currentSlot);
    if (!slotReady())
    {
        // Without a ready slot, the stored path is drawn as a caption unless it is shorter than 5
        // characters or equals the literal "empty".
        const std::string& path = sampler->storedPath[slot];
        if (path.size() >= 5 && path != "empty")
        {
            context->setFont(&kPathFont, 14);
            context->setFontColor(CColor{255, 255, 255, 255});
            drawTextGdi(context, path.c_str(), CRect(size.left + 15, size.bottom - 40, size.right, size.bottom), false,
                        0);
        }
        return;
    }
    // The waveform is rebuilt only when flagged by updateView or by the container, and the flag is
    // cleared first.
    if (needsRender != 0)
    {
        needsRender = 0;
        renderSliceWaveform();
    }
    if (offscreen != nullptr)
        offscreen->copyFrom(context, CRect(size.left + kMargin, size.top, size.right - kMargin, size.bottom - 8),
                            CPoint(0, 0));
    context->setFrameColor(CColor{237, 251, 255, 255});
    context->setLineStyle(kLineOnOffDash);
    context->setLineWidth(1);
    const uint64_t s = *windowStartRef;
    const uint64_t e = *windowEndRef;
    const uint64_t n = pointsOf(sampler, slot);
    const CCoord stripX = size.left + kMargin;
    for (uint64_t k = 0; k < n; ++k)
    {
        const uint64_t point = sampler->points[slot][k];
        // Points outside the window are skipped, so every marker lies within the strip.
        if (point < s || point > e)
            continue;
        const int32_t x = windowFrameToX(static_cast<double>(point));
        bool playing = false;
        // A slice counts as playing when any active voice plays it; this picks the marker row
        // below.
        for (const SliceVoice& voice : sampler->voices)
        {
            if (voice.active == 0)
                continue;
            if (voice.slice == k)
                playing = true;
        }
        // Only the first active voice on this slice or on the whole slot draws a head, then the
        // loop stops. A slice voice's head is measured from its point, a whole-slot voice's from
        // the window start.
        for (const SliceVoice& voice : sampler->voices)
        {
            if (voice.active == 0 || (voice.slice != k && voice.slice != KwSliceSampler::kWholeSlot))
                continue;
            const double head = voice.slice == k ? static_cast<double>(point) + std::trunc(voice.position)
                                                 : static_cast<double>(s) + voice.position;
            const CCoord hx = stripX + windowFrameToX(head);
            context->drawLine(CPoint(hx, size.top), CPoint(hx, size.bottom - 11));
            break;
        }
        if (markerBitmap == nullptr)
            continue;
        // Marker row 0 is normal, 1 playing, and 2 for the slice selectedSlice rounds to; playing
        // takes precedence.
        int32_t row = 0;
        if (playing)
            row = 1;
        else if (sampler->selectedSlice >= 0.0f && truncToInt(sampler->selectedSlice + 0.5f) == static_cast<int32_t>(k))
            row = 2;
        // The last point uses column kLastPointColumn of the marker bitmap, the others the column
        // of their own index; both offsets index the bitmap in 21 × 93 cells.
        const int32_t column = k == n - 1 ? kLastPointColumn : static_cast<int32_t>(k);
        drawBitmap(markerBitmap, context, CRect(size.left + x + 2, size.top, size.left + x + 23, size.bottom),
                   CPoint(column * kMarkerColumnWidth, row * kMarkerRowHeight));
    }
    context->setLineStyle(kLineSolid);
}

CMouseEventResult KwAudioSliceView::onMouseDown(CPoint& where, const long&)
{
    if (!size.pointInsideInclusive(where) || !getMouseEnabled() || !slotReady())
        return kMouseEventNotHandled;
    // The undo state is pushed before any change, including a click that only triggers a slice.
    pushChunkUndo(sampler->systemInfo != nullptr ? sampler->systemInfo->undoManager : nullptr, sampler);
    const int32_t slot = clampSlot(sampler->currentSlot);
    auto& points = sampler->points[slot];
    const uint64_t f = mouseToFrame(where.x);
    dragIndex = -1;
    const uint64_t n = pointsOf(sampler, slot);
    uint64_t k = n;
    // Finds the slice k with points[k] <= f < points[k+1]; k stays n when f lies before the first
    // point or at or after the last.
    for (uint64_t i = 0; i + 1 < n; ++i)
        if (points[i] <= f && f < points[i + 1])
        {
            k = i;
            break;
        }
    if (where.y < size.bottom - kMarkerStrip)
    {
        // A click above the marker strip only queues slice k for playing (n when no slice contains
        // f) and asks for no further mouse events.
        sampler->pendingSlice.store(static_cast<float>(k), std::memory_order_release);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (n == 0)
        return kMouseEventHandled;
    uint64_t chosen;
    // The nearer of the two bounding points is taken, ties going to the left one. Example: points
    // 100 and 500, f 350: 250 > 150, so point 1 moves. Because f lies between its neighbours,
    // writing it keeps the points sorted.
    if (k == n)
        chosen = f < points[0] ? 0 : n - 1;
    else
        chosen = f - points[k] > points[k + 1] - f ? k + 1 : k;
    points[chosen] = f;
    dragIndex = static_cast<int32_t>(chosen);
    setValue(static_cast<float>(chosen));
    if (listener != nullptr)
        listener->valueChanged(this);
    return kMouseEventHandled;
}

CMouseEventResult KwAudioSliceView::onMouseMoved(CPoint& where, const long& buttons)
{
    // A move with no button down ends the drag.
    if (buttons == 0)
        dragIndex = -1;
    if (!getMouseEnabled() || dragIndex < 0 || sampler == nullptr)
        return kMouseEventNotHandled;
    const int32_t slot = clampSlot(sampler->currentSlot);
    auto& points = sampler->points[slot];
    const uint64_t n = pointsOf(sampler, slot);
    auto i = static_cast<uint64_t>(dragIndex);
    if (i >= n)
    {
        dragIndex = -1;
        return kMouseEventNotHandled;
    }
    const uint64_t f = mouseToFrame(where.x);
    // The dragged point passes neighbours it meets, each one shifting one place back, so the array
    // stays sorted. Example: 100, 300, 500 with point 0 dragged to 400 becomes 300, 400, 500 and
    // dragIndex becomes 1.
    while (i > 0 && points[i - 1] >= f)
    {
        points[i] = points[i - 1];
        --i;
    }
    while (i + 1 < n && points[i + 1] <= f)
    {
        points[i] = points[i + 1];
        ++i;
    }
    points[i] = f;
    dragIndex = static_cast<int32_t>(i);
    setValue(static_cast<float>(i));
    if (listener != nullptr)
        listener->valueChanged(this);
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwAudioSliceView::onMouseUp(CPoint&, const long&)
{
    dragIndex = -1;
    setDirty(true);
    return kMouseEventNotHandled;
}

bool KwAudioSliceView::onDrop(CDragContainer* drag, const CPoint&)
{
    if (!loadDropped(sampler, drag))
        return false;
    if (listener != nullptr)
        listener->valueChanged(this);
    return true;
}

void KwAudioSliceView::updateView(void*)
{
    if (sampler != nullptr && loadCounterRef != nullptr && voiceCounterRef != nullptr)
    {
        // The counters are compared as 32-bit values against the seen fields.
        const auto load = static_cast<int32_t>(loadCounterRef->load(std::memory_order_acquire));
        if (load != seenLoadCounter)
        {
            // A load may change the current slot, so the window references are re-aimed before the
            // re-render is flagged, and the slot's name is copied into displayName; the whole
            // frame is dirtied because that name can be shown outside this view.
            aimAtCurrentSlot();
            seenLoadCounter = load;
            needsRender = 1;
            sampler->displayName = sampler->slotName[clampSlot(sampler->currentSlot)];
            if (frame != nullptr)
                frame->kitFrame()->setDirty(true);
            setDirty(true);
        }
        const auto voices = static_cast<int32_t>(voiceCounterRef->load(std::memory_order_acquire));
        if (voices != seenVoiceCounter)
        {
            seenVoiceCounter = voices;
            setDirty(true);
        }
        // While any voice is active the view is redrawn on every update so the play heads keep
        // moving.
        for (const SliceVoice& voice : sampler->voices)
            if (voice.active != 0)
            {
                setDirty(true);
                break;
            }
    }
    updateWithAttachedViews();
}

// ---- container

KwSliceSamplerView::KwSliceSamplerView(const CRect& r, CControlListener* l, long t, KwControlFrame* f,
                                       CBitmap* background, KwSliceSampler* s)
    : KwViewContainer(r, l, t, f), sampler(s)
{
    setBackground(background);
    const int32_t width = r.right - r.left;
    // The zoom strip has tag 0 and the slice view tag 1; valueChanged tells them apart by these
    // tags. The slice view starts at kSliceTop, one pixel below the 31-pixel strip.
    zoomView = new KwAudioZoomView(CRect(0, 0, width, kZoomHeight), this, 0, f, background, s);
    addChildAt(zoomView, 0, 0);
    sliceView = new KwAudioSliceView(CRect(0, 0, width, kSliceHeight), this, 1, f, background, s);
    addChildAt(sliceView, 0, kSliceTop);
}

KwSliceSamplerView::~KwSliceSamplerView() = default;

void KwSliceSamplerView::draw(CDrawContext* context)
{
    if (isVisible())
        KwViewContainer::draw(context);
}

void KwSliceSamplerView::setVisible(bool state)
{
    // Only stores the state and enables or disables the mouse; draw and onMouseDown consult
    // isVisible.
    shown = state;
    setDirty(true);
    setMouseEnabled(state);
}

CMouseEventResult KwSliceSamplerView::onMouseDown(CPoint& where, const long& buttons)
{
    if (!size.pointInsideInclusive(where) || !isVisible())
        return kMouseEventNotHandled;
    return KwViewContainer::onMouseDown(where, buttons);
}

bool KwSliceSamplerView::onDrop(CDragContainer* drag, const CPoint&)
{
    // A drop on the container loads the file but notifies no listener, only marks itself dirty.
    if (!loadDropped(sampler, drag))
        return false;
    setDirty(true);
    return true;
}

void KwSliceSamplerView::setBounds(CRect& r)
{
    const CRect copy = r;
    size = copy;
    setDirty(true);
    // The mouse area extends past the bounds by mouseMargins in the order left, top, right,
    // bottom.
    setMouseableArea(CRect(copy.left - mouseMargins[0], copy.top - mouseMargins[1], copy.right + mouseMargins[2],
                           copy.bottom + mouseMargins[3]));
}

void KwSliceSamplerView::valueChanged(CControl* control)
{
    if (control == nullptr)
        return;
    // A window change in the zoom strip makes the slice view rebuild its waveform at its next
    // draw; a point moved in the slice view re-renders the zoom strip's markers at once.
    if (control->getTag() == 0)
    {
        sliceView->needsRender = 1;
        sliceView->setDirty(true);
    }
    else if (control->getTag() == 1)
    {
        zoomView->renderZoomView();
    }
    setDirty(true);
}
