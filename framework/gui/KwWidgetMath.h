#pragma once

#include "framework/core/KwShared.h"
#include "framework/core/KwTruncate.h"

#include <cmath>
#include <cstdint>

// Small numeric rules the widgets share.
namespace kwwidget
{

// A value a widget is bound to, read as the audio thread writes it (one relaxed word, never torn).
inline float readBound(const KwShared<float>* value)
{
    return value->load();
}

// Float to int truncating toward zero; NaN gives 0 and out-of-range values are clamped.
inline int32_t truncToInt(double v)
{
    return kwTruncSaturate(v);
}

// (bound - minimum) / (maximum - minimum); a range of zero width (or not finite) maps every value to 0 instead
// of dividing by zero.
inline float normalise(float bound, float minimum, float maximum)
{
    const float range = maximum - minimum;
    if (range == 0.0f || !std::isfinite(range))
        return 0.0f;
    return (bound - minimum) / range;
}

// A frame index kept inside a strip of count frames (0 for an empty strip).
inline int32_t clampFrame(int32_t index, int32_t count)
{
    if (count <= 0 || index < 0)
        return 0;
    return index >= count ? count - 1 : index;
}

inline float clampValue(float v, float lo, float hi)
{
    if (!(v == v))
        return lo;
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace kwwidget
