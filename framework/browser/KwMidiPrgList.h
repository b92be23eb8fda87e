#pragma once

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkableClass.h"

#include <array>
#include <cstdint>
#include <string>

// One program slot: a whole preset file held in memory (its header words included) under a name.
struct KwMidiPrgSlot
{
    std::string name = "empty";
    KwChunk chunk;

    bool inUse() const { return chunk.words != nullptr && chunk.byteSize() >= 4; }
    uint32_t wordCount() const { return static_cast<uint32_t>(chunk.byteSize() / 4); }
    // No words, name "empty", the chunk back in counting mode at position 0.
    void clear();
};

// The user's assignment of whole presets to the 128 MIDI program numbers, saved as "MIDI Program List" files
// (extension "kwmp"). UI thread only.
class KwMidiPrgList : public KwChunkableClass
{
  public:
    static constexpr uint32_t kSlotCount = 128;
    static constexpr int32_t kListVersion = 1010101;

    KwMidiPrgList() = default;
    KwMidiPrgList(const KwMidiPrgList&) = delete;
    KwMidiPrgList& operator=(const KwMidiPrgList&) = delete;

    // Reads a body at the chunk's position. Every slot count is checked against the bytes left before anything is
    // allocated; a body that runs past the end answers kChunkReadMalformed and leaves the list as it was.
    int32_t readChunk(KwChunk& chunk, uint8_t skip) override;
    void writeChunk(KwChunk& chunk) override;

    // 1 after emptying the slot; 0 (nothing changed) for a slot number above 127.
    int32_t clearSlot(uint32_t slot);
    // Exchanges the presets and names of two slots; nothing happens unless both lie in 0..127.
    void swapSlots(uint32_t from, uint32_t to);
    // Puts a copy of a whole preset file's words into a slot; false (slot unchanged) for a slot above 127, no
    // words, or memory that cannot be had.
    bool assignSlot(uint32_t slot, const std::string& name, const uint32_t* words, uint32_t wordCount);

    // Writes the list as a "kwmp" file (header, then the body); listName becomes the file's name. False when the
    // file cannot be created or is not written whole: the earlier file at the path and listName stay as they were,
    // and *reason (when given) says why ("No space left on device").
    bool saveToFile(const std::string& path, std::string* reason = nullptr);
    // Reads a "kwmp" file. A missing file, a wrong header or a damaged body refuses the file: the list stays as
    // it was and *message (when given) says why.
    bool loadFromFile(const std::string& path, std::string* message = nullptr);

    std::array<KwMidiPrgSlot, kSlotCount> slots;
    std::string listName;
};
