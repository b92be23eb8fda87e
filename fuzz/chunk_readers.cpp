// Feeds untrusted bytes to the chunk readers: memory chunks (header, strings, data, blocks), stream files through
// a temporary file, whole-file loading, the mouse-area record and the sample-bank chunk.
//
// Input: one mode byte, eight script bytes that choose the reads, then the chunk's bytes.

#include "framework/data/KwChunk.h"
#include "framework/data/KwMouseAreaChunk.h"
#include "framework/data/KwSampleBank.h"
#include "framework/data/KwStreamChunk.h"
#include "fuzz/KwFuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr std::size_t kScriptBytes = 8;

using kwfuzz::check;

const std::string& tempFile()
{
    static const std::string path = kwfuzz::tempPath("chunk");
    return path;
}

bool writeTemp(const uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(tempFile().c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    return ok;
}

// Runs the scripted reads the way the system's readers use a chunk: lengths come from the data and are checked
// with canRead before a caller allocates for them.
void runScript(KwChunk& chunk, const uint8_t* script)
{
    for (std::size_t i = 0; i < kScriptBytes; ++i)
    {
        switch (script[i] % 12)
        {
        case 0:
            chunk.readInt();
            break;
        case 1:
            chunk.readFloat();
            break;
        case 2:
        {
            std::string s = "kept";
            chunk.readString(s);
            break;
        }
        case 3:
            delete[] chunk.readStringAlloc();
            break;
        case 4:
        {
            char buf[1025];
            chunk.readStringInto(buf);
            check(std::memchr(buf, 0, sizeof buf) != nullptr);
            break;
        }
        case 5:
        {
            const int32_t n = chunk.readInt();
            if (n > 0 && chunk.canRead(static_cast<uint64_t>(n) / 4 + 1))
            {
                std::vector<uint8_t> out(static_cast<std::size_t>(n));
                chunk.readBytesPadded(out.data(), n);
            }
            break;
        }
        case 6:
        {
            const int32_t n = chunk.readInt();
            if (n >= 0 && chunk.canRead(static_cast<uint64_t>(n) / 4 + 1))
            {
                std::vector<uint8_t> out(static_cast<std::size_t>(n) + 1);
                chunk.readBlock(out.data(), static_cast<uint32_t>(n));
            }
            break;
        }
        case 7:
        {
            uint8_t out[16];
            chunk.readBytes(out, static_cast<int32_t>(script[i] >> 4) - 2);
            break;
        }
        case 8:
            chunk.readQuad();
            break;
        case 9:
            chunk.unreadWord();
            break;
        case 10:
        {
            uint32_t v;
            chunk.readValue(v);
            break;
        }
        default:
        {
            KwMouseAreaChunk record;
            KwShared<float> values[7] = {};
            for (int k = 0; k < 6; ++k)
                record.values[k] = &values[k];
            record.readChunk(chunk, script[i] & 0x10);
            break;
        }
        }
    }
}

void readSampleBank(KwChunk& chunk, uint8_t skip)
{
    KwSampleBank bank;
    bank.bankName = "before";
    const float one = 1.0f;
    bank.setSlot(7, "seven", &one, 1);
    const int32_t result = bank.readChunk(chunk, skip);
    check(result == kChunkReadOk || result == kChunkReadMalformed);
    if (result != kChunkReadOk || skip)
    {
        // A rejected or skipped chunk leaves the bank as it was.
        check(bank.bankName == "before");
        check(bank.slots[7].count == 1 && bank.slots[7].name == "seven" && bank.slots[7].data()[0] == 1.0f);
    }
    for (const KwSampleBankSlot& slot : bank.slots)
        check(slot.count == 0 || slot.samples.byteSize() >= slot.count * 4ull);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1 + kScriptBytes)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t* script = data + 1;
    const uint8_t* body = data + 1 + kScriptBytes;
    const std::size_t bodySize = size - 1 - kScriptBytes;

    switch (mode % 6)
    {
    case 0: // a memory chunk with a header
    {
        KwChunk chunk;
        chunk.borrow(body, bodySize);
        chunk.readHeader();
        runScript(chunk, script);
        break;
    }
    case 1: // a bare memory chunk
    {
        KwChunk chunk;
        chunk.borrow(body, bodySize);
        chunk.position = 0;
        runScript(chunk, script);
        break;
    }
    case 2: // a stream file
    {
        if (!writeTemp(body, bodySize))
            break;
        KwStreamChunk chunk;
        if (chunk.openForRead(tempFile().c_str(), true) != 0)
        {
            check(isAcceptedMagic(chunk.magic));
            runScript(chunk, script);
            if (script[0] & 0x80)
                readSampleBank(chunk, 0);
        }
        break;
    }
    case 3: // a whole file loaded into memory
    {
        if (!writeTemp(body, bodySize))
            break;
        KwChunk chunk;
        if (chunk.loadWholeFile(tempFile().c_str(), true))
        {
            check(chunk.byteSize() == bodySize);
            runScript(chunk, script);
        }
        break;
    }
    case 4: // the sample-bank chunk behind a header
    {
        KwChunk chunk;
        chunk.borrow(body, bodySize);
        if (chunk.readHeader())
            readSampleBank(chunk, script[0] & 1);
        break;
    }
    default: // the sample-bank chunk alone
    {
        KwChunk chunk;
        chunk.borrow(body, bodySize);
        chunk.position = 0;
        readSampleBank(chunk, script[0] & 1);
        break;
    }
    }
    return 0;
}
