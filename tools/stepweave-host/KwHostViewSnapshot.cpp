/*
 * Implements the `snapshot --view` verb. parse() checks the options against a table of named
 * views; the verb then makes a scratch folder that also holds the run's settings store, and the
 * chosen entry's drawing function builds a Stage of its own size, adds its view over fixture data
 * and draws into the stage's pixel surface. The stage is handed back through a reference, and the
 * verb writes its surface as a PNG to --out and prints the size. Fixtures are preset files or a
 * WAV written into the scratch folder, or static data that the view points at and that must
 * outlive the function.
 */
#include "framework/browser/KwPresetDatabase.h"
#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwFlexEnvelope.h"
#include "framework/gui/KwDisplay.h"
#include "framework/gui/KwFrame.h"
#include "framework/gui/KwMenuHelper.h"
#include "framework/gui/KwTextEdit.h"
#include "framework/gui/views/KwAlphaCurveView.h"
#include "framework/gui/views/KwBufferAlpha.h"
#include "framework/gui/views/KwFlexEnvelopeView.h"
#include "framework/gui/views/KwKeyboardNoteState.h"
#include "framework/gui/views/KwKeyboardView.h"
#include "framework/gui/views/KwListView.h"
#include "framework/gui/views/KwMappingEditor.h"
#include "framework/gui/views/KwPresetBrowserView.h"
#include "framework/gui/views/KwPresetDescriptionScreen.h"
#include "framework/gui/views/KwPrgChangeList.h"
#include "framework/gui/views/KwScrollbarX.h"
#include "framework/gui/views/KwSliceSamplerView.h"
#include "framework/samples/KwSampleZone.h"
#include "framework/samples/KwSliceSampler.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/win/KwTemporaryFiles.h"
#include "platform/win/gui/KwDeviceContext.h"
#include "platform/win/gui/KwPixelSurface.h"
#include "platform/win/gui/KwWindow.h"
#include "tools/stepweave-host/KwHost.h"
#include "tools/stepweave-host/KwHostArgs.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// `snapshot --view NAME`: one of the framework's views that the plug-in's editor does not use, built over fixture
// data of its own (or a folder or sample a person names) and drawn into a PNG.

