#pragma once

// The per-tick smoother of the effects: step = (target - current) x rampFactor, snapped to the target (step 0)
// when it lies strictly inside (lo, hi). The frames of the tick then add step to current.
template <typename T> inline void kwRampTowards(T target, T& current, T& step, T rampFactor, T lo, T hi)
{
    const T s = (target - current) * rampFactor;
    if (lo < s && s < hi)
    {
        step = T(0);
        current = target;
    }
    else
        step = s;
}

// The same over the window (-window, window); the window is 1e-7, 1e-8 or 1e-10 by class.
template <typename T> inline void kwRampTick(T target, T& current, T& increment, T rampFactor, T window)
{
    kwRampTowards(target, current, increment, rampFactor, -window, window);
}

// A smoothed quantity: update() once per control tick, next() once per frame.
template <typename T> struct KwRampedValue
{
    T target = T(0);
    T current = T(0);
    T increment = T(0);

    void update(T rampFactor, T window) { kwRampTick(target, current, increment, rampFactor, window); }
    T next()
    {
        current += increment;
        return current;
    }
};
