#pragma once

// How an option menu tells the control that opened it that its popup opened and closed. UI thread.
class KwOptionMenuExtraCallBack
{
  public:
    virtual ~KwOptionMenuExtraCallBack() = default;
    virtual void popupOpened() = 0;
    virtual void popupClosed() = 0;
};
