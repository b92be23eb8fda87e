/*
 * Sets hostVendor by matching the host's vendor string against a fixed table, closes and deletes
 * an open editor on destruction, and calls the host for display updates and the private
 * notification.
 */
#include "plugin/KwPluginBase.h"

#include "platform/vst/AEffEditor.h"

#include <cstring>

// Row 0 is never compared; row 1 is this plug-in's own vendor.
const char KwPluginBase::kHostVendors[kHostVendorCount][kHostVendorLength] = {
    "unknown",  "Kestrelvane", "Native Instruments", "FXpansion", "Atomix Productions", "Steinberg",
    "Presonus", "Ableton",
};

KwPluginBase::KwPluginBase(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams, uint8_t wrapped)
    : AudioEffectX(audioMaster, numPrograms, numParams), wrapped(wrapped)
{
    detectHostVendor();
}

KwPluginBase::~KwPluginBase()
{
    if (editor)
    {
        if (editor->isOpen())
            editor->close();
        delete editor;
        editor = nullptr;
    }
    // pluginEditor is only cleared here, not deleted.
    pluginEditor = nullptr;
}

void KwPluginBase::detectHostVendor()
{
    hostVendor = 0;
    // Large enough for any host answer; a host that does not answer leaves it empty.
    char vendor[256] = {};
    getHostVendorString(vendor);
    // Terminates the buffer even when the host fills all 256 bytes.
    vendor[sizeof(vendor) - 1] = 0;
    // No match leaves hostVendor at 0.
    for (int row = 1; row < kHostVendorCount; ++row)
    {
        if (std::strcmp(vendor, kHostVendors[row]) == 0)
        {
            hostVendor = row;
            return;
        }
        // This test runs on the first pass, so a vendor containing "native-instruments" becomes
        // row 2 before rows 2 onward are compared exactly.
        if (std::strstr(vendor, "native-instruments"))
        {
            hostVendor = 2;
            return;
        }
    }
}

bool KwPluginBase::updateDisplay()
{
    if (!audioMaster)
        return false;
    // displayUpdateBusy is 1 only while the host call runs.
    displayUpdateBusy.store(1);
    const bool answered = callHost(audioMasterUpdateDisplay) != 0;
    displayUpdateBusy.store(0);
    return answered;
}

void KwPluginBase::sendPrivateHostNotification()
{
    // Only a wrapped instance with a host callback sends it; the answer is ignored.
    if (wrapped && audioMaster)
        callHost(kPrivateHostOpcode);
}
