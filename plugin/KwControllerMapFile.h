#pragma once

#include "plugin/KwControllerMapEdits.h"
#include "plugin/KwMidiTypes.h"

#include <cstddef>
#include <cstdint>

class KwChunk;

// The stand-alone controller-map file: the common five-word header (format number, 120.0, 44100.0, magic
// 26101977), then the body: version 101, marker 110108, and for controllers 0 to 127 an entry count followed by
// that many (tag, sub-index) pairs of int32. Bodies of versions below 101 hold the tag alone (sub-index 0).

inline constexpr int32_t kCcMapVersion = 101;
inline constexpr int32_t kCcMapMarker = 110108;
inline constexpr const char* kCcMapFileLabel = "Stepweave CC Map";
inline constexpr const char* kCcMapExtension = "kwm";
inline constexpr const char* kCcMapFolderValue = "cc savepath";

enum class KwCcMapVerdict
{
    read,
    // The body's version is above 101, or its marker is not 110108: nothing changes, nothing is said.
    newerVersion,
    wrongMarker,
    // A count that runs past the chunk's end, or a negative one.
    malformed,
    // The header: another magic, a newer format number, or a length the bytes do not hold.
    wrongMagic,
    newerFormat,
    truncated,
    // The audio thread did not leave its process in time; the map is as it was.
    audioBusy,
};

// Any thread. Writes the body (from the version word on) of the map into the chunk.
void writeCcMap(const CcMap& map, KwChunk& chunk);
// Any thread. Parses a body at the chunk's position into `staged`, whose slots it replaces; entries whose tag
// (truncated to 16 bits) is no engine index drive nothing and are dropped.
KwCcMapVerdict parseCcMapBody(KwChunk& chunk, CcMap& staged);
// Parses a whole file's bytes: header checks, then the body. The fuzz target and the file load share it.
KwCcMapVerdict parseCcMapFile(const void* bytes, std::size_t byteCount, CcMap& staged);
// UI thread. Reads the body at the chunk's position and replaces every slot, with ccMapEditFlag raised and the
// audio thread held (bounded wait); anything but `read` leaves the map as it was.
KwCcMapVerdict readCcMap(KwCcMapHost& host, KwChunk& chunk);

// UI thread. Saves the map to path, or to the path the save dialog returns when path is null. True when written.
bool saveCcMapFile(KwCcMapHost& host, const char* path);
// UI thread. Loads a map file from path, or from the one the open dialog returns when path is null. True when the
// map was replaced.
bool loadCcMapFile(KwCcMapHost& host, const char* path);
