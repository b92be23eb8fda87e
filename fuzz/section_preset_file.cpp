// Feeds untrusted bytes to the section preset loader as a file on disk, and to the bounded inflater.
//
// Input: one selector byte, then the file's bytes. Selector % 15 is the section the file is loaded into. A load
// that is refused must leave the section's name, path and folder as they were; the inflater must never write
// past the room it was given.

#include "plugin/KwSectionPresets.h"
#include "plugin/KwUniClient.h"
#include "plugin/presets/KwPresetFiles.h"

#include "platform/win/KwMessageBox.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

class SilentSink : public KwMessageSink
{
  public:
    int show(const char*, const char*, unsigned int) override { return IDOK; }
};

std::string& folder()
{
    static std::string path;
    return path;
}

KwUniClient& client()
{
    static KwUniClient* instance = []
    {
        char root[] = "/tmp/kw-fuzz-section-XXXXXX";
        const char* made = mkdtemp(root);
        check(made != nullptr);
        folder() = made;
        setenv("STEPWEAVE_SETTINGS", (folder() + "/settings").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder() + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder() + "/data").c_str(), 1);
        static SilentSink sink;
        setMessageSink(&sink);
        return new KwUniClient(silentHost, 0, 0);
    }();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    KwUniClient& c = client();
    if (size < 1)
        return 0;
    const int section = data[0] % 15;

    // The inflater with room that ends just before a guard area.
    constexpr std::size_t kRoom = 4096;
    constexpr std::size_t kGuard = 64;
    std::vector<uint8_t> out(kRoom + kGuard, 0xA5);
    const int32_t produced = decompressBuffer(data + 1, size - 1, out.data(), kRoom);
    check(produced >= -1 && produced <= static_cast<int32_t>(kRoom));
    for (std::size_t i = kRoom; i < out.size(); ++i)
        check(out[i] == 0xA5);

    const std::string path = folder() + "/input.kwe";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    if (size > 1)
        std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    c.sectionPresetName[section] = "before";
    c.sectionPresetPath[section] = "before-path";
    c.sectionPresetFolder[section] = "before-folder";
    const bool loaded = loadSectionPreset(c, path.c_str(), section, nullptr);
    if (loaded)
        check(c.sectionPresetName[section] == "input" && c.sectionPresetPath[section] == path);
    else
        check(c.sectionPresetName[section] == "before" && c.sectionPresetPath[section] == "before-path" &&
              c.sectionPresetFolder[section] == "before-folder");
    check(c.audioHoldFlag.load() == 0 && c.presetLoadingFlag.load() == 0);
    return 0;
}
