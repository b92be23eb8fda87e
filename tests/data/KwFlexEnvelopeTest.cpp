/*
 * Tests a point-list envelope: how it evaluates levels along curved segments, how segment updates
 * clamp shapes and pull equal levels apart, and how it snaps to a grid built from an optional
 * bound beat length. It also covers inserting, deleting and moving points while keeping the
 * sustain section's indices, the level and shape commands, and chunk writing and reading. Helpers
 * set point values directly, read back times and levels, and capture the written payload as words,
 * so "nothing changed" is checked by comparing two word vectors. Random draws come from a scripted
 * queue, so each randomiser's draw count can be checked.
 */
#include "framework/data/KwFlexEnvelope.h"
#include "framework/data/KwChunkableClass.h"
#include "tests/common/KwChunkWords.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
// The three per-point values a test sets by hand; the derived offset, amplitude and ratio are left
// for the envelope's own updates to compute.
struct PointDef
{
    int32_t time;
    float level;
    float shape;
};

// An envelope with exactly these points (no segment update, so the values stay as given until an operation).
void setPoints(KwFlexEnvelope& env, const std::vector<PointDef>& pointDefs)
{
    // Points past the list keep whatever the envelope already held, and nothing here checks the
    // list against the size of the point array, so a list must fit it.
    env.count = static_cast<int32_t>(pointDefs.size());
    for (size_t i = 0; i < pointDefs.size(); ++i)
    {
        env.points[i].time = pointDefs[i].time;
        env.points[i].level = pointDefs[i].level;
        env.points[i].shape = pointDefs[i].shape;
    }
}

// Reads only the first count points, so scratch slots past the count never show in the result.
std::vector<int32_t> times(const KwFlexEnvelope& env)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < env.count; ++i)
        out.push_back(env.points[i].time);
    return out;
}

std::vector<float> levels(const KwFlexEnvelope& env)
{
    std::vector<float> out;
    for (int32_t i = 0; i < env.count; ++i)
        out.push_back(env.points[i].level);
    return out;
}

// Writes the whole envelope through the two-pass chunk writer; equal results before and after an
// operation show that flags, section indices and every point stayed the same.
std::vector<uint32_t> payloadWords(const KwFlexEnvelope& env)
{
    return kwWriteTwoPass([&](KwChunk& chunk) { env.writeChunk(chunk); });
}

// Copies the float's bytes into an integer, so expected payload words can be written as the floats
// they hold.
uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The curve as the plain formula gives it, for comparison with the direction-arranged evaluation.
float plainLevel(float y0, float y1, float c, float f)
{
    // At f = 0 this gives y0 and at f = 1 it gives y0 + (y1 - y0)(1 - c)/(1 - c) = y1; the formula
    // divides by zero at c = 1, which is one reason the tests expect stored shapes to stay away
    // from 1.
    return y0 + (y1 - y0) * (1.0f - std::pow(c, f)) / (1.0f - c);
}

// Each draw pops the front value, so a test must queue exactly as many values as it expects draws;
// an empty queue afterwards shows the count matched.
std::deque<int> scriptedDraws;
int scriptedDraw()
{
    const int v = scriptedDraws.front();
    scriptedDraws.pop_front();
    return v;
}
} // namespace

TEST(KwFlexEnvelopeTest, NewEnvelopeHasTheFourDefaultPoints)
{
    KwFlexEnvelope env;
    EXPECT_EQ(env.count, 4);
    EXPECT_EQ(env.flags, 452u);
    EXPECT_EQ(env.sustainStart, 1);
    EXPECT_EQ(env.sustainEnd, 2);
    EXPECT_EQ(env.stable, 1);
    EXPECT_EQ(env.gridScale, 1.0f);
    EXPECT_EQ(env.beatLength, nullptr);
    // Time, level and shape of each default point; point 0's shape is 0 here because no segment
    // update has touched it.
    const PointDef expected[4] = {{0, 0.0f, 0.0f}, {800, 1.0f, 1000.0f}, {1600, 0.8f, 0.9f}, {3000, 0.0f, 10.2f}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(env.points[i].time, expected[i].time) << i;
        EXPECT_EQ(env.points[i].level, expected[i].level) << i;
        EXPECT_EQ(env.points[i].shape, expected[i].shape) << i;
    }
    // Scratch slots hold the reset's fill.
    EXPECT_EQ(env.points[4].level, 0.5f);
    // Index 63 is read, so the point array holds at least 64 slots; slots past the count keep a
    // fill of level 0.5, shape 0.6 and time 0.
    EXPECT_EQ(env.points[63].shape, 0.6f);
    EXPECT_EQ(env.points[63].time, 0);
}

