#include "framework/presets/KwPresetFiles.h"

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwChunkableClass.h"
#include "framework/data/KwPresetRecord.h"
#include "platform/win/KwFileWriter.h"
#include "platform/win/KwMessageBox.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <zlib.h>

bool writeFileBytes(const char* path, const void* data, uint64_t byteCount, std::string* reason)
{
    if (path == nullptr || *path == '\0' || (data == nullptr && byteCount > 0))
    {
        if (reason)
            *reason = "no file named";
        return false;
    }
    // Through a temporary file beside the target, renamed over it: a write that fails half-way (a full disk)
    // leaves the preset that was there whole instead of cut short.
    KwFileWriter writer;
    if (writer.open(path) && writer.write(data, static_cast<std::size_t>(byteCount)) && writer.finish() &&
        writer.commit())
        return true;
    if (reason)
        *reason = writer.reason();
    // Callers that tell the system's failures apart (a full disk, a size limit) read errno.
    errno = writer.errorNumber();
    return false;
}

void showSaveFailure(const char* format, const char* path, const std::string& reason)
{
    char text[4096];
    std::snprintf(text, sizeof text, format, path);
    if (reason.empty())
        showMessageBox("%s", text);
    else
        showMessageBox("%s: %s", text, reason.c_str());
}

void writePresetDescription(const KwPresetRecord& record, KwChunk& chunk)
{
    chunk.writeInt(kPresetDescriptionTag);
    chunk.writeString(record.author.c_str());
    chunk.writeString(record.tag1.c_str());
    chunk.writeString(record.tag2.c_str());
    chunk.writeString(record.tag3.c_str());
    chunk.writeString(record.tag4.c_str());
    chunk.writeInt(record.rating);
    chunk.writeString(record.path.c_str());
}

int32_t decompressBuffer(const void* source, uint64_t sourceBytes, void* destination, uint64_t destinationBytes)
{
    if (source == nullptr || sourceBytes == 0 || sourceBytes > UINT_MAX)
        return -1;
    if (destination == nullptr && destinationBytes > 0)
        return -1;
    // The answer is an int32: a destination beyond that is used only up to it.
    const uint64_t room = destinationBytes > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : destinationBytes;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return -1;
    unsigned char spare = 0;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = static_cast<uInt>(sourceBytes);
    // zlib wants somewhere to point even when there is no room; with avail_out 0 it writes nothing there.
    stream.next_out = room > 0 ? static_cast<Bytef*>(destination) : &spare;
    stream.avail_out = static_cast<uInt>(room);
    const int result = inflate(&stream, Z_FINISH);
    const uint64_t produced = room - stream.avail_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return -1;
    return static_cast<int32_t>(produced);
}

std::string presetBaseName(std::string_view path)
{
    const std::size_t cut = path.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    return std::string(name);
}

bool saveChunkableFile(KwChunkableClass& object, const char* path)
{
    KwChunk chunk;
    chunk.resetForCounting();
    chunk.writeHeader(kMagicPlain);
    object.writeChunk(chunk);
    chunk.allocateForWriting();
    chunk.tempo = 120.0f;
    chunk.sampleRate = 44100.0f;
    // Writing starts with the header, which takes the counted length from the position.
    chunk.writeHeader(kMagicPlain);
    object.writeChunk(chunk);
    const uint32_t words = chunk.position;
    const char* shown = path ? path : "";
    std::string reason;
    if (chunk.hasFailed() || chunk.words == nullptr || path == nullptr ||
        !writeFileBytes(path, chunk.words, static_cast<uint64_t>(words) * 4, &reason))
    {
        showSaveFailure("saving preset to %s failed", shown, reason);
        return false;
    }
    object.setName(presetBaseName(path).c_str());
    return true;
}
