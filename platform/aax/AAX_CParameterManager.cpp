/*
 * Stores parameters under unique identifiers and finds them with a linear strcmp over the list.
 */
#include "platform/aax/AAX_CParameterManager.h"

#include <cstring>

void AAX_CParameterManager::AddParameter(AAX_IParameter* parameter)
{
    if (!parameter)
        return;
    // Ownership is taken before the lookup. Replacing an existing identifier keeps its index and
    // destroys the old parameter.
    std::unique_ptr<AAX_IParameter> owned(parameter);
    const int32_t existing = GetParameterIndex(parameter->Identifier());
    if (existing >= 0)
        parameters[static_cast<size_t>(existing)] = std::move(owned);
    else
        parameters.push_back(std::move(owned));
}

AAX_IParameter* AAX_CParameterManager::GetParameterByID(AAX_CParamID id) const
{
    // An unknown or null id gives index -1, which GetParameter turns into null.
    return GetParameter(GetParameterIndex(id));
}

int32_t AAX_CParameterManager::GetParameterIndex(AAX_CParamID id) const
{
    if (!id)
        return -1;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (std::strcmp(parameters[i]->Identifier(), id) == 0)
            return static_cast<int32_t>(i);
    return -1;
}
