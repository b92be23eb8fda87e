/*
 * Checks the lane knob route table against the lane definitions, and against a written-out formula
 * for every knob index from 2 to 72. The client gets a host callback that returns 0, and each
 * lane's effect and tape-stop alternative are replaced by RecordingEffect objects that write every
 * setParameter call into one shared SendLog. For each knob and a spread of ordinary, out-of-range,
 * signed-zero, infinite and NaN inputs, the test prefills the derived fields with distinct
 * sentinels, runs applyLaneKnob, and compares the bit patterns of the sends and derived fields
 * with what the matching Expect formula built. A last pass over all recorded sends checks that no
 * two knobs of a lane drive the same effect parameter.
 */
#include "plugin/KwLaneKnobRoutes.h"
#include "plugin/KwUniClient.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace KW_TEST_FILE_ID
{

namespace
{
// Host callback that answers every opcode with 0, so the client can be built without a real host.
VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

std::unique_ptr<KwUniClient> makeClient()
{
    return std::make_unique<KwUniClient>(silentHost, 0, 0);
}

// Comparing bit patterns makes -0 differ from 0 and lets a NaN match only a NaN with the same
// bits, which a plain float EXPECT_EQ would not do.
uint32_t bitsOf(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// The whole part of v, taken through truncClamp over the full int32 range and returned as a float
// for the quantising formulas below.
float wholePart(float v)
{
    return static_cast<float>(truncClamp(v, INT32_MIN, INT32_MAX));
}

// One parameter an effect received: from which lane, main effect or the tape-stop alternative.
struct Sent
{
    // A lane and parameter of -1 mark an unfilled entry; Expect's sends keep lane -1 because the
    // lane is checked against the log, not against the expectation.
    int lane = -1;
    bool alternative = false;
    int parameter = -1;
    float value = 0.0f;
};

struct SendLog
{
    // Calls past the capacity are still counted but not stored, so an excess shows up in the count
    // check without writing past the array.
    static constexpr int kCapacity = 8;
    Sent calls[kCapacity];
    int count = 0;
};

class RecordingEffect : public KwEffect
{
  public:
    RecordingEffect(KwSystemInfo* info, SendLog& log, int lane, bool alternative)
        : KwEffect(1, 8, info, nullptr), log(log), lane(lane), alternative(alternative)
    {
    }
    // Records the call instead of acting on it; count rises on every call, stored or not.
    void setParameter(int index, float value) override
    {
        if (log.count < SendLog::kCapacity)
            log.calls[log.count] = Sent{lane, alternative, index, value};
        ++log.count;
    }

  private:
    SendLog& log;
    int lane;
    bool alternative;
};

// What a knob did under the mapping it had as a switch of cases, written out here as it stood.
struct Expect
{
    // The client the formulas read for the snap switch, the lane scales and the sample rate.
    const KwUniClient& c;
    Sent sends[2];
    int sendCount = 0;
    // A field left unset means the knob must not write that derived value, so the prefilled
    // sentinel is expected to survive.
    std::optional<float> scaled, quantised, normalised, display, displayIndex;
    // True when the knob must leave the table target untouched instead of letting the refresh
    // reset it.
    bool keepsTargets = false;

    explicit Expect(const KwUniClient& client) : c(client) {}
    // At most two sends; the Vinyl knobs 26 and 28 are the ones that send to both the main effect
    // and the alternative.
    void send(int parameter, float value) { sends[sendCount++] = Sent{-1, false, parameter, value}; }
    void sendAlt(int parameter, float value) { sends[sendCount++] = Sent{-1, true, parameter, value}; }
};

using Formula = void (*)(Expect& e, float v);

// The formula for knobs that only store their value: no sends, no derived fields, and the table
// targets refreshed.
void stored(Expect&, float) {}

float decayDisplay(float v)
{
    // Decay display in ms: v = 0.5 gives 0.53 × 1500 = 795, and anything above 0.99 shows 0.
    return v > 0.99f ? 0.0f : (0.03f + v) * 1500.0f;
}

// Pairs each knob index with its formula; the test below requires 71 distinct indices from 2 to
// 72.
const std::pair<int, Formula> kFormulas[] = {
    // X-Loop
    {2,
     [](Expect& e, float v) {
         e.send(0, 0.6f * v);
         // The display index comes from the scaled value: at v = 1 it is 15 × 0.6 + 0.5 = 9.5.
         e.displayIndex = 15.0f * (0.6f * v) + 0.5f;
     }},
    {3, [](Expect& e, float v) { e.send(1, v); }},
    {4, [](Expect& e, float v) { e.send(2, v); }},
    {5, [](Expect& e, float v) { e.send(3, v); }},
    {6, stored},
    // Loop
    {7,
     [](Expect& e, float v) {
         e.send(0, v);
         e.displayIndex = 15.0f * v + 0.5f;
     }},
    {8, [](Expect& e, float v) { e.send(2, v); }},
    {9, [](Expect& e, float v) { e.send(1, v); }},
    {10,
     [](Expect& e, float v) {
         e.send(3, v);
         e.display = decayDisplay(v);
     }},
    {11, stored},
    // ScratchLoop
    {12,
     [](Expect& e, float v) {
         e.send(0, v);
         e.displayIndex = 15.0f * v + 0.5f;
     }},
    {13, [](Expect& e, float v) { e.send(1, v); }},
    {14, [](Expect& e, float v) { e.send(2, v); }},
    {15, [](Expect& e, float v) { e.send(3, v); }},
    {16, [](Expect& e, float v) { e.send(4, v); }},
    {17, stored},
    // Reverse
    {18,
     [](Expect& e, float v) {
         // Truncates v to a multiple of 0.001 and sends that; the display index is derived from
         // the quantised value, not from v.
         const float q = 0.001f * wholePart(v / 0.001f);
         e.quantised = q;
         e.send(0, q);
         e.displayIndex = 15.0f * q + 0.5f;
     }},
    {19, [](Expect& e, float v) { e.send(1, 0.9f * (0.09f + v)); }},
    {20,
     [](Expect& e, float v) {
         e.send(2, v);
         e.display = decayDisplay(v);
     }},
    {21, stored},
    // Stretch
    {22,
     [](Expect& e, float v) {
         // 0.1 is added before truncating to eighths, so v = 0.3 gives trunc(2.5) = 2, which is
         // 0.25. The snap switch's stored value chooses between the quantised and the raw value
         // for the send, while quantised is written either way.
         const float q = 0.125f * wholePart(0.1f + 8.0f * v);
         const float s = e.c.laneSwitches().stretchSnapSwitch.stateValue.load() != 0.0f ? q : v;
         e.quantised = q;
         e.scaled = s;
         e.send(0, s);
     }},
    {23, [](Expect& e, float v) { e.send(1, v); }},
    {24, [](Expect& e, float v) { e.send(2, v); }},
    {25, stored},
    // Vinyl
    {26,
     [](Expect& e, float v) {
         e.scaled = 0.75f * v;
         e.send(0, 0.75f * v);
         e.sendAlt(0, 0.75f * v);
     }},
    {27, [](Expect& e, float v) { e.send(1, 0.5f * v); }},
    {28,
     [](Expect& e, float v) {
         e.send(2, v);
         e.sendAlt(1, v);
     }},
    {29, stored},
    // Tonal-Delay
    {30,
     [](Expect& e, float v) {
         // Tuning is mapped onto 0.194..0.759; normalised divides the offset from 0.194 by the
         // client's tonalTuneSpan.
         const float s = 0.565f * v + 0.194f;
         e.scaled = s;
         e.send(0, s);
         e.normalised = (s - 0.194f) / e.c.laneScales().tonalTuneSpan;
     }},
    {31,
     [](Expect& e, float v) {
         // m runs from 0.5 to 1 and is sent as m^0.8, so v = 1 sends 1; normalised is computed
         // from m before the power is applied.
         const float m = 0.5f * v + 0.5f;
         e.scaled = std::pow(m, 0.8f);
         e.send(1, std::pow(m, 0.8f));
         e.normalised = (m - 0.5f) / e.c.laneScales().tonalFeedSpan;
     }},
    {32, [](Expect& e, float v) { e.send(2, v); }},
    {33, [](Expect& e, float v) { e.send(3, v); }},
    {34,
     [](Expect& e, float v) {
         // This level knob sends nothing and shows 0.125..1 in dB; the 1e-8 keeps log10 finite,
         // and v = 0 shows 20 log10 0.125 ≈ -18.06.
         const float s = 0.875f * v + 0.125f;
         e.scaled = s;
         e.display = 20.0f * std::log10(s + 1e-8f);
     }},
    {35, stored},
    // Stutter
    {36,
     [](Expect& e, float v) {
         // The division is 6v + 1 through truncClamp(…, 0, 7), so v = 0.5 gives 4. Like the next
         // two Stutter knobs, this one writes only derived fields and sends nothing.
         const int32_t division = truncClamp(6.0f * v + 1.0f, 0, 7);
         e.display = static_cast<float>(division); // the division number the tempo strip shows
         e.normalised = (static_cast<float>(division) - 1.0f) / e.c.laneScales().stutterTempoSpan;
     }},
    {37, [](Expect& e, float v) { e.normalised = 480.0f * v / e.c.laneScales().stutterAttackSpan; }},
    {38, [](Expect& e, float v) { e.normalised = (456.0f * v + 24.0f - 24.0f) / e.c.laneScales().stutterDecaySpan; }},
    {39, stored},
    // Crush
    {40, [](Expect& e, float v) { e.send(0, 0.75f * v); }},
    {41,
     [](Expect& e, float v) {
         e.send(1, v);
         // v is held between 0.125 and 1 before truncating to eighths, and fmax turns a NaN into
         // 0.125. At 44100 Hz, v = 0.5 shows 0.5 × 44100 = 22050.
         const float held = std::fmin(1.0f, std::fmax(0.125f, v));
         e.display = 0.125f * wholePart(8.0f * held) * e.c.systemInfo().sampleRate;
     }},
    {42,
     [](Expect& e, float v) {
         // Truncates to a multiple of 1e-5 and sends the quantised value.
         const float q = 1e-5f * wholePart(v / 1e-5f);
         e.quantised = q;
         e.send(2, q);
     }},
    {43, stored},
    // Filter
    {44, stored},
    {45, [](Expect& e, float v) { e.send(1, v); }},
    {46,
     [](Expect& e, float v) {
         // The Peak knob maps 0..1 onto a depth of -2..+2, with 0.5 giving 0, and displays it back
         // on 0..1; it sends nothing.
         const float s = 4.0f * v - 2.0f;
         e.scaled = s;
         e.display = 0.25f * (s + 2.0f);
         e.normalised = (s + 2.0f) / e.c.laneScales().filterPeakSpan;
     }},
    // The modulation times in ms, kept for the panel's displays.
    {47, [](Expect& e, float v) { e.display = 500.0f * v * v; }},
    {48, [](Expect& e, float v) { e.display = 1000.0f * v * v; }},
    {49, stored},
    // Phaser
    {50, [](Expect& e, float v) { e.send(0, v); }},
    {51,
     [](Expect& e, float v) {
         e.send(3, v);
         e.display = 8.0f * v;
         // Phaser knob 51 sends and also leaves the table targets alone, as knobs 65 and 71 do
         // without sending.
         e.keepsTargets = true;
     }},
    {52, [](Expect& e, float v) { e.send(2, v); }},
    {53, [](Expect& e, float v) { e.send(1, v); }},
    {54, [](Expect& e, float v) { e.send(4, v); }},
    {55, stored},
    // Chorus
    {56,
     [](Expect& e, float v) {
         e.scaled = 0.6f * v;
         e.send(0, 0.6f * v);
     }},
    {57, [](Expect& e, float v) { e.send(1, 0.5f * v); }},
    {58, [](Expect& e, float v) { e.send(2, v); }},
    {59, [](Expect& e, float v) { e.send(3, v); }},
    {60, stored},
    // Delay
    {61,
     [](Expect& e, float v) {
         // Truncates to a multiple of 0.037037 and sends 1 − q, while the display index uses q
         // itself.
         const float q = 0.037037f * wholePart(v / 0.037037f);
         e.quantised = q;
         e.send(0, 1.0f - q);
         e.displayIndex = 15.0f * q + 0.5f;
     }},
    {62, [](Expect& e, float v) { e.send(2, v); }},
    {63, [](Expect& e, float v) { e.send(1, v); }},
    {64, [](Expect& e, float v) { e.send(3, v); }},
    {65, [](Expect& e, float) { e.keepsTargets = true; }},
    {66, stored},
    // Reverb
    {67, [](Expect& e, float v) { e.send(0, v); }},
    {68, [](Expect& e, float v) { e.send(2, 1.0f - v); }},
    {69, [](Expect& e, float v) { e.send(3, v); }},
    {70, [](Expect& e, float v) { e.send(4, v); }},
    {71, [](Expect& e, float) { e.keepsTargets = true; }},
    {72, stored},
};

// Distinct from anything a knob computes, so that a field a knob should leave alone shows if it was written.
float sentinel(int k)
{
    // k = 1..7 gives -12346 down to -12352, one value per field, so a value written into the wrong
    // field also shows.
    return -12345.0f - static_cast<float>(k);
}

// Lane of an index by the lane table's own numbers, independent of the routes.
int laneByDefs(int index)
{
    // A linear search over kLaneDefs, returning -1 for an index outside every lane's
    // firstKnob..firstKnob+knobCount-1.
    for (int lane = 0; lane < kLaneCount; ++lane)
        if (index >= kLaneDefs[lane].firstKnob && index < kLaneDefs[lane].firstKnob + kLaneDefs[lane].knobCount)
            return lane;
    return -1;
}
} // namespace

TEST(LaneKnobRoutes, RowsCoverEveryKnobInLaneOrder)
{
    // Rows run one per index from kFirstLaneKnob with no gaps, so row i holds index kFirstLaneKnob
    // + i and a row can be found by subtraction.
    ASSERT_EQ(kLaneKnobRouteCount, 71);
    EXPECT_EQ(kLaneKnobStart[0], kFirstLaneKnob);
    // kLaneKnobStart has kLaneCount + 1 entries, the last one past the final knob, so lane L owns
    // the rows from start[L] to start[L+1]-1.
    EXPECT_EQ(kLaneKnobStart[kLaneCount], kLastLaneKnob + 1);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        SCOPED_TRACE(kLaneDefs[lane].name);
        EXPECT_EQ(kLaneKnobStart[lane], kLaneDefs[lane].firstKnob);
        EXPECT_EQ(kLaneKnobStart[lane + 1] - kLaneKnobStart[lane], kLaneDefs[lane].knobCount);
        EXPECT_LE(kLaneDefs[lane].knobCount, kMaxLaneKnobs);
    }
    for (int i = 0; i < kLaneKnobRouteCount; ++i)
    {
        const KwLaneKnobRoute& r = kLaneKnobRoutes[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        EXPECT_EQ(r.index, kFirstLaneKnob + i);
        EXPECT_EQ(r.lane, laneByDefs(r.index));
        if (i > 0)
        {
            // Lanes never decrease from row to row, so each lane's rows form a single block.
            EXPECT_GE(r.lane, kLaneKnobRoutes[i - 1].lane);
        }
    }
}

// A row either sends to one effect parameter, has a special handler, or only stores its value; a
// store-only row must carry no display mode and a scale of 1.
TEST(LaneKnobRoutes, EachRowIsLinearSpecialOrStored)
{
    auto c = makeClient();
    for (const KwLaneKnobRoute& r : kLaneKnobRoutes)
    {
        SCOPED_TRACE(testing::Message() << "index " << int{r.index});
        const bool linear = r.parameter != kNoKnobParameter;
        EXPECT_FALSE(linear && r.special) << "both linear and special";
        if (!linear)
        {
            EXPECT_EQ(r.display, KwKnobDisplay::None);
            EXPECT_EQ(r.scale, 1.0f) << "a scale nothing reads";
            continue;
        }
        // The effect comes from an unmodified client, so parameter bounds are checked against its
        // real parameterCount.
        const KwEffect* effect = c->lanes()[r.lane].effect.get();
        ASSERT_NE(effect, nullptr);
        EXPECT_GE(r.parameter, 0);
        EXPECT_LT(r.parameter, effect->parameterCount);
        EXPECT_TRUE(std::isfinite(r.scale) && r.scale != 0.0f);
    }
    // The mix knobs send nothing: the audio process reads them per tick.
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        // Each lane's mix row is found by subtracting kFirstLaneKnob from that lane's mixIndex.
        const KwLaneKnobRoute& mix = kLaneKnobRoutes[kLaneDefs[lane].mixIndex - kFirstLaneKnob];
        EXPECT_EQ(mix.parameter, kNoKnobParameter) << kLaneDefs[lane].name;
        EXPECT_EQ(mix.special, nullptr) << kLaneDefs[lane].name;
    }
}

// Every knob, for values in and beyond 0..1, signed zeros and NaNs, does bit for bit what its case did: the same
// parameters to the same effects, the same derived fields and no others, the same refresh.
TEST(LaneKnobRoutes, EveryKnobMatchesItsWrittenOutMapping)
{
    // The set catches an index listed twice; a size of 71 with ends 2 and 72 then means each index
    // in 2..72 is covered exactly once.
    std::set<int> listed;
    for (const auto& [index, formula] : kFormulas)
        EXPECT_TRUE(listed.insert(index).second) << "index " << index << " listed twice";
    ASSERT_EQ(listed.size(), 71u);
    EXPECT_EQ(*listed.begin(), 2);
    EXPECT_EQ(*listed.rbegin(), 72);

    SendLog log;
    auto c = makeClient();
    // Each lane's effects, with the real ones' parameter counts (0 where a lane has none).
    int realCount[kLaneCount][2] = {};
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        KwLane& l = c->lanes()[lane];
        realCount[lane][0] = l.effect ? l.effect->parameterCount : 0;
        realCount[lane][1] = l.altEffect ? l.altEffect->parameterCount : 0;
        // Both effects of every lane are replaced, so a send to the alternative of a lane that had
        // none is caught against a count of 0 by the EXPECT_LT below.
        l.effect = std::make_unique<RecordingEffect>(&c->systemInfo(), log, lane, false);
        l.altEffect = std::make_unique<RecordingEffect>(&c->systemInfo(), log, lane, true);
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Includes -0, NaNs of both signs, a signalling NaN, both infinities and 1e30, so the
    // bit-for-bit checks cover inputs that the formulas clamp, truncate or pass through.
    const float values[] = {
        0.0f,
        1.0f,
        -0.0f,
        0.5f,
        1e-7f,
        0.999f,
        1.5f,
        -0.25f,
        nan,
        -nan,
        std::numeric_limits<float>::signaling_NaN(),
        0.3f,
        0.99f,
        0.125f,
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        1e30f,
    };
    // Which knob sends to which parameter, to find two knobs of a lane on one parameter.
    std::set<std::tuple<int, bool, int, int>> targets;

    // Every knob runs under both snap states, since knob 22's send must depend on the switch and
    // no other knob's result may.
    for (float snap : {0.0f, 1.0f})
    {
        c->laneSwitches().stretchSnapSwitch.stateValue.store(snap);
        for (const auto& [index, formula] : kFormulas)
        {
            const int lane = laneByDefs(index);
            const int slot = index - kLaneDefs[lane].firstKnob;
            KwLane& l = c->lanes()[lane];
            // The derived slot counts from the lane's first knob, the same numbering used for the
            // knobs array.
            KnobDerived& d = l.derived[slot];
            for (float v : values)
            {
                SCOPED_TRACE(testing::Message() << "index " << index << " v " << v << " (0x" << std::hex << bitsOf(v)
                                                << std::dec << ") snap " << snap);
                Expect e{*c};
                // The expectation is built before the sentinels are written, and the formulas read
                // only the client's switches, scales and sample rate, never the derived fields.
                formula(e, v);

                d.scaled.store(sentinel(1));
                d.quantised.store(sentinel(2));
                d.normalised.store(sentinel(3));
                d.display.store(sentinel(4));
                d.displayIndex.store(sentinel(5));
                l.knobs[slot].value.store(sentinel(6));
                // Option 0 on table A: a refresh zeroes the copied fields, so the target becomes the row alone.
                KwKnobTableBlock& t = c->tablesOf(lane);
                t.side[0].targetSelect.store(0.0f);
                t.side[0].tableRow = 1.0f;
                t.side[0].tableTarget = sentinel(7);
                // The log is reset for each value, so the count compares only this call's sends.
                log.count = 0;

                c->applyLaneKnob(index, v);

                // The raw input is stored bit for bit, -0 and NaN payloads included.
                EXPECT_EQ(bitsOf(l.knobs[slot].value.load()), bitsOf(v));
                // An ASSERT here ends this value's checks on a count mismatch, before the loop
                // below can read sends past sendCount.
                ASSERT_EQ(log.count, e.sendCount);
                for (int s = 0; s < e.sendCount; ++s)
                {
                    const Sent& got = log.calls[s];
                    EXPECT_EQ(got.lane, lane);
                    EXPECT_EQ(got.alternative, e.sends[s].alternative);
                    EXPECT_EQ(got.parameter, e.sends[s].parameter);
                    EXPECT_EQ(bitsOf(got.value), bitsOf(e.sends[s].value)) << got.value << " for " << e.sends[s].value;
                    // Every send must fall below the real parameter count of the effect it would
                    // have reached.
                    EXPECT_LT(got.parameter, realCount[lane][got.alternative ? 1 : 0]);
                    targets.insert({lane, got.alternative, got.parameter, index});
                }
                const std::pair<const char*, std::pair<float, std::optional<float>>> derived[] = {
                    {"scaled", {d.scaled.load(), e.scaled}},
                    {"quantised", {d.quantised.load(), e.quantised}},
                    {"normalised", {d.normalised.load(), e.normalised}},
                    {"display", {d.display.load(), e.display}},
                    {"displayIndex", {d.displayIndex.load(), e.displayIndex}},
                };
                for (int k = 0; k < 5; ++k)
                {
                    const auto& [name, pair] = derived[k];
                    // An unset optional expects sentinel(1 + k), the value prefilled for that
                    // field, following the order of the stores above.
                    EXPECT_EQ(bitsOf(pair.first), bitsOf(pair.second.value_or(sentinel(1 + k)))) << name;
                }
                // 1.0 is table A's row alone after the refresh zeroes option 0's copied fields;
                // knobs marked keepsTargets must leave sentinel(7).
                EXPECT_EQ(t.side[0].tableTarget, e.keepsTargets ? sentinel(7) : 1.0f) << "table targets";
            }
        }
    }

    std::set<std::tuple<int, bool, int>> seen;
    // targets gathers sends across both snap states and all values, and the same knob repeating
    // merges in that set, so a duplicate (lane, alternative, parameter) here can only come from
    // two different knobs.
    for (const auto& [lane, alternative, parameter, index] : targets)
        EXPECT_TRUE(seen.insert({lane, alternative, parameter}).second)
            << "index " << index << " shares parameter " << parameter << " of " << kLaneDefs[lane].name;
}

} // namespace KW_TEST_FILE_ID