TEST(KwFlexEnvelopeTest, LevelAtFollowsTheSegments)
{
    KwFlexEnvelope env;
    const struct
    {
        int32_t t;
        float level;
    } exact[] = {{0, 0.0f}, {3000, 0.0f}, {3001, 0.0f}, {100000, 0.0f}};
    for (const auto& c : exact)
        EXPECT_EQ(env.levelAt(c.t), c.level) << c.t;
    // The default points 1 and 2 are reached through float segment arithmetic, so only near
    // equality is expected there.
    EXPECT_NEAR(env.levelAt(800), 1.0f, 1e-6f);
    EXPECT_NEAR(env.levelAt(1600), 0.8f, 1e-6f);

    // Inside each segment the direction-arranged form equals the plain one.
    for (int32_t t : {1, 200, 400, 799, 801, 1200, 1599, 1700, 2500, 2999})
    {
        // Searches for the first point later than t; starting at 1 works because every t in the
        // list is past point 0. For example, t = 1200 stops at i = 2, giving a = 800, b = 1600 and
        // f = 0.5.
        int i = 1;
        while (!(t < env.points[i].time))
            ++i;
        const KwFlexPoint& a = env.points[i - 1];
        const KwFlexPoint& b = env.points[i];
        const float f = static_cast<float>(t - a.time) / static_cast<float>(b.time - a.time);
        // Each segment uses its end point's shape, b.shape, as the curve constant.
        EXPECT_NEAR(env.levelAt(t), plainLevel(a.level, b.level, b.shape, f), 2e-5f) << t;
    }
    // The attack (shape 1000) starts slowly: a quarter of the way in it is still low.
    EXPECT_LT(env.levelAt(200), 0.01f);
}

// Before point 0 the level is point 0's own level, even at the lowest int32 time, so subtracting
// the time does not overflow.
TEST(KwFlexEnvelopeTest, LevelBeforeTheFirstPointHoldsItsLevel)
{
    KwFlexEnvelope env;
    env.points[0].level = 0.25f;
    EXPECT_EQ(env.levelAt(-1), 0.25f);
    EXPECT_EQ(env.levelAt(std::numeric_limits<int32_t>::min()), 0.25f);
}

// Shape 1, and values from 1 up to just under 1.00001, are stored as 1.00001; zero, negative, tiny
// and NaN shapes are stored as 1e-5. Other values such as 0.5 and 2 stay as they are.
TEST(KwFlexEnvelopeTest, SegmentUpdateClampsTheShape)
{
    const struct
    {
        float shape;
        float stored;
    } cases[] = {
        {1.0f, 1.00001f}, {1.000005f, 1.00001f}, {0.0f, 1e-5f},
        {-3.0f, 1e-5f},   {0.5f, 0.5f},          {2.0f, 2.0f},
        {1e-6f, 1e-5f},   {1.00001f, 1.00001f},  {std::numeric_limits<float>::quiet_NaN(), 1e-5f},
    };
    for (const auto& c : cases)
    {
        KwFlexEnvelope env;
        env.points[2].shape = c.shape;
        // Updating segment 2 works on point 2, the end point of the segment that runs from point
        // 1.
        env.updateSegment(2);
        EXPECT_EQ(env.points[2].shape, c.stored) << c.shape;
    }
}

// When a segment's end level equals its start level, only the end point moves, by 1e-6: upward
// unless it is at 1.0, where it moves down. For example, 0 becomes 1e-6.
TEST(KwFlexEnvelopeTest, EqualNeighbourLevelsMoveApart)
{
    const struct
    {
        float level;
        float after;
    } cases[] = {{0.3f, 0.3f + 1e-6f}, {1.0f, 1.0f - 1e-6f}, {0.0f, 1e-6f}};
    for (const auto& c : cases)
    {
        KwFlexEnvelope env;
        env.points[1].level = c.level;
        env.points[2].level = c.level;
        env.updateSegment(2);
        EXPECT_EQ(env.points[1].level, c.level);
        EXPECT_EQ(env.points[2].level, c.after) << c.level;
    }
}

// Point i holds offset, amplitude and ratio for the segment from i - 1, so step k gives offset +
// amplitude * ratio^k. Step 0 must give the start level and step n the end level. Together with
// amplitude = (end - start)/(shape - 1), this means ratio^n equals the shape.
TEST(KwFlexEnvelopeTest, CoefficientsGenerateTheSegmentFromItsStartToItsEnd)
{
    KwFlexEnvelope env;
    for (int i = 1; i < env.count; ++i)
    {
        const KwFlexPoint& q = env.points[i - 1];
        const KwFlexPoint& p = env.points[i];
        const float n = static_cast<float>(p.time - q.time);
        EXPECT_NEAR(p.offset + p.amplitude, q.level, 1e-4f) << i;
        // The power is taken in double, yet the tolerance is still 2e-3, because raising a float
        // ratio to up to 1400 steps (1600 to 3000) magnifies its rounding.
        EXPECT_NEAR(p.offset + p.amplitude * std::pow(static_cast<double>(p.ratio), n), p.level, 2e-3f) << i;
        EXPECT_FLOAT_EQ(p.amplitude, (p.level - q.level) / (p.shape - 1.0f)) << i;
    }
}

