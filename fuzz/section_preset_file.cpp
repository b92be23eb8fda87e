// Feeds untrusted bytes to the section preset loader as a file on disk, and to the bounded inflater.
//
// Input: one selector byte, then the file's bytes. Selector % 15 is the section the file is loaded into. A load
// that is refused must leave the section's name, path and folder as they were; the inflater must never write
// past the room it was given.

#include "framework/presets/KwPresetFiles.h"
#include "fuzz/KwFuzzSupport.h"
#include "plugin/KwSectionPresets.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using kwfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    KwUniClient& c = kwfuzz::sharedClient();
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

    const std::string path = kwfuzz::tempPath("input.kwe");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    if (size > 1)
        std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    c.presetFiles().sectionPresetName[section] = "before";
    c.presetFiles().sectionPresetPath[section] = "before-path";
    c.presetFiles().sectionPresetFolder[section] = "before-folder";
    const bool loaded = loadSectionPreset(c.sectionPresetHost(), path.c_str(), section, nullptr);
    if (loaded)
        check(c.presetFiles().sectionPresetName[section] == "input" &&
              c.presetFiles().sectionPresetPath[section] == path);
    else
        check(c.presetFiles().sectionPresetName[section] == "before" &&
              c.presetFiles().sectionPresetPath[section] == "before-path" &&
              c.presetFiles().sectionPresetFolder[section] == "before-folder");
    check(!c.audioHeld() && c.presetLoadingFlag().load() == 0);
    return 0;
}
