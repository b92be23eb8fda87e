#include "framework/data/KwEnvelopeFile.h"

#include "framework/data/KwChunkableClass.h"
#include "platform/win/KwMessageBox.h"

#include <cstdio>
#include <cstring>

namespace
{
bool isUsablePath(const char* path)
{
    return path != nullptr && std::strcmp(path, "EMPTY") != 0 && std::strlen(path) >= 2;
}
} // namespace

std::vector<uint32_t> envelopeFileWords(const KwFlexEnvelope& envelope)
{
    KwChunk chunk;
    chunk.tempo = 0.0f;
    chunk.sampleRate = 0.0f;
    chunk.writeHeader(kMagicPlain);
    envelope.writeChunk(chunk);
    chunk.allocateForWriting();
    chunk.writeHeader(kMagicPlain);
    envelope.writeChunk(chunk);
    if (chunk.hasFailed() || chunk.words == nullptr)
        return {};
    return std::vector<uint32_t>(chunk.words, chunk.words + chunk.position);
}

bool saveEnvelopeFile(const KwFlexEnvelope& envelope, const char* path)
{
    if (!isUsablePath(path))
        return false;
    const std::vector<uint32_t> words = envelopeFileWords(envelope);
    if (words.empty())
        return false;
    std::FILE* f = std::fopen(path, "w+b");
    if (f == nullptr)
    {
        showMessage("saving failed");
        return false;
    }
    const std::size_t written = std::fwrite(words.data(), sizeof(uint32_t), words.size(), f);
    const bool closed = std::fclose(f) == 0;
    return written == words.size() && closed;
}

bool loadEnvelopeFile(KwFlexEnvelope& envelope, const char* path)
{
    if (!isUsablePath(path))
        return false;
    KwChunk chunk;
    if (!chunk.loadWholeFile(path, false))
        return false;
    if (envelope.readChunk(chunk) != kChunkReadOk)
    {
        KwChunk::reportInvalidFormat(false);
        return false;
    }
    return true;
}
