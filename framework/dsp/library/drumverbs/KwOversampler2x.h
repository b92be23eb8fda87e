#pragma once

#include <cstdint>

// The family's 2x oversampler: an allpass-interpolating upsampler, a four-biquad decimator for one channel and an
// 11-tap half-band decimator for a stereo pair, around one state record. An owner upsamples a block, runs 2n
// samples and decimates back to n; the family's own classes run at the base rate and do not use it.
struct KwOversampler2x
{
    // Largest output count the owner's buffers hold; upsample2x clears the record for a block longer than half.
    std::uint32_t capacity = 0;
    std::uint64_t counter = 0;
    // Four biquads of four states (x1, x2, y1, y2) each, for decimate2x on one channel.
    float decimatorState1[16] = {};
    // Held 64 bits wide: the reset clears a whole word here.
    std::uint64_t flag = 0;
    float decimatorState2[16] = {};
    // The half-band decimator's last ten inputs, oldest first: lane 0 left, lane 1 right. Lanes 2..7 are not read;
    // lanes 4..7 are outside what the reset clears.
    float firHistory[10][8] = {};
};

// Clears the counter, both decimator banks, the flag and lanes 0..3 of every history slot; the capacity and
// lanes 4..7 stay. frames is not used.
void resetOversampler(KwOversampler2x& record, std::uint32_t frames);

// Writes 2n samples: out[2i + 1] = in[i], out[2i] an allpass (coefficient 0.5) placing a sample between in[i - 1]
// and in[i]. state holds the previous block's last input and last even output. A block of more than capacity / 2
// frames clears the record first.
void upsample2x(KwOversampler2x& record, const float* in, float* out, std::uint32_t n, float state[2]);

// Reads 2n samples through four biquads (no gain normalisation: about +1.5 dB at 0 Hz), writes every second
// output. state is a bank of 16 such as the record's decimator banks.
void decimate2x(const float* in, float* out, std::uint32_t n, float state[16]);

// Reads 2n samples per channel through the half-band FIR, writes n per channel.
void decimateStereo2x(KwOversampler2x& record, const float* inLeft, const float* inRight, float* outLeft,
                      float* outRight, std::uint32_t n);
