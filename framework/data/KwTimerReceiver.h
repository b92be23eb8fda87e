#pragma once

// The one operation through which the GUI timer calls its owner.
class KwTimerReceiver
{
  public:
    virtual ~KwTimerReceiver() = default;
    // UI thread, on every tick of the timer that holds the receiver; false stops that timer.
    virtual bool onTimer() { return false; }
};
