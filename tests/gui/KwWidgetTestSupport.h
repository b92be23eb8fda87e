#pragma once

#include "tests/gui/KwGuiTestSupport.h"

#include "framework/core/KwShared.h"
#include "platform/vstgui/CBitmap.h"

#include <memory>
#include <vector>

namespace kwgui
{

// The colour of strip frame i: red carries the index, so a probe tells which frame is shown.
inline uint32_t frameColour(int i)
{
    return rgb(static_cast<uint8_t>(i), 90, 200);
}

using BitmapPtr = std::unique_ptr<CBitmap, ForgetView>;

// A film strip of count frames of w x h, stacked from the top (or side by side), frame i filled in frameColour(i).
inline BitmapPtr makeStrip(int w, int h, int count, bool horizontal = false)
{
    const int totalW = horizontal ? w * count : w;
    const int totalH = horizontal ? h : h * count;
    BitmapPtr bitmap(new CBitmap(totalW, totalH));
    KwPixelSurface* s = bitmap->getSurface();
    for (int i = 0; i < count; ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s->setPixel(horizontal ? i * w + x : x, horizontal ? y : i * h + y, 0xFF000000u | frameColour(i));
    s->markDirty();
    return bitmap;
}

inline BitmapPtr makeSolid(int w, int h, uint32_t colour)
{
    BitmapPtr bitmap(new CBitmap(w, h));
    bitmap->getSurface()->clear(0xFF000000u | colour);
    bitmap->getSurface()->markDirty();
    return bitmap;
}

// The frame index a probed colour stands for (its red byte).
inline int frameAt(const KwPixelSurface& s, int x, int y)
{
    return static_cast<int>((s.pixel(x, y) >> 16) & 0xFF);
}

// Records every value the listener hears, and the edit brackets.
struct RecordingListener : CControlListener
{
    void valueChanged(CControl* control) override
    {
        values.push_back(control->getValue());
        if (probe)
            probed.push_back(probe->load());
    }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
    std::vector<float> values;
    std::vector<float> probed;
    const KwShared<float>* probe = nullptr;
    int begins = 0;
    int ends = 0;
};

} // namespace kwgui