// The grid step is 4 * beat * gridScale, so 4 * 500 * 0.25 = 500; snapping rounds down to a
// multiple of the step, so 1249 becomes 1000 and 1999 becomes 1500.
TEST(KwFlexEnvelopeTest, GridSnapsToTheBoundBeatLength)
{
    KwFlexEnvelope env;
    float beat = 500.0f;
    env.beatLength = &beat;
    env.gridScale = 0.25f;
    EXPECT_EQ(env.gridStep(), 500.0f);
    EXPECT_EQ(env.timeSpan(), 16000);
    const struct
    {
        int32_t t;
        int32_t snapped;
    } cases[] = {{1249, 1000}, {1500, 1500}, {1501, 1500}, {1999, 1500}, {0, 0}, {499, 0}, {500, 500}};
    for (const auto& c : cases)
        EXPECT_EQ(env.snapToGrid(c.t), c.snapped) << c.t;

    // With SyncToGrid every segment update snaps, never before its predecessor.
    env.flags |= KwFlexEnvelope::SyncToGrid;
    // Point 2 at 1249 snaps down to 1000, which is still after point 1 at 600.
    setPoints(env, {{0, 0.0f, 0.0f}, {600, 1.0f, 2.0f}, {1249, 0.5f, 2.0f}, {3000, 0.0f, 2.0f}});
    env.updateSegment(2);
    EXPECT_EQ(env.points[2].time, 1000);
    // Here the snap would give 1000, which lies before point 1 at 1100, so point 2 stops at its
    // predecessor's time.
    setPoints(env, {{0, 0.0f, 0.0f}, {1100, 1.0f, 2.0f}, {1249, 0.5f, 2.0f}, {3000, 0.0f, 2.0f}});
    env.updateSegment(2);
    EXPECT_EQ(env.points[2].time, 1100);
}

// A null, zero, NaN or negative beat length gives a grid step of 0 and the unbound time span, and
// then snapping, updates, snapping every point and insertion all leave an off-grid time of 1249
// alone, even with SyncToGrid set.
TEST(KwFlexEnvelopeTest, WithoutAUsableBeatLengthNothingSnaps)
{
    float zero = 0.0f;
    float nan = std::numeric_limits<float>::quiet_NaN();
    float negative = -500.0f;
    float* bindings[] = {nullptr, &zero, &nan, &negative};
    for (float* binding : bindings)
    {
        KwFlexEnvelope env;
        env.beatLength = binding;
        env.flags |= KwFlexEnvelope::SyncToGrid;
        EXPECT_EQ(env.gridStep(), 0.0f);
        EXPECT_EQ(env.timeSpan(), KwFlexEnvelope::kUnboundTimeSpan);
        EXPECT_EQ(env.snapToGrid(1249), 1249);
        env.points[2].time = 1249;
        env.updateAllSegments();
        env.snapTimesToGrid();
        EXPECT_EQ(times(env), (std::vector<int32_t>{0, 800, 1249, 3000}));
        env.insertPoint(2000, 0.4f);
        EXPECT_EQ(times(env), (std::vector<int32_t>{0, 800, 1249, 2000, 3000}));
    }
    // A grid scale of 0 is no grid either.
    float beat = 500.0f;
    KwFlexEnvelope env;
    env.beatLength = &beat;
    // The beat length is usable here, but a scale of 0 makes the step 0, so the time passes
    // through unchanged.
    env.gridScale = 0.0f;
    EXPECT_EQ(env.snapToGrid(1249), 1249);
}

