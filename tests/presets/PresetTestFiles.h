/*
 * Builds whole preset files in memory and on disk for the preset tests. PresetFileDef holds the
 * fields, and writePresetBody lays them out in a KwChunk. presetFileBytes runs the same writer
 * before and after allocateForWriting, so both runs must write the same sequence of words. The
 * folder helpers give each test an emptied folder and its text form with a trailing '/'.
 */
#pragma once

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkHeader.h"
#include "framework/data/KwPresetRecord.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Whole-program preset files as the preset writer lays them out: header, optional description block, the content
// prologue (content position, version, revision, marker from revision 2 on) and some content words.
struct PresetFileDef
{
    uint32_t magic = kMagicPlain;
    int32_t version = 1;
    int32_t revision = 2;
    int32_t marker = 110108;
    int32_t descriptionTag = 11003;
    KwPresetRecord description;
    std::vector<int32_t> content = {7, 7, 7, 7};
    // Any value other than -1 is copied over the first four bytes of the finished file, in host
    // byte order.
    int32_t lengthOverride = -1; // replaces the header's length word when not -1
};

inline void writePresetBody(KwChunk& chunk, const PresetFileDef& def)
{
    chunk.writeHeader(def.magic);
    if (def.magic == kMagicDescription)
    {
        const KwPresetRecord& d = def.description;
        chunk.writeInt(def.descriptionTag);
        // The tag decides which strings appear. The default 11003 writes no name but does write
        // tag4 and the path, while 11001 writes the name and tag4 but no path.
        if (def.descriptionTag <= 11001)
            chunk.writeString(d.name.c_str());
        chunk.writeString(d.author.c_str());
        chunk.writeString(d.tag1.c_str());
        chunk.writeString(d.tag2.c_str());
        chunk.writeString(d.tag3.c_str());
        if (def.descriptionTag >= 11001)
            chunk.writeString(d.tag4.c_str());
        chunk.writeInt(d.rating);
        if (def.descriptionTag >= 11003)
            chunk.writeString(d.path.c_str());
    }
    // The value depends on the current position, so both writer runs must reach this word at the
    // same position.
    chunk.writeInt(static_cast<int32_t>(chunk.position + 3));
    chunk.writeInt(def.version);
    chunk.writeInt(def.revision);
    if (def.revision >= 2)
        chunk.writeInt(def.marker);
    for (int32_t w : def.content)
        chunk.writeInt(w);
}

inline std::vector<uint8_t> presetFileBytes(const PresetFileDef& def)
{
    KwChunk chunk;
    writePresetBody(chunk, def);
    chunk.allocateForWriting();
    writePresetBody(chunk, def);
    std::vector<uint8_t> bytes(chunk.bytes(), chunk.bytes() + chunk.byteSize());
    // The override is applied after the bytes are copied out, so the chunk itself keeps the
    // written value.
    if (def.lengthOverride != -1)
        std::memcpy(bytes.data(), &def.lengthOverride, 4);
    return bytes;
}

inline void writeBytesTo(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writePreset(const std::filesystem::path& path, const PresetFileDef& def = {})
{
    writeBytesTo(path, presetFileBytes(def));
}

// A fresh folder below the test process's private root.
inline std::filesystem::path freshTestFolder(const std::string& name)
{
    // Uses the test root variable when it is set, else the system temporary folder; remove_all
    // empties whatever an earlier run left.
    const char* root = std::getenv("STEPWEAVE_TEST_ROOT");
    const std::filesystem::path folder =
        std::filesystem::path(root != nullptr ? root : std::filesystem::temp_directory_path().c_str()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Folder text with the trailing separator the settings store keeps.
inline std::string folderText(const std::filesystem::path& folder)
{
    // Always appends '/', whatever separator the path itself uses.
    return folder.string() + "/";
}
