#pragma once

#include <cmath>
#include <cstdio>

// A 0..1 value shown as a percent with three significant digits ("100 %", "50.0 %", "5.00 %"; beyond 100 %
// without decimals), written into size bytes.
inline void kwFormatPercent(float value, char* text, int size)
{
    const float percent = value * 100.0f;
    const float magnitude = std::fabs(percent);
    const char* format = magnitude >= 100.0f ? "%3.0f %%" : (magnitude >= 10.0f ? "%2.1f %%" : "%1.2f %%");
    std::snprintf(text, static_cast<std::size_t>(size), format, static_cast<double>(percent));
}

// A 0..1 value shown as a percent with two decimals ("50.00 %"), written into size bytes: the effects' displays.
inline void kwFormatPercentFixed(float value, char* text, int size)
{
    std::snprintf(text, static_cast<std::size_t>(size), "%3.2f %%", static_cast<double>(value * 100.0f));
}

// The two as display functions (a parameter table's display, a read-out's formatter) writing into Size bytes.
template <int Size> void kwPercentDisplay(float value, char* text)
{
    kwFormatPercent(value, text, Size);
}

template <int Size> void kwPercentFixedDisplay(float value, char* text)
{
    kwFormatPercentFixed(value, text, Size);
}
