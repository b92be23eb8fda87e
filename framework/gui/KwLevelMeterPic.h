#pragma once

#include "framework/core/KwShared.h"
#include "framework/gui/KwControl.h"

class CBitmap;

// A level meter: one frame of a film strip (the background bitmap) chosen from the square root of a float that
// the audio side keeps at the peak since the last read, with a falling peak. The meter zeroes the float after
// each read that changes its frame. UI thread.
class KwLevelMeterPic : public KwControl
{
  public:
    KwLevelMeterPic(const CRect& size, CControlListener* listener, long tag, KwControlFrame* frame, CBitmap* strip,
                    long frameCount, KwShared<float>* levelSource);
    ~KwLevelMeterPic() override;

    void draw(CDrawContext* context) override;
    void updateView(void* context = nullptr) override;
    virtual float readLevel();
    virtual void clearLevel();

    // The frame of a level: up to 1.0 it spreads over the unity frame, above over the frames past it.
    int32_t frameForLevel(float level) const;

    static constexpr float kLevelCap = 1.414f;
    static constexpr float kPeakFall = 0.055f;

    int32_t currentFrame = 0;
    int32_t frameCount;
    int32_t unityFrame;
    float peak = 0.0f;
    float level = 0.0f;
    KwShared<float>* levelSource;
    bool horizontalStrip = false;
    // The kit's transparency flag.
    bool transparent = false;
};
