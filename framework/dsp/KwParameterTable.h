#pragma once

#include <span>

// Writes a parameter's value for a person into at least KwEffect::kDisplayTextSize bytes.
using KwParameterDisplay = void (*)(float value, char* text);

// One parameter as its effect declares it, once: the constructor names it and stores its default from here, and
// the catalog, `stepweave-host effect --list`, the display and the value-name queries read the same record.
// Every value the host sees runs over 0..1; minimum and maximum say what that span stands for in the unit, for
// listings (both 0 where the parameter is a selector or has no unit).
struct KwParameterInfo
{
    // The host's name; empty leaves the parameter unnamed.
    const char* name = "";
    // getDefaultValue's answer.
    float defaultValue = 0.5f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    const char* unit = "";
    // Null: the effect's own getParameterDisplay (or the plain number) shows the value.
    KwParameterDisplay display = nullptr;
    // Names of the stepped values, in order; empty for a continuous parameter.
    std::span<const char* const> valueNames{};
};

using KwParameterTable = std::span<const KwParameterInfo>;

// One option as its effect declares it, once: setOption's selector, the names of its values (0 up to their count
// less one are meaningful) and what it selects, for listings. The catalog and the class's own value-name answer
// read the same record.
struct KwOptionInfo
{
    int which = 0;
    std::span<const char* const> valueNames{};
    const char* label = "";
};

using KwOptionTable = std::span<const KwOptionInfo>;
