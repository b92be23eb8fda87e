/*
 * Edits and evaluates a breakpoint envelope of up to kMaxPoints points, each with a time, level
 * and shape; point 0 sits at time 0, and sustainStart and sustainEnd are point indices. Segment i
 * runs from point i - 1 to point i and uses point i's shape. updateSegment clamps that shape, may
 * snap the time to the beat grid and caches the curve. Most edits change the points first, then
 * refresh the segments.
 */
#include "framework/data/KwFlexEnvelope.h"

#include "framework/core/KwTruncate.h"
#include "framework/data/KwChunkableClass.h"
#include "framework/data/KwTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Saturates, so a slide past the int32 range pins the moved times at its end.
int32_t clampToInt(int64_t v)
{
    return kwSaturate32(v);
}

float randomUnit(int (*draw)())
{
    return static_cast<float>(draw()) / 32767.0f;
}
} // namespace

KwFlexEnvelope::KwFlexEnvelope(void* ownerPointer) : owner(ownerPointer)
{
    reset();
}

int KwFlexEnvelope::crtRandom()
{
    // The generator of the platform this system was made for draws 0 to 32767.
    return std::rand() % 32768;
}

// Every slot first gets a neutral point, then four form the default: sustain over points 1 to 2,
// ending at time 3000 with level 0.
void KwFlexEnvelope::reset()
{
    for (KwFlexPoint& p : points)
    {
        p.level = 0.5f;
        p.shape = 0.6f;
        p.time = 0;
    }
    count = 4;
    sustainStart = 1;
    sustainEnd = 2;
    stable = 1;
    const struct
    {
        int32_t time;
        float level;
        float shape;
    } defaults[4] = {{0, 0.0f, 0.0f}, {800, 1.0f, 1000.0f}, {1600, 0.8f, 0.9f}, {3000, 0.0f, 10.2f}};
    for (int32_t i = 0; i < 4; ++i)
    {
        points[i].time = defaults[i].time;
        points[i].level = defaults[i].level;
        points[i].shape = defaults[i].shape;
    }
    updateAllSegments();
}

// One grid line is four beat lengths times gridScale, e.g. beat 500 and scale 0.25 give 500. 0
// means no grid, and it is also returned when the product overflows.
float KwFlexEnvelope::gridStep() const
{
    if (beatLength == nullptr)
        return 0.0f;
    const float b = *beatLength;
    if (!(b > 0.0f) || !std::isfinite(b) || !(gridScale > 0.0f) || !std::isfinite(gridScale))
        return 0.0f;
    const float g = 4.0f * b * gridScale;
    return (g > 0.0f && std::isfinite(g)) ? g : 0.0f;
}

// Snaps down: g 500 and t 1240 give q 2, lower 1000 and upper 1500, so 1000. The upper line wins
// only when float rounding puts it at or below t.
int32_t KwFlexEnvelope::snapToGrid(int32_t t) const
{
    const float g = gridStep();
    if (g == 0.0f)
        return t;
    const float b = *beatLength;
    const int32_t q = kwTruncInt(static_cast<float>(t) / g);
    const int32_t lower = kwTruncInt(4.0f * static_cast<float>(q) * b * gridScale);
    const int32_t upper = kwTruncInt(static_cast<float>(static_cast<int64_t>(q) + 1) * 4.0f * b * gridScale);
    return static_cast<int64_t>(upper) - t <= 0 ? upper : lower;
}

int32_t KwFlexEnvelope::snapPlain(int32_t t) const
{
    const float g = gridStep();
    if (g == 0.0f)
        return t;
    const float b = *beatLength;
    return kwTruncInt(4.0f * b * static_cast<float>(kwTruncInt(static_cast<float>(t) / g)) * gridScale);
}

// Thirty-two grid steps, e.g. 16000 for beat 500 and scale 0.25.
int32_t KwFlexEnvelope::timeSpan() const
{
    if (gridStep() == 0.0f)
        return kUnboundTimeSpan;
    return kwTruncInt(128.0f * *beatLength * gridScale);
}

