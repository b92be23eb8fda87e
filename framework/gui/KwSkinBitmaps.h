#pragma once

#include "platform/vstgui/CBitmap.h"

#include <cstdint>

// The process-wide table of shared skin bitmaps, one per resource id 1000 to 1188. The first editor to open
// creates it, the last to close deletes it; in between every editor and widget borrows from it. Ten ids are
// decoded when the table is made, the others on first use. The use count and the table are plain globals: every
// open and close comes from the host's one UI thread.
class KwSkinBitmaps
{
  public:
    static constexpr int32_t kFirstId = 1000;
    static constexpr int32_t kLastId = 1188;
    static constexpr int32_t kCount = kLastId - kFirstId + 1;

    // UI thread: one more open editor; the first creates the table (the module's skin resources are entered
    // first when they are missing).
    static void createBitmaps();
    // UI thread: one editor fewer; the last deletes every bitmap. Without an open editor it does nothing.
    static void releaseBitmaps();
    // The shared bitmap of an id, null outside 1000 to 1188 or while no editor is open; it does not decode.
    static CBitmap* getBitmap(int32_t id);
    static int32_t useCount();
    // Whether the id is decoded when the table is created (else on first use).
    static bool decodedAtCreation(int32_t id);
};
