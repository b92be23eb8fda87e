#pragma once

// Peak-hold follower with linear decay: a value above the held level is taken at once, and the level then
// falls in a straight line to 0 over the release time (the decrement is fixed when the peak is taken).
struct KwPeakFollower
{
    float envelope = 0.0f;
    float decrement = 0.0f;
    // 1 / (release frames), set by the owner.
    float releaseFactor = 0.0f;

    float step(float x)
    {
        float held = envelope - decrement;
        if (held < 0.0f)
            held = 0.0f;
        if (x > held)
        {
            envelope = x;
            decrement = x * releaseFactor;
        }
        else
            envelope = held;
        return envelope;
    }
};