void KwFlexEnvelope::updateSegment(int32_t i)
{
    if (i < 1 || i >= count)
        return;
    KwFlexPoint& p = points[i];
    const KwFlexPoint& q = points[i - 1];

    // Keeps c - 1 away from zero in the divisions below: shapes in [1, 1.00001) become 1.00001,
    // and anything under 1e-5 becomes 1e-5.
    float c = p.shape;
    const float fromOne = c - 1.0f;
    if (fromOne >= 0.0f && fromOne < 1e-5f)
        c = 1.00001f;
    if (!(c >= 1e-5f)) // also takes a NaN to the floor
        c = 1e-5f;
    p.shape = c;

    if ((flags & SyncToGrid) != 0)
        p.time = std::max(snapToGrid(p.time), q.time);

    if (p.level == q.level)
        p.level = p.level == 1.0f ? p.level - 1e-6f : p.level + 1e-6f;

    // The cache describes y(k) = offset + amplitude * ratio^k for k steps after point i - 1: it
    // gives q.level at k 0 and p.level at k n, since ratio^n is c. Levels 0 to 1 with c 1000 give
    // amplitude and -offset of about 0.001.
    const float n = static_cast<float>(static_cast<int64_t>(p.time) - q.time);
    const float delta = p.level - q.level;
    p.offset = p.level - c * delta / (c - 1.0f);
    p.amplitude = delta / (c - 1.0f);
    p.ratio = std::pow(c, 1.0f / n);
}

// Runs in ascending order, so each snapped time is compared with an already snapped predecessor.
void KwFlexEnvelope::updateAllSegments()
{
    for (int32_t i = 1; i < count; ++i)
        updateSegment(i);
}

// A t at or past the last point's time reads 0. Both branches compute y1 + (y0 - y1) * (c^f - c) /
// (1 - c), with f the fraction of the segment. Levels 0 to 1, c 1000 and f 0.5 give about 0.031, a
// curve that rises late.
float KwFlexEnvelope::levelAt(int32_t t) const
{
    int32_t i = 0;
    while (i < count && !(t < points[i].time))
        ++i;
    if (i == count)
        return 0.0f;
    // Before the first point there is no segment: the curve holds the first point's level.
    if (i == 0)
        return points[0].level;
    const int32_t t0 = points[i - 1].time;
    const float y0 = points[i - 1].level;
    const float y1 = points[i].level;
    const float c = points[i].shape;
    const float f = static_cast<float>(static_cast<int64_t>(t) - t0) /
                    static_cast<float>(static_cast<int64_t>(points[i].time) - t0);
    const float cf = std::pow(c, f);
    const float span = std::fabs(y0 - y1);
    if (y0 >= y1)
        return std::min(y0, y1) + span * (cf - c) / (1.0f - c);
    return y1 + span * (c - cf) / (1.0f - c);
}

