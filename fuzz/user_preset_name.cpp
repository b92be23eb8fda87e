// A user's preset name and extension are any bytes: whatever userPresetName accepts must name a file directly
// inside a numbered user folder of the base folder, never a path that leaves it.
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwPresetFolders.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string base = []
    {
        kwfuzz::usePrivateFolders();
        std::string folder = kwfuzz::tempPath("users") + "/";
        std::filesystem::create_directories(folder);
        writeRegistryValue("fuzzuserbase", folder.c_str());
        return folder;
    }();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\n');
    const std::string name = input.substr(0, cut);
    const std::string extension = cut == std::string::npos ? "kwe" : input.substr(cut + 1);

    std::string path = "kept";
    const bool accepted = userPresetName(path, extension.c_str(), name, "fuzzuserbase");
    kwfuzz::check(accepted == (isSafePresetName(name) && isSafePresetName(extension.c_str())));
    if (!accepted)
    {
        kwfuzz::check(path == "kept");
        return 0;
    }
    const std::string folder = base + "User1/";
    kwfuzz::check(path == folder + name + "." + extension.c_str());
    const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
    kwfuzz::check(normal.parent_path().string() + "/" == folder);
    return 0;
}
