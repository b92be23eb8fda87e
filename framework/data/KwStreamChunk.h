#pragma once

#include "framework/data/KwChunk.h"
#include "platform/win/KwFileWriter.h"

#include <cstdio>
#include <string>

// Owns one C file stream; the destructor closes it.
class KwStreamableFile
{
  public:
    KwStreamableFile() = default;
    KwStreamableFile(const KwStreamableFile&) = delete;
    KwStreamableFile& operator=(const KwStreamableFile&) = delete;
    virtual ~KwStreamableFile();

    void close();

    std::FILE* stream = nullptr;
};

// A chunk that writes its words straight into a file and reads them from one. Writing: construct, openForWrite,
// writeHeader, set `writing`, write the body, closeForWrite (the length word is patched, the file closed and put in
// place). A file never closed with closeForWrite (the chunk destroyed or opened again first) is dropped, and the
// earlier file at the path stays.
// Reading: construct, openForRead, read the body, destroy.
//
// Reading is bounded like KwChunk: a short read yields zeros and marks the chunk failed, and a length read from
// the file is checked against the bytes left in it before anything is allocated.
class KwStreamChunk : public KwChunk
{
  public:
    KwStreamChunk();
    ~KwStreamChunk() override;

    void writeFloat(float v) override;
    void readFloatTo(float& out) override;
    float readFloat() override;
    void unreadWord() override;
    void writeQuad(const Quad& q) override;
    void readQuadTo(Quad& out) override;
    Quad readQuad() override;
    void writeInt(int32_t v) override;
    void readIntTo(int32_t& out) override;
    int32_t readInt() override;
    void writeBlock(const void* source, uint32_t n) override;
    void readBlock(void* destination, uint32_t n) override;
    void writeString(const char* s) override;
    void writeBytes(const void* source, int32_t n) override;
    void readString(std::string& out) override;
    char* readStringAlloc() override;
    void readStringInto(char* buf, uint32_t bufSize) override;
    void readBytes(void* destination, int32_t n) override;
    void writeData(const void* p, uint64_t n) override;
    // Bytes left in the file after the current offset.
    uint64_t remainingBytes() const override;
    virtual uint32_t readWordRaw();

    using KwChunk::readStringInto;

    // Opens a temporary file of KwFileWriter's beside the path (paths shorter than 2 characters are refused); the
    // caller then writes the header and sets `writing`.
    bool openForWrite(const char* path);
    // Patches the length, closes the file and renames it over the path. A chunk that failed (a write the system
    // refused, a full disk, a value its words cannot hold) removes it instead and leaves the earlier file. Answers
    // whether the file is in place; reason() then says why not.
    bool closeForWrite();
    // Why the last file written was not put in place ("No space left on device"); empty when it was.
    const std::string& reason() const { return failureReason; }
    // Opens the file "rb" and reads the header: the magic when accepted, else 0 (with the format message unless
    // quiet or a message box is open). A file that cannot be opened answers 0 without a message.
    uint32_t openForRead(const char* path, bool quiet);

    bool writing = false;
    KwStreamableFile file;

  private:
    KwFileWriter writer;
    std::string failureReason;
    int writeError = 0; // errno of the first write the system refused
    // Closes a file being written and removes it, unless commit is set and the chunk is whole.
    bool endWrite(bool commit);
    void writeRaw(const void* source, uint64_t n);
    // Reads n bytes into destination (null: skips them); missing bytes become zero and fail the chunk.
    bool readRaw(void* destination, uint64_t n);
    bool readLength(int32_t& len);
    // False when the length word could not be written.
    bool patchLength();
};