// A point is only added strictly between two existing times; a time on an existing point, at or
// before the first, or at or after the last adds nothing. Section indices at or past the new
// point's index rise by one: inserting at index 1 (t = 400) turns 1..2 into 2..3, while inserting
// at index 3 (t = 2000) moves neither.
TEST(KwFlexEnvelopeTest, InsertPointFollowsItsRules)
{
    const struct
    {
        const char* name;
        int32_t t;
        std::vector<int32_t> times;
        int32_t start, end;
    } cases[] = {
        {"between 800 and 1600", 1200, {0, 800, 1200, 1600, 3000}, 1, 3},
        {"between 0 and 800", 400, {0, 400, 800, 1600, 3000}, 2, 3},
        {"between 1600 and 3000", 2000, {0, 800, 1600, 2000, 3000}, 1, 2},
        {"on a point", 800, {0, 800, 1600, 3000}, 1, 2},
        {"on the first point", 0, {0, 800, 1600, 3000}, 1, 2},
        {"before the first", -5, {0, 800, 1600, 3000}, 1, 2},
        {"on the last", 3000, {0, 800, 1600, 3000}, 1, 2},
        {"after the last", 4000, {0, 800, 1600, 3000}, 1, 2},
    };
    for (const auto& c : cases)
    {
        KwFlexEnvelope env;
        env.insertPoint(c.t, 0.5f);
        EXPECT_EQ(times(env), c.times) << c.name;
        EXPECT_EQ(env.sustainStart, c.start) << c.name;
        EXPECT_EQ(env.sustainEnd, c.end) << c.name;
    }

    // The new point copies its predecessor's shape; point 0's shape 0 rises to the floor.
    KwFlexEnvelope env;
    // The new point at index 2 takes the shape of point 1, which is 1000.
    env.insertPoint(1200, 0.5f);
    EXPECT_EQ(env.points[2].level, 0.5f);
    EXPECT_EQ(env.points[2].shape, 1000.0f);
    // The new point at index 1 copies point 0's shape of 0, and the segment update raises that to
    // the 1e-5 floor.
    env.insertPoint(400, 0.25f);
    EXPECT_EQ(env.points[1].shape, 1e-5f);
    EXPECT_EQ(env.points[1].level, 0.25f);

    // With SyncToGrid the plain snap applies first.
    float beat = 500.0f;
    KwFlexEnvelope synced;
    synced.beatLength = &beat;
    synced.gridScale = 0.25f;
    synced.flags |= KwFlexEnvelope::SyncToGrid;
    // The 1249 is first snapped down to 1000. Because SyncToGrid is set, the updates that follow
    // also move the old points 800 and 1600 down to 500 and 1500, and 3000 is already on the grid.
    synced.insertPoint(1249, 0.5f);
    // The update that follows snaps every point to the 500-unit grid.
    EXPECT_EQ(times(synced), (std::vector<int32_t>{0, 500, 1000, 1500, 3000}));
}

TEST(KwFlexEnvelopeTest, TheSixtyFourthPointIsRefused)
{
    KwFlexEnvelope env;
    std::vector<PointDef> pointDefs;
    // Neighbouring levels alternate between 0.2 and 0.7, so no segment update needs to move a
    // level apart.
    for (int i = 0; i < 61; ++i)
        pointDefs.push_back({i * 100, (i % 2) ? 0.7f : 0.2f, 2.0f});
    // The last point sits at 100000, so both later insertion times fall inside the final segment.
    pointDefs.push_back({100000, 0.0f, 2.0f});
    setPoints(env, pointDefs);
    // Computes the coefficients of every segment before the first insertion, which then brings the
    // count to 63.
    env.updateAllSegments();
    env.insertPoint(50000, 0.5f);
    ASSERT_EQ(env.count, 63);
    EXPECT_EQ(env.points[61].time, 50000);
    // At 63 points this insertion is refused: the count and the last two times stay as they were.
    env.insertPoint(60000, 0.5f);
    EXPECT_EQ(env.count, 63);
    EXPECT_EQ(env.points[61].time, 50000);
    EXPECT_EQ(env.points[62].time, 100000);
}

// Deletion rules: indices 0, negative and at or past the count are ignored. A point before the
// section shifts both section indices down. The section start moves back one, unless it is point
// 1, which is refused. A point at the section end is kept and the end moves forward, unless the
// end is already at count - 2. With no section (-1), any inner point goes.
TEST(KwFlexEnvelopeTest, DeletePointFollowsItsRules)
{
    // Six points, sustain section 2 to 3.
    const std::vector<PointDef> six = {{0, 0.0f, 0.0f},    {500, 1.0f, 2.0f},  {1000, 0.8f, 2.0f},
                                       {1500, 0.6f, 2.0f}, {2000, 0.4f, 2.0f}, {3000, 0.0f, 2.0f}};
    const struct
    {
        const char* name;
        int32_t start, end, index;
        std::vector<int32_t> times;
        int32_t startAfter, endAfter;
    } cases[] = {
        {"an ordinary point", 2, 3, 1, {0, 1000, 1500, 2000, 3000}, 1, 2},
        {"a point after the section", 2, 3, 4, {0, 500, 1000, 1500, 3000}, 2, 3},
        {"the section start moves back", 2, 3, 2, {0, 500, 1500, 2000, 3000}, 1, 2},
        {"the section start at point 1 stays", 1, 3, 1, {0, 500, 1000, 1500, 2000, 3000}, 1, 3},
        {"the section end moves forward instead", 2, 3, 3, {0, 500, 1000, 1500, 2000, 3000}, 2, 4},
        {"the section end at count - 2 stays", 2, 4, 4, {0, 500, 1000, 1500, 2000, 3000}, 2, 4},
        {"the last point", 2, 3, 5, {0, 500, 1000, 1500, 2000}, 2, 3},
        {"point 0 is the start", 2, 3, 0, {0, 500, 1000, 1500, 2000, 3000}, 2, 3},
        {"index -1", 2, 3, -1, {0, 500, 1000, 1500, 2000, 3000}, 2, 3},
        {"index past the points", 2, 3, 6, {0, 500, 1000, 1500, 2000, 3000}, 2, 3},
        {"no section", -1, -1, 2, {0, 500, 1500, 2000, 3000}, -1, -1},
    };
    for (const auto& c : cases)
    {
        KwFlexEnvelope env;
        setPoints(env, six);
        env.sustainStart = c.start;
        env.sustainEnd = c.end;
        env.deletePoint(c.index);
        EXPECT_EQ(times(env), c.times) << c.name;
        EXPECT_EQ(env.sustainStart, c.startAfter) << c.name;
        EXPECT_EQ(env.sustainEnd, c.endAfter) << c.name;
    }

    // Deleting the last point puts the new last point on the floor, unless it ends the section.
    KwFlexEnvelope env;
    setPoints(env, six);
    env.sustainStart = 2;
    env.sustainEnd = 3;
    // The old point 4, level 0.4, becomes the last point and is set to level 0.
    env.deletePoint(5);
    EXPECT_EQ(env.points[4].level, 0.0f);
    setPoints(env, six);
    env.sustainStart = 2;
    env.sustainEnd = 4;
    // Here point 4 ends the section, so deleting the last point is refused and the count stays 6.
    env.deletePoint(5);
    EXPECT_EQ(env.count, 6);

    // A three-point envelope keeps its points.
    KwFlexEnvelope three;
    // With only three points left, every deletion is refused, even without a section.
    setPoints(three, {{0, 0.0f, 0.0f}, {500, 1.0f, 2.0f}, {3000, 0.0f, 2.0f}});
    three.sustainStart = -1;
    three.sustainEnd = -1;
    for (int32_t i : {0, 1, 2})
        three.deletePoint(i);
    EXPECT_EQ(three.count, 3);
}

