/*
 * Tests the piano keyboard views against known pixel geometry. It covers hit testing and velocity,
 * the press and release requests queued into a KwKeyboardNoteState, right-button latching, value
 * mode, octave buttons held inside the MIDI range, and reports for unknown tags. It also covers
 * draw modes read back through film-strip colours, the KwKeyboardView2 and KwKeyboardView3
 * variants, and the note state's edit/consume exclusion. Helpers paint solid-colour strips, then
 * wire bitmaps, black-key rectangles, the note state and a base-note float into a view. The view
 * reads the base note through that pointer, so a test can change what it plays or draws by
 * assigning the local float between calls.
 */
#include "framework/gui/views/KwKeyboardView.h"

#include "../gui/KwGuiTestSupport.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/win/KwMessageBox.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <memory>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace kwgui;

namespace
{
// Geometry of the test keyboards: white keys 10 pixels wide and 60 high, black keys 6 x 36.
constexpr int kLeft = 10;
// With the keyboard's left at 10, the first C covers x 10..20 and D starts at 21; the hit cases
// below rely on these numbers.
constexpr int kTop = 10;
constexpr int kKeyWidth = 10;
constexpr int kHeight = 60;
constexpr int kBlackHeight = 36;

// A film strip of `frames` frames of w x h, frame f painted in colours[f].
std::unique_ptr<CBitmap> strip(int w, int h, const std::vector<uint32_t>& colours)
{
    // Frames are stacked vertically: frame f occupies rows f*h up to f*h + h - 1, so a 4-frame
    // strip of 60-row keys is 240 rows high.
    auto bitmap = std::make_unique<CBitmap>(w, h * static_cast<int>(colours.size()));
    for (size_t f = 0; f < colours.size(); ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bitmap->getSurface()->setPixel(x, static_cast<int>(f) * h + y, 0xFF000000u | colours[f]);
    // The surface is flagged once, after every pixel of the strip has been written directly.
    bitmap->getSurface()->markDirty();
    return bitmap;
}

// Each colour is one strip frame, so a pixel read from a drawn keyboard tells which frame the view
// chose. White frames are 0 rest, 1 pressed, 2 joined and 3 marked; black frames are 0 rest, 1
// pressed and 2 marked.
constexpr uint32_t kWhiteRest = rgb(240, 240, 240);
constexpr uint32_t kWhitePressed = rgb(0, 120, 255);
constexpr uint32_t kWhiteJoined = rgb(0, 60, 130);
constexpr uint32_t kWhiteMarked = rgb(255, 0, 255);
constexpr uint32_t kBlackRest = rgb(20, 20, 20);
constexpr uint32_t kBlackPressed = rgb(255, 80, 0);
constexpr uint32_t kBlackMarked = rgb(0, 255, 0);
// Cleared into the surface before drawing, so a key the view leaves out reads back as this colour.
constexpr uint32_t kBackground = rgb(1, 2, 3);

// Owns the strips; views only get raw pointers, so a Strips must outlive every view wired to it.
struct Strips
{
    std::unique_ptr<CBitmap> white = strip(kKeyWidth, kHeight, {kWhiteRest, kWhitePressed, kWhiteJoined, kWhiteMarked});
    std::unique_ptr<CBitmap> black = strip(6, kBlackHeight, {kBlackRest, kBlackPressed, kBlackMarked});
};

// All three white-key bitmaps share one strip, so drawings differ only by frame index, not by key
// shape.
template <class View> void wire(View& view, Strips& s, KwKeyboardNoteState* state, float* base)
{
    view.whiteKeyBitmapCF = s.white.get();
    view.whiteKeyBitmapDGA = s.white.get();
    view.whiteKeyBitmapEB = s.white.get();
    view.blackKeyBitmap = s.black.get();
    // Black-key lefts within one octave, for C sharp, D sharp, F sharp, G sharp and A sharp. There
    // is a gap from 26 to 36 because there is no black key between E and F. Each key is 6 wide and
    // kBlackHeight tall.
    const int lefts[5] = {6, 16, 36, 46, 56};
    for (int i = 0; i < 5; ++i)
        view.blackKeyRects[i] = CRect(lefts[i], 0, lefts[i] + 6, kBlackHeight);
    // Neither pointer is owned; the caller's state and base float must live as long as the view
    // uses them.
    view.noteState = state;
    view.baseNoteSource = base;
}

CRect keyboardRect(int octaves, bool extra = false)
{
    // The width is one 10-pixel key per white key: 4 octaves give 280 pixels (x 10..290), and
    // extra adds one more white key on the right.
    return CRect(kLeft, kTop, kLeft + (octaves * 7 + (extra ? 1 : 0)) * kKeyWidth, kTop + kHeight);
}

struct Presses
{
    std::vector<std::pair<int, int>> list;
};
// Decodes each packed press request into a (note, velocity) pair, so the tests can compare
// requests directly.
Presses pressesOf(const KwKeyboardNoteState& s)
{
    Presses p;
    for (uint32_t e : s.pressRequests)
        p.list.emplace_back(KwKeyboardNoteState::pressNote(e), KwKeyboardNoteState::pressVelocity(e));
    return p;
}

struct RecordingKeyListener : KwKeyboardListener
{
    // Every call is recorded, including presses that queue no request, so the tests can count
    // calls separately from requests.
    void keyPressed(int note, int velocity, bool latched) override { calls.push_back({note, velocity, latched}); }
    struct Call
    {
        int note;
        int velocity;
        bool latched;
    };
    std::vector<Call> calls;
};

struct CountingListener : CControlListener
{
    // Stores the control's value on each change; in value mode that value is the note under the
    // mouse.
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    std::vector<float> values;
};

struct MessageRecorder : KwMessageSink
{
    // The recorder installs itself as the message sink and keeps the sink it replaced, then
    // restores it on destruction. Texts are therefore captured only while a recorder is alive.
    MessageRecorder() : previous(setMessageSink(this)) {}
    ~MessageRecorder() override { setMessageSink(previous); }
    // The box is never shown: the text is kept and IDOK is returned at once.
    int show(const char*, const char* text, unsigned int) override
    {
        texts.emplace_back(text);
        return IDOK;
    }
    std::vector<std::string> texts;
    KwMessageSink* previous;
};
} // namespace

struct KeyHitCase
{
    int x;
    int y;
    // With base 48, each note is 48 plus the key's offset from the first C.
    int note; // -1: no key
    bool black;
    int velocity;
    const char* what;
};

// White-key velocity runs from 27 at the top row to 127 at y = 70. For example, y = 50 is 40 rows
// down and gives 27 + 40 * 100 / 60 ≈ 93. Black keys give 27 at their top, 77 twelve rows down and
// 127 at their bottom corner. At x = 289, the offset of 279 is octave 3, key B, so the note is 48
// + 36 + 11 = 95.
TEST(KwKeyboardViewTest, HitTestAndVelocityFollowTheKeyLayout)
{
    Strips s;
    KwKeyboardNoteState state;
    float base = 48.0f;
    KwKeyboardView view(keyboardRect(4), nullptr, 0, nullptr, false);
    wire(view, s, &state, &base);
    const KeyHitCase cases[] = {
        {10, 10, 48, false, 27, "top of the first C"},
        {10, 70, 48, false, 127, "bottom of the first C"},
        {20, 50, 48, false, 93, "border of C and D plays the left key"},
        {21, 50, 50, false, 93, "just right of the border"},
        {16, 10, 49, true, 27, "left edge of C sharp"},
        {32, 46, 51, true, 127, "bottom-right corner of D sharp"},
        {16, 22, 49, true, 77, "black keys span the height below them: 12 / 24"},
        {79, 60, 59, false, 110, "B of the first octave"},
        {80, 60, 60, false, 110, "the octave is found first: its border belongs to the right octave"},
        {66, 20, 58, true, 68, "A sharp"},
        {86, 20, 61, true, 68, "C sharp of the second octave"},
        {289, 40, 95, false, 77, "last B"},
    };
    for (const auto& c : cases)
    {
        // Velocity is checked against the hit's own black flag, because black and white keys scale
        // velocity differently.
        const KwKeyHit hit = view.keyAt(CPoint(c.x, c.y));
        EXPECT_EQ(hit.note, c.note) << c.what;
        EXPECT_EQ(hit.black, c.black) << c.what;
        EXPECT_EQ(view.velocityAt(CPoint(c.x, c.y), hit.black), c.velocity) << c.what;
    }
}

TEST(KwKeyboardViewTest, PressesQueueRequestsOnceAndReleasesEndThem)
{
    Strips s;
    KwKeyboardNoteState state;
    float base = 48.0f;
    RecordingKeyListener keys;
    KwKeyboardView view(keyboardRect(4), nullptr, 0, nullptr, false);
    wire(view, s, &state, &base);
    view.keyListener = &keys;

    // The press at (11, 40) lands on the first C, so the queued request is (48, 77).
    EXPECT_EQ(press(view, 11, 40), kMouseEventHandled);
    EXPECT_EQ(view.pressedKey, 48);
    EXPECT_TRUE(view.mouseIsDown);
    ASSERT_EQ(pressesOf(state).list.size(), 1u);
    EXPECT_EQ(pressesOf(state).list[0], std::make_pair(48, 77));
    ASSERT_EQ(keys.calls.size(), 1u);
    EXPECT_FALSE(keys.calls[0].latched);

    // Already requested: no second request, but the note is still the pressed key.
    release(view);
    EXPECT_FALSE(view.mouseIsDown);
    // The release asks for 48 to end even though its press request is still queued.
    EXPECT_EQ(state.releaseRequests, std::vector<int32_t>{48});
    press(view, 11, 40);
    // The earlier request for 48 is still in the list, so pressing again adds nothing but still
    // makes 48 the pressed key.
    EXPECT_EQ(pressesOf(state).list.size(), 1u);
    EXPECT_EQ(view.pressedKey, 48);

    // Already sounding: no request either.
    state.pressRequests.clear();
    // Marking D as held makes the next press on D queue nothing, because the note is already
    // sounding.
    state.setHeld(50, true);
    release(view);
    press(view, 25, 60);
    EXPECT_TRUE(state.pressRequests.empty());
    EXPECT_EQ(view.pressedKey, 50);

    // A drag to another key releases the old one and plays the new one at velocity 100.
    state.releaseRequests.clear();
    // Point (45, 65) is F (offset 35, below the black keys), so the drag ends 50 and queues 53 at
    // the fixed drag velocity of 100.
    EXPECT_EQ(drag(view, 45, 65), kMouseEventHandled);
    EXPECT_EQ(state.releaseRequests, std::vector<int32_t>{50});
    ASSERT_EQ(pressesOf(state).list.size(), 1u);
    EXPECT_EQ(pressesOf(state).list[0], std::make_pair(53, 100));
    EXPECT_EQ(view.pressedKey, 53);
    // Three presses so far each called the listener once, whether or not a request was queued; the
    // drag added no call.
    EXPECT_EQ(keys.calls.size(), 3u) << "dragging does not call the key listener";

    // Outside the view, or on no key: not handled / nothing wanted.
    EXPECT_EQ(press(view, 5, 40), kMouseEventNotHandled);
    view.whiteKeysCut = 0;
    KwKeyboardView bare(keyboardRect(1), nullptr, 0, nullptr, false);
    // The bare view has no key bitmaps wired, so outside value mode it refuses the press.
    EXPECT_EQ(press(bare, 11, 40), kMouseEventNotHandled) << "no key bitmap outside value mode";
}

TEST(KwKeyboardViewTest, RightButtonLatchesASilentNoteAndEndsAHeldOne)
{
    Strips s;
    KwKeyboardNoteState state;
    float base = 48.0f;
    RecordingKeyListener keys;
    KwKeyboardView view(keyboardRect(4), nullptr, 0, nullptr, false);
    wire(view, s, &state, &base);
    view.keyListener = &keys;

    // A right press on a silent note queues it as latched but does not make it the pressed key, so
    // the release that follows ends nothing.
    press(view, 11, 40, kRButton);
    EXPECT_EQ(pressesOf(state).list.size(), 1u);
    EXPECT_EQ(view.pressedKey, -1);
    release(view);
    EXPECT_TRUE(state.releaseRequests.empty()) << "a latched note stays on";
    ASSERT_EQ(keys.calls.size(), 1u);
    EXPECT_TRUE(keys.calls[0].latched);

    state.setHeld(48, true);
    // On a note that is already held, the right press takes it as the pressed key, and the release
    // then asks for it to end.
    press(view, 11, 40, kRButton);
    EXPECT_EQ(view.pressedKey, 48);
    release(view);
    EXPECT_EQ(state.releaseRequests, std::vector<int32_t>{48});

    view.rightButtonIgnored = true;
    // With right presses ignored, the view reports the press as not handled.
    EXPECT_EQ(press(view, 11, 40, kRButton), kMouseEventNotHandled);
}

TEST(KwKeyboardViewTest, ValueModeReportsTheNoteUnderTheMouse)
{
    KwKeyboardNoteState state;
    float base = 36.0f;
    CountingListener listener;
    KwKeyboardView view(keyboardRect(2), &listener, 7, nullptr, false);
    Strips s;
    wire(view, s, &state, &base);
    // The bitmap is removed to show that value mode works where a normal press would be refused.
    view.whiteKeyBitmapCF = nullptr; // value mode needs no bitmap
    view.valueMode = true;
    press(view, 11, 60);
    drag(view, 25, 60);
    release(view);
    // The press on C reports 36, the drag to D reports 38, and the release reports -1. No note
    // requests are queued.
    EXPECT_EQ(listener.values, (std::vector<float>{36.0f, 38.0f, -1.0f}));
    EXPECT_TRUE(state.pressRequests.empty());
    EXPECT_TRUE(state.releaseRequests.empty());
}

struct OctaveCase
{
    float base;
    long tag;
    float senderValue;
    float expected;
};

TEST(KwKeyboardViewTest, OctaveButtonsKeepTheKeysInsideTheMidiRange)
{
    // A four-octave view spans 48 notes, so a base is accepted only if base + 48 stays at or below
    // 120. A step down is refused if it would reach 0.
    const OctaveCase cases[] = {
        {60, kKeyboardOctaveUpTag, 1, 72},   // 48 + 72 = 120 is taken
        {72, kKeyboardOctaveUpTag, 1, 72},   // 48 + 84 = 132 is refused
        {60, kKeyboardOctaveUpTag, 0, 60},   // a button going off does nothing
        {24, kKeyboardOctaveDownTag, 1, 12}, //
        {12, kKeyboardOctaveDownTag, 1, 12}, // 0 is refused
    };
    for (const auto& c : cases)
    {
        float base = c.base;
        KwKeyboardView view(keyboardRect(4), nullptr, 0, nullptr, false);
        KwKeyboardView2 view2(keyboardRect(4), nullptr, 0, nullptr);
        view.baseNoteSource = &base;
        // The button's tag selects the direction, and a value of 0 does nothing.
        CControl button(CRect(0, 0, 1, 1), nullptr, c.tag);
        button.setValue(c.senderValue);
        view.valueChanged(&button);
        EXPECT_EQ(base, c.expected) << c.base << " " << c.tag;
        // The first view has changed base, so it is reset before the second view applies the same
        // rule.
        base = c.base;
        view2.baseNoteSource = &base;
        view2.valueChanged(&button);
        EXPECT_EQ(base, c.expected) << "view 2: " << c.base << " " << c.tag;
    }
}

TEST(KwKeyboardViewTest, UnknownTagsReportOnlyWhileNoBoxIsOpen)
{
    MessageRecorder messages;
    KwKeyboardView view(keyboardRect(1), nullptr, 0, nullptr, false);
    KwKeyboardView2 view2(keyboardRect(1), nullptr, 0, nullptr);
    KwKeyboardView3 view3(keyboardRect(1), nullptr, 0, nullptr);
    CControl other(CRect(0, 0, 1, 1), nullptr, 5);
    view.valueChanged(&other);
    view2.valueChanged(&other);
    view3.valueChanged(&other);
    ASSERT_EQ(messages.texts.size(), 3u);
    EXPECT_EQ(messages.texts[0], "unknown value in KwKeyboardView::valueChanged : val:");
    EXPECT_EQ(messages.texts[1], "unknown value in KwKeyboardView2::valueChanged : val:");
    // KwKeyboardView3 reports with the first view's text.
    EXPECT_EQ(messages.texts[2], "unknown value in KwKeyboardView::valueChanged : val:");
    // While messageBoxOpen is set, no new report is made. It is cleared before the count is
    // checked so that later reports are not silenced.
    messageBoxOpen.store(true);
    view.valueChanged(&other);
    messageBoxOpen.store(false);
    EXPECT_EQ(messages.texts.size(), 3u);
}

TEST(KwKeyboardViewTest, IsTypeOfAnswersOnlyItsOwnName)
{
    KwKeyboardView view(keyboardRect(1), nullptr, 0, nullptr, false);
    EXPECT_TRUE(view.isTypeOf("KwKV"));
    // Only "KwKV" answers true; the class's own name, base-class names, an empty string and null
    // all answer false.
    for (const char* name : {"CControl", "CView", "KwControl", "KwKeyboardView", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(view.isTypeOf(name)) << (name ? name : "null");
    EXPECT_EQ(view.typeCode, 9);
}

struct DrawModeCase
{
    int mode;
    uint32_t heldC;       // pixel of the held C (note 48)
    uint32_t restD;       // pixel of D at rest, below the black keys
    uint32_t blackAtRest; // C sharp, next to the held C
    uint32_t farBlack;    // F sharp, no held neighbour
    uint32_t markedE;     // E with mark 2
};

TEST(KwKeyboardViewTest, DrawModesPaintHeldMarkedAndRestingKeys)
{
    // Held: C (48). E (52) has mark 3: frame 3, or 2 in mode 2.
    const DrawModeCase cases[] = {
        {0, kWhitePressed, kWhiteRest, kBlackRest, kBlackRest, kWhiteMarked},
        {1, kWhitePressed, kBackground, kBlackRest, kBackground, kWhiteMarked},
        {2, kWhiteRest, kBackground, kWhiteRest, kBackground, kWhiteJoined},
    };
    for (const auto& c : cases)
    {
        Strips s;
        KwKeyboardNoteState state;
        float base = 48.0f;
        KwKeyboardView view(keyboardRect(2), nullptr, 0, nullptr, false);
        wire(view, s, &state, &base);
        view.octaveCount = 2;
        view.drawMode = c.mode;
        state.setHeld(48, true);
        state.noteMarks[52] = 3;
        // Probe points: (12,60) lies in C, (25,60) in D below the black keys, (18,20) in C sharp's
        // rectangle, (48,20) in F sharp, and (35,60) in E. The colour found at each point names
        // the frame drawn; kBackground means the key was left out.
        KwPixelSurface surface(170, 80);
        surface.clear(0xFF000000u | kBackground);
        CDrawContext context(&surface);
        view.draw(&context);
        // Each mode is also saved as an image, for inspection.
        surface.writePng(snapshotPath("keyboard-mode-" + std::to_string(c.mode)));
        EXPECT_EQ(rgbAt(surface, 12, 60), c.heldC) << c.mode;
        EXPECT_EQ(rgbAt(surface, 25, 60), c.restD) << c.mode;
        EXPECT_EQ(rgbAt(surface, 18, 20), c.blackAtRest) << c.mode;
        EXPECT_EQ(rgbAt(surface, 48, 20), c.farBlack) << c.mode;
        EXPECT_EQ(rgbAt(surface, 35, 60), c.markedE) << c.mode;
    }
}

TEST(KwKeyboardViewTest, JoinedKeysCutKeysAndTheExtraTopKey)
{
    Strips s;
    KwKeyboardNoteState state;
    float base = 48.0f;
    // The extra white key makes the view 80 wide; it holds the top C, note 60.
    KwKeyboardView view(keyboardRect(1, true), nullptr, 0, nullptr, true);
    wire(view, s, &state, &base);
    view.octaveCount = 1;
    view.joinHeldKeys = true;
    // Two cut black keys leave only C sharp, D sharp and F sharp drawn, so at (58,20) the white G
    // shows through at rest.
    view.blackKeysCut = 2; // G sharp and A sharp left off
    state.setHeld(48, true);
    state.setHeld(50, true);
    state.setHeld(53, true);
    state.setHeld(60, true);
    KwPixelSurface surface(100, 80);
    surface.clear(0xFF000000u | kBackground);
    CDrawContext context(&surface);
    view.draw(&context);
    surface.writePng(snapshotPath("keyboard-joined"));
    EXPECT_EQ(rgbAt(surface, 12, 60), kWhitePressed);
    // D gets the joined frame because C, its left neighbour, is held. F gets the plain pressed
    // frame because E is not held.
    EXPECT_EQ(rgbAt(surface, 22, 60), kWhiteJoined) << "D joins the held C on its left";
    EXPECT_EQ(rgbAt(surface, 42, 60), kWhitePressed) << "F: E on its left is not held";
    EXPECT_EQ(rgbAt(surface, 82, 60), kWhitePressed) << "the extra C";
    EXPECT_EQ(rgbAt(surface, 48, 20), kBlackRest) << "F sharp is drawn";
    EXPECT_EQ(rgbAt(surface, 58, 20), kWhiteRest) << "G sharp is cut";
    // Drawing copied the held set: the idle tick sees no change, then sees one.
    view.setDirty(false);
    view.updateView(nullptr);
    EXPECT_FALSE(view.isDirty());
    state.setHeld(55, true);
    view.updateView(nullptr);
    EXPECT_TRUE(view.isDirty());
    view.setDirty(false);
    state.setHeld(55, false);
    // Redrawing copies the held set again after 55 is released, so the last change seen is only
    // the new base note.
    view.draw(&context);
    base = 60.0f;
    view.updateView(nullptr);
    EXPECT_TRUE(view.isDirty()) << "a new base note redraws";
}

TEST(KwKeyboardViewTest, NotesPastTheMidiRangeAreNeitherRequestedNorMarked)
{
    Strips s;
    KwKeyboardNoteState state;
    float base = 120.0f;
    KwKeyboardView view(keyboardRect(2), nullptr, 0, nullptr, false);
    wire(view, s, &state, &base);
    // Point (85, 60) is the second octave's C, 120 + 12 = 132, which is past 127, so neither a
    // press nor a release is requested.
    press(view, 85, 60); // note 132
    EXPECT_TRUE(state.pressRequests.empty());
    release(view);
    EXPECT_TRUE(state.releaseRequests.empty());
    KwPixelSurface surface(170, 80);
    CDrawContext context(&surface);
    view.draw(&context);
    // The note past the range draws in the rest frame, because no held or mark entry exists for
    // it.
    EXPECT_EQ(rgbAt(surface, 85, 60), kWhiteRest);
}

TEST(KwKeyboardView2Test, ShowsTheSelectedNoteAndFindsOctavesByWidth)
{
    Strips s;
    KwKeyboardNoteState state;
    float base = 48.0f;
    float selected = 50.0f;
    KwKeyboardView2 view(keyboardRect(2), nullptr, 0, nullptr);
    wire(view, s, &state, &base);
    view.octaveCount = 2;
    KwPixelSurface surface(170, 80);
    CDrawContext context(&surface);
    view.draw(&context);
    // Without the selected-note source no key is drawn, so the surface keeps its zero pixels.
    EXPECT_EQ(rgbAt(surface, 22, 60), 0u) << "nothing drawn without the selected-note source";
    view.selectedNoteSource = &selected;
    view.draw(&context);
    surface.writePng(snapshotPath("keyboard2-selected"));
    EXPECT_EQ(rgbAt(surface, 22, 60), kWhitePressed);
    EXPECT_EQ(rgbAt(surface, 12, 60), kWhiteRest);
    // The view keeps the note it drew, and the idle check below compares against it.
    EXPECT_EQ(view.drawnSelectedNote, 50.0f);

    // Octaves are found from the view's width: x = 81 falls in the second octave's C, note 60.
    EXPECT_EQ(view.keyAt(CPoint(81, 60)).note, 60);
    EXPECT_EQ(view.keyAt(CPoint(16, 10)).note, 49);
    // This view reports no black keys: the C sharp area still gives 49, with the black flag false.
    EXPECT_FALSE(view.keyAt(CPoint(16, 10)).black);
    EXPECT_EQ(view.velocityAt(CPoint(16, 40)), 77) << "always the view height";

    view.setDirty(false);
    view.updateView(nullptr);
    EXPECT_FALSE(view.isDirty());
    selected = 52.0f;
    view.updateView(nullptr);
    EXPECT_TRUE(view.isDirty());

    // The right button plays only with the latch on.
    press(view, 11, 40, kRButton);
    EXPECT_TRUE(state.pressRequests.empty());
    view.rightButtonLatch = true;
    press(view, 11, 40, kRButton);
    EXPECT_EQ(state.pressRequests.size(), 1u);

    KwKeyboardView2 empty(CRect(10, 10, 10, 70), nullptr, 0, nullptr);
    // A zero-width view gives no key.
    EXPECT_EQ(empty.keyAt(CPoint(10, 20)).note, -1) << "a view of width 0 finds no key";
}

struct WhiteCountCase
{
    float count;
    int lowestBefore;
    int keys;
    int lowestAfter;
};

TEST(KwKeyboardView3Test, WhiteKeyCountLowersTheKeyboardIntoTheMidiRange)
{
    // The cases show the rules: the count is truncated, held between 1 and 73, and the lowest note
    // is moved down 12 at a time until the keyboard fits below 128. For 55 keys that means 36 to
    // 24; for 73 keys it means 36 to 0.
    const WhiteCountCase cases[] = {
        {50, 36, 50, 36},    // 36 + 87 = 123
        {55, 36, 55, 24},    // 36 + 95.6 >= 128, 24 + 95.6 is not
        {25.9f, 36, 25, 36}, //
        {73, 36, 73, 0},     // the widest that fits
        {200, 36, 73, 0},    // held to 73: the note never goes below 0
        {0, 36, 1, 36},      // at least one key: drawing divides by the count
        {-5, 36, 1, 36},
    };
    for (const auto& c : cases)
    {
        KwKeyboardView3 view(keyboardRect(2), nullptr, 0, nullptr);
        view.lowestNote = c.lowestBefore;
        view.setWhiteKeyCount(c.count);
        EXPECT_EQ(view.whiteKeyCount, c.keys) << c.count;
        EXPECT_EQ(view.lowestNote, c.lowestAfter) << c.count;
        // No count moves the lowest note below 0.
        EXPECT_GE(view.lowestNote, 0);
    }
}

TEST(KwKeyboardView3Test, OctaveButtonsAndTheHoldSwitch)
{
    KwKeyboardNoteState state;
    KwKeyboardView3 view(keyboardRect(2), nullptr, 0, nullptr);
    view.noteState = &state;
    CControl up(CRect(0, 0, 1, 1), nullptr, kKeyboardOctaveUpTag);
    CControl down(CRect(0, 0, 1, 1), nullptr, kKeyboardOctaveDownTag);
    // Six up-steps stop at 84, and nine down-steps then stop at 12, so both ends refuse further
    // steps.
    for (int i = 0; i < 6; ++i)
        view.valueChanged(&up);
    EXPECT_EQ(view.lowestNote, 84) << "84 + 1 + 43 = 128 is not below 122";
    for (int i = 0; i < 9; ++i)
        view.valueChanged(&down);
    EXPECT_EQ(view.lowestNote, 12);

    state.setHeld(64, true);
    state.setHeld(60, true);
    state.pressRequests.push_back(KwKeyboardNoteState::packPress(70, 90));
    CControl hold(CRect(0, 0, 1, 1), nullptr, kKeyboardHoldTag);
    hold.setValue(1.0f);
    // Switching hold on releases nothing and keeps the queued press.
    view.valueChanged(&hold);
    EXPECT_EQ(state.pressRequests.size(), 1u) << "switching on releases nothing";
    hold.setValue(0.0f);
    // Switching hold off drops the queued press for 70 and asks for each held note to end, in
    // ascending order.
    view.valueChanged(&hold);
    EXPECT_TRUE(state.pressRequests.empty());
    EXPECT_EQ(state.releaseRequests, (std::vector<int32_t>{60, 64}));
}

TEST(KwKeyboardView3Test, DrawsKeysAsRectanglesAndMarksTheMarkedNote)
{
    KwKeyboardNoteState state;
    float marked = 37.0f; // C sharp above the lowest C
    KwKeyboardView3 view(CRect(0, 0, 140, 50), nullptr, 0, nullptr);
    view.noteState = &state;
    view.whiteKeyCount = 14;
    // Fourteen white keys across 140 pixels make each key 10 wide. The 0.6 factors give black keys
    // of 30 rows and a half-width of 3 around each key border.
    view.blackKeyHeight = 0.6f; // 30 rows
    view.blackKeyWidth = 0.6f;  // h = 3
    view.markedNoteSource = &marked;
    // The idle update copies the marked note into noteMarks, and drawing reads it from there.
    view.updateView(nullptr);
    EXPECT_EQ(state.noteMarks[37], 1);
    KwPixelSurface surface(150, 60);
    CDrawContext context(&surface);
    view.draw(&context);
    surface.writePng(snapshotPath("keyboard3"));
    // White keys are yellow with black borders. The marked black key is red, and other black keys
    // are green.
    EXPECT_EQ(rgbAt(surface, 5, 40), rgb(255, 255, 0));
    EXPECT_EQ(rgbAt(surface, 10, 40), rgb(0, 0, 0)) << "frame of key 1 starts at x = 10";
    EXPECT_EQ(rgbAt(surface, 8, 10), rgb(255, 0, 0)) << "marked C sharp from 7 to 13";
    EXPECT_EQ(rgbAt(surface, 19, 10), rgb(0, 255, 0)) << "D sharp";
    EXPECT_EQ(rgbAt(surface, 33, 10), rgb(255, 255, 0)) << "no black key after E";
    EXPECT_EQ(rgbAt(surface, 41, 10), rgb(0, 255, 0)) << "F sharp";
    EXPECT_EQ(rgbAt(surface, 17, 31), rgb(255, 255, 0)) << "black keys are 30 rows high";

    marked = 40.0f;
    // A new marked note clears the old mark before setting the new one.
    view.updateView(nullptr);
    EXPECT_EQ(state.noteMarks[37], 0);
    EXPECT_EQ(state.noteMarks[40], 1);
    marked = 200.0f;
    view.updateView(nullptr);
    EXPECT_EQ(state.noteMarks[40], 0) << "a value outside the range clears the old mark and sets none";
}

TEST(KwKeyboardNoteStateTest, AnEditGivesUpWhenTheProducerNeverLetsGo)
{
    KwKeyboardNoteState state;
    // Bounds how long beginEdit waits for the consumer before it gives up.
    state.editWaitMs = 5;
    // A consumer that stays busy makes beginEdit fail after the wait, and the editor's hold is
    // withdrawn.
    state.consumerBusy.store(1);
    EXPECT_FALSE(state.beginEdit());
    EXPECT_EQ(state.editorHold.load(), 0) << "the hold is lowered again";

    Strips s;
    float base = 48.0f;
    KwKeyboardView view(keyboardRect(1), nullptr, 0, nullptr, false);
    wire(view, s, &state, &base);
    // The press reaches a state that cannot be edited, so its request is lost.
    press(view, 11, 40);
    EXPECT_TRUE(state.pressRequests.empty()) << "the change is dropped";
    state.consumerBusy.store(0);
    EXPECT_TRUE(state.beginConsume());
    // Consuming and editing exclude each other: each begin fails while the other side holds the
    // lists.
    EXPECT_FALSE(state.beginEdit()) << "the producer holds the lists";
    state.endConsume();
    EXPECT_TRUE(state.beginEdit());
    EXPECT_FALSE(state.beginConsume()) << "the editor holds the lists";
    EXPECT_EQ(state.consumerBusy.load(), 0);
    // Releases the edit taken above.
    state.endEdit();
}

} // namespace KW_TEST_FILE_ID
