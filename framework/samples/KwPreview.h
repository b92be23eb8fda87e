#pragma once

#include "KwSampleStream.h"

#include <atomic>
#include <cstdint>
#include <string>

// Plays an audio file once for auditioning: plainly at its own speed, or synced, reading overlapping grains of
// 2662 frames and moving through the file faster than real time, by a factor set from its length in whole units
// of 88200 frames, without changing its pitch. The choice is the setting "synced preview".
//
// A load may run on another thread while the audio thread renders: the renderer sets `rendering`, then checks
// `playing`; a load decodes first, clears `playing`, waits for `rendering` (at most kRenderPolls polls of 1 ms),
// exchanges the buffers and sets `playing` last. The renderer never frees: at the end it stops, and the buffers
// go with the next load, releasePreviewBuffers or the destructor.
class KwPreview
{
  public:
    static constexpr int kRenderPolls = 2000;
    static constexpr float kUnitFrames = 88200.0f;

    // UI thread. Reads "synced preview".
    KwPreview();
    // UI thread. Writes "synced preview" back.
    virtual ~KwPreview();
    KwPreview(const KwPreview&) = delete;
    KwPreview& operator=(const KwPreview&) = delete;

    // UI or loader thread. False leaves the preview as it was (a renderer that did not let go included).
    bool load(const char* path);
    // UI or loader thread. Takes arrays of new[] (right may be left) holding count frames and starts playing
    // them as load does; false (arrays freed) when the renderer did not let go.
    bool adoptBuffers(float* leftIn, float* rightIn, int32_t count);
    void updateStretch();
    // Audio thread. Plain playback overwrites the outputs, synced playback adds to them.
    void render(float* outLeft, float* outRight, int32_t n);
    void renderSynced(float* outLeft, float* outRight, int32_t n);
    // UI thread. Frees the arrays once the renderer has let go.
    void releasePreviewBuffers();

    // The synced set-up for `count` frames measured with divisor d: stretch r and grain advance 2r + 0.0002.
    static void stretchFor(float count, float divisor, float& stretchOut, float& advanceOut);

    KwSampleStream stream;
    // Why the last load refused a file whose samples the memory could not hold; empty otherwise.
    std::string loadError;
    std::atomic<uint8_t> ready{0};
    uint8_t synced = 0;
    float* left = nullptr;
    float* right = nullptr;
    int32_t frames = 0;
    float stretch = 0.75f;
    float grainAdvance = 1.0f;
    // Double, so that plain playback keeps advancing past 2^24 frames.
    double readPosition = 0.0;
    float grainPhase = 0.0f;
    float phaseStep = 1.0f;
    float grainCountdown = 0.0f;
    float grainLength = 2662.0f;
    float readRate = 1.0f;
    float crossfadeLength = 2000.0f;
    float crossfadeGain = 1.0f;
    std::atomic<uint8_t> rendering{0};
    std::atomic<uint8_t> playing{0};

  private:
    bool beginRender();
    bool stopRenderer();
    void freeArrays();
    bool install(float* leftIn, float* rightIn, int32_t count);
    void endPlayback();
};