// A moved point must stay at least 2 time units from both neighbours (801 and 2999 are refused,
// 802 and 2998 are accepted); the last point has no upper bound. With SlideFollowing, the
// following points move by the same amount: 1600 to 2000 adds 400, taking 3000 to 3400, and 1600
// to 900 takes it to 2300.
TEST(KwFlexEnvelopeTest, SetPointTimeKeepsPointsApart)
{
    const struct
    {
        const char* name;
        uint32_t flags;
        int32_t index, t;
        std::vector<int32_t> times;
    } cases[] = {
        {"inside the neighbours", 0, 2, 1000, {0, 800, 1000, 3000}},
        {"one after the predecessor", 0, 2, 801, {0, 800, 1600, 3000}},
        {"two after the predecessor", 0, 2, 802, {0, 800, 802, 3000}},
        {"one before the successor", 0, 2, 2999, {0, 800, 1600, 3000}},
        {"two before the successor", 0, 2, 2998, {0, 800, 2998, 3000}},
        {"the last point has no upper limit", 0, 3, 90000, {0, 800, 1600, 90000}},
        {"point 0 never moves", 0, 0, 100, {0, 800, 1600, 3000}},
        {"an index past the points", 0, 4, 5000, {0, 800, 1600, 3000}},
        {"sliding moves the following points", KwFlexEnvelope::SlideFollowing, 2, 2000, {0, 800, 2000, 3400}},
        {"sliding back", KwFlexEnvelope::SlideFollowing, 2, 900, {0, 800, 900, 2300}},
        {"sliding too close", KwFlexEnvelope::SlideFollowing, 2, 801, {0, 800, 1600, 3000}},
    };
    for (const auto& c : cases)
    {
        KwFlexEnvelope env;
        env.flags = c.flags;
        env.setPointTime(c.index, c.t);
        EXPECT_EQ(times(env), c.times) << c.name;
    }
}

// Scaled times are truncated: 801 * 0.5 = 400.5 becomes 400, and 3001 * 0.5 becomes 1500; scaling
// by 4 afterwards gives 1600, 3200 and 6000, and point 0 stays at 0.
TEST(KwFlexEnvelopeTest, ScaleTimesTruncatesAndKeepsPointZero)
{
    KwFlexEnvelope env;
    setPoints(env, {{0, 0.0f, 0.0f}, {801, 1.0f, 2.0f}, {1600, 0.8f, 2.0f}, {3001, 0.0f, 2.0f}});
    env.scaleTimes(0.5f);
    EXPECT_EQ(times(env), (std::vector<int32_t>{0, 400, 800, 1500}));
    EXPECT_EQ(env.stable, 1);
    env.scaleTimes(4.0f);
    EXPECT_EQ(times(env), (std::vector<int32_t>{0, 1600, 3200, 6000}));
}

// With a 500-unit step, 300 becomes 0 and both 1249 and 1499 become 1000, so equal neighbouring
// times are allowed; 3100 becomes 3000.
TEST(KwFlexEnvelopeTest, SnapTimesToGridKeepsOrder)
{
    float beat = 500.0f;
    KwFlexEnvelope env;
    env.beatLength = &beat;
    env.gridScale = 0.25f;
    setPoints(env, {{0, 0.0f, 0.0f}, {300, 1.0f, 2.0f}, {1249, 0.8f, 2.0f}, {1499, 0.5f, 2.0f}, {3100, 0.0f, 2.0f}});
    env.snapTimesToGrid();
    EXPECT_EQ(times(env), (std::vector<int32_t>{0, 0, 1000, 1000, 3000}));
}

