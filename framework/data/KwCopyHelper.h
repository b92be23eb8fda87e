#pragma once

#include "framework/core/KwInitInterface.h"

#include <cstdint>
#include <mutex>
#include <vector>

// A process-wide clipboard of clones, at most one per key. Copy and paste run on the UI thread or, through the
// global buttons, on any thread that applies parameters; instances in one process share every clipboard, so every
// call takes the clipboard's lock, and a paste holds lock() from finding a clone until it has read it (another
// instance may replace it meanwhile). Lock order: a clipboard's lock before the zone registries', never after.
class KwCopyHelper
{
  public:
    KwCopyHelper() = default;
    KwCopyHelper(const KwCopyHelper&) = delete;
    KwCopyHelper& operator=(const KwCopyHelper&) = delete;
    // Deletes every stored clone.
    virtual ~KwCopyHelper();

    // Stores source's clone with the column range, replacing the clone stored under the same copyKey.
    void storeCopy(KwInitInterface* source, int64_t from, int64_t to);
    // The same keyed by rowCopyKey.
    void storeRowCopy(KwInitInterface* source, int64_t from, int64_t to);
    // The first clone stored under the key, or null: nothing to paste.
    KwInitInterface* findCopy(int64_t copyKey) const;
    KwInitInterface* findRowCopy(int64_t rowCopyKey) const;
    // Deletes every stored clone.
    void clear();
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex); }

    // Changed under lock().
    std::vector<KwInitInterface*> copies;

  private:
    void store(KwInitInterface* source, int64_t from, int64_t to, bool byRowKey);

    mutable std::recursive_mutex mutex;
};

extern KwCopyHelper tableClipboard;
extern KwCopyHelper tableRowClipboard;
extern KwCopyHelper buttonClipboard;
extern KwCopyHelper buttonRowClipboard;
extern KwCopyHelper listClipboard;
extern KwCopyHelper listRowClipboard;
extern KwCopyHelper matrixClipboard;
extern KwCopyHelper glideClipboard;
extern KwCopyHelper patternCopyList;
extern KwCopyHelper samplerClipboard;
extern KwCopyHelper effectRowClipboardA;
extern KwCopyHelper effectRowClipboardB;
