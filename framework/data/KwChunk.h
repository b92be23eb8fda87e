#pragma once

#include "framework/data/KwChunkHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A buffer of little-endian 32-bit words with a read/write position. In counting mode writes only advance the
// position, so a writer measures first and then fills a buffer of exactly the counted size.
//
// Reading is bounded: a read that needs bytes beyond the attached data yields zeros for them and marks the chunk
// failed; once failed, every later read yields zeros. Readers of chunkable objects answer 3 for a failed chunk.
// Writing past the allocated words (a writer whose two passes disagree) stores nothing and marks the chunk failed.
class KwChunk
{
  public:
    struct Quad
    {
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0;
        int32_t d = 0;
    };

    KwChunk() = default;
    KwChunk(const KwChunk&) = delete;
    KwChunk& operator=(const KwChunk&) = delete;

    virtual ~KwChunk();
    virtual void writeFloat(float v);
    virtual void readFloatTo(float& out);
    virtual float readFloat();
    virtual void unreadWord();
    virtual void writeQuad(const Quad& q);
    virtual void readQuadTo(Quad& out);
    virtual Quad readQuad();
    virtual void writeInt(int32_t v);
    virtual void readIntTo(int32_t& out);
    virtual int32_t readInt();
    virtual void writeValue(float v);
    virtual void writeValue(int32_t v);
    virtual void writeValue(uint32_t v);
    virtual void readValue(float& out);
    virtual void readValue(int32_t& out);
    virtual void readValue(uint32_t& out);
    virtual void writeBlock(const void* source, uint32_t n);
    virtual void readBlock(void* destination, uint32_t n);
    virtual void writeString(const char* s);
    virtual void writeBytes(const void* source, int32_t n);
    virtual void readString(std::string& out);
    // The caller owns the result (delete[]); null for an empty or rejected string.
    virtual char* readStringAlloc();
    // bufSize is the caller's buffer size; a longer text is cut to bufSize - 1 bytes but consumed whole.
    virtual void readStringInto(char* buf, uint32_t bufSize);
    virtual void readBytes(void* destination, int32_t n);
    virtual void readBytesPadded(void* destination, int32_t n);
    virtual void writeData(const void* p, uint64_t n);
    // Bytes a reader may still take from the current position.
    virtual uint64_t remainingBytes() const;

    template <std::size_t N> void readStringInto(char (&buf)[N]) { readStringInto(buf, static_cast<uint32_t>(N)); }

    // Ends the counting pass: allocates the counted words, zero-filled. position keeps the counted value.
    void allocateForWriting();
    // Replaces the buffer with `count` owned zeroed words, attached for reading at position 0. False (and no
    // buffer) when the memory cannot be had.
    bool allocateForReading(uint32_t count);
    // Attaches someone else's bytes for reading; the chunk never frees them.
    void borrow(const void* data, std::size_t byteCount);
    // Back to the start of a counting pass (a reused chunk).
    void resetForCounting();
    // A writing pass straight into the words the chunk owns from an earlier pass, with no counting pass: false
    // (nothing changed) when it owns none. A pass that runs past them fails the chunk; finishWritingInPlace then
    // stores the written length in the header's first word.
    bool beginWritingInPlace();
    void finishWritingInPlace();
    // Header steps shared by every writer and reader of a whole chunk.
    void writeHeader(uint32_t headerMagic);
    bool readHeader();
    // Loads a whole file into the word buffer and reads its header; true when the magic is accepted.
    bool loadWholeFile(const char* path, bool quiet);

    bool hasFailed() const { return failed; }
    void markFailed() { failed = true; }
    void clearFailed() { failed = false; }
    // True when `count` more words can be read; a reader checks counts from data with it before allocating.
    bool canRead(uint64_t count) const { return count <= remainingBytes() / 4; }
    uint64_t byteSize() const { return dataBytes; }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words); }
    // Exchanges buffers, positions and header fields with another chunk (read into a new object, then swap).
    void swap(KwChunk& other) noexcept;

    // Shows the format message unless quiet or a message box is already open.
    static void reportInvalidFormat(bool quiet);

    bool borrowed = false;
    bool hasSourcePath = false;
    std::string sourcePath;
    std::string filePath;
    uint32_t magic = kMagicUnset;
    int32_t formatNumber = 0;
    float tempo = 120.0f;
    float sampleRate = 44100.0f;
    uint32_t* words = nullptr;
    uint32_t streamBacked = 0;
    uint32_t position = 0;
    uint32_t headerLength = 0;
    bool dataAttached = false;
    bool counting = true;
    // While set, readers of referenced sample files list what they used and what they did not find. These belong
    // to the load, not to the words: swap leaves them where they are.
    uint8_t reportFiles = 0;
    std::vector<std::string> missingFiles;
    std::vector<std::string> usedFiles;

  protected:
    void releaseWords();
    // Moves position on by `count` words, saturating instead of wrapping.
    void advance(uint64_t count);
    // Copies n bytes from byte offset `offset` of the buffer; missing bytes become zero and fail the chunk.
    void copyOut(uint64_t offset, void* destination, uint64_t n);
    // Stores n bytes at byte offset `offset`; bytes past the buffer are dropped. strict: dropping fails the chunk.
    void copyIn(uint64_t offset, const void* source, uint64_t n, bool strict);
    uint32_t readWordAt();
    void writeWordAt(uint32_t v);
    // The length word of n bytes at p, through writeInt; false when no bytes follow it: p is null, or n is above
    // limit (0 is written then and the chunk fails).
    bool writeLengthWord(const void* p, uint64_t n, uint64_t limit);
    // A string's length word is signed.
    static constexpr uint64_t kMaxStringBytes = 0x7FFFFFFF;

    bool failed = false;
    uint64_t dataBytes = 0; // valid bytes at `words`
};
