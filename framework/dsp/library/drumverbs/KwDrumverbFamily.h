#pragma once

#include "framework/core/KwAligned.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/drumverbs/KwDrumverbBody.h"

#include <cstdint>

// What the six drum-reverb classes share around their body: the effect name "KwDrumverb", four parameters of
// which the first two are the room size and the tail, the fixed display "todo", the family's mix law, and
// construction and destruction of the lines. Each class adds its own stage and the mapping of parameters 2 and 3.
//
// Nothing here is heard before setMix: the dry and wet targets stay 0 until an owner calls it.
class KwDrumverbFamily : public KwEffect, public KwAligned
{
  public:
    static constexpr const char* kEffectName = "KwDrumverb";
    // The members' own Param enums rename Third and Fourth.
    enum class Param : int
    {
        Size = 0,
        Tail = 1,
        Third = 2,
        Fourth = 3,
        Count = 4
    };
    static constexpr int kParameterCount = static_cast<int>(Param::Count);

    ~KwDrumverbFamily() override;

    // audio thread: stores the value, then size (0) and tail (1) through the body; 2 and 3 go to the class
    void setParameter(int index, float value) override;
    // audio thread, once per control tick
    void update() override;
    // audio thread: equal power over m^2
    void setMix(float m) override;
    int auxFlag() override { return 1; }
    // UI thread
    void getParameterDisplay(int index, float value, char* text) override;

    const KwDrumverbBody& body() const { return network; }
    // The last value of "thr"/"locut" and "len"/"hicut", as set.
    float thirdValue() const { return third; }
    float fourthValue() const { return fourth; }

  protected:
    // Builds the base part, the lines and the initial values; the class finishes with finishConstruction.
    KwDrumverbFamily(std::uint32_t typeId, KwSystemInfo* info, KwTimeTableList* timeTables, float mixAtConstruction);

    // Declares the class's table (kParameterCount records): names the parameters and gives each its default
    // through initParameter, in index order.
    void finishConstruction(KwParameterTable table);

    // The class's mapping of parameters 2 and 3, with the value held to 0..1.
    virtual void setOwnParameter(int index, float v) = 0;
    // The class's extra per-tick smoothing, after the family's.
    virtual void updateOwn() {}

    KwDrumverbBody network;
    float third = 0.0f;
    float fourth = 0.0f;
};
