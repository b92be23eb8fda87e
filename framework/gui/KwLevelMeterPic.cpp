/*
 * Turns a level float into one frame of a film strip. updateView reads the level, takes its square
 * root and caps it; only when that would change the frame does it store the level, raise the peak,
 * zero the source and mark the meter dirty. draw then picks the frame from the level, or from the
 * peak while the peak sits above it, letting the peak fall one step per draw.
 */
#include "framework/gui/KwLevelMeterPic.h"

#include "framework/gui/KwWidgetMath.h"
#include "platform/vstgui/CBitmap.h"

#include <algorithm>
#include <cmath>

using kwwidget::truncToInt;

KwLevelMeterPic::KwLevelMeterPic(const CRect& r, CControlListener* l, long t, KwControlFrame* f, CBitmap* strip,
                                 long count, KwShared<float>* source)
    : KwControl(r, l, t, f, nullptr), frameCount(static_cast<int32_t>(count)), unityFrame(static_cast<int32_t>(count)),
      levelSource(source)
{
    setBackground(strip);
    setDirty(true);
}

KwLevelMeterPic::~KwLevelMeterPic() = default;

float KwLevelMeterPic::readLevel()
{
    // Without a source the meter reads silence.
    return levelSource ? levelSource->load() : 0.0f;
}

void KwLevelMeterPic::clearLevel()
{
    if (levelSource)
        levelSource->store(0.0f);
}

void KwLevelMeterPic::updateView(void*)
{
    // A negative or NaN reading counts as silence.
    const float reading = readLevel();
    float v = reading > 0.0f ? std::sqrt(reading) : 0.0f;
    v = std::min(v, kLevelCap);
    // E.g. a reading of 0.25 gives 0.5; with 30 frames that is frame 15, and if 15 is already
    // shown nothing is stored or cleared, so the source keeps its value.
    if (truncToInt(static_cast<double>(frameCount) * v) == currentFrame)
        return;
    level = v;
    peak = std::max(peak, v);
    clearLevel();
    setDirty(true);
}

int32_t KwLevelMeterPic::frameForLevel(float l) const
{
    // The constructor sets unityFrame to the frame count, so over is 0 here and any level above
    // 1.0 gives unityFrame, which the check below moves to the last frame.
    const int32_t over = frameCount - unityFrame;
    int32_t f =
        l <= 1.0f ? truncToInt(static_cast<double>(unityFrame) * l) : truncToInt(unityFrame + (l - 1.0) * over * 2.41);
    // Unsigned comparison: a negative result also lands on the last frame.
    if (static_cast<uint32_t>(f) >= static_cast<uint32_t>(frameCount))
        f = frameCount - 1;
    return f;
}

void KwLevelMeterPic::draw(CDrawContext* context)
{
    if (!isVisible())
        return;
    int32_t f = frameForLevel(level);
    if (peak > level)
    {
        // E.g. a peak of 0.8 over a level of 0.3 shows the frame of 0.745 on this draw.
        peak = std::max(0.0f, peak - kPeakFall);
        f = frameForLevel(peak);
    }
    currentFrame = kwwidget::clampFrame(f, frameCount);
    if (background)
    {
        const CCoord offset = currentFrame * (horizontalStrip ? size.width() : size.height());
        const CPoint from = horizontalStrip ? CPoint(offset, 0) : CPoint(0, offset);
        if (transparent)
            background->drawTransparent(context, size, from);
        else
            background->draw(context, size, from);
    }
    setDirty(false);
}
