/*
 * Draws a sample's waveform inside a wave rectangle inset from the view, with a horizontal
 * scrollbar, a vertical zoom bar and a corner widget that all write the zoom and position fields.
 * draw picks a source: the slice sampler's float block first, else the sample record's float or
 * 16-bit data. It wraps that source in a Samples reader for drawWave, which fills peakCache, one
 * peak per column, only while peaksDirty is set. The scroll widgets, loads, bounds changes and
 * updateView's polling set peaksDirty and the dirty flag. drawWave also stores shownLength, which
 * frameAt reads later to map a mouse x to a frame.
 */
#include "framework/gui/views/KwAudioView.h"

#include "framework/data/KwSettingsStore.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwFileSelector.h"
#include "framework/gui/KwWidgetMath.h"
#include "framework/gui/views/KwScrollXY.h"
#include "framework/gui/views/KwScrollbarX.h"
#include "framework/gui/views/KwZoomScrollbarY.h"
#include "framework/presets/KwFileChooser.h"
#include "framework/samples/KwSampleData.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDragContainer.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/KwMessageBox.h"

#include <cmath>
#include <cstring>

using kwwidget::truncToInt;

namespace
{
// Targets for the busy-word, position and offset pointers until the owner binds its own, so draw,
// drawWave and updateView can dereference them without null checks.
std::atomic<int32_t> noBusyWord{0};
std::atomic<int32_t> noDrawWord{0};
float zeroPosition = 0.0f;
int32_t zeroOffset = 0;

const CColor kSharedGrey{60, 60, 60, 0};

// The path without the part from its last '.'.
std::string stripExtension(const std::string& path)
{
    // Only the last '.' counts: "kick.wav" gives "kick", and a path with no dot comes back
    // unchanged.
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// The first dropped file, or null.
const char* firstFile(CDragContainer* drag)
{
    if (drag == nullptr)
        return nullptr;
    // first() reports the item's type through the argument, so a first item that is not a file
    // yields null even when it has a string.
    long type = CDragContainer::kUnknown;
    const char* item = drag->first(type);
    return type == CDragContainer::kFile ? item : nullptr;
}
} // namespace

// The samples one draw reads: float or 16-bit, read at n mod L + offset and only below `size`.
struct KwAudioView::Samples
{
    const float* floats = nullptr;
    const int16_t* shorts = nullptr;
    uint64_t length = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    bool loopForm = false;

