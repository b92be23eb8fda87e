#pragma once

#include "platform/aax/AAX_CEffectParameters.h"

#include <cstdint>

// The module's one window on its plug-in objects, for a host that checks what its AAX parameters show against what
// the plug-in holds: the plug-in's own getParameter(index) of an instance the module created. AAX_SUCCESS with
// *value set; AAX_ERROR_NULL_OBJECT for an object of another module, one without a plug-in or a null value;
// AAX_ERROR_UNKNOWN_PARAMETER for an index the plug-in does not have.
inline constexpr const char* kKwPluginValueSymbol = "KwGetPluginValue";
using KwGetPluginValueProc = AAX_Result (*)(AAX_CEffectParameters* effect, int32_t index, float* value);
