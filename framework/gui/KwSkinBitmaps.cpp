/*
 * Keeps a count of open editors and a fixed table of bitmaps indexed by id minus kFirstId. The
 * first createBitmaps fills the table and later calls only count. The matching last releaseBitmaps
 * forgets each bitmap and clears its slot, so getBitmap returns null again.
 */
#include "framework/gui/KwSkinBitmaps.h"

#include "skin/KwSkin.h"
#include "skin/KwSkinTable.h"

namespace
{
CBitmap* table[KwSkinBitmaps::kCount] = {};
int32_t openEditors = 0;
} // namespace

bool KwSkinBitmaps::decodedAtCreation(int32_t id)
{
    const KwSkinEntry* entry = kwSkinEntry(id);
    return entry && entry->decodedAtCreation;
}

void KwSkinBitmaps::createBitmaps()
{
    // Only the first open builds the table; nested opens only raise the count.
    if (++openEditors != 1)
        return;
    KwSkin::install();
    for (int32_t k = 0; k < kCount; ++k)
    {
        const int32_t id = kFirstId + k;
        auto* bitmap =
            new CBitmap(id, decodedAtCreation(id) ? CBitmap::LoadMode::immediate : CBitmap::LoadMode::deferred);
        bitmap->setTransparentColor(CColor{255, 255, 255, 0});
        table[k] = bitmap;
    }
}

void KwSkinBitmaps::releaseBitmaps()
{
    // A close without an open (a host that closes twice) must not drive the count below zero.
    if (openEditors <= 0)
        return;
    if (--openEditors != 0)
        return;
    for (CBitmap*& bitmap : table)
    {
        if (bitmap)
            bitmap->forget();
        bitmap = nullptr;
    }
}

CBitmap* KwSkinBitmaps::getBitmap(int32_t id)
{
    if (id < kFirstId || id > kLastId)
        return nullptr;
    return table[id - kFirstId];
}

int32_t KwSkinBitmaps::useCount()
{
    return openEditors;
}
