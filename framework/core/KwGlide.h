#pragma once

// A value that glides linearly to a new target over a fixed number of control ticks (16 or 32 ms of ticks in
// the library classes), counted down in update. current moves by step each tick; when the count runs out it
// lands on the target exactly.
struct KwTickGlide
{
    float current = 0.0f;
    float step = 0.0f;
    float target = 0.0f;
    float ticksLeft = 0.0f;

    // Starts a glide when value differs from the glide's target: step = (current - value) / ticks.
    // Returns true when a glide started.
    bool retarget(float value, float ticks)
    {
        if (value == target)
            return false;
        target = value;
        ticksLeft = ticks;
        step = ticks > 0.0f ? (current - target) / ticks : 0.0f;
        if (!(ticks > 0.0f))
            current = target;
        return true;
    }

    // One control tick.
    void tick()
    {
        if (current != target)
        {
            ticksLeft -= 1.0f;
            current -= step;
            if (!(ticksLeft > 0.0f))
            {
                current = target;
                step = 0.0f;
            }
        }
    }
};

// Ticks of a glide over ms milliseconds: ms x the context's control ticks per millisecond.
inline float kwGlideTicks(float ms, float ticksPerMs)
{
    return ms * ticksPerMs;
}
