#pragma once

// Display of a tempo-synced time value: the division of step (int)(value x 14 + 0.5), in step order "1/128",
// "1/64 T", "1/64", "1/32 T", "1/32", "1/16 T", "1/16", "1/8 T", "1/8", "1/4 T", "1/4", "1/2 T", "1/2", "1/1",
// "1/1". Values outside 0..1 are held to the ends. text holds at least 8 bytes.
void formatSyncDivision(float value, char* text);
