#pragma once

#include "framework/core/KwStateBufferList.h"

#include <cstddef>
#include <cstdint>

// A float block owned by an effect and registered in its state-buffer list, so that suspend silences it and the
// list never names freed memory. Blocks are 32-byte aligned when `aligned` is set. Every operation that allocates
// belongs to preparation (constructor, prepare, tempoChanged off the audio path), never to process. Blocks of
// KwPageBlock::kMinBytes and more are page mappings: untouched parts take no memory, and zeroing gives pages back.
class AlignedFloatBuffer
{
  public:
    static constexpr std::size_t kAlignment = 32;

    AlignedFloatBuffer() = default;
    ~AlignedFloatBuffer() { release(); }
    AlignedFloatBuffer(const AlignedFloatBuffer&) = delete;
    AlignedFloatBuffer& operator=(const AlignedFloatBuffer&) = delete;

    // (Re)initialises: any old block released, a zeroed block of count floats, registered when asked. A size
    // that cannot be allocated throws std::bad_alloc and leaves the buffer as it was.
    void allocate(std::uint64_t count, bool registered, bool aligned, KwStateBufferList* list);
    // Shrinking or staying within capacity only sets size (contents kept); growing gives a fresh zeroed block.
    void resize(std::uint64_t count);
    // Like resize, but growing keeps the old contents in the first `capacity` floats and zeroes the rest.
    void growKeep(std::uint64_t count);
    // Afterwards the block holds exactly count floats: the same capacity changes nothing (size included);
    // otherwise a fresh block of size count replaces the old one (shrinking too), keeping the first min(old, new)
    // floats when keep is set and zeroing the rest. An empty buffer allocates with its own flags and list.
    void resizeExact(std::uint64_t count, bool keep);
    // Unregisters and frees the block; list and flags stay so a later resize registers again.
    void release();

    // Zeroes the floats in use (not the whole capacity).
    void clearContents();
    // Zeroes count floats from first, held to the capacity. A mapped block gives its pages back: preparation, state
    // loads and the beat looper's tempo change only.
    void zeroFrames(std::uint64_t first, std::uint64_t count);
    // Makes the pages of count floats from first resident (held to the capacity), contents kept, so the audio
    // thread's first write there takes no page fault. Preparation and state loads only; heap blocks are resident.
    void touchFrames(std::uint64_t first, std::uint64_t count);
    // Whether the block is a page mapping (see KwPageBlock).
    bool mapsPages() const { return mapsPages(capacity); }
    float& operator[](std::size_t i) { return data[i]; }
    const float& operator[](std::size_t i) const { return data[i]; }
    bool empty() const { return data == nullptr; }

    KwStateBufferList* list = nullptr;
    float* data = nullptr;
    std::uint64_t capacity = 0;
    std::uint64_t size = 0;
    bool registered = false;
    bool aligned = false;

  private:
    static bool mapsPages(std::uint64_t count);
    static float* allocateBlock(std::uint64_t count, bool aligned);
    static void freeBlock(float* block, bool aligned, std::uint64_t count);
    // Moves a mapped block to count floats, keeping its contents and zeroing what it gains; false when refused.
    bool remapKeep(std::uint64_t count);
    void registerBlock();
    void install(float* fresh, std::uint64_t count);
};
