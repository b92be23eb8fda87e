/*
 * Implements the word-buffer chunk. Every typed read and write goes to readWordAt/writeWordAt or
 * to a byte copy at position*4. Those reach copyOut and copyIn, which alone touch the buffer and
 * turn out-of-range access into zeros, dropped bytes and the failed flag. A writer runs twice: a
 * counting pass moves only the position, then allocateForWriting sizes a zeroed buffer from that
 * count and a second pass fills it, with writeHeader putting the length at word 0. Readers attach
 * data through allocateForReading, borrow or loadWholeFile, then call readHeader. Variable-length
 * items are a length word followed by their bytes, rounded up to whole words.
 */
#include "framework/data/KwChunk.h"

#include "framework/data/KwPathHelpers.h"
#include "platform/win/KwMessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace
{
// Shared by every chunk in the process and read by each writeHeader; relaxed ordering is enough
// because no other data is ordered against this single value.
std::atomic<int32_t> formatNumberValue{9};

// Files beyond this are not ours: every length in the format is a signed 32-bit word count.
constexpr long long kMaxFileBytes = 0x7FFFFFFFLL;

// Rounds a byte count up to whole words: 5 bytes gives (5+3)/4 = 2 words, 8 gives 2, and 0 gives
// 0.
uint64_t wordsFor(uint64_t byteCount)
{
    return (byteCount + 3) / 4;
}
} // namespace

int32_t kwFormatNumber()
{
    return formatNumberValue.load(std::memory_order_relaxed);
}

void setKwFormatNumber(int32_t number)
{
    formatNumberValue.store(number, std::memory_order_relaxed);
}

KwChunk::~KwChunk()
{
    releaseWords();
}

// Frees only an owned buffer, because a borrowed one belongs to the caller. Afterwards the chunk
// holds no data and owns nothing, so the next attach starts clean; position is left as it was.
void KwChunk::releaseWords()
{
    if (!borrowed)
        delete[] words;
    words = nullptr;
    borrowed = false;
    dataBytes = 0;
}

// The sum is taken in 64 bits because count can exceed what fits in position. Past UINT32_MAX the
// position is pinned there and the chunk fails, so later reads fall beyond the data and yield
// zeros instead of wrapping back to the start.
void KwChunk::advance(uint64_t count)
{
    const uint64_t next = static_cast<uint64_t>(position) + count;
    if (next > std::numeric_limits<uint32_t>::max())
    {
        failed = true;
        position = std::numeric_limits<uint32_t>::max();
        return;
    }
    position = static_cast<uint32_t>(next);
}

// Example: with dataBytes 10, offset 8 and n 4, it copies 2 bytes, zeroes the other 2 and fails
// the chunk. A chunk that has already failed copies nothing, so every later read is all zeros.
void KwChunk::copyOut(uint64_t offset, void* destination, uint64_t n)
{
    if (n == 0)
        return;
    auto* out = static_cast<uint8_t*>(destination);
    uint64_t available = 0;
    if (!failed && words != nullptr && offset < dataBytes)
        available = dataBytes - offset < n ? dataBytes - offset : n;
    if (available > 0)
        std::memcpy(out, bytes() + offset, available);
    if (available < n)
    {
        std::memset(out + available, 0, n - available);
        failed = true;
    }
}

// room is the part of n that fits. It is 0 for a borrowed buffer and for counting mode, which has
// no buffer. A null source stores nothing but still counts as fitting. With strict false,
// writeBlock can drop a block's trailing bytes without failing.
void KwChunk::copyIn(uint64_t offset, const void* source, uint64_t n, bool strict)
{
    if (n == 0)
        return;
    uint64_t room = 0;
    if (!borrowed && words != nullptr && offset < dataBytes)
        room = dataBytes - offset < n ? dataBytes - offset : n;
    if (room > 0 && source != nullptr)
        std::memcpy(reinterpret_cast<uint8_t*>(words) + offset, source, room);
    if (room < n && strict)
        failed = true;
}

// Always moves on one word, even past the end, so a reader's word count stays in step with the
// writer's.
uint32_t KwChunk::readWordAt()
{
    uint32_t w = 0;
    copyOut(static_cast<uint64_t>(position) * 4, &w, 4);
    advance(1);
    return w;
}

// In counting mode only the position moves; otherwise a word that does not fit fails the chunk.
void KwChunk::writeWordAt(uint32_t v)
{
    if (!counting)
        copyIn(static_cast<uint64_t>(position) * 4, &v, 4, true);
    advance(1);
}

