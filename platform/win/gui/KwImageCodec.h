#pragma once

#include "platform/win/gui/KwPixelSurface.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Decoders for the bitmap formats of the module's resources and of files: PNG through libpng and uncompressed
// 24- and 32-bit BMP. Both read untrusted bytes: every size is checked before it allocates, a fault answers null.
class KwImageCodec
{
  public:
    // Images larger than this many pixels, or wider or higher than KwPixelSurface::kMaxSide, are refused.
    static constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

    static std::unique_ptr<KwPixelSurface> decodePng(const uint8_t* data, std::size_t size);
    // A BMP file (with its 14-byte file header) or a resource's DIB (starting at the info header).
    static std::unique_ptr<KwPixelSurface> decodeBmp(const uint8_t* data, std::size_t size, bool withFileHeader);
    // Reads a whole file, at most maxBytes; false when it cannot be read or is larger.
    static bool readFile(const std::string& path, std::vector<uint8_t>& out, std::size_t maxBytes = 64u << 20);
};

// The module's resources by id and type ("PNG", "BITMAP"), the stand-in for FindResource and LoadResource. The
// skin fills it when the module loads; tests add their own.
class KwModuleResources
{
  public:
    static KwModuleResources& instance();
    void add(int32_t id, const std::string& type, std::vector<uint8_t> bytes);
    // Null when there is no such resource.
    const std::vector<uint8_t>* find(int32_t id, const std::string& type) const;
    void remove(int32_t id, const std::string& type);

  private:
    std::map<std::pair<int32_t, std::string>, std::vector<uint8_t>> resources;
};
