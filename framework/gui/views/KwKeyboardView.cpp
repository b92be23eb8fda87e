/*
 * Implements three keyboard views. The two bitmap keyboards map a mouse point to a note through
 * keyInOctave and turn the click height into a velocity. They queue presses and releases in the
 * shared KwKeyboardNoteState, always between beginEdit and endEdit, or in value mode set their own
 * control value instead. `pressedKey` carries the played key from mouse down through drags to
 * mouse up, where its release is queued. draw snapshots the held-note words and the base note, so
 * updateView can redraw when the producer or the owner's floats change. KwKeyboardView3 paints
 * rectangles and writes its marked note into the note state's marks.
 */
#include "framework/gui/views/KwKeyboardView.h"

#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/win/KwMessageBox.h"

#include <cstring>

using kwwidget::truncToInt;

namespace
{
// Semitone offsets of the seven white keys inside an octave; a white key's index modulo 7 selects
// its entry.
constexpr int32_t kWhiteOffsets[7] = {0, 2, 4, 5, 7, 9, 11};
// Semitone offsets of the five black keys; blackKeyRects[i] is the rectangle of the key at
// kBlackOffsets[i].
constexpr int32_t kBlackOffsets[5] = {1, 3, 6, 8, 10};
// A key entered by dragging is pressed at this fixed velocity, not at one taken from the height of
// the point.
constexpr int32_t kDragVelocity = 100;
constexpr int32_t kMinVelocity = 27;
constexpr int32_t kMaxVelocity = 127;

bool inMidiRange(int32_t note)
{
    return note >= 0 && note < KwKeyboardNoteState::kNotes;
}

// A missing bitmap counts as width 0, which keyWidth replaces with 12.
int32_t bitmapWidth(CBitmap* bitmap)
{
    return bitmap != nullptr ? static_cast<int32_t>(bitmap->getWidth()) : 0;
}

// The bitmap of white key k: C and F, D G and A, E and B; the first key may have its own.
CBitmap* whiteBitmapFor(int32_t k, CBitmap* cf, CBitmap* dga, CBitmap* eb, CBitmap* first)
{
    // `first` replaces only key 0; later keys of the same letter use the shared strip.
    if (k == 0 && first != nullptr)
        return first;
    // k % 7 is the key's place in its octave: 0 C, 1 D, 2 E, 3 F, 4 G, 5 A, 6 B.
    switch (k % 7)
    {
    case 0:
    case 3:
        return cf;
    case 1:
    case 4:
    case 5:
        return dga;
    default:
        return eb;
    }
}

// Seven white keys, then the black ones of octave o (x0 its left edge), each inclusive on every edge.
KwKeyHit keyInOctave(const CRect& view, const CRect* blackRects, int32_t o, int32_t keyWidth, int32_t base, CPoint p)
{
    // For example, with keyWidth 12, octave 2 starts 168 pixels right of the view's left edge.
    const int32_t x0 = view.left + 7 * o * keyWidth;
    // Black keys are tested first because their rectangles lie over the white keys, and the white
    // key beneath would otherwise take the hit.
    for (int32_t i = 0; i < 5; ++i)
    {
        CRect r = blackRects[i];
        r.offset(x0, view.top);
        if (r.pointInsideInclusive(p))
            return {base + 12 * o + kBlackOffsets[i], true};
    }
    for (int32_t j = 0; j < 7; ++j)
    {
        const int32_t left = x0 + j * keyWidth;
        // Both edges are inclusive, so a point on the boundary between two white keys goes to the
        // left one.
        if (p.x >= left && p.x <= left + keyWidth && p.y >= view.top && p.y <= view.bottom)
            return {base + 12 * o + kWhiteOffsets[j], false};
    }
    // The default hit has note -1, which callers read as no key.
    return {};
}

// (y - top) / span x 100 + 27 held to 27..127; a span of 0 or less (a first black key as tall as the view)
// gives the loudest velocity instead of a division by zero.
int32_t velocityFor(int32_t dy, int32_t span)
{
    if (span <= 0)
        return kMaxVelocity;
    // Example: dy 50 over span 100 gives 0.5 x 100 + 27 = 77; a click at the bottom (dy = span)
    // gives 127, one at the top 27.
    const int32_t v = truncToInt(static_cast<float>(dy) / static_cast<float>(span) * 100.0f + 27.0f);
    return v < kMinVelocity ? kMinVelocity : (v > kMaxVelocity ? kMaxVelocity : v);
}

// True when any of the four 32-bit words of live held notes differs from the copy taken at the
// last draw.
bool heldDiffers(const KwKeyboardNoteState* state, const uint32_t* drawn)
{
    for (int32_t i = 0; i < 4; ++i)
        if (state->heldNotes[i].load() != drawn[i])
            return true;
    return false;
}

void copyHeld(const KwKeyboardNoteState* state, uint32_t* drawn)
{
    for (int32_t i = 0; i < 4; ++i)
        drawn[i] = state->heldNotes[i].load();
}

// A note outside 0..127 counts as not held; this covers the neighbour checks at the ends of the
// range.
bool drawnHeld(const uint32_t* drawn, int32_t note)
{
    return inMidiRange(note) && ((drawn[note >> 5] >> (note & 31)) & 1u);
}

// Shared octave buttons of the bitmap keyboards: the base note moves by an octave while every key stays below
// 128 and the base above 0.
bool stepOctave(float* base, int32_t octaveCount, long tag, float senderValue)
{
    // Example with four octaves: base 60 steps to 72 because 48 + 72 = 120 < 128, but base 72
    // stays because 48 + 84 = 132.
    if (tag == kKeyboardOctaveUpTag)
    {
        if (base != nullptr && senderValue != 0.0f)
        {
            const float next = *base + 12.0f;
            if (static_cast<float>(octaveCount * 12) + next < 128.0f)
                *base = next;
        }
        // Returns true for either octave tag even when the step is refused or the button is
        // released (value 0), so the caller shows no message.
        return true;
    }
    if (tag == kKeyboardOctaveDownTag)
    {
        // Base 24 steps down to 12, but base 12 stays, because 0 is not above 0.
        if (base != nullptr && *base - 12.0f > 0.0f && senderValue != 0.0f)
            *base -= 12.0f;
        return true;
    }
    return false;
}
} // namespace

