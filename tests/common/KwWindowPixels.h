#pragma once

#ifdef KW_TEST_X11

#include "tests/common/KwPngPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A window of a running X server read back through Xlib: the tests that drive a program's real window under Xvfb
// wait for what it shows.

// The RGB words of a rectangle of the window; empty when it cannot be read.
inline std::vector<uint32_t> kwWindowPixels(const std::string& display, unsigned long window, int x, int y, int w,
                                            int h)
{
    std::vector<uint32_t> out;
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return out;
    if (XImage* image =
            XGetImage(d, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap))
    {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                out.push_back(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFFu);
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return out;
}

// Waits until ready() holds for the window's pixels of the rectangle; the bound only turns a hang into a failure.
inline bool kwWindowPixelsBecome(const std::string& display, unsigned long window, int x, int y, int w, int h,
                                 const std::function<bool(const std::vector<uint32_t>&)>& ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const std::vector<uint32_t> pixels = kwWindowPixels(display, window, x, y, w, h);
        if (!pixels.empty() && ready(pixels))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until the window shows, at every point given, the colour a picture has there (770 x 525 windows).
inline ::testing::AssertionResult kwWindowShows(const std::string& display, unsigned long window,
                                                const KwPicture& picture,
                                                const std::vector<std::pair<int, int>>& points)
{
    std::string last;
    const bool same = kwWindowPixelsBecome(
        display, window, 0, 0, 770, 525,
        [&](const std::vector<uint32_t>& pixels)
        {
            for (const auto& p : points)
            {
                const uint32_t got = pixels[static_cast<size_t>(p.second) * 770 + static_cast<size_t>(p.first)];
                if (got != picture.rgb(p.first, p.second))
                {
                    last = std::to_string(p.first) + "," + std::to_string(p.second) + " shows " + std::to_string(got);
                    return false;
                }
            }
            return true;
        });
    if (!same)
        return ::testing::AssertionFailure() << last;
    return ::testing::AssertionSuccess();
}

#endif
