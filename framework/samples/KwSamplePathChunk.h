#pragma once

#include "framework/data/KwChunk.h"

#include <string>

// The chunk that names a sample's file: marker "ppms", version 2, then the path with the sample root removed
// ("empty" when there is no path). The sample root is the "contentpath" setting, a separator, "Samples" and a
// separator.
inline constexpr int32_t kSamplePathMarker = 0x736D7070;
inline constexpr int32_t kSamplePathVersion = 2;

// The sample root as the settings give it now.
std::string samplePathRoot();

// Writes the chunk for path (either separator matches the root's).
void writePathChunk(KwChunk& chunk, const std::string& path);

// Reads the chunk: 0 and the stored path ("" for "empty"), or 3 for a wrong marker or version or a chunk that
// ends early; path is then left as it was.
int readPathChunk(KwChunk& chunk, std::string& path);
