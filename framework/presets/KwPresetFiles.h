#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class KwChunk;
class KwChunkableClass;
struct KwPresetRecord;

// File-level helpers of preset files: whole-file writes, the description block that may follow a header, and the
// inflation of compressed preset bodies.

inline constexpr int32_t kPresetDescriptionTag = 11003;

// UI thread. Writes the bytes through KwFileWriter: a temporary file of its own beside the path, which then replaces
// the file at the path and takes its mode. False when the file cannot be made or not every byte reached it; the
// file at the path is then left as it was, *reason (when given) gets the system's reason ("Permission denied")
// and errno its number.
bool writeFileBytes(const char* path, const void* data, uint64_t byteCount, std::string* reason);

// UI thread. Shows a save's failure: the format filled with the path ("saving preset to %s failed"), then ": " and
// the reason when there is one.
void showSaveFailure(const char* format, const char* path, const std::string& reason);

// Writes the description block: tag 11003, author, the four tags, rating, path. Name, title and info stay out.
void writePresetDescription(const KwPresetRecord& record, KwChunk& chunk);

// Inflates one zlib stream into destination, never writing past destinationBytes. Answers the bytes produced when
// the stream ended within the destination; -1 for an empty source, a stream that does not end there or a broken
// one.
int32_t decompressBuffer(const void* source, uint64_t sourceBytes, void* destination, uint64_t destinationBytes);

// UI thread. Writes the object as a file: plain header (format number, 120.0, 44100.0, magic 26101977), then the
// object's chunk. On success the object is named after the file (no folder, no extension); on failure
// "saving preset to %s failed" is shown and the answer is false.
bool saveChunkableFile(KwChunkableClass& object, const char* path);

// The file-name part of a path ('/' and '\\' both cut) without its last extension: what a preset is called.
std::string presetBaseName(std::string_view path);
