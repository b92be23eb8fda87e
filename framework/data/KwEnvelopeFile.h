#pragma once

#include "framework/data/KwFlexEnvelope.h"

#include <cstdint>
#include <vector>

// Envelope files ("kwe"): the common five-word header (tempo and sample rate 0.0, magic 26101977), then the
// envelope's own words. The dialogs that pick the path belong to the editor's commands; these run from the
// returned path on. UI thread.
inline constexpr const char* kEnvelopeFileExtension = "kwe";

// The words of a whole envelope file: header and payload, 11 + 3 * count words.
std::vector<uint32_t> envelopeFileWords(const KwFlexEnvelope& envelope);

// Nothing happens (false) for the path "EMPTY" or one shorter than 2 characters. The file is written through
// KwFileWriter (a temporary file beside it, renamed over it, a replaced file's mode kept). A file that cannot be
// created or written whole (a short write, a failing close, a full disk) shows "saving failed: REASON" and
// answers false, leaving any earlier file at the path as it was; the envelope never changes.
bool saveEnvelopeFile(const KwFlexEnvelope& envelope, const char* path);

// Nothing happens (false) for the path "EMPTY" or one shorter than 2 characters. A file with a foreign magic,
// or whose envelope words the reader refuses, shows "This is no valid %s format!" (unless a box is open)
// and answers false with the envelope unchanged. The header's length and format number are not looked at.
bool loadEnvelopeFile(KwFlexEnvelope& envelope, const char* path);
