/*
 * Reads and writes chunk data directly to a file as 4-byte words in the machine's byte order,
 * instead of holding the data in memory. A write runs openForWrite, then the write calls, then
 * closeForWrite, which patches the first word with the file's length in words and commits through
 * the writer only when nothing failed; the destructor or a new open discards an unfinished write.
 * Every read and write passes through readRaw or writeRaw, which set the failed flag, and once it
 * is set every later read returns zeros. Strings and data blocks carry a length word and are
 * padded to a multiple of 4 bytes.
 */
#include "framework/data/KwStreamChunk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
uint64_t paddedLength(uint64_t len)
{
    // Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
    return (len + 3) & ~uint64_t{3};
}
} // namespace

KwStreamableFile::~KwStreamableFile()
{
    close();
}

void KwStreamableFile::close()
{
    if (stream != nullptr)
        std::fclose(stream);
    // Clearing the pointer makes a second close, such as the destructor's, do nothing.
    stream = nullptr;
}

KwStreamChunk::KwStreamChunk()
{
    counting = false;
    streamBacked = 1;
    formatNumber = kwFormatNumber();
    tempo = 120.0f;
    sampleRate = 44100.0f;
    magic = kMagicUnset;
}

KwStreamChunk::~KwStreamChunk()
{
    // Only closeForWrite says that a file is whole: one still open here is dropped.
    endWrite(false);
}

bool KwStreamChunk::closeForWrite()
{
    return endWrite(true);
}

bool KwStreamChunk::endWrite(bool commit)
{
    // A write counts as open while the writer has a temporary file. patchLength runs only on
    // commit, and if it fails the file is marked failed so closeStream does not keep it.
    const bool open = !writer.temporary().empty();
    if (commit && open && !patchLength())
        failed = true;
    writing = false;
    if (!open)
        return false;
    // A write the system refused (a full disk, a size limit) or a value the words could not hold: the file is not
    // what its writer meant, and the earlier one stays.
    if (writer.closeStream(file.stream, commit && !failed, std::nullopt, writeError))
    {
        failureReason.clear();
        return true;
    }
    failureReason = !commit                     ? "the file was not finished"
                    : writer.errorNumber() != 0 ? writer.reason()
                                                : "some of its data could not be written";
    return false;
}

bool KwStreamChunk::patchLength()
{
    bool patched = true;
    if (writing && file.stream != nullptr)
    {
        std::fflush(file.stream);
        // After the flush, ftello gives the file's full size, which is written over the first word
        // as a count of words: 4096 bytes give 1024. If that writeInt fails it sets failed, which
        // endWrite checks next.
        const off_t length = ftello(file.stream);
        patched = length >= 0 && std::fseek(file.stream, 0, SEEK_SET) == 0;
        if (patched)
            writeInt(static_cast<int32_t>(length / 4));
    }
    // The flag is cleared in every case, so a second call does not patch again. With no write in
    // progress this answers true.
    writing = false;
    return patched;
}

void KwStreamChunk::writeRaw(const void* source, uint64_t n)
{
    // A zero-length write succeeds even when there is no stream or no source.
    if (n == 0)
        return;
    if (file.stream == nullptr || source == nullptr)
    {
        failed = true;
        return;
    }
    // When fwrite leaves errno at 0, EIO stands in, so writeError is never 0 after a refused
    // write.
    if (std::fwrite(source, 1, n, file.stream) != n)
    {
        // The first refusal's reason is the one the user is told.
        if (writeError == 0)
            writeError = errno != 0 ? errno : EIO;
        failed = true;
    }
}

bool KwStreamChunk::readRaw(void* destination, uint64_t n)
{
    auto* out = static_cast<uint8_t*>(destination);
    uint8_t scratch[256];
    uint64_t done = 0;
    while (done < n)
    {
        // A null destination skips n bytes through a 256-byte scratch buffer: 600 bytes are read
        // as 256, 256 and 88.
        const uint64_t want = out != nullptr ? n - done : std::min<uint64_t>(n - done, sizeof scratch);
        std::size_t got = 0;
        // Once failed is set nothing more is read, so every later read fails at once.
        if (!failed && file.stream != nullptr)
            got = std::fread(out != nullptr ? out + done : scratch, 1, want, file.stream);
        done += got;
        if (got < want)
        {
            failed = true;
            // The unread rest of the destination is zeroed, so a short read yields zeros rather
            // than stale bytes.
            if (out != nullptr)
                std::memset(out + done, 0, n - done);
            return false;
        }
    }
    return true;
}