// Zero once the chunk has failed, so after a failure canRead refuses every count except 0.
uint64_t KwChunk::remainingBytes() const
{
    const uint64_t offset = static_cast<uint64_t>(position) * 4;
    if (failed || words == nullptr || offset >= dataBytes)
        return 0;
    return dataBytes - offset;
}

void KwChunk::writeFloat(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    writeWordAt(w);
}

void KwChunk::readFloatTo(float& out)
{
    out = readFloat();
}

float KwChunk::readFloat()
{
    const uint32_t w = readWordAt();
    float v;
    std::memcpy(&v, &w, 4);
    return v;
}

// Steps back one word and stops at 0; it does not clear a failure set by the read it undoes.
void KwChunk::unreadWord()
{
    if (position > 0)
        --position;
}

void KwChunk::writeQuad(const Quad& q)
{
    writeInt(q.a);
    writeInt(q.b);
    writeInt(q.c);
    writeInt(q.d);
}

void KwChunk::readQuadTo(Quad& out)
{
    out.a = readInt();
    out.b = readInt();
    out.c = readInt();
    out.d = readInt();
}

KwChunk::Quad KwChunk::readQuad()
{
    Quad q;
    readQuadTo(q);
    return q;
}

void KwChunk::writeInt(int32_t v)
{
    writeWordAt(static_cast<uint32_t>(v));
}

void KwChunk::readIntTo(int32_t& out)
{
    out = readInt();
}

int32_t KwChunk::readInt()
{
    return static_cast<int32_t>(readWordAt());
}

void KwChunk::writeValue(float v)
{
    writeFloat(v);
}

void KwChunk::writeValue(int32_t v)
{
    writeInt(v);
}

// Stored bit for bit: 0xFFFFFFFF goes out as -1, and readValue(uint32_t&) turns it back.
void KwChunk::writeValue(uint32_t v)
{
    writeInt(static_cast<int32_t>(v));
}

void KwChunk::readValue(float& out)
{
    readFloatTo(out);
}

void KwChunk::readValue(int32_t& out)
{
    out = readInt();
}

void KwChunk::readValue(uint32_t& out)
{
    int32_t v = 0;
    readIntTo(v);
    out = static_cast<uint32_t>(v);
}

// Example n = 6: the first 4 bytes are stored strictly, the last 2 are stored only if they fit,
// and the position moves on 6/4 = 1 word.
void KwChunk::writeBlock(const void* source, uint32_t n)
{
    if (!counting)
    {
        // The position covers whole words only; a remainder beyond the buffer's end is simply not kept.
        const uint64_t covered = n & ~3u;
        const uint64_t offset = static_cast<uint64_t>(position) * 4;
        copyIn(offset, source, covered, true);
        if (source != nullptr)
            copyIn(offset + covered, static_cast<const uint8_t*>(source) + covered, n - covered, false);
    }
    advance(n / 4);
}

// Pairs with writeBlock: it copies all n bytes but advances n/4 words, the same step the writer
// took.
void KwChunk::readBlock(void* destination, uint32_t n)
{
    copyOut(static_cast<uint64_t>(position) * 4, destination, n);
    advance(n / 4);
}

// Shared by writeString and writeData. A null pointer writes length 0 without failing, and readers
// take that as an empty item.
bool KwChunk::writeLengthWord(const void* p, uint64_t n, uint64_t limit)
{
    if (p == nullptr)
    {
        writeInt(0);
        return false;
    }
    if (n > limit)
    {
        // The length word could not describe it; a reader would lose its place.
        failed = true;
        writeInt(0);
        return false;
    }
    writeInt(static_cast<int32_t>(static_cast<uint32_t>(n)));
    return true;
}

// Layout: a length word, then the bytes without a terminator, padded to whole words. Example
// "abcde": length 5, then 2 words.
void KwChunk::writeString(const char* s)
{
    const std::size_t len = s != nullptr ? std::strlen(s) : 0;
    if (!writeLengthWord(s, len, kMaxStringBytes))
        return;
    if (!counting)
        copyIn(static_cast<uint64_t>(position) * 4, s, len, true);
    advance(wordsFor(len));
}

// A negative count writes nothing, does not move the position, and fails the chunk.
void KwChunk::writeBytes(const void* source, int32_t n)
{
    if (n < 0)
    {
        failed = true;
        return;
    }
    writeBlock(source, static_cast<uint32_t>(n));
}