    // False for a frame whose index lies outside the data (a negative frame included).
    bool at(int64_t n, float& out) const
    {
        // Guards the modulo below against a zero length.
        if (length == 0)
            return false;
        // Wraps frames past the end back into the sample: with length 100, n = 250 reads frame 50.
        // C++ keeps the sign of n, so n = -3 gives m = -3 and is rejected.
        const int64_t m = n % static_cast<int64_t>(length);
        if (m < 0)
            return false;
        // The offset is added after wrapping, and the index is checked against the whole data
        // block, not against the length.
        const uint64_t index = static_cast<uint64_t>(m) + offset;
        if (index >= size)
            return false;
        // Float data wins when both pointers are set; 16-bit values are scaled so that -32768
        // becomes -1.0.
        out = floats != nullptr ? floats[index] : static_cast<float>(shorts[index]) * (1.0f / 32768.0f);
        return true;
    }
};

KwAudioView::KwAudioView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame, bool noBars)
    : KwControl(r, listener, tag, frame, nullptr), positionSource(&zeroPosition), offsetSource(&zeroOffset),
      noScrollBars(noBars), programLoadBusy(&noBusyWord), waveformDrawBusy(&noDrawWord)
{
    // Computed first because the three children are placed around it.
    waveRect = waveRectFor(size, noScrollBars);
    if (!noScrollBars)
    {
        const CRect& w = waveRect;
        // A 10-pixel strip 2 pixels below the wave rectangle, across its width; the vertical bar
        // sits 10 pixels right of it and the corner widget fills the square where the two meet.
        horizontalScrollbar =
            new KwScrollbarX(CRect(w.left, w.bottom + 2, w.right, w.bottom + 12), this, kTagHorizontal, frame, nullptr);
        horizontalScrollbar->zoomValue = &horizontalZoom;
        horizontalScrollbar->positionValue = &horizontalPosition;
        horizontalScrollbar->primaryColour = kSharedGrey;
        horizontalScrollbar->secondaryColour = kSharedGrey;
        horizontalScrollbar->maxZoom = 0.98f;
        horizontalScrollbar->zoomByDrag = true;
        horizontalScrollbar->keepDragAfterPage = false;

        verticalScrollbar = new KwZoomScrollbarY(CRect(w.right + 10, w.top, w.right + 20, w.bottom), this, kTagVertical,
                                                 frame, &verticalZoom, &verticalPosition);
        verticalScrollbar->primaryColour = CColor{0, 0, 0, 255};
        verticalScrollbar->secondaryColour = CColor{255, 255, 255, 255};

        scrollCorner = new KwScrollXY(CRect(w.right + 10, w.bottom + 2, w.right + 20, w.bottom + 12), this, kTagCorner,
                                      frame, nullptr);
        scrollCorner->firstX = &horizontalZoom;
        scrollCorner->firstY = &verticalZoom;
        scrollCorner->secondX = &horizontalPosition;
        scrollCorner->secondY = &verticalPosition;
        scrollCorner->primaryColour = CColor{0, 0, 0, 255};
        scrollCorner->secondLimitX = 1.0f;
        scrollCorner->secondLimitY = 1.0f;
    }
    // One cached peak per wave column; a negative width from a tiny view gives an empty cache.
    peakCache.assign(static_cast<size_t>(waveRect.width() > 0 ? waveRect.width() : 0), 0.0f);
    // Forces the first draw.
    setDirty(true);
}

KwAudioView::~KwAudioView()
{
    // Each child, including one attached later through extraChild, gets forget(); null entries are
    // skipped.
    for (KwControl* child : {static_cast<KwControl*>(horizontalScrollbar), static_cast<KwControl*>(verticalScrollbar),
                             static_cast<KwControl*>(scrollCorner), extraChild})
        if (child != nullptr)
            child->forget();
}

CRect KwAudioView::waveRectFor(const CRect& view, bool noBars)
{
    if (noBars)
        return view;
    // The 20-pixel right inset and 12-pixel bottom inset leave the room where the constructor puts
    // the vertical bar (right+10..+20) and the horizontal bar (bottom+2..+12).
    CRect w(view.left + 3, view.top + 8, view.right - 20, view.bottom - 12);
    // A view narrower than 23 or shorter than 20 pixels would invert the rectangle, so its edges
    // are swapped to keep width and height non-negative.
    if (w.left > w.right)
        std::swap(w.left, w.right);
    if (w.top > w.bottom)
        std::swap(w.top, w.bottom);
    return w;
}

int32_t KwAudioView::columnHeight(float p) const
{
    const float h = static_cast<float>(waveRect.height());
    // The vertical zoom of 0..1 scales the wave by 1 to 4.
    const float z = verticalZoom * 3.0f + 1.0f;
    // Shifts the scaled wave by the vertical position. With h = 100, zoom 1 and position 0.5: z =
    // 4 and o = -150, so p = 0 gives 4*100*0.5 - 150 = 50, which keeps the centre in place.
    const float o = (1.0f - verticalPosition) * (h - z * h);
    const int32_t y = truncToInt(z * h * (p * 0.5f + 0.5f) + o);
    // Clamped so that zoomed peaks stay inside the rectangle.
    return y < 0 ? 0 : (y > waveRect.height() ? waveRect.height() : y);
}