// ---- KwKeyboardView ----

KwKeyboardView::KwKeyboardView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame,
                               bool extraTop)
    : KwControl(r, listener, tag, frame, nullptr), extraTopKey(extraTop)
{
    typeCode = kTypeKeyboard;
}

int32_t KwKeyboardView::keyWidth() const
{
    const int32_t w = bitmapWidth(whiteKeyBitmapCF);
    return w > 0 ? w : 12;
}

int32_t KwKeyboardView::baseNote() const
{
    // The owner's float is truncated, so 47.9 plays from note 47.
    return baseNoteSource != nullptr ? truncToInt(*baseNoteSource) : 0;
}

bool KwKeyboardView::isTypeOf(const char* name) const
{
    return name != nullptr && std::strcmp(name, "KwKV") == 0;
}

KwKeyHit KwKeyboardView::keyAt(const CPoint& where) const
{
    const int32_t k = keyWidth();
    // White keys hit-tested, without the cut ones and without the extra top key.
    const int32_t n = octaveCount * 7 - whiteKeysCut;
    const float span = static_cast<float>(k) * static_cast<float>(n);
    if (span <= 0.0f)
        return {};
    // Finds the octave from the point's share of the keyboard span. Example: key width 12, n 28,
    // span 336; x 100 from the left gives 100 / 336 x 28 = 8.33, key 8, octave 1.
    const int32_t o = truncToInt(static_cast<float>(where.x - size.left) / span * static_cast<float>(n)) / 7;
    return keyInOctave(size, blackKeyRects, o, k, baseNote(), where);
}

