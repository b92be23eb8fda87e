/*
 * Re-derives everything that hangs on sample rate and tempo. updateTimingCoefficients passes on an
 * in-range sample rate and prepares the transport, each lane's effect and the lane scales. It then
 * replays every parameter in kReapplyOrder from its stored value, and finally rebuilds the note
 * gate, the transport gate and the MIDI pattern. reapplicationCount and reapplicationIndex expose
 * that same order one position at a time.
 */
#include "plugin/KwUniClient.h"

#include <climits>

namespace
{
// The re-application after a rate or tempo change, in its designed order. Rows (and 519) are applied with 0.
constexpr int16_t kReapplyOrder[] = {
    463, 464, 465, 466, 467, 468, 469, 470, 471, 472, 473, 474, 475, 476, 477, 478, 479, 480, 481, 116, 417, 519, 501,
    418, 420, 421, 1,   0,   2,   3,   4,   5,   520, 102, 6,   144, 143, 7,   9,   8,   10,  513, 103, 11,  132, 131,
    12,  13,  14,  15,  16,  517, 104, 17,  140, 139, 18,  19,  20,  514, 105, 21,  134, 133, 395, 22,  23,  24,  515,
    106, 25,  136, 135, 26,  27,  28,  516, 107, 29,  138, 137, 30,  31,  32,  33,  511, 108, 35,  128, 127, 34,  512,
    109, 39,  130, 129, 36,  37,  38,  40,  41,  42,  510, 110, 43,  126, 125, 44,  411, 518, 111, 49,  142, 141, 47,
    48,  46,  45,  50,  53,  52,  51,  54,  507, 112, 55,  120, 119, 56,  57,  58,  59,  508, 113, 60,  122, 121, 61,
    63,  62,  64,  509, 114, 66,  124, 123, 65,  67,  68,  69,  70,  506, 115, 72,  118, 117, 71,  462, 101, 434, 99,
    338, 435, 100, 436, 93,  344, 437, 94,  438, 95,  350, 439, 96,  440, 97,  356, 441, 98,  442, 89,  362, 443, 90,
    444, 85,  368, 445, 86,  446, 87,  375, 447, 88,  500, 448, 75,  381, 449, 76,  450, 81,  387, 451, 82,  452, 77,
    393, 453, 78,  83,  84,  454, 400, 455, 456, 79,  406, 457, 80,  458, 91,  413, 459, 92,  460, 73,  426, 461, 74,
};

// True for the loop bar and for every index from the first to the last lane row, both bounds
// included.
bool isRowIndex(int index)
{
    return index == kParamLoopBar || (index >= kParamFirstLaneRow && index <= kParamLastLaneRow);
}
} // namespace

int KwUniClient::reapplicationCount()
{
    return static_cast<int>(sizeof(kReapplyOrder) / sizeof(kReapplyOrder[0]));
}

int KwUniClient::reapplicationIndex(int position)
{
    // A position that is negative, or at or past the count, yields -1 and never reads outside the
    // table.
    return position >= 0 && position < reapplicationCount() ? kReapplyOrder[position] : -1;
}

void KwUniClient::updateTimingCoefficients(int /*flag*/)
{
    const float rate = sampleRate;
    // A rate outside the system's limits is not passed on, so the previous rate stays and every
    // later step works from it, the lane scales included.
    if (rate >= KwSystemInfo::kMinSampleRate && rate <= KwSystemInfo::kMaxSampleRate)
        systemInfo().setSampleRate(rate);

    transport().prepareTickTiming();

    auto prepare = [](KwEffect* effect, bool activate)
    {
        if (!effect)
            return;
        effect->clear();
        effect->prepare();
        if (activate)
            effect->activate();
    };
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        KwLane& l = lanes()[lane];
        // The X-Loop and Loop lanes are cleared and prepared but not activated, and a lane with no
        // effect is skipped.
        prepare(l.effect.get(), lane != kLaneXLoop && lane != kLaneLoop);
        if (lane == kLaneVinyl)
            prepare(l.altEffect.get(), true);
    }
    laneScales().prepare(systemInfo().sampleRate);

    // A parameter with no storage is replayed as 0.
    for (const int16_t index : kReapplyOrder)
    {
        if (isRowIndex(index))
        {
            setParameter(index, 0.0f);
            continue;
        }
        const KwShared<float>* stored = storageFor(index);
        setParameter(index, stored ? stored->load() : 0.0f);
    }

    midi().setNoteGate(systemInfo().currentVelocity > 0.0f);
    transport().followNoteGate();
    for (int pass = 0; pass < 2; ++pass)
    {
        transport().updateTransportGate();
        if (pass == 0)
        {
            // With bounds 0 and INT32_MAX, a note of 62 gives pattern 62 % 12 = 2. The pattern row
            // is applied between the two gate updates.
            patternSelect().midiPattern = static_cast<float>(truncClamp(systemInfo().currentNote, 0, INT32_MAX) % 12);
            applyPatternRow();
        }
    }
}

void KwUniClient::deriveStepTiming()
{
    transport().deriveStepTiming();
}
