/*
 * Keeps the user's list of 128 program slots, edits single slots, and moves the list to and from
 * chunks and files. writeChunk writes a version word and the list name, then for each slot either
 * a 0 or a 1 followed by its name, its word count and its raw words. readChunk parses that layout
 * into a detached list and moves the slots and name into this one only after every slot has read
 * cleanly. saveToFile and loadFromFile wrap these two in a stream chunk that carries the plain
 * magic header.
 */
#include "framework/browser/KwMidiPrgList.h"

#include "framework/browser/KwBrowserFiles.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwStreamChunk.h"

#include <algorithm>
#include <memory>
#include <new>

namespace
{
// Keeps a slot's byte count within 32 bits.
constexpr int32_t kMaxSlotWords = 0x3FFFFFFF;
} // namespace

void KwMidiPrgSlot::clear()
{
    // Swapping with a default-constructed chunk hands the old words to the temporary, which goes
    // out of scope when the function returns.
    KwChunk fresh;
    chunk.swap(fresh);
    name = "empty";
}

void KwMidiPrgList::writeChunk(KwChunk& chunk)
{
    chunk.writeInt(kListVersion);
    chunk.writeString(listName.c_str());
    for (KwMidiPrgSlot& slot : slots)
    {
        if (!slot.inUse())
        {
            chunk.writeInt(0);
            continue;
        }
        chunk.writeInt(1);
        chunk.writeString(slot.name.c_str());
        // wordCount is byteSize / 4, so exactly count * 4 bytes are written, which is the amount
        // readChunk reads back for the slot.
        chunk.writeInt(static_cast<int32_t>(slot.wordCount()));
        chunk.writeBlock(slot.chunk.words, slot.wordCount() * 4);
    }
}

int32_t KwMidiPrgList::readChunk(KwChunk& chunk, uint8_t skip)
{
    // Read into a detached list first, so that a refused body leaves this one untouched.
    auto next = std::make_unique<KwMidiPrgList>();
    // Seeding the new list with the current name keeps that name when a body older than
    // kListVersion carries none.
    next->listName = listName;
    const int32_t version = chunk.readInt();
    if (version >= kListVersion)
    {
        chunk.readString(next->listName);
        // find returns npos when there is no zero byte, so the min then keeps the whole string.
        next->listName.resize(std::min(next->listName.size(), next->listName.find('\0')));
    }
    for (KwMidiPrgSlot& slot : next->slots)
    {
        if (chunk.hasFailed())
            break;
        if (chunk.readInt() != 1)
            continue; // any other word is an empty slot and consumes only itself
        chunk.readString(slot.name);
        // Names are written up to their first zero byte, and an empty name reads back as the slot's initial one:
        // cutting here makes a saved list read back exactly as it was read.
        slot.name.resize(std::min(slot.name.size(), slot.name.find('\0')));
        if (slot.name.empty())
            slot.name = "empty";
        const int32_t count = chunk.readInt();
        // The kMaxSlotWords cap keeps the uint32 multiplication below in range: 0x3FFFFFFF * 4 is
        // 0xFFFFFFFC.
        if (count < 0 || count > kMaxSlotWords || !chunk.canRead(static_cast<uint64_t>(count)))
        {
            chunk.markFailed();
            break;
        }
        if (!slot.chunk.allocateForReading(static_cast<uint32_t>(count)))
        {
            chunk.markFailed();
            break;
        }
        if (count > 0)
            chunk.readBlock(slot.chunk.words, static_cast<uint32_t>(count) * 4);
        // A slot written with a zero count reads back as an empty slot: clear drops its words and
        // resets the name that was just read to "empty".
        if (count == 0)
            slot.clear();
    }
    // Checking after the loop also catches any failure recorded by reads in the last slot, which
    // the test at the top of the loop never sees.
    if (chunk.hasFailed())
        return kChunkReadMalformed;
    // With skip set, the body is fully parsed and checked, and the chunk moves past it, but the
    // result is dropped and the list is left untouched.
    if (skip)
        return kChunkReadOk;
    for (uint32_t i = 0; i < kSlotCount; ++i)
    {
        // Only chunks and names are exchanged; the old contents land in next and go with it when
        // the function returns.
        slots[i].chunk.swap(next->slots[i].chunk);
        slots[i].name.swap(next->slots[i].name);
    }
    listName.swap(next->listName);
    return kChunkReadOk;
}

int32_t KwMidiPrgList::clearSlot(uint32_t slot)
{
    if (slot >= kSlotCount)
        return 0;
    slots[slot].clear();
    return 1;
}

void KwMidiPrgList::swapSlots(uint32_t from, uint32_t to)
{
    if (from >= kSlotCount || to >= kSlotCount || from == to)
        return;
    slots[from].chunk.swap(slots[to].chunk);
    slots[from].name.swap(slots[to].name);
    // After a swap with an unused slot, clear resets that slot's chunk and gives it the name
    // "empty", so a stale name does not travel with an empty slot.
    for (uint32_t s : {from, to})
        if (!slots[s].inUse())
            slots[s].clear();
}

bool KwMidiPrgList::assignSlot(uint32_t slot, const std::string& name, const uint32_t* words, uint32_t wordCount)
{
    if (slot >= kSlotCount || words == nullptr || wordCount == 0)
        return false;
    KwChunk fresh;
    // Building the copy in a separate chunk leaves the slot as it was when allocation fails.
    if (!fresh.allocateForReading(wordCount))
        return false;
    std::copy(words, words + wordCount, fresh.words);
    slots[slot].chunk.swap(fresh);
    slots[slot].name = name;
    return true;
}

bool KwMidiPrgList::saveToFile(const std::string& path, std::string* reason)
{
    KwStreamChunk file;
    if (file.openForWrite(path.c_str()))
    {
        // listName is set to the file's name before writeChunk runs, so the file carries that
        // name; if the close fails, the second swap puts the old name back.
        std::string previousName = fileNameOfPath(path);
        listName.swap(previousName);
        file.writeHeader(kMagicPlain);
        file.writing = true;
        writeChunk(file);
        if (file.closeForWrite())
            return true;
        listName.swap(previousName);
    }
    if (reason != nullptr)
        *reason = file.reason();
    return false;
}

bool KwMidiPrgList::loadFromFile(const std::string& path, std::string* message)
{
    KwStreamChunk file;
    if (!isRegularFile(path) || file.openForRead(path.c_str(), true) != kMagicPlain)
    {
        if (message != nullptr)
            *message = "The file " + path + " is no MIDI program list.";
        return false;
    }
    // Passing skip 0 applies the body only when all of it reads, so a damaged file leaves the list
    // unchanged.
    if (readChunk(file, 0) != kChunkReadOk)
    {
        if (message != nullptr)
            *message = "The MIDI program list " + path + " is damaged and was not loaded.";
        return false;
    }
    return true;
}
