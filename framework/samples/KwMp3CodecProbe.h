#pragma once

#include <cstdint>

// Whether the decoding library here decodes MPEG Layer III audio (it may be built without it).
bool mp3CodecAvailable();

// The decoder's probe: sets codecAvailable to 1 when a Layer III decoder is there, and never clears it.
void probeMp3Codec(uint8_t& codecAvailable);