TEST(KwFlexEnvelopeTest, LevelCommands)
{
    KwFlexEnvelope env;
    setPoints(env,
              {{0, 0.1f, 0.0f}, {500, 0.995f, 2.0f}, {1000, 0.3f, 2.0f}, {1500, 0.005f, 2.0f}, {3000, 0.0f, 2.0f}});
    // A factor of 2 adds 0.01 to every level and caps it at 1.0 (0.995 becomes 1.0); factor 0.5
    // subtracts 0.01 and clamps at 0.
    env.nudgeLevels(2.0f);
    EXPECT_EQ(levels(env), (std::vector<float>{0.1f + 0.01f, 1.0f, 0.3f + 0.01f, 0.005f + 0.01f, 0.01f}));
    env.nudgeLevels(0.5f);
    env.nudgeLevels(0.5f);
    // Point 3: 0.015 - 0.02 clamps to 0.
    EXPECT_EQ(env.points[3].level, std::max(0.0f, 0.005f + 0.01f - 0.01f - 0.01f));
    // The floor met its neighbour's level 0 and moved up by the update's 1e-6.
    EXPECT_EQ(env.points[4].level, 1e-6f);
    const std::vector<float> before = levels(env);
    // A factor that is neither 2 nor 0.5 leaves every level as it was.
    env.nudgeLevels(3.0f);
    EXPECT_EQ(levels(env), before);

    KwFlexEnvelope mirror;
    // Each level except the last becomes 1 - level, so 0 becomes 1, 1 becomes 0 and 0.8 becomes
    // 0.2; the last level stays 0.
    mirror.mirrorLevels();
    EXPECT_EQ(levels(mirror), (std::vector<float>{1.0f, 0.0f, 1.0f - 0.8f, 0.0f}));
    EXPECT_EQ(mirror.stable, 1);

    // Reversing exchanges the inner levels; the start and the floor keep theirs.
    KwFlexEnvelope reverse;
    setPoints(reverse,
              {{0, 0.1f, 0.0f}, {500, 0.9f, 2.0f}, {1000, 0.3f, 2.0f}, {1500, 0.6f, 2.0f}, {3000, 0.0f, 2.0f}});
    // Only points 1 to count - 2 are reversed, so 0.9, 0.3, 0.6 becomes 0.6, 0.3, 0.9.
    reverse.reverseLevels();
    EXPECT_EQ(levels(reverse), (std::vector<float>{0.1f, 0.6f, 0.3f, 0.9f, 0.0f}));
    EXPECT_EQ(reverse.stable, 1);
}

