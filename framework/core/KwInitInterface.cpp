/*
 * Keeps a list of init-interface pointers it does not own and passes commands on to them in
 * insertion order. notify, copyAll, pasteAll and randomiseAll reach only the entries whose id
 * matches; initEvery reaches every entry.
 */
#include "framework/core/KwInitInterface.h"

#include <algorithm>

void KwInitInterfaceList::add(KwInitInterface* entry)
{
    // Null entries are dropped here, so the walks below dereference without checks. The same
    // pointer added twice is listed twice and called twice.
    if (entry != nullptr)
        entries.push_back(entry);
}

void KwInitInterfaceList::remove(KwInitInterface* entry)
{
    const auto it = std::find(entries.begin(), entries.end(), entry);
    if (it != entries.end())
        entries.erase(it);
}

void KwInitInterfaceList::notify(int64_t id)
{
    for (KwInitInterface* entry : entries)
        if (entry->id == id)
            entry->init();
}

void KwInitInterfaceList::copyAll(int64_t id, int64_t first, int64_t last)
{
    for (KwInitInterface* entry : entries)
        if (entry->id == id)
            entry->copy(first, last);
}

void KwInitInterfaceList::pasteAll(int64_t id, int64_t first, int64_t last)
{
    for (KwInitInterface* entry : entries)
        if (entry->id == id)
            entry->paste(first, last);
}

void KwInitInterfaceList::randomiseAll(int64_t id)
{
    for (KwInitInterface* entry : entries)
        if (entry->id == id)
            entry->randomize();
}

void KwInitInterfaceList::initEvery()
{
    for (KwInitInterface* entry : entries)
        entry->init();
}

bool KwInitInterfaceList::contains(const KwInitInterface* entry) const
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}
