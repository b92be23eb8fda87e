#pragma once

#include "framework/data/KwChunk.h"

#include <cstdint>

// One point of a flexible envelope: the segment that ends here is level(n) = offset + amplitude * ratio^n,
// n time units after the previous point.
struct KwFlexPoint
{
    float offset = 0.0f;
    float ratio = 0.0f;
    float amplitude = 0.0f;
    float level = 0.0f;
    float shape = 0.0f; // curve factor; at least 1e-5 and never in [1, 1.00001) after an update
    int32_t time = 0;
};

// A multi-point envelope of 3 to 63 points with curved segments, snapped to a grid derived from a bound beat
// length. The envelope editor view edits it in place; everything runs on the UI thread, without locks.
//
// Limits are kept by refusing: an operation that would break one (a 64th point, fewer than three points, a time
// outside the neighbours' range, a protected section point, an index outside the points) changes nothing.
class KwFlexEnvelope
{
  public:
    static constexpr int32_t kSlots = 64;
    static constexpr int32_t kMaxPoints = kSlots - 1; // one slot beyond the last point always exists
    static constexpr int32_t kMinPoints = 3;
    static constexpr uint32_t kDefaultFlags = 452;
    // The time span the view shows while no usable beat length is bound.
    static constexpr int32_t kUnboundTimeSpan = 20000;

    // Option bits of `flags`.
    static constexpr uint32_t ShowZoomBar = 0x1;
    static constexpr uint32_t ShowValueDisplays = 0x2;
    static constexpr uint32_t ShowGrid = 0x4;
    static constexpr uint32_t FillCurve = 0x8;
    static constexpr uint32_t SlideFollowing = 0x10;
    static constexpr uint32_t SyncToGrid = 0x20;
    static constexpr uint32_t SustainMode = 0x40;
    static constexpr uint32_t ReleaseMode = 0x80;
    static constexpr uint32_t ShowSidePanel = 0x100;
    static constexpr uint32_t LastLevelHalf = 0x400;
    static constexpr uint32_t NoDoubleClickEdit = 0x800;

    explicit KwFlexEnvelope(void* ownerPointer = nullptr);
    virtual ~KwFlexEnvelope() = default;

    void reset();

    void updateSegment(int32_t i);
    void updateAllSegments();
    float levelAt(int32_t t) const;
    int32_t findPoint(int32_t t1, int32_t t2, float level) const;
    int32_t findSegmentHandle(int32_t t1, int32_t t2) const;

    void insertPoint(int32_t t, float level);
    void deletePoint(int32_t i);
    void setPointTime(int32_t i, int32_t t);

    void clampLevels();
    void randomizeLevels();
    void randomizeShapes();
    void nudgeLevels(float factor);
    void mirrorLevels();
    void reverseLevels();
    void snapTimesToGrid();
    void scaleTimes(float ratio);

    // Appends flags, beat length, grid scale, both section indices, the count and per point level, shape, time.
    void writeChunk(KwChunk& chunk) const;
    // Reads the words writeChunk writes (the beat length is read and discarded). Answers kChunkReadOk, or
    // kChunkReadMalformed with the envelope unchanged when the words are short, the count lies outside 3 to 63,
    // a section index is neither -1 nor a point, the grid scale is not a positive number, a level or shape is not
    // finite, point 0 is not at time 0 or the times decrease.
    int32_t readChunk(KwChunk& chunk);

    static float shapeFromControl(float v);
    static float controlFromShape(float c);

    // The grid step g = 4 * beat length * gridScale, or 0 while no usable beat length (bound, finite, above 0)
    // and grid scale are there; every snapping operation then leaves times as they are.
    float gridStep() const;
    // snap(t): the grid line at or below t, or the next one when rounding already reached it.
    int32_t snapToGrid(int32_t t) const;
    // The full span the view shows: trunc(128 * beat length * gridScale), or kUnboundTimeSpan without a grid.
    int32_t timeSpan() const;

    // Edits of one point as the view's displays make them; an index that is not a point (the view's selection
    // may be -1) changes nothing. Each updates the segment that ends at the point.
    void setPointLevel(int32_t i, float level);
    void setPointShape(int32_t i, float shape);
    bool isPoint(int32_t i) const { return i >= 0 && i < count; }

    // The C runtime's generator as the randomisers draw from it: 0 to 32767.
    static int crtRandom();

    void* owner = nullptr;
    KwFlexPoint points[kSlots] = {};
    uint32_t flags = kDefaultFlags;
    float* beatLength = nullptr;
    float gridScale = 1.0f;
    int32_t sustainStart = 1;
    int32_t sustainEnd = 2;
    int32_t count = 4;
    int32_t position = 0;
    int32_t stable = 1;
    // The draw the randomisers use; tests may replace it.
    int (*drawRandom)() = &crtRandom;

  private:
    // The plain snap of insertPoint, without the correction at the next grid line.
    int32_t snapPlain(int32_t t) const;
};
