#pragma once

#include <cstdint>

// Float to integer conversions. A C cast of NaN or of a value outside the target type is undefined behaviour;
// every conversion of a value that may come from a host, a file or a formula goes through one of these. All of
// them truncate toward zero; they differ only in what NaN and far values become:
//   kwTruncClamp   held to lo..hi, NaN gives lo.
//   kwTruncHold    held to lo..hi, NaN reads as 0 (then held to lo..hi); kwTruncSaturate over the whole int32.
//   kwTruncOr      NaN and values outside (-2^31, 2^31) give the fallback, unheld.
// Each takes a double: every float converts to it exactly, so a float argument gives the float result.

namespace kwtrunc_detail
{
template <typename Int> constexpr Int hold(double v, Int lo, Int hi, Int nan)
{
    if (!(v == v))
        return nan;
    if (v <= static_cast<double>(lo))
        return lo;
    if (v >= static_cast<double>(hi))
        return hi;
    return static_cast<Int>(v);
}

template <typename Int> constexpr Int zeroIn(Int lo, Int hi)
{
    return lo > Int(0) ? lo : (hi < Int(0) ? hi : Int(0));
}
} // namespace kwtrunc_detail

// Truncates toward zero and holds to lo..hi; NaN gives lo.
constexpr std::int32_t kwTruncClamp(double v, std::int32_t lo, std::int32_t hi)
{
    return kwtrunc_detail::hold(v, lo, hi, lo);
}

// Truncates toward zero and holds to lo..hi; NaN reads as 0 (lo or hi when 0 lies outside lo..hi).
constexpr std::int32_t kwTruncHold(double v, std::int32_t lo, std::int32_t hi)
{
    return kwtrunc_detail::hold(v, lo, hi, kwtrunc_detail::zeroIn(lo, hi));
}

constexpr std::int64_t kwTruncHold64(double v, std::int64_t lo, std::int64_t hi)
{
    return kwtrunc_detail::hold(v, lo, hi, kwtrunc_detail::zeroIn(lo, hi));
}

// Unsigned, held to 0..hi: NaN and negative values give 0.
constexpr std::uint32_t kwTruncHoldU(double v, std::uint32_t hi)
{
    return kwtrunc_detail::hold<std::uint32_t>(v, 0u, hi, 0u);
}

// The whole int32 range, NaN as 0.
constexpr std::int32_t kwTruncSaturate(double v)
{
    return kwTruncHold(v, INT32_MIN, INT32_MAX);
}

// Truncates toward zero when v lies strictly inside (-2^31, 2^31); NaN and anything else give fallback.
constexpr std::int32_t kwTruncOr(double v, std::int32_t fallback)
{
    return v > -2147483648.0 && v < 2147483648.0 ? static_cast<std::int32_t>(v) : fallback;
}

// An integer sum held to the int32 range.
constexpr std::int32_t kwSaturate32(std::int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v));
}
