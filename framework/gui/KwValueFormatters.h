#pragma once

#include "framework/core/KwPercentText.h"

// The value formatters the editor installs in its read-outs: (value, text) hooks of a display. Each writes a
// terminated text of at most kFormatterTextSize bytes, the longest the displays' buffers are sized for.
inline constexpr int kFormatterTextSize = 32;

inline constexpr auto formatPercentage = kwPercentDisplay<kFormatterTextSize>;
// A fraction 0..1 shown as -100..100 %.
void formatPercentSigned(float value, char* text);
void formatTime(float valueMs, char* text);
void formatFrequency(float valueHz, char* text);
void formatDecibel(float valueDb, char* text);
// A fraction 0..1 over the notes 0..126; note 24 is C0, the semitone below C is written H.
void formatNoteName(float value, char* text);