// A length of 0 leaves out unchanged. Any other length is checked against remainingBytes before a
// byte is taken, so a corrupt length fails the chunk instead of reading beyond the buffer.
void KwChunk::readString(std::string& out)
{
    const int32_t len = readInt();
    if (len == 0)
        return;
    if (len < 0 || static_cast<uint64_t>(len) > remainingBytes())
    {
        failed = true;
        return;
    }
    out.assign(reinterpret_cast<const char*>(bytes()) + static_cast<uint64_t>(position) * 4,
               static_cast<std::size_t>(len));
    advance(wordsFor(static_cast<uint64_t>(len)));
}

// len + 1 cannot overflow, because len is at most 0x7FFFFFFF and has already been checked against
// the data.
char* KwChunk::readStringAlloc()
{
    const int32_t len = readInt();
    if (len == 0)
        return nullptr;
    if (len < 0 || static_cast<uint64_t>(len) > remainingBytes())
    {
        failed = true;
        return nullptr;
    }
    char* text = new (std::nothrow) char[static_cast<std::size_t>(len) + 1];
    if (text == nullptr)
    {
        failed = true;
        return nullptr;
    }
    std::memcpy(text, bytes() + static_cast<uint64_t>(position) * 4, static_cast<std::size_t>(len));
    text[len] = 0;
    advance(wordsFor(static_cast<uint64_t>(len)));
    return text;
}

// A rejected length still leaves buf as an empty string. Example: bufSize 4 and len 6 keep 3
// bytes, set buf[3] = 0 and consume 2 words.
void KwChunk::readStringInto(char* buf, uint32_t bufSize)
{
    const int32_t len = readInt();
    const bool haveBuffer = buf != nullptr && bufSize > 0;
    if (len < 0 || static_cast<uint64_t>(len) > remainingBytes())
    {
        if (len != 0)
            failed = true;
        if (haveBuffer)
            buf[0] = 0;
        return;
    }
    if (haveBuffer)
    {
        const uint32_t kept = static_cast<uint32_t>(len) < bufSize ? static_cast<uint32_t>(len) : bufSize - 1;
        if (kept > 0)
            std::memcpy(buf, bytes() + static_cast<uint64_t>(position) * 4, kept);
        buf[kept] = 0;
    }
    advance(wordsFor(static_cast<uint64_t>(len)));
}

void KwChunk::readBytes(void* destination, int32_t n)
{
    if (n < 0)
    {
        failed = true;
        return;
    }
    readBlock(destination, static_cast<uint32_t>(n));
}

// Unlike readBytes, advances by n rounded up to whole words, the same step writeString and
// writeData take after their bytes.
void KwChunk::readBytesPadded(void* destination, int32_t n)
{
    if (n < 0)
    {
        failed = true;
        return;
    }
    copyOut(static_cast<uint64_t>(position) * 4, destination, static_cast<uint64_t>(n));
    advance(wordsFor(static_cast<uint64_t>(n)));
}

void KwChunk::writeData(const void* p, uint64_t n)
{
    if (!writeLengthWord(p, n, std::numeric_limits<uint32_t>::max()))
        return;
    if (!counting)
        copyIn(static_cast<uint64_t>(position) * 4, p, n, true);
    advance(wordsFor(n));
}

// Must follow a counting pass, when position holds the total word count including the header.
// position is not reset, so the next writeHeader takes it as the length word, which is the order
// writeStateChunk uses. A count of 0 leaves no buffer, and every later write then fails.
void KwChunk::allocateForWriting()
{
    counting = false;
    const uint32_t n = position;
    releaseWords();
    if (n > 0)
    {
        words = new (std::nothrow) uint32_t[n]();
        if (words == nullptr)
            failed = true;
        else
            dataBytes = static_cast<uint64_t>(n) * 4;
    }
}

// Clears failed and resets position, so a reused chunk starts fresh. If allocation fails the chunk
// has no buffer, yet dataAttached stays set.
bool KwChunk::allocateForReading(uint32_t count)
{
    releaseWords();
    dataAttached = true;
    position = 0;
    failed = false;
    if (count == 0)
        return true;
    words = new (std::nothrow) uint32_t[count]();
    if (words == nullptr)
        return false;
    dataBytes = static_cast<uint64_t>(count) * 4;
    return true;
}

// The const is cast away only to share the words member. borrowed makes copyIn refuse writes and
// makes releaseWords skip the delete. A null data pointer gives an empty buffer whatever byteCount
// is.
void KwChunk::borrow(const void* data, std::size_t byteCount)
{
    releaseWords();
    // Never written through: writes into a borrowed buffer are refused (see copyIn).
    words = static_cast<uint32_t*>(const_cast<void*>(data));
    borrowed = true;
    dataAttached = true;
    dataBytes = data != nullptr ? byteCount : 0;
    failed = false;
}