int32_t KwKeyboardView::velocityAt(const CPoint& where, bool blackKey) const
{
    // A black key measures velocity over the view height less the bottom of the first black key
    // rectangle; a first black key as tall as the view makes that 0, and velocityFor then returns
    // 127.
    const int32_t span = blackKey ? size.height() - blackKeyRects[0].bottom : size.height();
    return velocityFor(where.y - size.top, span);
}

void KwKeyboardView::request(int32_t note, int32_t velocity)
{
    // A failed beginEdit drops the press; beginEdit has already lowered the hold again.
    if (noteState == nullptr || !inMidiRange(note) || !noteState->beginEdit())
        return;
    noteState->requestPress(note, velocity);
    noteState->endEdit();
}

void KwKeyboardView::release(int32_t note)
{
    if (noteState == nullptr || !inMidiRange(note) || !noteState->beginEdit())
        return;
    // Releases are appended as they come, with no check for duplicates.
    noteState->releaseRequests.push_back(note);
    noteState->endEdit();
}

void KwKeyboardView::draw(CDrawContext* context)
{
    if (!isVisible() || hidden || whiteKeyBitmapCF == nullptr || blackKeyBitmap == nullptr || noteState == nullptr)
        return;
    // The snapshot is taken before painting, so updateView compares the live words against what
    // this pass shows.
    copyHeld(noteState, drawnHeldNotes);
    drawnBaseNote = baseNoteSource != nullptr ? *baseNoteSource : 0.0f;
    const int32_t base = baseNote();
    const int32_t k = keyWidth();
    const int32_t height = size.height();

    // The extra top key adds one white key beyond the last whole octave.
    const int32_t whiteCount = octaveCount * 7 + (extraTopKey ? 1 : 0) - whiteKeysCut;
    bool previousHeld = false;
    for (int32_t key = 0; key < whiteCount; ++key)
    {
        // Example: base 48, key 9 gives octave 1, place 2, so 48 + 12 + 4 = 64.
        const int32_t note = base + 12 * (key / 7) + kWhiteOffsets[key % 7];
        const bool held = drawnHeld(drawnHeldNotes, note);
        CBitmap* bitmap = whiteBitmapFor(key, whiteKeyBitmapCF, whiteKeyBitmapDGA, whiteKeyBitmapEB, firstKeyBitmap);
        // Frame 0 at rest, 1 held, 2 held with the white key to its left also held and joining on;
        // the note's mark is then added.
        int32_t frame = held ? ((previousHeld && joinHeldKeys) ? 2 : 1) : 0;
        frame += noteState->markOf(note);
        // Updated before the bitmap and draw-mode checks, so joining follows the order of the
        // notes even for keys that are skipped.
        previousHeld = held && joinHeldKeys;
        if (bitmap == nullptr)
            continue;
        // Mode 1 paints only held or marked white keys, leaving keys at rest to whatever lies
        // beneath.
        if (drawMode == 1 && frame == 0)
            continue;
        // Mode 2 also skips keys at rest and moves every other frame down by one, as if the strip
        // had no rest frame.
        if (drawMode == 2)
        {
            if (frame == 0)
                continue;
            frame -= 1;
        }
        // A negative mark can take the frame below 0; such keys are not drawn.
        if (frame < 0)
            continue;
        const CRect r(size.left + key * k, size.top, size.left + (key + 1) * k, size.bottom);
        // The frames are stacked vertically, each as tall as the view, so frame f starts at f x
        // height in the strip.
        bitmap->draw(context, r, CPoint(0, frame * height));
    }

    const int32_t blackHeight = blackKeyRects[0].height();
    for (int32_t o = 0; o < octaveCount; ++o)
    {
        // Only the last octave loses `blackKeysCut` keys from its top.
        const int32_t count = o == octaveCount - 1 ? 5 - blackKeysCut : 5;
        const int32_t x0 = size.left + 7 * o * k;
        for (int32_t i = 0; i < count; ++i)
        {
            const int32_t note = base + 12 * o + kBlackOffsets[i];
            // Black keys have no joined frame: 0 at rest, 1 held, plus the mark.
            int32_t frame = (drawnHeld(drawnHeldNotes, note) ? 1 : 0) + noteState->markOf(note);
            if (drawMode == 1)
            {
                // A pressed white neighbour drawn before has painted over a black key at rest.
                const bool neighbourHeld = drawnHeld(drawnHeldNotes, note + 1) || drawnHeld(drawnHeldNotes, note - 1);
                if (frame == 0 && !neighbourHeld)
                    continue;
            }
            else if (drawMode == 2)
            {
                if (frame == 0)
                    continue;
                frame -= 1;
            }
            if (frame < 0)
                continue;
            CRect r = blackKeyRects[i];
            r.offset(x0, size.top);
            // Black frames are stacked at the height of the first black key rectangle.
            blackKeyBitmap->draw(context, r, CPoint(0, frame * blackHeight));
        }
    }
    setDirty(false);
}