int32_t KwAudioView::frameAt(int32_t x) const
{
    // shownLength comes from the last drawWave, so the result is 0-based on the previous picture
    // until a redraw.
    const float length = static_cast<float>(shownLength);
    const float visible = static_cast<float>(truncToInt(length * (1.0f - horizontalZoom)));
    // Scrolling moves over the hidden part only. With length 1000, zoom 0.5 and position 0.5, 500
    // frames are visible from frame 250, plus *offsetSource.
    const float first = (length - visible) * horizontalPosition + static_cast<float>(*offsetSource);
    // Maps x across the whole view rectangle, not the wave rectangle. With width 200, x = left+100
    // in the example above gives frame 250 + 250 = 500.
    const int32_t width = size.right - size.left;
    if (width <= 0)
        return truncToInt(first);
    return truncToInt(first + visible * static_cast<float>(x - size.left) / static_cast<float>(width));
}

void KwAudioView::paintBackground(CDrawContext* context, const CRect& r)
{
    if (CBitmap* background = getBackground())
        background->draw(context, r, CPoint(0, 0));
    else
    {
        context->setFillColor(fillColor);
        context->fillRect(r);
    }
}

void KwAudioView::drawChildren(CDrawContext* context)
{
    for (KwControl* child : {static_cast<KwControl*>(horizontalScrollbar), static_cast<KwControl*>(verticalScrollbar),
                             static_cast<KwControl*>(scrollCorner), extraChild})
        if (child != nullptr)
            child->draw(context);
}

void KwAudioView::draw(CDrawContext* context)
{
    setDirty(false);
    // While the program loader holds its word, the frame is skipped and the dirty flag stays
    // cleared.
    if (!isVisible() || programLoadBusy->load() != 0)
        return;
    // Raised here and lowered at the end; no return between the two skips the lowering.
    waveformDrawBusy->exchange(1);
    Samples samples;
    // A slice sampler with data takes precedence over the sample record; its reads use the
    // sampler's offset into its data block, and loop drawing stays off.
    if (sliceSampler != nullptr && sliceSampler->sampleData() != nullptr)
    {
        samples.floats = sliceSampler->sampleData();
        samples.length = sliceSampler->sampleLength();
        samples.offset = sliceSampler->dataOffset();
        samples.size = sliceSampler->dataSize();
        drawWave(context, samples);
    }
    else if (sampleData != nullptr && (floatSamples != nullptr || sampleData->left != nullptr))
    {
        samples.floats = floatSamples;
        samples.shorts = floatSamples != nullptr ? nullptr : sampleData->left;
        // A negative frame count becomes 0, so drawWave draws only the background.
        samples.length = sampleData->frames > 0 ? static_cast<uint64_t>(sampleData->frames) : 0;
        samples.size = samples.length;
        // Lets drawWave draw the loop and the marker for this source.
        samples.loopForm = true;
        drawWave(context, samples);
    }
    else
        paintBackground(context, size);
    waveformDrawBusy->exchange(0);
}

