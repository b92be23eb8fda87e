/*
 * Releases every owned entry block, then the entry array, then the single block, leaving all three
 * fields empty.
 */
#include "framework/data/KwFileio.h"

KwFileio::~KwFileio()
{
    if (entries)
    {
        for (uint64_t i = 0; i < entryCount; ++i)
        {
            delete[] entries[i];
            entries[i] = nullptr;
        }
        delete[] entries;
        entries = nullptr;
    }
    delete[] block;
    block = nullptr;
    entryCount = 0;
}
