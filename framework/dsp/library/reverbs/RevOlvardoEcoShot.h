#pragma once

#include "framework/dsp/library/reverbs/RevOlvardoEco.h"

#include <iterator>

// The delay-network reverb with a fourth parameter, "Input", that switches the feed of new signal into the
// network per block while the network rings on, and a mix without a ramp: setMix picks two rows of a source
// table (dry, wet, wet) and the fraction between them, effective at the next frame. Until the first setMix both
// sources are a constant 0, so the effect writes silence.
class RevOlvardoEcoShot : public RevOlvardoEco
{
  public:
    enum class Param : int
    {
        RoomSize = 0,
        ReverbTime = 1,
        Reflectivity = 2,
        Input = 3,
        Count = 4
    };
    static constexpr KwParameterInfo kParameters[] = {
        RevOlvardoEco::kParameters[0],
        RevOlvardoEco::kParameters[1],
        RevOlvardoEco::kParameters[2],
        {.name = "Input", .defaultValue = 1.0f},
    };
    static_assert(std::size(kParameters) == static_cast<std::size_t>(Param::Count));
    // Source rows of setMix: 0 dry, 1 and 2 wet.
    static constexpr int kSourceRows = 3;

    RevOlvardoEcoShot(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables);
    ~RevOlvardoEcoShot() override = default;

    // host thread: as the network's prepare, then every parameter applied again and the lines cleared
    void prepare() override;
    // audio thread
    void process(float* left, float* right, int frames) override;
    void setParameter(int index, float value) override;
    // audio thread, once per control tick: the room glide and the distance ramps
    void update() override;
    // audio thread: rows trunc(m) and trunc(m) + 1, fraction m - trunc(m); mixes outside [0, 2) are held to
    // the table (below 0 or NaN: dry; 2 and above: wet)
    void setMix(float m) override;

    // Row index of each source, -1 for the constant 0 of a new object.
    int fromRow = -1;
    int toRow = -1;
    float crossfadeLeft = 0.0f;
    float crossfadeRight = 0.0f;
};
