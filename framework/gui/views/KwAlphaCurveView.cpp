#include "framework/gui/views/KwAlphaCurveView.h"

#include "framework/gui/views/KwBufferAlpha.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below 0 to 0, above 1 (and NaN) as the comparison gives: NaN lands on 0.
float unit(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}
} // namespace

void KwAlphaCurveView::loadCurveValues()
{
    if (!valueSource || !buffer || valueCount == 0)
        return;
    const auto viewWidth = static_cast<int32_t>(size.width());
    const auto viewHeight = static_cast<int32_t>(size.height());
    // The view's width sets the resampling; only the columns the buffer holds are written.
    const int32_t columns =
        std::min<int32_t>({viewWidth, buffer->width, static_cast<int32_t>(buffer->values.size()) - 1});
    if (viewWidth <= 0 || viewHeight <= 0 || columns <= 0)
        return;
    const float w = static_cast<float>(viewWidth);
    const float h = static_cast<float>(viewHeight);
    float* out = buffer->values.data();
    if (valueCount == static_cast<uint32_t>(viewWidth))
    {
        float scale = gain;
        float offset = 0.0f;
        if (bipolar == 1.0f)
        {
            scale = gain - 0.5f + 1.0f / h;
            offset = scale < 0.0f ? 0.5f - 2.0f / h : 0.5f;
        }
        for (int32_t i = 0; i < columns; ++i)
            out[i] = unit(valueSource[i] * scale + offset) * (h - 2.0f);
    }
    else
    {
        const float step = static_cast<float>(valueCount - 1) / w;
        const int64_t last = static_cast<int64_t>(valueCount) - 1;
        for (int32_t i = 0; i < columns; ++i)
        {
            const float p = static_cast<float>(i) * step;
            // A single value (step 0) or a rounding at the end never reads past the last entry.
            const int64_t k = std::min<int64_t>(static_cast<int64_t>(p), last);
            const int64_t next = std::min<int64_t>(k + 1, last);
            const float a = valueSource[k];
            const float frac = p - static_cast<float>(k);
            const float v = next == k ? a : a + frac * (valueSource[next] - a);
            out[i] = unit(v * gain) * (h - 1.0f);
        }
    }
    out[columns] = out[columns - 1];
}

void KwAlphaCurveView::draw(CDrawContext* context)
{
    if (!isVisible() || !buffer)
        return;
    buffer->drawTo(context, size);
    setDirty(false);
}