// Returns the nearest level among points strictly between t1 and t2. Ties go to the later index,
// and -1 means none.
int32_t KwFlexEnvelope::findPoint(int32_t t1, int32_t t2, float level) const
{
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t t = points[i].time;
        if (!(t1 < t && t < t2))
            continue;
        const float d = std::fabs(points[i].level - level);
        if (best < 0 || d <= bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Returns the first segment whose midpoint lies in [t1, t2], e.g. 1200 for points at 800 and 1600.
int32_t KwFlexEnvelope::findSegmentHandle(int32_t t1, int32_t t2) const
{
    if (count < 2)
        return -1;
    for (int32_t i = 1; i < count; ++i)
    {
        const int64_t a = points[i - 1].time;
        const int64_t m = a + (points[i].time - a) / 2;
        if (t1 <= m && m <= t2)
            return i;
    }
    return -1;
}

// Inserts only strictly between two points: a t at a point's time, before 0 or past the end does
// nothing. Points at 0, 800, 1600 and 3000 with t 1200 give i 1, so the new index-2 point copies
// point 1's shape and sustainEnd moves to 3.
void KwFlexEnvelope::insertPoint(int32_t t, float level)
{
    if (count >= kMaxPoints)
        return;
    if ((flags & SyncToGrid) != 0)
        t = snapPlain(t);
    int32_t i = 0;
    while (i <= count - 2 && !(points[i].time < t && t < points[i + 1].time))
        ++i;
    if (i > count - 2)
        return;

    std::memmove(&points[i + 2], &points[i + 1], sizeof(KwFlexPoint) * static_cast<size_t>(count - (i + 1)));
    ++count;
    if (sustainStart >= i + 1)
        ++sustainStart;
    if (sustainEnd >= i + 1)
        ++sustainEnd;
    points[i + 1] = points[i];
    points[i + 1].time = t;
    points[i + 1].level = level;
    updateAllSegments();
}

void KwFlexEnvelope::deletePoint(int32_t i)
{
    if (count <= kMinPoints)
        return;
    // Point 0 is the envelope's start at time 0; every other operation and levelAt rely on it.
    if (i < 1 || i >= count)
        return;
    // Deleting the sustain start moves it back one point; when it is at point 1, nothing is
    // deleted.
    if (i == sustainStart)
    {
        if (sustainStart <= 1)
            return;
        --sustainStart;
    }
    // Deleting the sustain end point never removes it: the marker moves on one point when it can.
    if (i == sustainEnd)
    {
        if (sustainEnd < count - 2)
            ++sustainEnd;
        return;
    }
    // The last point goes only if the sustain end is not just before it, and the new last point is
    // set to level 0.
    if (i == count - 1)
    {
        if (sustainEnd == i - 1)
            return;
        points[i - 1].level = 0.0f;
    }
    std::memmove(&points[i], &points[i + 1], sizeof(KwFlexPoint) * static_cast<size_t>(count - (i + 1)));
    --count;
    if (sustainEnd > i)
        --sustainEnd;
    if (sustainStart > i)
        --sustainStart;
    updateAllSegments();
}

void KwFlexEnvelope::setPointTime(int32_t i, int32_t t)
{
    if (i < 1 || i >= count)
        return;
    const int64_t previous = points[i - 1].time;
    // The point moves only when it stays more than one unit clear of both neighbours. A refused
    // time still refreshes its segments.
    if ((flags & SlideFollowing) == 0)
    {
        const bool last = i == count - 1;
        if (t > previous + 1 && (last || t < static_cast<int64_t>(points[i + 1].time) - 1))
            points[i].time = t;
        updateSegment(i);
        updateSegment(i + 1);
        return;
    }
    // The point and all later ones shift together, keeping their spacing.
    if (t > previous + 1)
    {
        const int64_t d = static_cast<int64_t>(t) - points[i].time;
        for (int32_t k = i; k < count; ++k)
            points[k].time = clampToInt(points[k].time + d);
        updateAllSegments();
    }
}

void KwFlexEnvelope::clampLevels()
{
    for (KwFlexPoint& p : points)
        p.level = std::clamp(p.level, 0.0f, 1.0f);
}

// Every point but the last gets a new level.
void KwFlexEnvelope::randomizeLevels()
{
    if (count < 2)
        return;
    for (int32_t i = 0; i <= count - 2; ++i)
        points[i].level = randomUnit(drawRandom);
    updateAllSegments();
}

// The last segment keeps its shape.
void KwFlexEnvelope::randomizeShapes()
{
    if (count <= 2)
        return;
    for (int32_t i = 1; i <= count - 2; ++i)
    {
        points[i].shape = shapeFromControl(randomUnit(drawRandom));
        updateSegment(i);
    }
}

// Only factors of exactly 2 and 0.5 step the levels by 0.01. Any other factor just clamps and
// refreshes.
void KwFlexEnvelope::nudgeLevels(float factor)
{
    float step = 0.0f;
    if (factor == 2.0f)
        step = 0.01f;
    else if (factor == 0.5f)
        step = -0.01f;
    if (step != 0.0f)
        for (int32_t i = 0; i < count; ++i)
            points[i].level += step;
    clampLevels();
    updateAllSegments();
}

void KwFlexEnvelope::mirrorLevels()
{
    stable = 0;
    for (int32_t i = 0; i <= count - 2; ++i)
        points[i].level = 1.0f - points[i].level;
    updateAllSegments();
    stable = 1;
}

void KwFlexEnvelope::reverseLevels()
{
    // The inner points 1 to count - 2 exchange levels: the start at time 0 and the floor keep theirs.
    stable = 0;
    for (int32_t a = 1, b = count - 2; a < b; ++a, --b)
        std::swap(points[a].level, points[b].level);
    updateAllSegments();
    stable = 1;
}

void KwFlexEnvelope::snapTimesToGrid()
{
    for (int32_t i = 1; i < count; ++i)
        points[i].time = std::max(snapToGrid(points[i].time), points[i - 1].time);
    updateAllSegments();
}

// Point 0 stays at 0, e.g. ratio 0.5 takes 800 and 3000 to 400 and 1500.
void KwFlexEnvelope::scaleTimes(float ratio)
{
    stable = 0;
    for (int32_t i = 1; i < count; ++i)
        points[i].time = kwTruncInt(static_cast<float>(points[i].time) * ratio);
    updateAllSegments();
    stable = 1;
}

void KwFlexEnvelope::setPointLevel(int32_t i, float level)
{
    if (!isPoint(i))
        return;
    points[i].level = level;
    updateSegment(i);
}

void KwFlexEnvelope::setPointShape(int32_t i, float shape)
{
    if (!isPoint(i))
        return;
    points[i].shape = shape;
    updateSegment(i);
}

// Writes the flags, beat length, grid scale, sustain start and end and the count, then level,
// shape and time for each point.
void KwFlexEnvelope::writeChunk(KwChunk& chunk) const
{
    chunk.writeInt(static_cast<int32_t>(flags));
    // Without a bound beat length 0.0 is stored; a reader discards the word anyway.
    chunk.writeFloat(beatLength != nullptr ? *beatLength : 0.0f);
    chunk.writeFloat(gridScale);
    chunk.writeInt(sustainStart);
    chunk.writeInt(sustainEnd);
    chunk.writeInt(count);
    for (int32_t k = 0; k < count; ++k)
    {
        chunk.writeFloat(points[k].level);
        chunk.writeFloat(points[k].shape);
        chunk.writeInt(points[k].time);
    }
}

// All checks run before anything is stored, so a refused chunk changes nothing. Shapes only need
// to be finite, since updateAllSegments clamps them.
int32_t KwFlexEnvelope::readChunk(KwChunk& chunk)
{
    const uint32_t newFlags = static_cast<uint32_t>(chunk.readInt());
    chunk.readFloat(); // the beat length: the envelope keeps its own binding
    const float newGridScale = chunk.readFloat();
    const int32_t newStart = chunk.readInt();
    const int32_t newEnd = chunk.readInt();
    const int32_t newCount = chunk.readInt();
    if (chunk.hasFailed() || newCount < kMinPoints || newCount > kMaxPoints)
        return kChunkReadMalformed;
    if (!chunk.canRead(static_cast<uint64_t>(newCount) * 3))
        return kChunkReadMalformed;
    if (!(newGridScale > 0.0f) || !std::isfinite(newGridScale))
        return kChunkReadMalformed;
    if (newStart < -1 || newStart >= newCount || newEnd < -1 || newEnd >= newCount)
        return kChunkReadMalformed;

    KwFlexPoint loaded[kSlots];
    std::memcpy(loaded, points, sizeof loaded);
    for (int32_t k = 0; k < newCount; ++k)
    {
        loaded[k].level = chunk.readFloat();
        loaded[k].shape = chunk.readFloat();
        loaded[k].time = chunk.readInt();
        if (!std::isfinite(loaded[k].level) || !std::isfinite(loaded[k].shape))
            return kChunkReadMalformed;
        // Point 0 must sit at time 0; later times may repeat but never fall.
        if (k == 0 ? loaded[k].time != 0 : loaded[k].time < loaded[k - 1].time)
            return kChunkReadMalformed;
    }
    if (chunk.hasFailed())
        return kChunkReadMalformed;

    std::memcpy(points, loaded, sizeof loaded);
    flags = newFlags;
    gridScale = newGridScale;
    sustainStart = newStart;
    sustainEnd = newEnd;
    count = newCount;
    updateAllSegments();
    return kChunkReadOk;
}

// Below 0.5 the shape is (2v)^12, running from 0 to 1; above it, 1 / d^2, e.g. 0.75 gives 4. The
// factor just under 2 keeps d above zero at v 1.
float KwFlexEnvelope::shapeFromControl(float v)
{
    if (v < 0.5f)
    {
        float u = 2.0f * v;
        u = u * u;
        u = u * u;
        return u * u * u;
    }
    const float d = static_cast<float>(1.0 - (static_cast<double>(v) - 0.5) * 1.999999999999999);
    return 1.0f / (d * d);
}

// Inverse of shapeFromControl: 0.083333336 is about 1/12, undoing the twelfth power, and c 4 gives
// 0.75 back.
float KwFlexEnvelope::controlFromShape(float c)
{
    if (c < 1.0f)
        return 0.5f * std::pow(c, 0.083333336f);
    return static_cast<float>(1.0 - std::sqrt(1.0 / static_cast<double>(c)) / 1.999999999999999);
}
