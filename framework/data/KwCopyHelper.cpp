/*
 * Defines the shared clipboards and how they store clones. A store clones the source, drops the
 * clone kept under the same column or row key, and appends the new one with its range. A find
 * returns the first clone that matches the key. Every operation runs under the recursive mutex, so
 * a paste that already holds lock() can still call find.
 */
#include "framework/data/KwCopyHelper.h"

KwCopyHelper tableClipboard;
KwCopyHelper tableRowClipboard;
KwCopyHelper buttonClipboard;
KwCopyHelper buttonRowClipboard;
KwCopyHelper listClipboard;
KwCopyHelper listRowClipboard;
KwCopyHelper matrixClipboard;
KwCopyHelper glideClipboard;
KwCopyHelper patternCopyList;
KwCopyHelper samplerClipboard;
KwCopyHelper effectRowClipboardA;
KwCopyHelper effectRowClipboardB;

KwCopyHelper::~KwCopyHelper()
{
    clear();
}

// The list is swapped out under the lock before deleting, so copies is already empty while the
// clones are destroyed.
void KwCopyHelper::clear()
{
    const auto held = lock();
    std::vector<KwInitInterface*> stored;
    stored.swap(copies);
    for (KwInitInterface* clone : stored)
        delete clone;
}

void KwCopyHelper::storeCopy(KwInitInterface* source, int64_t from, int64_t to)
{
    store(source, from, to, false);
}

void KwCopyHelper::storeRowCopy(KwInitInterface* source, int64_t from, int64_t to)
{
    store(source, from, to, true);
}

void KwCopyHelper::store(KwInitInterface* source, int64_t from, int64_t to, bool byRowKey)
{
    if (source == nullptr)
        return;
    const auto held = lock();
    const int64_t key = byRowKey ? source->rowCopyKey : source->copyKey;
    // Clone before the old copy goes: the source may itself be the stored clone (copying what was pasted from).
    KwInitInterface* clone = source->clone();
    for (auto it = copies.begin(); it != copies.end(); ++it)
    {
        KwInitInterface* old = *it;
        if (old != nullptr && (byRowKey ? old->rowCopyKey : old->copyKey) == key)
        {
            copies.erase(it);
            delete old;
            break;
        }
    }
    // A failed clone still removes the old copy, leaving nothing stored under that key.
    if (clone == nullptr)
        return;
    clone->copyStart = from;
    clone->copyEnd = to;
    copies.push_back(clone);
}

// The pointer stays valid only while the caller holds lock(), because a later store may delete it.
KwInitInterface* KwCopyHelper::findCopy(int64_t copyKey) const
{
    const auto held = lock();
    for (KwInitInterface* clone : copies)
        if (clone != nullptr && clone->copyKey == copyKey)
            return clone;
    return nullptr;
}

KwInitInterface* KwCopyHelper::findRowCopy(int64_t rowCopyKey) const
{
    const auto held = lock();
    for (KwInitInterface* clone : copies)
        if (clone != nullptr && clone->rowCopyKey == rowCopyKey)
            return clone;
    return nullptr;
}
