#pragma once

#include "AudioFileTestSupport.h"

#include "framework/core/KwSystemInfo.h"
#include "framework/samples/KwSliceSampler.h"

#include <functional>
#include <string>
#include <vector>

namespace slicetest
{
// A 16-bit mono WAV of frames samples given by value(i), written once per name.
inline std::string writeMonoWav(const std::string& name, std::size_t frames,
                                const std::function<float(std::size_t)>& value, int rate = 44100)
{
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = value(i);
    const std::string path = audiotest::pathFor(name);
    EXPECT_TRUE(audiotest::writeWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate, s));
    return path;
}

// A track of single-sample clicks of 0.9 over a floor of 0.01, at the given frames.
inline std::string writeClickTrack(const std::string& name, std::size_t frames, const std::vector<std::size_t>& clicks)
{
    return writeMonoWav(name, frames,
                        [&](std::size_t i)
                        {
                            for (std::size_t c : clicks)
                                if (c == i)
                                    return 0.9f;
                            return 0.01f;
                        });
}
} // namespace slicetest