uint64_t KwStreamChunk::remainingBytes() const
{
    if (failed || file.stream == nullptr)
        return 0;
    struct stat info;
    const off_t offset = ftello(file.stream);
    // This answers 0 when failed, when there is no stream, or when the offset is at or past the
    // end. readLength relies on it to reject lengths the file cannot hold.
    if (offset < 0 || fstat(fileno(file.stream), &info) != 0 || info.st_size <= offset)
        return 0;
    return static_cast<uint64_t>(info.st_size - offset);
}

uint32_t KwStreamChunk::readWordRaw()
{
    uint32_t w = 0;
    readRaw(&w, 4);
    return w;
}

void KwStreamChunk::writeFloat(float v)
{
    writeRaw(&v, 4);
}

void KwStreamChunk::readFloatTo(float& out)
{
    out = readFloat();
}

float KwStreamChunk::readFloat()
{
    const uint32_t w = readWordRaw();
    float v;
    // The word's bits are reinterpreted, not converted, and no bytes are swapped in either
    // direction.
    std::memcpy(&v, &w, 4);
    return v;
}

void KwStreamChunk::unreadWord()
{
    // The file offset stays where it is; no reader of a file uses this.
    KwChunk::unreadWord();
}

void KwStreamChunk::writeQuad(const Quad& q)
{
    writeInt(q.a);
    writeInt(q.b);
    writeInt(q.c);
    writeInt(q.d);
}

void KwStreamChunk::readQuadTo(Quad& out)
{
    out.a = static_cast<int32_t>(readWordRaw());
    out.b = static_cast<int32_t>(readWordRaw());
    out.c = static_cast<int32_t>(readWordRaw());
    out.d = static_cast<int32_t>(readWordRaw());
}

KwChunk::Quad KwStreamChunk::readQuad()
{
    Quad q;
    readQuadTo(q);
    return q;
}

void KwStreamChunk::writeInt(int32_t v)
{
    writeRaw(&v, 4);
}

void KwStreamChunk::readIntTo(int32_t& out)
{
    out = readInt();
}

int32_t KwStreamChunk::readInt()
{
    return static_cast<int32_t>(readWordRaw());
}

void KwStreamChunk::writeBlock(const void* source, uint32_t n)
{
    writeRaw(source, n);
}

void KwStreamChunk::writeBytes(const void* source, int32_t n)
{
    // A negative count marks the chunk failed and writes nothing.
    if (n < 0)
    {
        failed = true;
        return;
    }
    writeRaw(source, static_cast<uint64_t>(n));
}

void KwStreamChunk::readBlock(void* destination, uint32_t n)
{
    readRaw(destination, n);
}

void KwStreamChunk::readBytes(void* destination, int32_t n)
{
    if (n < 0)
    {
        failed = true;
        return;
    }
    readRaw(destination, static_cast<uint64_t>(n));
}

void KwStreamChunk::writeString(const char* s)
{
    const std::size_t len = s != nullptr ? std::strlen(s) : 0;
    // When writeLengthWord refuses the text, nothing more is written. A null s is written with
    // length 0.
    if (!writeLengthWord(s, len, kMaxStringBytes))
        return;
    writeRaw(s, len);
    // Fill bytes repeat the text from its start, its terminating zero included; a one-character text is
    // followed by itself, that zero and one more zero.
    const std::size_t r = len % 4;
    // For example, "hello" (5 bytes) is followed by the 3 fill bytes "hel", 8 bytes in all.
    // Lengths that are multiples of 4 get no fill.
    if (r != 0)
    {
        char fill[3] = {};
        for (std::size_t i = 0; i < 4 - r && i < len; ++i)
            fill[i] = s[i];
        writeRaw(fill, 4 - r);
    }
}

