/*
 * Reports whether the mpg123 library can decode Layer III audio, and records it.
 */
#include "KwMp3CodecProbe.h"

#include <mpg123.h>

bool mp3CodecAvailable()
{
    return mpg123_feature(MPG123_FEATURE_DECODE_LAYER3) != 0;
}

void probeMp3Codec(uint8_t& codecAvailable)
{
    if (mp3CodecAvailable())
        codecAvailable = 1;
}
