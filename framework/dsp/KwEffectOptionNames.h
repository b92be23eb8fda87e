#pragma once

#include "framework/core/KwOptionNameSource.h"
#include "framework/dsp/KwEffect.h"

// An effect's value names as the GUI layer asks for them. It borrows the effect. UI thread.
class KwEffectOptionNames : public KwOptionNameProvider
{
  public:
    explicit KwEffectOptionNames(KwEffect* e) : effect(e) {}
    void appendOptionNames(int32_t which, std::vector<std::string>& names) override
    {
        if (effect)
            effect->getOptionValueNames(which, names);
    }

    KwEffect* effect;
};
