#pragma once

#include <cstddef>
#include <cstdint>

// What the first frame header of an MPEG audio Layer III stream says, in the fields of the codec's source-format
// record (format tag 85, one block per frame, codec delay 1393).
struct KwMpegLayer3Format
{
    uint16_t wFormatTag = 85;
    uint16_t nChannels = 0; // 1 for single channel, else 2
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0; // bit rate in kbit/s x 128
    uint16_t nBlockAlign = 1;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 12;
    uint16_t wID = 1;
    uint32_t fdwFlags = 0;   // 1 padding on, 2 padding off
    uint16_t nBlockSize = 0; // (kbit/s x 1152000 / rate) / 8 + padding
    uint16_t nFramesPerBlock = 1;
    uint16_t nCodecDelay = 1393;
    uint32_t bitRateKbps = 0;
    uint32_t version = 0; // 3 MPEG-1, 2 MPEG-2
};

// Reads the four header bytes at p (n bytes available). False when fewer than four bytes are there, when they are
// no MPEG-1 or MPEG-2 Layer III frame header, for the reserved sample-rate index 3, and for the free-format (0)
// and invalid (15) bit-rate indices.
bool parseLayer3Header(const uint8_t* p, std::size_t n, KwMpegLayer3Format& out);

// Finds the audio stream of a whole file in memory: after a leading ID3v2 tag, or without a trailing 128-byte
// "TAG" block (only one of the two is looked for). False for a tag whose length is broken (a size byte with its
// top bit set, or a tag longer than the file).
bool locateLayer3Stream(const uint8_t* data, std::size_t size, std::size_t& start, std::size_t& length);
