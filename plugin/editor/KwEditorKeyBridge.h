#pragma once

#include <cstdint>
#include <functional>

class KwUniClient;

// The plug-in's key handler and the toolkit's key record are two types of one shape: this bridge hands a key
// from the toolkit's side to the plug-in's handler without a translation unit seeing both.
struct KwKeyEvent
{
    int32_t character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
};
using KwKeyForward = std::function<int32_t(KwKeyEvent& key)>;

// UI thread: the plug-in's editor keys (program stepping, preset maintenance); other keys go to `frame`, whose
// positive answer counts as handled. An empty forward means no frame.
bool pluginEditorKey(KwUniClient& client, KwKeyEvent& key, const KwKeyForward& frame);
