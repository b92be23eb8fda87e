#pragma once

#include "framework/core/KwPercentText.h"

// The 128 shaping-curve tables of the effect library (129 floats each), built when the library loads and freed
// at process exit, and the small display bodies that many library effects share.
inline constexpr int kCurveTableCount = 128;
inline constexpr int kCurveTableLength = 129;

// Set-up thread (library load). Builds the tables once; does nothing when they exist.
void buildCurveTables();
// Process exit. Frees the tables; does nothing when they are absent.
void releaseCurveTables();
// Any thread: the table list, or null when absent.
const float* const* curveTables();

// The library constant set at load.
extern const float kwOneThird;

// UI thread: the fixed display of parameters that show no value, "todo" for every index and value (text holds
// at least 5 bytes).
void writeFixedDisplay(char* text);
// The same as a parameter table's display.
void writeFixedDisplay(float value, char* text);
// The library's percent display (kwFormatPercent into an effect's 64-byte display text).
inline constexpr auto formatPercent = kwPercentDisplay<64>;