// Keeps the current buffer; allocateForWriting releases and replaces it once the count is known.
void KwChunk::resetForCounting()
{
    counting = true;
    position = 0;
    failed = false;
}

// Requires an owned buffer at least one header long and no stream backing. The pass must stay
// within dataBytes, since nothing grows the buffer.
bool KwChunk::beginWritingInPlace()
{
    if (words == nullptr || borrowed || streamBacked != 0 || dataBytes < kChunkHeaderWords * 4)
        return false;
    // Cleared as a fresh allocation is, so that the bytes a string leaves in its last word read 0.
    std::memset(words, 0, static_cast<std::size_t>(dataBytes));
    counting = false;
    position = 0;
    failed = false;
    return true;
}

// A writeHeader at the start of an in-place pass writes length 0, because position is 0 then; this
// puts the final position in that word instead. It is skipped when the pass failed.
void KwChunk::finishWritingInPlace()
{
    if (!counting && !failed && words != nullptr && dataBytes >= 4)
        words[0] = position;
}

// In counting mode it only reserves the five header words. In the writing pass it is called with
// position at the counted end: that value becomes the length word, the header is written from word
// 0, and position is left at 5 for the body.
void KwChunk::writeHeader(uint32_t headerMagic)
{
    if (counting)
    {
        formatNumber = kwFormatNumber();
        advance(kChunkHeaderWords);
        return;
    }
    const uint32_t length = position;
    position = 0;
    writeInt(static_cast<int32_t>(length));
    writeInt(kwFormatNumber());
    writeFloat(tempo);
    writeFloat(sampleRate);
    writeInt(static_cast<int32_t>(headerMagic));
}

// Always reads from word 0. It accepts only the four known magics, and it fails on data shorter
// than five words, because short reads mark the chunk failed.
bool KwChunk::readHeader()
{
    position = 0;
    headerLength = static_cast<uint32_t>(readInt());
    formatNumber = readInt();
    tempo = readFloat();
    sampleRate = readFloat();
    magic = static_cast<uint32_t>(readInt());
    return isAcceptedMagic(magic) && !failed;
}

// Paths shorter than two characters are refused before any file access. The file is opened twice,
// once to measure it and once to read it.
bool KwChunk::loadWholeFile(const char* path, bool quiet)
{
    if (path == nullptr || std::strlen(path) < 2)
        return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::fclose(f);
    // ftell returns -1 on failure, which the size <= 0 test catches along with an empty file.
    if (size <= 0 || size > kMaxFileBytes)
        return false;

    // Rounded up to whole words and zeroed, so a final partial word reads back with zero padding.
    uint32_t* buffer = new (std::nothrow) uint32_t[wordsFor(static_cast<uint64_t>(size))]();
    if (buffer == nullptr)
        return false;
    f = std::fopen(path, "rb");
    if (f == nullptr)
    {
        delete[] buffer;
        return false;
    }
    // The file may have shrunk since it was measured; only the bytes actually read count.
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), f);
    std::fclose(f);
    if (got == 0)
    {
        delete[] buffer;
        return false;
    }

    // Every failure before this point leaves the chunk's previous buffer untouched; only a
    // successful read replaces it.
    releaseWords();
    words = buffer;
    borrowed = false;
    dataBytes = got;
    dataAttached = true;
    failed = false;
    position = 0;
    const bool accepted = readHeader();
    if (!accepted)
        reportInvalidFormat(quiet);
    return accepted;
}

void KwChunk::swap(KwChunk& other) noexcept
{
    std::swap(borrowed, other.borrowed);
    std::swap(hasSourcePath, other.hasSourcePath);
    sourcePath.swap(other.sourcePath);
    filePath.swap(other.filePath);
    std::swap(magic, other.magic);
    std::swap(formatNumber, other.formatNumber);
    std::swap(tempo, other.tempo);
    std::swap(sampleRate, other.sampleRate);
    std::swap(words, other.words);
    std::swap(position, other.position);
    std::swap(headerLength, other.headerLength);
    std::swap(dataAttached, other.dataAttached);
    std::swap(counting, other.counting);
    std::swap(failed, other.failed);
    std::swap(dataBytes, other.dataBytes);
}

// Skipped while a message box is open, so a second one is not stacked on top.
void KwChunk::reportInvalidFormat(bool quiet)
{
    if (quiet || messageBoxOpen.load())
        return;
    showMessageBox("This is no valid %s format!", libraryProductName());
}
