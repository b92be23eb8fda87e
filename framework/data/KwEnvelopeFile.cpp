/*
 * Saves and loads a KwFlexEnvelope as a file of 32-bit words: the common chunk header with
 * kMagicPlain, then the envelope's chunk. Saving builds every word in memory before touching the
 * disk. Loading reads the whole file into a chunk and hands it to the envelope's reader.
 */
#include "framework/data/KwEnvelopeFile.h"

#include "framework/data/KwChunkableClass.h"
#include "platform/win/KwFileWriter.h"
#include "platform/win/KwMessageBox.h"

#include <cstring>
#include <string>

namespace
{
bool isUsablePath(const char* path)
{
    return path != nullptr && std::strcmp(path, "EMPTY") != 0 && std::strlen(path) >= 2;
}
} // namespace

std::vector<uint32_t> envelopeFileWords(const KwFlexEnvelope& envelope)
{
    // Header and payload are written before allocateForWriting and again after it. Only the second
    // pass is returned, and a failed chunk yields an empty vector.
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
    // Written beside the file and moved over it only when whole: a short write, a failing close or a full disk
    // leaves any earlier file as it was, and says why.
    KwFileWriter writer;
    const bool saved = writer.open(path) && writer.write(words.data(), words.size() * sizeof(uint32_t)) &&
                       writer.finish() && writer.commit();
    if (!saved)
        showMessage(("saving failed: " + writer.reason()).c_str());
    return saved;
}

bool loadEnvelopeFile(KwFlexEnvelope& envelope, const char* path)
{
    if (!isUsablePath(path))
        return false;
    KwChunk chunk;
    if (!chunk.loadWholeFile(path, false))
        return false;
    // A refused read leaves the envelope unchanged, as readChunk commits nothing before all its
    // checks pass.
    if (envelope.readChunk(chunk) != kChunkReadOk)
    {
        KwChunk::reportInvalidFormat(false);
        return false;
    }
    return true;
}