void KwAudioView::drawWave(CDrawContext* context, const Samples& samples)
{
    // The children lie outside the wave rectangle, so painting the wave background afterwards does
    // not cover them.
    drawChildren(context);
    paintBackground(context, waveRect);
    const uint64_t length = samples.length;
    // Recorded before the empty-length return so that frameAt sees 0 for an empty sample.
    shownLength = length;
    if (length == 0)
        return;

    const float lengthF = static_cast<float>(length);
    const float visible = static_cast<float>(truncToInt(lengthF * (1.0f - horizontalZoom)));
    const float first = (lengthF - visible) * horizontalPosition + static_cast<float>(*offsetSource);
    const int32_t width = waveRect.width();
    const int32_t h = waveRect.height();
    if (width < 1)
    {
        // Nothing can be drawn, so any pending peak request is dropped.
        peaksDirty = false;
        return;
    }
    // The cache follows the wave rectangle (a view widened after construction keeps every column).
    if (peakCache.size() < static_cast<size_t>(width))
    {
        peakCache.resize(static_cast<size_t>(width), 0.0f);
        peaksDirty = true;
    }
    // Frames per column: 44100 visible frames over 441 columns gives 100.
    const float perPixel = visible / static_cast<float>(width);

    context->setFrameColor(waveColour);
    context->setLineWidth(1);
    // The first point is read at the first visible frame, unzoomed; a frame outside the data reads 0.
    float d = 0.0f;
    // When at() fails, d keeps 0 and the line starts mid-height.
    samples.at(static_cast<int64_t>(truncToInt(first)), d);
    CPoint pen(waveRect.left, waveRect.bottom - truncToInt((d * 0.5f + 0.5f) * static_cast<float>(h)));
    context->moveTo(pen);

    const int32_t middle = waveRect.top + h / 2;
    // Loop colouring needs the sample-record source, loop editing on and a record to read the loop
    // points from.
    const bool loops = samples.loopForm && loopEditing && sampleData != nullptr;
    const float loopStart = loops ? static_cast<float>(sampleData->loopStart) : 0.0f;
    const float loopEnd = loops ? static_cast<float>(sampleData->loopEnd) : 0.0f;
    // Stays -1 when the marker is not near any visible column, so no marker is drawn.
    int32_t markerColumn = -1;
    float position = first;
    for (int32_t c = 0; c < width; ++c)
    {
        const int32_t x = waveRect.left + c;
        // Without peaksDirty the old cache is reused as-is, so any change to zoom, scroll or data
        // must set peaksDirty for the peaks to follow.
        if (peaksDirty)
        {
            float largest = 0.0f;
            float smallest = 0.0f;
            // Scans each frame from trunc(position) while n < position + perPixel. At position
            // 250.5 with perPixel 100, frames 250 to 350 are read; frames that at() rejects are
            // skipped.
            for (int64_t n = truncToInt(position); static_cast<float>(n) < position + perPixel; ++n)
            {
                float v = 0.0f;
                if (!samples.at(n, v))
                    continue;
                largest = v > largest ? v : largest;
                smallest = v < smallest ? v : smallest;
            }
            // Keeps the signed extreme with the larger magnitude, with 0 as a floor: largest 0.3
            // and smallest -0.6 store -0.6, and a tie stores smallest.
            peakCache[static_cast<size_t>(c)] = std::fabs(largest) > std::fabs(smallest) ? largest : smallest;
        }
        // Later columns overwrite earlier ones, so the last column within perPixel of the marker
        // wins.
        if (perPixel >= std::fabs(markerPosition - position))
            markerColumn = c;
        if (loops)
        {
            const bool inLoop = position > loopStart && position < loopEnd;
            context->setFrameColor(inLoop ? loopColour : waveColour);
            // In the first or last column inside the loop, a full-height line marks the loop edge,
            // and moveTo puts the pen back on the wave polyline.
            if (inLoop && (loopStart > position - perPixel || position + perPixel > loopEnd))
            {
                context->drawLine(CPoint(x, waveRect.bottom), CPoint(x, waveRect.top));
                context->moveTo(pen);
            }
        }
        const int32_t y = columnHeight(peakCache[static_cast<size_t>(c)]);
        pen = CPoint(x, waveRect.bottom - y);
        context->lineTo(pen);
        // When zoomed far out, each column also gets a vertical stroke: above 128 frames per
        // column it runs from the peak to its mirror about the centre, and above 32 frames it runs
        // from the peak to the middle.
        if (perPixel > 128.0f)
            context->drawLine(pen, CPoint(x, waveRect.top + y));
        else if (perPixel > 32.0f)
            context->drawLine(pen, CPoint(x, middle));
        context->moveTo(pen);
        position += perPixel;
    }
    peaksDirty = false;
    context->setFrameColor(waveColour);
    // The centre line is drawn only when the columns are dense enough that no strokes were drawn.
    if (perPixel <= 32.0f)
        context->drawLine(CPoint(waveRect.left, middle), CPoint(waveRect.right, middle));
    // The marker is drawn for the sample-record source, or for a slice sampler when float samples
    // are bound.
    if (markerColumn >= 0 && (samples.loopForm || floatSamples != nullptr))
    {
        const int32_t x = waveRect.left + markerColumn;
        context->setFrameColor(markerColour);
        context->drawLine(CPoint(x, waveRect.top + 1), CPoint(x, waveRect.bottom - 1));
    }
}