TEST(KwFlexEnvelopeTest, RandomisersUseOneDrawPerPoint)
{
    KwFlexEnvelope env;
    env.drawRandom = &scriptedDraw;
    // Three draws for four points: points 0 to 2 each get draw / 32767, and the last point stays
    // at 0.
    scriptedDraws = {0, 32767, 16383};
    env.randomizeLevels();
    EXPECT_TRUE(scriptedDraws.empty());
    EXPECT_EQ(levels(env), (std::vector<float>{0.0f, 1.0f, 16383.0f / 32767.0f, 0.0f}));

    // Two draws, for the inner points 1 and 2 only; each draw / 32767 goes through
    // shapeFromControl, so 0 gives shape 0, which the update raises to the floor, and 32767 gives
    // control 1.0.
    scriptedDraws = {0, 32767};
    env.randomizeShapes();
    EXPECT_TRUE(scriptedDraws.empty());
    EXPECT_EQ(env.points[1].shape, 1e-5f); // shape 0 raised by the update
    EXPECT_EQ(env.points[2].shape, KwFlexEnvelope::shapeFromControl(1.0f));
    EXPECT_EQ(env.points[3].shape, 10.2f);

    // The default draw stays inside 0 to 32767.
    for (int i = 0; i < 1000; ++i)
    {
        // The default draw, checked only for its range.
        const int v = KwFlexEnvelope::crtRandom();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

TEST(KwFlexEnvelopeTest, ShapeControlScale)
{
    const struct
    {
        float v;
        float shape;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 0.000244140625f}, {0.5f, 1.0f}, {0.375f, 0.031676352f}};
    // Control 0 gives shape 0, 0.25 gives 0.000244140625, 0.5 gives 1 and 0.75 gives 4, so the
    // scale is not symmetric around 0.5.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(KwFlexEnvelope::shapeFromControl(c.v), c.shape) << c.v;
    EXPECT_NEAR(KwFlexEnvelope::shapeFromControl(1.0f), 3.2e30f, 0.1e30f);
    EXPECT_FLOAT_EQ(KwFlexEnvelope::shapeFromControl(0.75f), 1.0f / (0.5f * 0.5f));

    // controlFromShape inverts shapeFromControl to within 1e-5 over these controls.
    for (float v : {0.05f, 0.2f, 0.45f, 0.5f, 0.6f, 0.9f, 0.99f})
        EXPECT_NEAR(KwFlexEnvelope::controlFromShape(KwFlexEnvelope::shapeFromControl(v)), v, 1e-5f) << v;
    EXPECT_FLOAT_EQ(KwFlexEnvelope::controlFromShape(1.0f), 0.5f);
    EXPECT_FLOAT_EQ(KwFlexEnvelope::controlFromShape(4.0f), 0.75f);
}

TEST(KwFlexEnvelopeTest, FindPointAndSegmentHandle)
{
    KwFlexEnvelope env;
    setPoints(env, {{0, 0.0f, 0.0f}, {800, 0.75f, 2.0f}, {1600, 0.25f, 2.0f}, {3000, 0.0f, 2.0f}});
    const struct
    {
        int32_t t1, t2;
        float level;
        int32_t found;
    } points[] = {
        {700, 900, 0.0f, 1},   {799, 1601, 0.55f, 1}, {799, 1601, 0.45f, 2},  {799, 1601, 0.5f, 2},
        {800, 1600, 0.5f, -1}, {-1, 1, 0.0f, 0},      {2000, 2500, 0.5f, -1},
    };
    // Only points strictly inside the time window count (800..1600 finds nothing), and among them
    // the level nearest the given one wins. At 0.5, points 1 (0.75) and 2 (0.25) are equally far
    // away, and point 2, the later one, is returned.
    for (const auto& c : points)
        EXPECT_EQ(env.findPoint(c.t1, c.t2, c.level), c.found) << c.t1 << ".." << c.t2 << " " << c.level;

    // Midpoints 400, 1200 and 2300.
    const struct
    {
        int32_t t1, t2;
        int32_t found;
    } handles[] = {{0, 500, 1}, {400, 400, 1}, {401, 1199, -1}, {0, 5000, 1}, {1200, 2300, 2}, {2300, 2300, 3}};
    // The window includes its ends, and the first segment whose midpoint lies in it wins; the
    // result is the index of that segment's end point, and -1 when no midpoint lies in the window.
    for (const auto& c : handles)
        EXPECT_EQ(env.findSegmentHandle(c.t1, c.t2), c.found) << c.t1 << ".." << c.t2;
}

TEST(KwFlexEnvelopeTest, PointEditsIgnoreAnIndexThatIsNoPoint)
{
    KwFlexEnvelope env;
    const std::vector<uint32_t> before = payloadWords(env);
    // Index 4 equals the count, so it and every other index outside 1..count - 1 counts as no
    // point.
    for (int32_t i : {-1, 4, 63, 64, 1000})
    {
        env.setPointLevel(i, 0.3f);
        env.setPointShape(i, 3.0f);
    }
    EXPECT_EQ(payloadWords(env), before);
    env.setPointLevel(2, 0.3f);
    env.setPointShape(2, 1.0f);
    EXPECT_EQ(env.points[2].level, 0.3f);
    // The shape goes through the segment update, so 1.0 is stored as 1.00001.
    EXPECT_EQ(env.points[2].shape, 1.00001f);
}

TEST(KwFlexEnvelopeTest, PayloadWordsOfANewEnvelope)
{
    float beat = 500.0f;
    KwFlexEnvelope env;
    env.beatLength = &beat;
    const std::vector<uint32_t> words = payloadWords(env);
    // Layout: flags, beat length, grid scale, sustain start, sustain end, count, then level, shape
    // and time for each point. Float fields are written as their bits, and the derived
    // coefficients are not written.
    const std::vector<uint32_t> expected = {
        452,
        bitsOf(500.0f),
        bitsOf(1.0f),
        1,
        2,
        4,
        bitsOf(0.0f),
        bitsOf(0.0f),
        0,
        bitsOf(1.0f),
        bitsOf(1000.0f),
        800,
        bitsOf(0.8f),
        bitsOf(0.9f),
        1600,
        bitsOf(0.0f),
        bitsOf(10.2f),
        3000,
    };
    EXPECT_EQ(words, expected);

    // Unbound, the beat length word is 0.0.
    KwFlexEnvelope unbound;
    EXPECT_EQ(payloadWords(unbound)[1], bitsOf(0.0f));
}

TEST(KwFlexEnvelopeTest, ReadChunkRoundTripsAndKeepsTheBinding)
{
    float beat = 500.0f;
    KwFlexEnvelope source;
    source.beatLength = &beat;
    // The insertion makes five points (0, 800, 1200, 1600, 3000) and moves the section end to 3;
    // the start is set to 2 afterwards.
    source.insertPoint(1200, 0.3f);
    source.sustainStart = 2;
    source.flags = 0x1DF;
    source.gridScale = 0.5f;
    std::vector<uint32_t> words = payloadWords(source);

    float otherBeat = 250.0f;
    KwFlexEnvelope target;
    target.beatLength = &otherBeat;
    KwChunk chunk;
    // The size is given in bytes, four for each word.
    chunk.borrow(words.data(), words.size() * 4);
    ASSERT_EQ(target.readChunk(chunk), kChunkReadOk);
    // Reading does not replace the envelope's own beat-length pointer.
    EXPECT_EQ(target.beatLength, &otherBeat);
    EXPECT_EQ(target.flags, 0x1DFu);
    EXPECT_EQ(target.gridScale, 0.5f);
    EXPECT_EQ(target.sustainStart, 2);
    EXPECT_EQ(times(target), times(source));
    EXPECT_EQ(levels(target), levels(source));
    // The offset is not in the payload, so equal offsets show that reading recomputes the
    // coefficients.
    EXPECT_EQ(target.points[3].offset, source.points[3].offset);

    // Loaded flags with SyncToGrid snap the times on the grid of the envelope's own binding.
    words[0] = KwFlexEnvelope::SyncToGrid;
    words[2] = bitsOf(0.25f);
    KwChunk again;
    again.borrow(words.data(), words.size() * 4);
    // The flags are only SyncToGrid and the grid scale is 0.25, so snapping uses the target's own
    // 250 binding: 800 becomes 750, 1200 becomes 1000, 1600 becomes 1500, and 3000 stays.
    ASSERT_EQ(target.readChunk(again), kChunkReadOk);
    // Grid step 4 * 250 * 0.25 = 250.
    EXPECT_EQ(times(target), (std::vector<int32_t>{0, 750, 1000, 1500, 3000}));
}

TEST(KwFlexEnvelopeTest, ReadChunkRefusesWordsItCannotTrust)
{
    KwFlexEnvelope source;
    const std::vector<uint32_t> good = payloadWords(source);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Word offsets in the payload: 0 flags, 1 beat, 2 grid scale, 3 start, 4 end, 5 count, then 6 + 3k.
    const struct
    {
        const char* name;
        size_t word;
        uint32_t value;
        // The value 0xFFFF stands apart from word counts: it empties the vector.
        size_t keep; // words kept (0: all)
    } cases[] = {
        {"count 2", 5, 2, 0},
        {"count 64", 5, 64, 0},
        {"count -1", 5, 0xFFFFFFFFu, 0},
        {"a count far beyond the words", 5, 1000000, 0},
        {"count 5 with four points", 5, 5, 0},
        {"cut inside the points", 5, 4, 15},
        {"cut inside the header words", 0, 452, 4},
        {"no words", 0, 452, 0xFFFF},
        {"section start 4", 3, 4, 0},
        {"section end -2", 4, 0xFFFFFFFEu, 0},
        {"grid scale 0", 2, bitsOf(0.0f), 0},
        {"grid scale NaN", 2, bitsOf(nan), 0},
        {"grid scale negative", 2, bitsOf(-1.0f), 0},
        {"level NaN", 6 + 3 * 2, bitsOf(nan), 0},
        {"shape infinite", 7 + 3 * 2, bitsOf(std::numeric_limits<float>::infinity()), 0},
        {"point 0 not at time 0", 8, 5, 0},
        {"times decrease", 8 + 3 * 2, 700, 0},
    };
    for (const auto& c : cases)
    {
        std::vector<uint32_t> words = good;
        // The word is changed before any cut, so in the cut cases the payload is short rather than
        // holding an odd value.
        words[c.word] = c.value;
        if (c.keep == 0xFFFF)
            words.clear();
        else if (c.keep != 0)
            words.resize(c.keep);

        float beat = 500.0f;
        KwFlexEnvelope target;
        target.beatLength = &beat;
        // Five points and flags 0 make the target differ from the source, so a partly applied read
        // would show up in its payload.
        target.insertPoint(2000, 0.25f);
        target.flags = 0;
        const std::vector<uint32_t> before = payloadWords(target);
        KwChunk chunk;
        chunk.borrow(words.data(), words.size() * 4);
        EXPECT_EQ(target.readChunk(chunk), kChunkReadMalformed) << c.name;
        EXPECT_EQ(payloadWords(target), before) << c.name;
    }

    // The bounds themselves are accepted: section indices -1 and count - 1, equal neighbouring times.
    std::vector<uint32_t> words = good;
    // Start -1 means no section.
    words[3] = 0xFFFFFFFFu;
    // An end of 3 is count - 1 for the four default points.
    words[4] = 3;
    // Word 14 is point 2's time (6 + 3 * 2 + 2); setting it to 800 makes it equal to point 1's
    // time.
    words[8 + 3 * 2] = 800;
    KwFlexEnvelope target;
    KwChunk chunk;
    chunk.borrow(words.data(), words.size() * 4);
    EXPECT_EQ(target.readChunk(chunk), kChunkReadOk);
    EXPECT_EQ(target.sustainStart, -1);
    EXPECT_EQ(target.sustainEnd, 3);
}

} // namespace KW_TEST_FILE_ID
