#pragma once

#include "platform/vst/AEffect.h"

class AudioEffect;

// The plug-in's editor as the VST classes see it: a rectangle and a window that the host opens and closes.
class AEffEditor
{
  public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
    virtual ~AEffEditor() = default;

    // UI thread
    virtual bool getRect(ERect** rect)
    {
        *rect = nullptr;
        return false;
    }
    // UI thread: ptr is the host's parent window
    virtual bool open(void* ptr)
    {
        systemWindow = ptr;
        return false;
    }
    // UI thread
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() { return systemWindow != nullptr; }
    // UI thread
    virtual void idle() {}
    // UI thread: draws the part of the window in rect (window pixels)
    virtual void draw(ERect* /*rect*/) {}

    AudioEffect* getEffect() { return effect; }

  protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};