void KwStreamChunk::writeData(const void* p, uint64_t n)
{
    if (!writeLengthWord(p, n, std::numeric_limits<uint32_t>::max()))
        return;
    writeRaw(p, n);
    const uint8_t zeros[3] = {};
    // 6 bytes get 2 zero bytes; a length that is a multiple of 4 gets none.
    writeRaw(zeros, paddedLength(n) - n);
}

// Reads a string's length word; false when there is nothing more to read (empty or rejected).
bool KwStreamChunk::readLength(int32_t& len)
{
    len = readInt();
    // A zero length reads as nothing without failing, and the caller's output is left as it was.
    if (len == 0)
        return false;
    // Only the unpadded length is checked here. If the padding is missing, the later readRaw fails
    // instead.
    if (len < 0 || static_cast<uint64_t>(len) > remainingBytes())
    {
        failed = true;
        return false;
    }
    return true;
}

void KwStreamChunk::readString(std::string& out)
{
    int32_t len = 0;
    if (!readLength(len))
        return;
    const uint64_t padded = paddedLength(static_cast<uint64_t>(len));
    // out is swapped in only after a complete read, so after a failure or an empty string it keeps
    // its old value.
    std::string scratch(padded, '\0');
    if (!readRaw(scratch.data(), padded))
        return;
    scratch.resize(static_cast<std::size_t>(len));
    out.swap(scratch);
}

char* KwStreamChunk::readStringAlloc()
{
    int32_t len = 0;
    if (!readLength(len))
        return nullptr;
    const uint64_t padded = paddedLength(static_cast<uint64_t>(len));
    // len + 4 bytes hold the padded text (at most len + 3 bytes) and the terminator. The caller
    // owns the array and frees it with delete[]; an empty string answers null.
    char* text = new (std::nothrow) char[static_cast<std::size_t>(len) + 4];
    if (text == nullptr)
    {
        failed = true;
        return nullptr;
    }
    if (!readRaw(text, padded))
    {
        delete[] text;
        return nullptr;
    }
    text[len] = 0;
    return text;
}

void KwStreamChunk::readStringInto(char* buf, uint32_t bufSize)
{
    int32_t len = 0;
    if (!readLength(len))
        return;
    const uint64_t padded = paddedLength(static_cast<uint64_t>(len));
    if (buf == nullptr || bufSize == 0)
    {
        readRaw(nullptr, padded);
        return;
    }
    // Only what fits goes into the caller's buffer; the rest of the text is skipped.
    const uint64_t kept = static_cast<uint64_t>(len) < bufSize ? static_cast<uint64_t>(len) : bufSize - 1;
    // With bufSize 8 and len 10 (padded to 12), 7 bytes are read and kept, 5 are skipped, and
    // buf[7] = 0. With bufSize 16, all 12 bytes are read at once and the text ends at buf[10].
    const uint64_t direct = padded < bufSize ? padded : kept;
    readRaw(buf, direct);
    readRaw(nullptr, padded - direct);
    buf[kept] = 0;
}

bool KwStreamChunk::openForWrite(const char* path)
{
    // An unfinished write is discarded, not committed, before a new file opens.
    endWrite(false);
    file.close();
    writeError = 0;
    failureReason.clear();
    // Paths shorter than 2 characters are refused.
    if (path == nullptr || std::strlen(path) < 2)
    {
        failureReason = "no file named";
        return false;
    }
    // Into a temporary file of the writer's, renamed over the path when closed whole.
    if (writer.open(path))
        file.stream = writer.openStream("w+b");
    // failed and position both start over with each file.
    failed = file.stream == nullptr;
    if (failed)
        failureReason = writer.reason();
    position = 0;
    return file.stream != nullptr;
}

uint32_t KwStreamChunk::openForRead(const char* path, bool quiet)
{
    endWrite(false);
    file.close();
    if (path == nullptr || std::strlen(path) < 2)
        return 0;
    file.stream = std::fopen(path, "rb");
    if (file.stream == nullptr)
        return 0;
    // failed is cleared only once the file has opened, so readHeader starts clean. The answer is 0
    // for no file or no valid header, and otherwise the magic that the header gave.
    failed = false;
    if (!readHeader())
    {
        reportInvalidFormat(quiet);
        return 0;
    }
    return magic;
}