CMouseEventResult KwKeyboardView::onMouseDown(CPoint& where, const long& buttons)
{
    // Without the white strip the view takes the mouse only in value mode; a right click is
    // refused when `rightButtonIgnored` is set.
    if (!size.pointInsideInclusive(where) || !isVisible() || (whiteKeyBitmapCF == nullptr && !valueMode) ||
        (rightButtonIgnored && (buttons & kRButton)))
        return kMouseEventNotHandled;
    const KwKeyHit hit = keyAt(where);
    // A point on no key is consumed without asking for move or up events, and `pressedKey` keeps
    // its value.
    if (hit.note == -1)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // The velocity is worked out before the button test because both branches and the key listener
    // use it.
    const int32_t velocity = velocityAt(where, hit.black);
    if (buttons & kLButton)
    {
        if (valueMode)
        {
            setValue(static_cast<float>(hit.note));
            pressedKey = hit.note;
            if (listener != nullptr)
                listener->valueChanged(this);
        }
        else
        {
            // requestPress skips a note already held or already queued, but `pressedKey` is set
            // either way, so mouse up still queues its release.
            request(hit.note, velocity);
            pressedKey = hit.note;
        }
        if (keyListener != nullptr)
            keyListener->keyPressed(hit.note, velocity, false);
    }
    else if ((buttons & kRButton) && noteState != nullptr)
    {
        // A silent note stays on after the release (latched); a held one is ended by this press's release.
        if (!noteState->isHeld(hit.note))
            request(hit.note, velocity);
        else
            pressedKey = hit.note;
        // The listener hears `latched` true even when this press is the one that will end a held
        // note.
        if (keyListener != nullptr)
            keyListener->keyPressed(hit.note, velocity, true);
    }
    // onMouseMoved acts only while this flag is set, and only a handled press on a key sets it.
    mouseIsDown = true;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwKeyboardView::onMouseUp(CPoint&, const long&)
{
    mouseIsDown = false;
    // After a right click on a silent note `pressedKey` is still -1, so the up leaves the note
    // sounding.
    if (pressedKey != -1)
    {
        if (valueMode)
        {
            // -1 is the value for no key while in value mode.
            setValue(-1.0f);
            if (listener != nullptr)
                listener->valueChanged(this);
        }
        else
            release(pressedKey);
    }
    pressedKey = -1;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwKeyboardView::onMouseMoved(CPoint& where, const long& buttons)
{
    if (!mouseIsDown || !size.pointInsideInclusive(where) || !(buttons & kLButton))
        return kMouseEventHandled;
    const KwKeyHit hit = keyAt(where);
    // A drag that stays on the same key changes nothing, so the note is not struck again.
    if (hit.note == -1 || hit.note == pressedKey)
        return kMouseEventHandled;
    if (valueMode)
    {
        setValue(static_cast<float>(hit.note));
        if (listener != nullptr)
            listener->valueChanged(this);
        pressedKey = hit.note;
    }
    else if (noteState != nullptr)
    {
        // The old key's release and the new key's press enter the lists in one edit; when
        // beginEdit fails neither is queued, yet `pressedKey` still moves to the new key.
        if (noteState->beginEdit())
        {
            if (pressedKey != -1 && inMidiRange(pressedKey))
                noteState->releaseRequests.push_back(pressedKey);
            if (inMidiRange(hit.note))
                noteState->requestPress(hit.note, kDragVelocity);
            noteState->endEdit();
        }
        pressedKey = hit.note;
    }
    setDirty(true);
    return kMouseEventHandled;
}

void KwKeyboardView::updateView(void* context)
{
    if (hidden)
        return;
    // Catches notes the producer started or ended since the last draw, which never mark the view
    // dirty by themselves.
    const bool heldChanged = noteState != nullptr && heldDiffers(noteState, drawnHeldNotes);
    if (isDirty() || heldChanged)
    {
        // With a context the view draws at once; without one it only marks itself dirty for a
        // later pass.
        if (context != nullptr)
        {
            setDirty(false);
            draw(static_cast<CDrawContext*>(context));
        }
        else
            setDirty(true);
        return;
    }
    // A base note change only marks the view dirty, so the next call redraws it.
    if (baseNoteSource != nullptr && *baseNoteSource != drawnBaseNote)
        setDirty(true);
}

void KwKeyboardView::valueChanged(CControl* sender)
{
    if (sender == nullptr)
        return;
    if (sender == this && listener != nullptr)
        listener->valueChanged(this);
    // Tags other than the octave buttons raise a message box, unless one is already open.
    if (!stepOctave(baseNoteSource, octaveCount, sender->getTag(), sender->getValue()) && !messageBoxOpen.load())
        showMessageBox("unknown value in KwKeyboardView::valueChanged : val:");
    setDirty(true);
}

// ---- KwKeyboardView2 ----

KwKeyboardView2::KwKeyboardView2(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr)
{
    typeCode = kTypeKeyboard;
}

int32_t KwKeyboardView2::keyWidth() const
{
    const int32_t w = bitmapWidth(whiteKeyBitmapCF);
    return w > 0 ? w : 12;
}

int32_t KwKeyboardView2::baseNote() const
{
    return baseNoteSource != nullptr ? truncToInt(*baseNoteSource) : 0;
}

KwKeyHit KwKeyboardView2::keyAt(const CPoint& where) const
{
    const int32_t width = size.width();
    if (width <= 0)
        return {};
    // This view finds the white key from the point's share of the whole view width over all
    // octaves, not from the bitmap's key width. Example: width 336, four octaves, x 100 gives 100
    // / 336 x 28 = 8.33, octave 1.
    const int32_t whole = truncToInt(static_cast<float>(where.x - size.left) / static_cast<float>(width) *
                                     static_cast<float>(octaveCount * 7));
    KwKeyHit hit = keyInOctave(size, blackKeyRects, whole / 7, keyWidth(), baseNote(), where);
    // The black flag is cleared; this view always measures velocity over the full height.
    hit.black = false;
    return hit;
}

int32_t KwKeyboardView2::velocityAt(const CPoint& where) const
{
    return velocityFor(where.y - size.top, size.height());
}

void KwKeyboardView2::draw(CDrawContext* context)
{
    // Without the selected-note source there is nothing to show, so nothing is drawn.
    if (!isVisible() || hidden || whiteKeyBitmapCF == nullptr || blackKeyBitmap == nullptr || noteState == nullptr ||
        selectedNoteSource == nullptr)
        return;
    drawnSelectedNote = *selectedNoteSource;
    drawnBaseNote = baseNoteSource != nullptr ? *baseNoteSource : 0.0f;
    // The selected float is truncated and compared with each key's note; a selection outside the
    // shown range lights no key.
    const int32_t selected = truncToInt(drawnSelectedNote);
    const int32_t base = baseNote();
    const int32_t k = keyWidth();
    const int32_t height = size.height();

    bool previousSelected = false;
    for (int32_t key = 0; key < octaveCount * 7; ++key)
    {
        const int32_t note = base + 12 * (key / 7) + kWhiteOffsets[key % 7];
        const bool on = note == selected;
        CBitmap* bitmap = whiteBitmapFor(key, whiteKeyBitmapCF, whiteKeyBitmapDGA, whiteKeyBitmapEB, firstKeyBitmap);
        const int32_t frame = (on ? ((previousSelected && joinHeldKeys) ? 2 : 1) : 0) + noteState->markOf(note);
        previousSelected = on && joinHeldKeys;
        if (bitmap == nullptr || frame < 0)
            continue;
        const CRect r(size.left + key * k, size.top, size.left + (key + 1) * k, size.bottom);
        bitmap->draw(context, r, CPoint(0, frame * height));
    }
    const int32_t blackHeight = blackKeyRects[0].height();
    // Every octave draws all five black keys; this view has no cut.
    for (int32_t o = 0; o < octaveCount; ++o)
        for (int32_t i = 0; i < 5; ++i)
        {
            const int32_t note = base + 12 * o + kBlackOffsets[i];
            const int32_t frame = (note == selected ? 1 : 0) + noteState->markOf(note);
            if (frame < 0)
                continue;
            CRect r = blackKeyRects[i];
            r.offset(size.left + 7 * o * k, size.top);
            blackKeyBitmap->draw(context, r, CPoint(0, frame * blackHeight));
        }
    setDirty(false);
}

CMouseEventResult KwKeyboardView2::onMouseDown(CPoint& where, const long& buttons)
{
    if (!size.pointInsideInclusive(where) || !isVisible() || (whiteKeyBitmapCF == nullptr && !valueMode))
        return kMouseEventNotHandled;
    const KwKeyHit hit = keyAt(where);
    if (hit.note == -1)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    const int32_t velocity = velocityAt(where);
    // Each call is its own edit session; a failed beginEdit drops the press.
    auto request = [this](int32_t note, int32_t v)
    {
        if (noteState != nullptr && inMidiRange(note) && noteState->beginEdit())
        {
            noteState->requestPress(note, v);
            noteState->endEdit();
        }
    };
    if (buttons & kLButton)
    {
        if (valueMode)
        {
            setValue(static_cast<float>(hit.note));
            pressedKey = hit.note;
            if (listener != nullptr)
                listener->valueChanged(this);
        }
        else
        {
            request(hit.note, velocity);
            pressedKey = hit.note;
        }
        if (keyListener != nullptr)
            keyListener->keyPressed(hit.note, velocity, false);
    }
    else if (rightButtonLatch && (buttons & kRButton) && noteState != nullptr)
    {
        if (!noteState->isHeld(hit.note))
            request(hit.note, velocity);
        else
            pressedKey = hit.note;
        if (keyListener != nullptr)
            keyListener->keyPressed(hit.note, velocity, true);
    }
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwKeyboardView2::onMouseUp(CPoint&, const long&)
{
    if (pressedKey != -1)
    {
        if (valueMode)
        {
            setValue(-1.0f);
            if (listener != nullptr)
                listener->valueChanged(this);
        }
        else if (noteState != nullptr && inMidiRange(pressedKey) && noteState->beginEdit())
        {
            noteState->releaseRequests.push_back(pressedKey);
            noteState->endEdit();
        }
    }
    pressedKey = -1;
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult KwKeyboardView2::onMouseMoved(CPoint& where, const long& buttons)
{
    // This view keeps no mouse-down flag, so any move with the left button down inside the view
    // can play a key.
    if (!size.pointInsideInclusive(where) || !(buttons & kLButton))
        return kMouseEventHandled;
    const KwKeyHit hit = keyAt(where);
    if (hit.note != -1 && hit.note != pressedKey)
    {
        if (valueMode)
        {
            setValue(static_cast<float>(hit.note));
            if (listener != nullptr)
                listener->valueChanged(this);
            pressedKey = hit.note;
        }
        else if (noteState != nullptr)
        {
            if (noteState->beginEdit())
            {
                if (pressedKey != -1 && inMidiRange(pressedKey))
                    noteState->releaseRequests.push_back(pressedKey);
                if (inMidiRange(hit.note))
                    noteState->requestPress(hit.note, kDragVelocity);
                noteState->endEdit();
            }
            pressedKey = hit.note;
        }
    }
    setDirty(true);
    return kMouseEventHandled;
}

void KwKeyboardView2::updateView(void* context)
{
    if (hidden)
        return;
    const float selected = selectedNoteSource != nullptr ? *selectedNoteSource : 0.0f;
    // Only the selected note and the dirty flag trigger a draw here; changes to the held notes do
    // not.
    if (isDirty() || selected != drawnSelectedNote)
    {
        if (context != nullptr)
        {
            setDirty(false);
            draw(static_cast<CDrawContext*>(context));
        }
        else
            setDirty(true);
        return;
    }
    if (baseNoteSource != nullptr && *baseNoteSource != drawnBaseNote)
        setDirty(true);
}

void KwKeyboardView2::valueChanged(CControl* sender)
{
    if (sender == nullptr)
        return;
    if (sender == this && listener != nullptr)
        listener->valueChanged(this);
    if (!stepOctave(baseNoteSource, octaveCount, sender->getTag(), sender->getValue()) && !messageBoxOpen.load())
        showMessageBox("unknown value in KwKeyboardView2::valueChanged : val:");
    setDirty(true);
}

// ---- KwKeyboardView3 ----

KwKeyboardView3::KwKeyboardView3(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame)
    : KwControl(r, listener, tag, frame, nullptr)
{
}

void KwKeyboardView3::setWhiteKeyCount(float count)
{
    // Truncated, so 30.7 keys becomes 30.
    int32_t n = truncToInt(count);
    // At least one key (the key width divides by the count); at most what fits from note 0.
    n = n < 1 ? 1 : (n > kMaxWhiteKeys ? kMaxWhiteKeys : n);
    whiteKeyCount = n;
    // Lowers by octaves until the top fits. Example: lowest 36, 60 keys: 36 + 103.2 + 1 = 140.2 is
    // too high; 24 gives 128.2, still too high; 12 gives 116.2 and stops.
    while (static_cast<double>(lowestNote) + static_cast<double>(whiteKeyCount) * 1.72 + 1.0 >= 128.0 &&
           lowestNote >= 12)
        lowestNote -= 12;
}

int32_t KwKeyboardView3::blackKeyNote(int32_t k) const
{
    const int32_t place = k % 7;
    // E and B (places 2 and 6) have no black key to their right.
    if (place == 2 || place == 6)
        return -1;
    constexpr int32_t kBlackByPlace[7] = {1, 3, -1, 6, 8, 10, -1};
    // Example: lowestNote 36, k 10 (place 3, F) gives 36 + 12 + 6 = 54.
    return lowestNote + 12 * (k / 7) + kBlackByPlace[place];
}

void KwKeyboardView3::draw(CDrawContext* context)
{
    if (!isVisible() || noteState == nullptr)
        return;
    copyHeld(noteState, drawnHeldNotes);
    // Held at 1 or more so the width division below never divides by zero.
    const int32_t count = whiteKeyCount < 1 ? 1 : whiteKeyCount;
    // The key width stays a float and x accumulates as a float, so rounding spreads over the keys
    // instead of piling up at the right edge.
    const float w = static_cast<float>(size.width()) / static_cast<float>(count);
    // h is half a black key: its width is blackKeyWidth of a white key, centred on the boundary at
    // x.
    const float h = 0.5f * blackKeyWidth * w;
    const int32_t blackHeight = truncToInt(static_cast<float>(size.height()) * blackKeyHeight);

    context->setFillColor(CColor{255, 255, 0, 255});
    context->setFrameColor(CColor{0, 0, 0, 255});
    float x = static_cast<float>(size.left);
    for (int32_t k = 0; k < count; ++k)
    {
        const float next = x + w;
        context->drawRect(CRect(truncToInt(x), size.top, truncToInt(next), size.bottom), kDrawFilledAndStroked);
        x = next;
    }

    x = static_cast<float>(size.left);
    for (int32_t k = 0; k < count; ++k)
    {
        x += w;
        const int32_t note = blackKeyNote(k);
        if (note < 0)
            continue;
        // The last white key's black key is clipped at the view's right edge.
        const int32_t right = k == count - 1 ? truncToInt(x) : truncToInt(x + h);
        // The mark is looked up by the black key's own note, the number the idle tick writes marks by.
        context->setFillColor(noteState->markOf(note) != 0 ? CColor{255, 0, 0, 255} : CColor{0, 255, 0, 255});
        context->drawRect(CRect(truncToInt(x - h), size.top, right, size.top + blackHeight), kDrawFilledAndStroked);
    }
    setDirty(false);
}

void KwKeyboardView3::updateView(void*)
{
    if (!isVisible())
        return;
    // Only marks the view dirty; this view never draws from updateView.
    if (isDirty() || (noteState != nullptr && heldDiffers(noteState, drawnHeldNotes)))
        setDirty(true);
    // The white key count follows the owner's float; setWhiteKeyCount may also lower `lowestNote`.
    if (whiteKeyCountSource != nullptr && truncToInt(*whiteKeyCountSource) != whiteKeyCount)
    {
        setWhiteKeyCount(*whiteKeyCountSource);
        setDirty(true);
    }
    // Moves the single mark: the old note's mark is cleared before the new one is set, and a value
    // of 0 or 128 and above sets none.
    if (markedNoteSource != nullptr && noteState != nullptr && *markedNoteSource != drawnMarkedNote)
    {
        const float previous = drawnMarkedNote;
        if (previous > 0.0f && previous < 128.0f)
            noteState->noteMarks[truncToInt(previous)] = 0;
        drawnMarkedNote = *markedNoteSource;
        if (drawnMarkedNote > 0.0f && drawnMarkedNote < 128.0f)
            noteState->noteMarks[truncToInt(drawnMarkedNote)] = 1;
        setDirty(true);
    }
}

void KwKeyboardView3::valueChanged(CControl* sender)
{
    if (sender == nullptr)
        return;
    if (sender == this && listener != nullptr)
        listener->valueChanged(this);
    switch (sender->getTag())
    {
    case kKeyboardOctaveUpTag:
        // Example: lowest 36 with 25 keys: 36 + 1 + 43 = 80 < 122, so the keyboard moves up to 48.
        if (static_cast<double>(lowestNote) + 1.0 + static_cast<double>(whiteKeyCount) * 1.72 < 122.0)
            lowestNote += 12;
        break;
    case kKeyboardOctaveDownTag:
        // 24 steps down to 12; 12 stays, though setWhiteKeyCount can take it lower.
        if (lowestNote > 12)
            lowestNote -= 12;
        break;
    case kKeyboardHoldTag:
        // Switching hold off clears all pending presses and queues a release for every held note,
        // in one edit; a failed beginEdit drops the whole change.
        if (sender->getValue() == 0.0f && noteState != nullptr && noteState->beginEdit())
        {
            noteState->pressRequests.clear();
            for (int32_t note = 0; note < KwKeyboardNoteState::kNotes; ++note)
                if (noteState->isHeld(note))
                    noteState->releaseRequests.push_back(note);
            noteState->endEdit();
        }
        break;
    default:
        if (!messageBoxOpen.load())
            showMessageBox("unknown value in KwKeyboardView::valueChanged : val:");
        break;
    }
    setDirty(true);
}
