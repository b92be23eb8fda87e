#pragma once

#include "framework/gui/KwControl.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class KwDisplay;
class KwSampleData;
class KwScrollXY;
class KwScrollbarX;
class KwZoomScrollbarY;

// What the waveform view reads of a float sample loaded with its transient analysis (the slice sampler's
// sample): name, data block, the sample's offset in it and its length. The owner adapts its sampler to it.
class KwWaveSliceSource
{
  public:
    virtual ~KwWaveSliceSource() = default;
    virtual const char* sampleName() = 0;
    virtual const float* sampleData() = 0;
    // Floats in the data block.
    virtual uint64_t dataSize() = 0;
    virtual uint64_t dataOffset() = 0;
    // Frames of the sample.
    virtual uint64_t sampleLength() = 0;
    // UI thread. Loads an audio file with its analysis; false leaves the sample as it was.
    virtual bool loadWithAnalysis(const char* path) = 0;
};

// What the waveform view does with its menu of sample files: refill it from a folder (its first entry, value 0,
// asks for a folder), read its entries' file texts, select one, and give the full path of the selected entry.
class KwSampleMenuAccess
{
  public:
    virtual ~KwSampleMenuAccess() = default;
    virtual void rebuild(const std::string& folder, const char* extension) = 0;
    virtual int32_t entryCount() = 0;
    virtual std::string entryFileText(int32_t index) = 0;
    virtual void select(float value) = 0;
    virtual float selectedValue() = 0;
    // False when the selected entry is no file.
    virtual bool selectedFilePath(std::string& path, const char* extension) = 0;
};

// The waveform of a sample, zoomed and scrolled with three scroll widgets of its own, with one cached peak per
// pixel column, a playback marker, the loop of a 16-bit sample (edited with zero-crossing snapping), a file
// dialog on a click, dropped audio files and a sample menu kept in step. UI thread. While it draws it holds off
// the program loader through two words of the plug-in object that the owner binds.
class KwAudioView : public KwControl, public CControlListener
{
  public:
    static constexpr long kTagHorizontal = 0;
    static constexpr long kTagVertical = 1;
    static constexpr long kTagCorner = 2;
    static constexpr long kTagMenu = 3;

    KwAudioView(const CRect& r, CControlListener* listener, long tag, KwControlFrame* frame, bool noScrollBars);
    ~KwAudioView() override;
    KwAudioView(const KwAudioView&) = delete;
    KwAudioView& operator=(const KwAudioView&) = delete;

    void draw(CDrawContext* context) override;
    void setVisible(bool state) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool onDrop(CDragContainer* drag, const CPoint& where) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    void updateView(void* context = nullptr) override;
    // Recomputes the wave rectangle and sizes the peak cache to it; the children stay where they are.
    void setBounds(CRect& r) override;
    // Keeps the control as the name display.
    void attachShowOnPress(KwControl* control) override;
    // UI thread: the scroll widgets (tags 0 to 2) and the sample menu (tag 3).
    void valueChanged(CControl* sender) override;

    // Rebuilds the menu from the folder of path and selects the entry of path's file.
    void selectSampleInMenu(KwSampleMenuAccess* menu, const std::string& path, const char* extension);
    // The frame under x for the length of the last draw.
    int32_t frameAt(int32_t x) const;
    // The wave rectangle for a view rectangle.
    static CRect waveRectFor(const CRect& view, bool noScrollBars);
    // The y of a column value p (-1..1) above the wave rectangle's bottom, 0..H.
    int32_t columnHeight(float p) const;

    KwControl* mouseChild = nullptr;
    KwScrollbarX* horizontalScrollbar = nullptr;
    KwZoomScrollbarY* verticalScrollbar = nullptr;
    KwScrollXY* scrollCorner = nullptr;
    KwControl* extraChild = nullptr;
    KwSampleData* sampleData = nullptr;
    KwWaveSliceSource* sliceSampler = nullptr;
    uint64_t shownSliceOffset = 0;
    uint64_t shownSliceLength = 0;
    std::string shownSliceName;
    CControlListener* loopListener = nullptr;
    KwSampleMenuAccess* sampleMenu = nullptr;
    KwDisplay* nameDisplay = nullptr;
    CRect waveRect;
    CColor markerColour{0, 255, 0, 255};
    CColor waveColour{255, 255, 0, 255};
    CColor loopColour{255, 255, 100, 0};
    float* positionSource;
    float* floatSamples = nullptr;
    int32_t* offsetSource;
    std::vector<float> peakCache;
    float markerPosition = 0.0f;
    float verticalZoom = 0.0f;
    float horizontalZoom = 0.0f;
    float verticalPosition = 0.5f;
    float horizontalPosition = 0.0f;
    uint64_t shownLength = 0;
    uint64_t hideCountdown = std::numeric_limits<uint64_t>::max();
    uint64_t showCountdown = std::numeric_limits<uint64_t>::max();
    bool noScrollBars = false;
    bool nameDisplayOff = false;
    bool loopEditing = false;
    bool peaksDirty = true;
    // The plug-in object's words: drawing is skipped while the loader is busy, and the loader waits while a
    // draw holds the other. They point at process-wide zero words until the owner binds them.
    std::atomic<int32_t>* programLoadBusy;
    std::atomic<int32_t>* waveformDrawBusy;
    // The 16-bit sample's "changed" byte and playback position, bound by the owner (the sample record keeps
    // neither); none until then.
    uint8_t* sampleChangedFlag = nullptr;
    float* samplePosition = nullptr;

  private:
    struct Samples;
    void drawWave(CDrawContext* context, const Samples& samples);
    void paintBackground(CDrawContext* context, const CRect& r);
    void drawChildren(CDrawContext* context);
    // After a new slice sample / a new 16-bit sample.
    void sliceLoaded();
    void sampleLoaded();
    bool chooseAudioFile(std::string& path);
    void snapLoop(bool start, const CPoint& where);
};