void KwAudioView::setVisible(bool state)
{
    KwControl::setVisible(state);
    setDirty(true);
    // Mouse handling follows visibility, so a hidden view takes no clicks.
    setMouseEnabled(state);
}

void KwAudioView::setBounds(CRect& r)
{
    KwControl::setBounds(r);
    waveRect = waveRectFor(size, noScrollBars);
    const size_t columns = static_cast<size_t>(waveRect.width() > 0 ? waveRect.width() : 0);
    if (peakCache.size() != columns)
    {
        // Any change of column count refills the cache with zeros and forces a recompute; drawWave
        // only grows it.
        peakCache.assign(columns, 0.0f);
        peaksDirty = true;
    }
}

void KwAudioView::attachShowOnPress(KwControl* control)
{
    // Null when the control is not a KwDisplay, which turns off the name-display steps in
    // updateView.
    nameDisplay = dynamic_cast<KwDisplay*>(control);
}

bool KwAudioView::chooseAudioFile(std::string& path)
{
    KwFileChooser chooser(nullptr);
    addFileTypeFilter(chooser, "Wave file", "wav");
    addFileTypeFilter(chooser, "AIFF file", "aif");
    addFileTypeFilter(chooser, "AIFF file", "aiff");
    return chooseFileToLoad(chooser, path, "audiofilepath");
}

void KwAudioView::sliceLoaded()
{
    // The control's value becomes the new length in frames before the listener hears of it.
    setValue(static_cast<float>(sliceSampler->sampleLength()));
    if (listener != nullptr)
        listener->valueChanged(this);
    peaksDirty = true;
    if (frame != nullptr)
        frame->kitFrame()->setDirty(true);
    setDirty(true);
}

void KwAudioView::sampleLoaded()
{
    setValue(static_cast<float>(sampleData->frames));
    if (listener != nullptr)
        listener->valueChanged(this);
    peaksDirty = true;
    setDirty(true);
}

void KwAudioView::snapLoop(bool start, const CPoint& where)
{
    int32_t at = frameAt(where.x);
    // frameAt results below 0 are clamped to 0, except -1, which is passed on unchanged.
    if (at != -1 && at < 0)
        at = 0;
    sampleData->snapLoopToZeroCrossing(start, at);
    if (loopListener != nullptr)
        loopListener->valueChanged(this);
    peaksDirty = true;
    if (frame != nullptr)
        frame->kitFrame()->setDirty(true);
    setDirty(true);
}

CMouseEventResult KwAudioView::onMouseDown(CPoint& where, const long& buttons)
{
    if (!size.pointInsideInclusive(where) || !isVisible())
        return kMouseEventNotHandled;
    // Children get the press first and are remembered so that their move and up events reach them.
    for (KwControl* child : {static_cast<KwControl*>(horizontalScrollbar), static_cast<KwControl*>(verticalScrollbar),
                             static_cast<KwControl*>(scrollCorner), extraChild})
        if (child != nullptr && child->hitTest(where, buttons))
        {
            mouseChild = child;
            child->onMouseDown(where, buttons);
            return kMouseEventHandled;
        }
    if (sampleData == nullptr)
    {
        // Without a sample record, a click opens the file dialog for the slice sampler, and does
        // nothing when there is no sampler either.
        if (sliceSampler == nullptr)
            return kMouseEventHandled;
        std::string path;
        if (chooseAudioFile(path) && sliceSampler->loadWithAnalysis(path.c_str()))
            sliceLoaded();
        return kMouseEventNotHandled;
    }
    // With loop editing, Control snaps the loop start and Alt snaps the loop end at the clicked
    // frame.
    if (loopEditing && (buttons & kControl))
    {
        snapLoop(true, where);
        return kMouseEventHandled;
    }
    if (loopEditing && (buttons & kAlt))
    {
        snapLoop(false, where);
        return kMouseEventHandled;
    }
    std::string path;
    if (chooseAudioFile(path))
        sampleData->loadFile(path.c_str(), nullptr, nullptr);
    // Runs whether or not a file was chosen, so the value and the peaks are refreshed even after a
    // cancelled dialog.
    sampleLoaded();
    return kMouseEventNotHandled;
}

