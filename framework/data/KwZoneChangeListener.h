#pragma once

// What a zone tells its owner after one of its ranges changed (the owner rebuilds whatever it derives from its
// zones). UI thread.
class KwZoneChangeListener
{
  public:
    virtual ~KwZoneChangeListener() = default;
    virtual void zoneChanged() = 0;
};
