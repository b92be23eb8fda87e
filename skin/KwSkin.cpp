/*
 * Copies each embedded skin resource into the module resource table, skipping ones that leave the
 * blob or whose id and type already exist.
 */
#include "skin/KwSkin.h"

#include "platform/win/gui/KwImageCodec.h"

void KwSkin::install()
{
    KwModuleResources& table = KwModuleResources::instance();
    const unsigned char* bytes = blob();
    for (const KwSkinResource& r : resources())
    {
        // Subtracting avoids overflowing offset plus size: offset 10 and size 5 in a 12-byte blob
        // fail because 5 > 2.
        if (r.offset > blobSize() || r.size > blobSize() - r.offset || table.find(r.id, r.type))
            continue;
        table.add(r.id, r.type, std::vector<uint8_t>(bytes + r.offset, bytes + r.offset + r.size));
    }
}