CMouseEventResult KwAudioView::onMouseUp(CPoint& where, const long& buttons)
{
    if (mouseChild != nullptr)
        mouseChild->onMouseUp(where, buttons);
    // Cleared on every release, so later moves no longer reach the child.
    mouseChild = nullptr;
    setDirty(true);
    return kMouseEventNotHandled;
}

CMouseEventResult KwAudioView::onMouseMoved(CPoint& where, const long& buttons)
{
    if (mouseChild == nullptr)
    {
        setDirty(true);
        return kMouseEventNotHandled;
    }
    const CMouseEventResult result = mouseChild->onMouseMoved(where, buttons);
    // A dragged child changes the shared zoom and position fields, so the whole frame is marked
    // for redrawing.
    if (frame != nullptr)
        frame->kitFrame()->setDirty(true);
    return result;
}

void KwAudioView::onDragEnter(CDragContainer* drag, const CPoint&)
{
    // Only the first file counts; the drop looks at it again.
    (void)firstFile(drag);
}

bool KwAudioView::onDrop(CDragContainer* drag, const CPoint&)
{
    const char* path = firstFile(drag);
    if (path == nullptr)
        return false;
    // As with clicks, the slice sampler has precedence. A file path is always reported as taken,
    // even when neither source exists or the load fails.
    if (sliceSampler != nullptr)
    {
        if (sliceSampler->loadWithAnalysis(path))
            sliceLoaded();
    }
    else if (sampleData != nullptr)
    {
        sampleData->loadFile(path, nullptr, nullptr);
        sampleLoaded();
    }
    return true;
}

void KwAudioView::updateView(void* context)
{
    if (!isVisible())
        return;
    if (sliceSampler != nullptr)
    {
        const char* name = sliceSampler->sampleName();
        // A null name is compared as empty. A change in name, offset or length counts as a new
        // slice.
        const std::string current = name != nullptr ? name : "";
        if (current != shownSliceName || sliceSampler->dataOffset() != shownSliceOffset ||
            sliceSampler->sampleLength() != shownSliceLength)
        {
            shownSliceName = current;
            shownSliceOffset = sliceSampler->dataOffset();
            shownSliceLength = sliceSampler->sampleLength();
            setValue(static_cast<float>(shownSliceLength));
            if (listener != nullptr)
                listener->valueChanged(this);
            peaksDirty = true;
            setDirty(true);
        }
    }
    // With a context the view is drawn at once; otherwise it is only marked dirty for the next
    // paint.
    auto redraw = [this, context]
    {
        if (context != nullptr)
        {
            setDirty(false);
            draw(static_cast<CDrawContext*>(context));
        }
        else
            setDirty(true);
    };
    const bool changed = sampleData != nullptr && sampleChangedFlag != nullptr && *sampleChangedFlag != 0;
    if (isDirty() || changed)
    {
        if (changed)
        {
            if (sampleMenu != nullptr)
                selectSampleInMenu(sampleMenu, sampleData->path, "wav");
            peaksDirty = true;
            *sampleChangedFlag = 0;
        }
        redraw();
    }
    else
    {
        // Runs only when the view is not redrawn as a whole.
        for (KwControl* child :
             {static_cast<KwControl*>(horizontalScrollbar), static_cast<KwControl*>(verticalScrollbar),
              static_cast<KwControl*>(scrollCorner), extraChild})
            if (child != nullptr)
                child->updateView(context);
        // The marker follows *positionSource when float samples are bound, else the record's bound
        // position, else it stays where it is.
        float position = markerPosition;
        if (floatSamples != nullptr)
            position = *positionSource;
        else if (sampleData != nullptr && samplePosition != nullptr)
            position = *samplePosition;
        if (position != markerPosition)
        {
            markerPosition = position;
            redraw();
        }
    }
    if (nameDisplayOff)
        return;
    // Post-decrement: hiding happens on the tick where the count reads 0, so a count of 3 hides on
    // the fourth tick; it then wraps to the maximum and does not fire again.
    const uint64_t hideWas = hideCountdown--;
    if (hideWas == 0 && nameDisplay != nullptr && nameDisplay->isVisible())
    {
        nameDisplay->setVisible(false);
        if (frame != nullptr)
            frame->kitFrame()->invalidRect(nameDisplay->getViewSize());
    }
    const uint64_t showWas = showCountdown--;
    // Showing works the same way, and it also needs a sample record to take the name from.
    if (showWas == 0 && nameDisplay != nullptr && sampleData != nullptr)
    {
        nameDisplay->text = sampleData->name;
        nameDisplay->setDirty(true);
        nameDisplay->setVisible(true);
        nameDisplay->setDirty(true);
    }
}

