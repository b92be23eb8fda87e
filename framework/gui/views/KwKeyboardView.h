#pragma once

#include "framework/gui/KwControl.h"
#include "framework/gui/views/KwKeyboardNoteState.h"

#include <cstdint>

class CBitmap;

// Tags of the companion controls the owner wires to a keyboard.
inline constexpr long kKeyboardOctaveUpTag = 10055;
inline constexpr long kKeyboardOctaveDownTag = 10056;
inline constexpr long kKeyboardHoldTag = 10057;

// What a hit test of a bitmap keyboard found: a note (-1: no key) and whether it was a black key.
struct KwKeyHit
{
    int32_t note = -1;
    bool black = false;
};

// A keyboard of whole octaves drawn from key film strips (frame 0 at rest, 1 pressed, 2 pressed and joined to
// the pressed key on its left, higher frames through the note marks). The mouse plays notes through the note
// state's request lists, the velocity taken from the height of the click; in value mode the keyboard is a plain
// control whose value is the note under the mouse. UI thread; bitmaps, note state, listener and the base-note
// source belong to the owner.
class KwKeyboardView : public KwControl, public CControlListener
{
  public:
    KwKeyboardView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame, bool extraTopKey);
    ~KwKeyboardView() override = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    // True for "KwKV" only.
    bool isTypeOf(const char* name) const override;
    void updateView(void* context = nullptr) override;
    // UI thread: the octave buttons.
    void valueChanged(CControl* sender) override;

    // The key under a point inside the view.
    KwKeyHit keyAt(const CPoint& where) const;
    // 27..127 from the height of the point.
    int32_t velocityAt(const CPoint& where, bool blackKey) const;
    // The width of a white key: the width of `whiteKeyBitmapCF`, 12 without it.
    int32_t keyWidth() const;
    int32_t baseNote() const;

    uint32_t drawnHeldNotes[4] = {0, 0, 0, 0};
    CRect blackKeyRects[5];
    KwKeyboardNoteState* noteState = nullptr;
    KwKeyboardListener* keyListener = nullptr;
    CBitmap* whiteKeyBitmapCF = nullptr;
    CBitmap* whiteKeyBitmapDGA = nullptr;
    CBitmap* whiteKeyBitmapEB = nullptr;
    CBitmap* blackKeyBitmap = nullptr;
    CBitmap* firstKeyBitmap = nullptr;
    float* baseNoteSource = nullptr;
    float drawnBaseNote = -1.0f;
    int32_t octaveCount = 4;
    int32_t drawMode = 0;
    int32_t whiteKeysCut = 0;
    int32_t blackKeysCut = 0;
    int32_t pressedKey = -1;
    bool mouseIsDown = false;
    bool joinHeldKeys = false;
    bool valueMode = false;
    bool hidden = false;
    bool extraTopKey = false;
    bool rightButtonIgnored = false;

  private:
    void request(int32_t note, int32_t velocity);
    void release(int32_t note);
};

// The same bitmap keyboard showing one selected note, read from an owner's float, instead of the held notes.
class KwKeyboardView2 : public KwControl, public CControlListener
{
  public:
    KwKeyboardView2(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwKeyboardView2() override = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    void updateView(void* context = nullptr) override;
    // UI thread: the octave buttons.
    void valueChanged(CControl* sender) override;

    // The octave is found in proportion to the view's width.
    KwKeyHit keyAt(const CPoint& where) const;
    int32_t velocityAt(const CPoint& where) const;
    int32_t keyWidth() const;
    int32_t baseNote() const;

    uint32_t drawnHeldNotes[4] = {0, 0, 0, 0};
    CRect blackKeyRects[5];
    KwKeyboardNoteState* noteState = nullptr;
    KwKeyboardListener* keyListener = nullptr;
    CBitmap* whiteKeyBitmapCF = nullptr;
    CBitmap* whiteKeyBitmapDGA = nullptr;
    CBitmap* whiteKeyBitmapEB = nullptr;
    CBitmap* blackKeyBitmap = nullptr;
    CBitmap* firstKeyBitmap = nullptr;
    float* baseNoteSource = nullptr;
    float* selectedNoteSource = nullptr;
    float drawnSelectedNote = 0.0f;
    float drawnBaseNote = -1.0f;
    int32_t octaveCount = 4;
    int32_t pressedKey = -1;
    bool joinHeldKeys = false;
    bool valueMode = false;
    bool hidden = false;
    bool rightButtonLatch = false;
};

// A schematic keyboard of filled rectangles that ignores the mouse: it shows a marked note, keeps its keys
// inside the MIDI range and has a hold switch whose off position releases every held note. UI thread.
class KwKeyboardView3 : public KwControl, public CControlListener
{
  public:
    // The widest keyboard that fits the MIDI range from note 0: 0 + 73 x 1.72 + 1 < 128.
    static constexpr int32_t kMaxWhiteKeys = 73;

    KwKeyboardView3(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame);
    ~KwKeyboardView3() override = default;

    void draw(CDrawContext* context) override;
    void updateView(void* context = nullptr) override;
    // UI thread: octave buttons and the hold switch.
    void valueChanged(CControl* sender) override;

    // Takes the count (at least 1, at most kMaxWhiteKeys) and lowers `lowestNote` by octaves, never below 0,
    // until the keys fit the MIDI range. Does not redraw.
    void setWhiteKeyCount(float count);
    // The note of the black key right of white key k, or -1 where the pattern has none (after E and B).
    int32_t blackKeyNote(int32_t k) const;

    uint32_t drawnHeldNotes[4] = {0, 0, 0, 0};
    KwKeyboardNoteState* noteState = nullptr;
    int32_t whiteKeyCount = 25;
    int32_t lowestNote = 36;
    float blackKeyHeight = 0.6f;
    float blackKeyWidth = 0.6f;
    float* whiteKeyCountSource = nullptr;
    float* markedNoteSource = nullptr;
    float drawnMarkedNote = -1.0f;
};