namespace
{
using namespace kwhost;
namespace fs = std::filesystem;

// Run failures exit with 1; a UsageError thrown while parsing exits with 2.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct ViewOptions
{
    std::string view;
    std::string out;
    std::string presets;
    std::string sample;
    bool help = false;
};

// A folder of its own for the fixtures under $TMPDIR (else /tmp), removed with the run, and listed for the signal
// clean-up, which removes it with what it holds on every ending but KILL.
struct ScratchFolder
{
    // A negative slot means the folder was not made; path then stays empty, which is how callers
    // tell, with the reason left in error.
    ScratchFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        const std::string parent = tmp && *tmp ? tmp : "/tmp";
        std::string made, reason;
        slot = KwFileWriter::makeScratchFolder(parent, &made, &reason);
        if (slot < 0)
            error = "cannot make a scratch folder in " + parent + ": " + reason;
        else
            path = made;
    }
    ~ScratchFolder()
    {
        if (path.empty())
            return;
        // Removed and unlisted as one step: the clean-up never removes a folder of that name that is not this run's.
        const KwTemporaryFiles::Making making(kwTemporaryFiles());
        // The error is ignored so the destructor cannot throw, and the slot is unlisted even when
        // removal fails.
        std::error_code ignored;
        fs::remove_all(path, ignored);
        kwTemporaryFiles().remove(slot);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    fs::path path;
    std::string error;
    int slot = -1;
};

// Views are drawn in a frame of their own over a window stand-in, as in an editor.
struct Stage
{
    // The surface is cleared to the same colour as the frame's background, so any area no view
    // covers matches it.
    Stage(int w, int h) : surface(w, h)
    {
        window = CreateWindowStandIn(RECT{0, 0, w, h}, nullptr, 0);
        frame = std::make_unique<KwFrame>(CRect(0, 0, w, h), window);
        frame->setBackgroundColor(CColor{0x15, 0x18, 0x1D, 255});
        frame->open();
        surface.clear(0xFF15181Du);
    }
    ~Stage()
    {
        frame.reset();
        DestroyWindowStandIn(window);
    }
    void drawFrame()
    {
        // Draws the frame and every view added to it; some drawings draw a single view straight
        // onto the surface instead.
        CDrawContext context(&surface);
        frame->draw(&context);
    }
    HWND window = nullptr;
    std::unique_ptr<KwFrame> frame;
    KwPixelSurface surface;
};

// A bitmap of one colour (0xRRGGBB), or a film strip of one colour a frame.
CBitmap* strip(int w, int h, const std::vector<uint32_t>& colours)
{
    // Frame f fills rows f*h to f*h+h-1, with alpha forced opaque: four colours at h = 80 give an
    // 80-wide strip of 320 rows when w = 80.
    auto* bitmap = new CBitmap(w, h * static_cast<int>(colours.size()));
    for (std::size_t f = 0; f < colours.size(); ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bitmap->getSurface()->setPixel(x, static_cast<int>(f) * h + y, 0xFF000000u | colours[f]);
    bitmap->getSurface()->markDirty();
    return bitmap;
}

struct BitmapDrop
{
    // Releases the bitmap through forget(); a null pointer is skipped.
    void operator()(CBitmap* b) const
    {
        if (b)
            b->forget();
    }
};
using BitmapPtr = std::unique_ptr<CBitmap, BitmapDrop>;

// --- fixtures ------------------------------------------------------------------------------------------------

struct FixturePreset
{
    const char* folder;
    const char* file;
    const char* author;
    const char* tags[4];
    int32_t rating;
};

// Five presets over three folders, each with exactly four tags and a rating from 0 to 4.
constexpr FixturePreset kFixturePresets[] = {
    {"Pads", "WarmPad.kwe", "ANN", {"WARM", "PAD", "SOFT", "WIDE"}, 3},
    {"Pads", "DarkPad.kwe", "BO", {"DARK", "PAD", "WIDE", "SLOW"}, 1},
    {"Bass", "SubBass.kwe", "ANN", {"DARK", "BASS", "SUB", "DEEP"}, 4},
    {"Bass", "Growl.kwe", "CY", {"BASS", "GRIT", "DARK", "LOUD"}, 2},
    {"Keys", "Glass.kwe", "BO", {"BRIGHT", "KEYS", "SOFT", "THIN"}, 0},
};

// A described preset file as the preset writer lays it out: header, description block (author, four tags,
// rating, path), content prologue and a few content words.
void writePresetBody(KwChunk& chunk, const FixturePreset& p)
{
    // The fields are written in the order the description block is laid out, so any change here
    // must keep that order.
    chunk.writeHeader(kMagicDescription);
    chunk.writeInt(11003);
    chunk.writeString(p.author);
    for (const char* tag : p.tags)
        chunk.writeString(tag);
    chunk.writeInt(p.rating);
    chunk.writeString("fixture");
    // Derived from the chunk's current position rather than fixed, so it moves if any field before
    // it changes length.
    chunk.writeInt(static_cast<int32_t>(chunk.position + 3));
    chunk.writeInt(1);
    chunk.writeInt(2);
    chunk.writeInt(110108);
    for (int i = 0; i < 4; ++i)
        chunk.writeInt(7);
}

bool writeFixturePresets(const fs::path& root, std::string* error)
{
    for (const FixturePreset& p : kFixturePresets)
    {
        KwChunk chunk;
        // The body is written once before allocateForWriting and again after it, so both passes
        // must write the same fields in the same order.
        writePresetBody(chunk, p);
        chunk.allocateForWriting();
        writePresetBody(chunk, p);
        const fs::path path = root / p.folder / p.file;
        std::error_code ec;
        // A failure here is not checked; a missing folder shows up as the writeFile failure below.
        fs::create_directories(path.parent_path(), ec);
        // The first failure ends the loop, leaving the presets already written in place.
        if (!KwFileWriter::writeFile(path.string(), chunk.bytes(), chunk.byteSize(), error))
            return false;
    }
    return true;
}

// Four decaying drum-like hits over 1.5 s of 44.1 kHz mono, as 16-bit PCM.
bool writeFixtureSample(const std::string& path, std::string* error)
{
    constexpr int kRate = 44100;
    // 1.5 s at 44100 Hz is 66150 frames.
    constexpr int kFrames = kRate * 3 / 2;
    std::vector<float> samples(kFrames, 0.0f);
    const double hitTimes[4] = {0.0, 0.375, 0.75, 1.125};
    const double pitches[4] = {60.0, 180.0, 90.0, 240.0};
    for (int h = 0; h < 4; ++h)
    {
        // Hits start at frames 0, 16537, 33075 and 49612 (the halves truncated).
        const int start = static_cast<int>(hitTimes[h] * kRate);
        // Each hit lasts at most kRate / 3 = 14700 frames; the last ends at 64312, inside the
        // 66150, and the starts are further apart than 14700, so the summed hits never overlap.
        for (int i = 0; start + i < kFrames && i < kRate / 3; ++i)
        {
            const double t = static_cast<double>(i) / kRate;
            samples[static_cast<std::size_t>(start + i)] +=
                static_cast<float>(0.8 * std::exp(-t * 12.0) * std::sin(2.0 * 3.141592653589793 * pitches[h] * t));
        }
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    KwFileWriter writer;
    if (!writer.open(path))
        return *error = writer.error(), false;
    // libsndfile writes through the writer's descriptor and leaves it open (SF_FALSE).
    errno = 0;
    SNDFILE* file = sf_open_fd(writer.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!file)
    {
        writer.fail(errno);
        return *error = writer.error(), false;
    }
    const sf_count_t written = sf_write_float(file, samples.data(), kFrames);
    // Taken before sf_close, which may change errno.
    const int failure = errno;
    const bool closed = sf_close(file) == 0;
    // A short write and a failed close are reported alike, with the errno taken after the write.
    if (written != kFrames || !closed)
    {
        writer.fail(failure);
        return *error = writer.error(), false;
    }
    // commit() runs only after finish() has succeeded.
    if (!writer.finish() || !writer.commit())
        return *error = writer.error(), false;
    return true;
}

// --- the views -----------------------------------------------------------------------------------------------

using Drawing = std::function<bool(const ViewOptions&, ScratchFolder&, std::unique_ptr<Stage>&, std::string*)>;

bool drawPresetBrowser(const ViewOptions& o, ScratchFolder& scratch, std::unique_ptr<Stage>& stage, std::string* error)
{
    fs::path root = o.presets;
    // Without --presets the fixtures are written under the scratch folder; a path given must be an
    // existing folder.
    if (root.empty())
    {
        root = scratch.path / "presets";
        if (!writeFixturePresets(root, error))
            return false;
    }
    else if (!fs::is_directory(root))
    {
        *error = root.string() + ": not a folder";
        return false;
    }
    KwPresetDatabase db;
    db.fileSuffix = "kwe";
    // The index is built from the folder path with a trailing slash added.
    db.buildPresetIndexes(root.string() + "/");
    stage = std::make_unique<Stage>(800, 500);
    auto* browser = new KwPresetBrowserView(CRect(0, 0, 800, 500), nullptr, 77, stage->frame.get(), &db, true);
    stage->frame->addView(browser);
    // Text-font mode lays words out at 15 pixels a character: the centre class is sized so that its capitals
    // (0.6 to 0.8 of an em in Liberation Sans) fit that measure and are not cut at their box's right edge.
    CFontDesc cloudFont{"Liberation Sans", 12};
    browser->setCloudStyle(&cloudFont, 0xFFE6DED8u, 11, 13, 15, 18, 20);
    // Shows the first record only when the index found any presets.
    if (!db.records.empty())
    {
        db.currentRecord = 0;
        db.selectedIndex = 0;
        browser->descriptionScreen->showRecord(&db.records.front());
    }
    browser->prgChangeList->setVisible(false);
    // The skin's text colour on every label, button and menu face, and on the text fields' entries (which draw
    // with their own colour). The captions (every label but the title, tag 0) take 9-pixel text, which keeps
    // "PresetName" inside the screen's 55-pixel caption column.
    constexpr CColor kText{0xD8, 0xDE, 0xE6, 255};
    for (const auto* child : browser->descriptionScreen->getChildren())
    {
        child->control->fontColor = kText;
        if (auto* field = dynamic_cast<KwTextEdit*>(child->control))
            field->entry().setFontColor(kText);
        else if (dynamic_cast<KwDisplay*>(child->control) && child->control->getTag() != 0)
            child->control->fontSize = 9;
    }
    CDrawContext context(&stage->surface);
    browser->draw(&context);
    // The database must outlive the drawing only.
    stage->frame->removeView(browser, true);
    return true;
}

bool drawSliceSampler(const ViewOptions& o, ScratchFolder& scratch, std::unique_ptr<Stage>& stage, std::string* error)
{
    std::string path = o.sample;
    if (path.empty())
    {
        path = (scratch.path / "hits.wav").string();
        if (!writeFixtureSample(path, error))
            return false;
    }
    KwSystemInfo info;
    KwSliceSampler sampler(&info, 7, 0);
    // A sample the sampler cannot load fails the run with that path named.
    if (!sampler.loadSampleIntoSlot(path, 0, 0, 0))
    {
        *error = path + ": the slice sampler cannot load it";
        return false;
    }
    // Four slices over the whole sample.
    const uint64_t frames = sampler.totalFrames[0] > 0 ? sampler.totalFrames[0] : 1;
    sampler.startFrame[0] = 0;
    sampler.endFrame[0] = frames;
    sampler.pointCount[0] = 5;
    for (int k = 0; k < 5; ++k)
        sampler.points[0][static_cast<std::size_t>(k)] = frames * static_cast<uint64_t>(k) / 4;
    sampler.selectedSlice = 1.0f;
    stage = std::make_unique<Stage>(524, 125);
    BitmapPtr handle(strip(5, 23, {0xF2C14E}));
    BitmapPtr marker(strip(3, 8, {0xE4572E}));
    // The marker sheet: 17 columns of 21 x 93, one row each for normal, playing and selected markers.
    auto sheetSurface = std::make_unique<KwPixelSurface>(17 * 21, 3 * 93);
    const uint32_t rowColours[3] = {0xFFD8DEE6u, 0xFF7BD389u, 0xFFF2C14Eu};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 17; ++column)
            for (int y = 0; y < 93; ++y)
                for (int x = 0; x < 21; ++x)
                    if (x < 2 || (y < 10 && x < 10))
                        sheetSurface->setPixel(column * 21 + x, row * 93 + y, rowColours[row]);
    sheetSurface->markDirty();
    BitmapPtr sheet(new CBitmap(std::move(sheetSurface), true));
    auto* view = new KwSliceSamplerView(CRect(0, 0, 524, 125), nullptr, 3, stage->frame.get(), nullptr, &sampler);
    stage->frame->addView(view);
    // The bitmaps are owned by BitmapPtr locals, which live until return, after the view is
    // removed at the end.
    view->zoomView->startHandleBitmap = handle.get();
    view->zoomView->endHandleBitmap = handle.get();
    view->zoomView->markerBitmap = marker.get();
    view->sliceView->markerBitmap = sheet.get();
    view->zoomView->updateView();
    view->sliceView->updateView();
    CDrawContext context(&stage->surface);
    view->draw(&context);
    stage->frame->removeView(view, true);
    return true;
}

bool drawEnvelope(const ViewOptions&, ScratchFolder&, std::unique_ptr<Stage>& stage, std::string*)
{
    stage = std::make_unique<Stage>(420, 240);
    // Static because the view stays in the stage's frame until the stage is destroyed after the
    // PNG is written, so what it points at must outlive this call; reset() clears the previous
    // run's state.
    static float beat = 250.0f;
    static KwFlexEnvelope envelope;
    envelope.reset();
    envelope.beatLength = &beat;
    envelope.flags = KwFlexEnvelope::ShowGrid | KwFlexEnvelope::ShowSidePanel | KwFlexEnvelope::ShowValueDisplays |
                     KwFlexEnvelope::ShowZoomBar | KwFlexEnvelope::FillCurve;
    envelope.updateAllSegments();
    auto* view = new KwFlexEnvelopeView(CRect(10, 10, 410, 230), nullptr, 1, stage->frame.get());
    view->backgroundColour = CColor{140, 140, 140, 255};
    view->curveColour = CColor{40, 40, 40, 255};
    view->frameColour = CColor{60, 60, 60, 255};
    view->markerColour = CColor{40, 140, 140, 255};
    view->fontColor = CColor{20, 20, 20, 255};
    stage->frame->addView(view);
    view->envelope = &envelope;
    CRect bounds(10, 10, 410, 230);
    view->setBounds(bounds);
    view->zoom = 0.8f;
    for (KwDisplay* d : {view->timeDisplay, view->levelDisplay, view->shapeDisplay})
        d->fontColor = CColor{20, 20, 20, 255};
    // A click on point 2 selects it: the three displays show its time, level and shape.
    CPoint onPoint(view->timeToX(envelope.points[2].time), view->levelToY(envelope.points[2].level));
    stage->frame->onMouseDown(onPoint, kLButton);
    stage->frame->onMouseUp(onPoint, 0);
    // The frame is drawn before the menu opens; the popup is then drawn straight over it on the
    // same surface.
    stage->drawFrame();
    // Then the edit menu opens over it, as a click on its face opens it.
    const CRect face = view->editMenu->getViewSize();
    CPoint onMenu(face.left + 4, face.top + 4);
    stage->frame->onMouseDown(onMenu, kLButton);
    stage->frame->onMouseUp(onMenu, 0);
    // If no popup opened, the picture shows only the selected point.
    if (view->editMenu->isPopupOpen() && view->editMenu->popupView)
    {
        CDrawContext context(&stage->surface);
        view->editMenu->popupView->draw(&context);
        view->editMenu->closePopup();
    }
    // The view is detached from the envelope, though it stays in the frame.
    view->envelope = nullptr;
    return true;
}

bool drawKeyboard(const ViewOptions&, ScratchFolder&, std::unique_ptr<Stage>& stage, std::string*)
{
    constexpr int kKey = 14, kHeight = 80, kBlackWidth = 8, kBlackHeight = 48, kOctaves = 3;
    // Three octaves of 14-pixel white keys are 294 pixels; with a 10-pixel margin on each side the
    // stage is 314 x 100.
    stage = std::make_unique<Stage>(kOctaves * 7 * kKey + 20, kHeight + 20);
    // Four-frame white strips and three-frame black strips; one white strip serves all three
    // white-key shapes.
    BitmapPtr white(strip(kKey, kHeight, {0xF0F0F0, 0x0078FF, 0x003C82, 0xFF00FF}));
    BitmapPtr black(strip(kBlackWidth, kBlackHeight, {0x141414, 0xFF5000, 0x00FF00}));
    static KwKeyboardNoteState state;
    static float base = 48.0f;
    auto* view = new KwKeyboardView(CRect(10, 10, 10 + kOctaves * 7 * kKey, 10 + kHeight), nullptr, 0,
                                    stage->frame.get(), false);
    view->whiteKeyBitmapCF = white.get();
    view->whiteKeyBitmapDGA = white.get();
    view->whiteKeyBitmapEB = white.get();
    view->blackKeyBitmap = black.get();
    // Black keys are centred on the boundaries after white keys 1, 2, 4, 5 and 6 of each octave,
    // at left edges 7, 21, 49, 63 and 77, leaving no key between the third and fourth or after the
    // seventh.
    const int lefts[5] = {kKey - kBlackWidth / 2, 2 * kKey - kBlackWidth / 2, 4 * kKey - kBlackWidth / 2,
                          5 * kKey - kBlackWidth / 2, 6 * kKey - kBlackWidth / 2};
    for (int i = 0; i < 5; ++i)
        view->blackKeyRects[i] = CRect(lefts[i], 0, lefts[i] + kBlackWidth, kBlackHeight);
    view->noteState = &state;
    view->baseNoteSource = &base;
    view->octaveCount = kOctaves;
    // A chord held (C, E, G and the B flat above) and one marked key.
    for (int note : {48, 52, 55, 58})
        state.setHeld(note, true);
    state.noteMarks[62] = 3;
    stage->frame->addView(view);
    stage->drawFrame();
    // The state is static, so the chord and the mark are cleared after drawing.
    for (int note : {48, 52, 55, 58})
        state.setHeld(note, false);
    state.noteMarks[62] = 0;
    return true;
}

bool drawMappingEditor(const ViewOptions&, ScratchFolder&, std::unique_ptr<Stage>& stage, std::string*)
{
    stage = std::make_unique<Stage>(548, 300);
    static std::vector<KwSampleZone*> zones;
    // Zones left from an earlier call are deleted before rebuilding; the vector is static because
    // the editor keeps a pointer to it.
    for (KwSampleZone* z : zones)
        delete z;
    zones.clear();
    struct ZoneDef
    {
        int keyLow, keyHigh, velocityLow, velocityHigh, root;
        const char* name;
    };
    const ZoneDef zoneDefs[] = {{24, 47, 0, 127, 36, "Bass"},
                                {48, 59, 0, 63, 53, "Piano soft"},
                                {48, 59, 64, 127, 53, "Piano hard"},
                                {60, 83, 20, 110, 72, "Strings"},
                                {84, 100, 0, 127, 90, "Bell"}};
    // Every zone is given the same 64 frames of constant value 1000.
    const std::vector<int16_t> frames(64, 1000);
    for (const ZoneDef& s : zoneDefs)
    {
        auto* z = new KwSampleZone();
        z->keyLow = s.keyLow;
        z->keyHigh = s.keyHigh;
        z->velocityLow = s.velocityLow;
        z->velocityHigh = s.velocityHigh;
        z->rootKey = s.root;
        z->sample.name = s.name;
        z->sample.setSampleData(frames.data(), nullptr, 64, 44100.0f);
        zones.push_back(z);
    }
    auto* editor = new KwMappingEditor(CRect(10, 10, 538, 290), nullptr, 0, stage->frame.get(), false);
    editor->zoneList = &zones;
    // Selects the fourth zone, "Strings".
    editor->selectedZone = zones[3];
    stage->frame->addView(editor);
    stage->drawFrame();
    return true;
}

bool drawListView(const ViewOptions&, ScratchFolder&, std::unique_ptr<Stage>& stage, std::string*)
{
    stage = std::make_unique<Stage>(260, 220);
    auto* list = new KwListView(CRect(10, 10, 250, 210), nullptr, 7, stage->frame.get(), false, 12);
    // Static because the list's detail keeps a pointer to the font.
    static CFontDesc font("Liberation Sans", 11);
    list->detail->font = &font;
    list->detail->fontSize = 11;
    list->detail->fontColor = CColor{0xD8, 0xDE, 0xE6, 255};
    list->fillColor = CColor{0x22, 0x26, 0x2E, 255};
    // Thirteen rows, enough that the scroll bar, made visible below, has something to scroll.
    for (const char* name : {"Warm Pad", "Dark Pad", "Sub Bass", "Growl", "Glass Keys", "Bell Tower", "Choir",
                             "Soft Lead", "Brass Stab", "Noise Sweep", "Tape Loop", "Drum Bus", "Vocal Chop"})
        list->detail->rows.emplace_back(name);
    list->scrollbar->setVisible(true);
    stage->frame->addView(list);
    stage->drawFrame();
    return true;
}

bool drawCurveView(const ViewOptions&, ScratchFolder&, std::unique_ptr<Stage>& stage, std::string*)
{
    constexpr int kW = 400, kH = 160;
    stage = std::make_unique<Stage>(kW + 40, kH + 40);
    // Static, like values, because the view points at both after this function returns; the buffer
    // matches the view's 400 x 160.
    static KwBufferAlpha buffer(kW, kH);
    static std::vector<float> values(kW);
    for (int i = 0; i < kW; ++i)
        values[static_cast<std::size_t>(i)] =
            0.5f + 0.4f * std::sin(static_cast<float>(i) * 0.035f) * std::cos(static_cast<float>(i) * 0.006f);
    buffer.fillMode = 1;
    buffer.curveColour = KwBgra{230, 200, 90, 0};
    buffer.fillColour = KwBgra{120, 90, 40, 160};
    buffer.thickness = 0.5f;
    auto* view = new KwAlphaCurveView(CRect(20, 20, 20 + kW, 20 + kH), nullptr, 0, stage->frame.get(), nullptr);
    view->buffer = &buffer;
    view->valueSource = values.data();
    view->valueCount = kW;
    view->gain = 1.0f;
    stage->frame->addView(view);
    // Order matters: values are loaded into the view, the buffer is rendered, then the frame draws
    // it.
    view->loadCurveValues();
    buffer.render();
    stage->drawFrame();
    view->buffer = nullptr;
    return true;
}

struct ViewEntry
{
    const char* name;
    const char* about;
    Drawing draw;
};

const std::vector<ViewEntry>& views()
{
    // The table's order is the order views are listed in help and in the unknown-view error.
    static const std::vector<ViewEntry> list = {
        {"preset-browser", "the preset browser over a preset folder (--presets DIR, else five fixture presets)",
         drawPresetBrowser},
        {"slice-sampler", "the slice sampler's two strips over a sample (--sample FILE, else fixture drum hits)",
         drawSliceSampler},
        {"envelope", "the envelope editor with a point selected and its edit menu open", drawEnvelope},
        {"keyboard", "the keyboard with a chord held and one key marked", drawKeyboard},
        {"mapping", "the key and velocity mapping editor over five zones", drawMappingEditor},
        {"list", "the scrolling text list with its scroll bar", drawListView},
        {"curve", "the pixel-buffer curve view in a frame", drawCurveView},
    };
    return list;
}

std::string viewNames()
{
    std::string text;
    for (const ViewEntry& v : views())
        text += std::string("  ") + v.name + std::string(18 - std::strlen(v.name), ' ') + v.about + "\n";
    return text;
}

ViewOptions parse(int argc, char** argv)
{
    ViewOptions o;
    for (OptionReader options(argc, argv); options.next();)
    {
        const std::string a = options.option();
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--view")
            o.view = options.value();
        else if (a == "--out")
            o.out = options.value();
        else if (a == "--presets")
            o.presets = options.value();
        else if (a == "--sample")
            o.sample = options.value();
        else
            throw UsageError{"unknown option " + a + " (with --view)"};
    }
    // --help returns before any other check, so it needs neither --out nor a known view.
    if (o.help)
        return o;
    if (o.out.empty())
        throw UsageError{"snapshot --view needs --out"};
    bool known = false;
    for (const ViewEntry& v : views())
        known |= o.view == v.name;
    if (!known)
        throw UsageError{"unknown view \"" + o.view + "\"; the views are:\n" + viewNames()};
    // The inputs and the PNG output go through kwOutputsError together; a non-empty reason is a
    // usage error.
    if (const std::string refused = kwOutputsError({{"--sample", o.sample}, {"--presets", o.presets}},
                                                   {{"--out", o.out, KwOutputKind::png, "snapshot"}});
        !refused.empty())
        throw UsageError{refused};
    return o;
}
} // namespace

bool kwIsViewSnapshot(int argc, char** argv)
{
    // Any argument equal to "--view" counts, wherever it appears.
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--view") == 0)
            return true;
    return false;
}

std::string kwViewSnapshotHelp()
{
    return "\n  --view NAME        draw one of the framework's own views instead of the editor (with --out, and\n"
           "                     --presets DIR or --sample FILE where the view reads them):\n" +
           viewNames();
}

int kwViewSnapshotVerb(int argc, char** argv)
{
    try
    {
        const ViewOptions o = parse(argc, argv);
        if (o.help)
        {
            std::fputs(("usage: stepweave-host snapshot --view NAME --out FILE.png [--presets DIR] [--sample FILE]\n"
                        "\nDraws one of the framework's views that the plug-in's editor does not use into a PNG.\n" +
                        kwViewSnapshotHelp())
                           .c_str(),
                       stdout);
            return 0;
        }
        std::string error;
        // The output and sample are checked before any scratch folder is made.
        if (!kwCheckWritable(o.out, &error))
            return fail(error), kExitFailure;
        if (!o.sample.empty() && !kwCheckReadable(o.sample, &error))
            return fail(error), kExitFailure;
        // The views read and write the settings store: a run keeps its own, away from the person's.
        ScratchFolder scratch;
        if (scratch.path.empty())
            return fail(scratch.error), kExitFailure;
        // Set, overwriting any existing value, before any view is built, so everything drawn reads
        // and writes the run's own store.
        setenv("STEPWEAVE_SETTINGS", (scratch.path / "settings").c_str(), 1);
        doing("drawing the view " + o.view);
        std::unique_ptr<Stage> stage;
        for (const ViewEntry& v : views())
            if (o.view == v.name && !v.draw(o, scratch, stage, &error))
                return fail(error), kExitFailure;
        // Reached when the drawing left no stage to write.
        if (!stage)
            return fail(o.out + ": cannot write the picture"), kExitFailure;
        // The PNG is written through the descriptor kwWritePicture hands the lambda.
        if (!kwWritePicture(
                o.out, [&stage](int fd) { return stage->surface.writePng(fd); }, &error))
            return fail(error), kExitFailure;
        std::printf("%s: %s, %d x %d\n", o.out.c_str(), o.view.c_str(), stage->surface.width(),
                    stage->surface.height());
        return 0;
    }
    catch (const UsageError& e)
    {
        // Only usage errors are caught here; they exit with 2.
        fail(e.message);
        return kExitUsage;
    }
}
