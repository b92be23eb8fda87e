#pragma once

#include <array>
#include <cstdint>
#include <string>

// One line of the browser's smart list, or one word of its tag cloud.
struct KwListItem
{
    KwListItem() = default;
    KwListItem(std::string t, uint64_t c, uint32_t i) : text(std::move(t)), count(c), index(i) {}

    std::string text;
    uint64_t count = 0;                   // records behind the text
    std::array<int32_t, 4> bounds{};      // left, top, right, bottom where the item is drawn
    std::array<int32_t, 4> savedBounds{}; // the tag cloud layout's copy of bounds
    uint32_t index = 0;                   // position of the item's entry in the tag or author index
    uint8_t visible = 1;
};
