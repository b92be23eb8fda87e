#pragma once

#include "platform/aax/AAX_CParameter.h"

#include <memory>
#include <vector>

// The effect's list of host parameters, in the order they were added; identifiers are unique (a new parameter
// replaces an old one of the same identifier in place). The list itself takes no lock: the effect object that owns
// it guards it (AAX_CEffectParameters::parameterLock).
class AAX_CParameterManager
{
  public:
    void RemoveAllParameters() { parameters.clear(); }
    // Exchanges the contents of two lists (a list built aside replaces this one in one step).
    void Swap(AAX_CParameterManager& other) { parameters.swap(other.parameters); }
    // Takes ownership.
    void AddParameter(AAX_IParameter* parameter);
    int32_t NumParameters() const { return static_cast<int32_t>(parameters.size()); }
    AAX_IParameter* GetParameter(int32_t index) const
    {
        return index >= 0 && index < NumParameters() ? parameters[static_cast<size_t>(index)].get() : nullptr;
    }
    AAX_IParameter* GetParameterByID(AAX_CParamID id) const;
    int32_t GetParameterIndex(AAX_CParamID id) const;

  private:
    std::vector<std::unique_ptr<AAX_IParameter>> parameters;
};