void KwAudioView::selectSampleInMenu(KwSampleMenuAccess* menu, const std::string& path, const char* extension)
{
    if (menu == nullptr)
        return;
    // The folder keeps its trailing separator; a path without one gives an empty folder.
    const size_t cut = path.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    menu->rebuild(folder, extension);
    // Entry 0 is selected first, so without a match the menu stays on it.
    menu->select(0.0f);
    const std::string wanted = stripExtension(path);
    const int32_t count = menu->entryCount();
    // The first entry whose text equals the path without its extension is selected.
    for (int32_t i = 0; i < count; ++i)
        if (menu->entryFileText(i) == wanted)
        {
            menu->select(static_cast<float>(i));
            break;
        }
}

void KwAudioView::valueChanged(CControl* sender)
{
    if (sender == nullptr)
        return;
    switch (sender->getTag())
    {
    case kTagHorizontal:
    case kTagVertical:
    case kTagCorner:
        // The scroll widgets changed zoom or position, so the peaks are recomputed on the next
        // draw.
        peaksDirty = true;
        break;
    case kTagMenu:
        // A non-zero menu value is a file entry; 0 is the folder-choosing entry.
        if (sender->getValue() != 0.0f)
        {
            std::string path;
            if (sampleMenu != nullptr && sampleMenu->selectedFilePath(path, "wav") && sampleData != nullptr)
                sampleData->loadFile(path.c_str(), nullptr, nullptr);
        }
        else
        {
            // The toolkit's folder chooser starts in the folder stored under "Samplepath" and stores the chosen
            // one there, ending with a separator.
            std::string folder = "EMPTY";
            // The "EMPTY" sentinel tells whether the chooser returned a folder at all.
            if (chooseDirectory(nullptr, folder, "Samplepath", "Choose Sample Directory") != 0 && folder != "EMPTY")
            {
                writeRegistryValue("Samplepath", folder.c_str());
                if (sampleMenu != nullptr)
                    sampleMenu->rebuild(folder, "wav");
            }
            else if (sampleData != nullptr)
                selectSampleInMenu(sampleMenu, sampleData->path, "wav");
        }
        peaksDirty = true;
        break;
    default:
        // Unknown tags raise one message box at a time.
        if (!messageBoxOpen.load())
            showMessageBox("unknown value in KwAudioView valuechanged : val:");
        break;
    }
    setDirty(true);
}
