#pragma once

#include <cstdint>
#include <string>
#include <vector>

// NKS preset files: a RIFF container of type "NIKS" with the chunks "NISI" (preset information, msgpack), "NICA"
// (controller pages, msgpack), "PLID" (plug-in identifier, msgpack) and "PCHK" (the plug-in's state bytes).

struct KwNksTypeEntry
{
    std::string type;
    std::vector<std::string> subtypes;
};

// One knob of an eight-knob controller page.
struct KwNksController
{
    uint32_t id = 0; // the plug-in parameter the knob controls
    std::string name;
    std::string section; // written only when not empty
    uint8_t autoname = 0;
    uint8_t vflag = 0;
};

struct KwNksInfo
{
    std::string author; // written only when not empty
    std::string name;
    std::string comment; // written only when not empty
    std::string vendor;
    std::string deviceType;
    std::string uuid; // written (as "UUID") only when not empty; read back only from "uuid"
    std::vector<std::string> bankChain;
    std::vector<KwNksTypeEntry> types;
    std::vector<std::string> modes;
    std::vector<KwNksController> controllers; // eight per page, in page order
    uint32_t pluginId = 0;
    std::vector<uint8_t> state; // the plug-in's state; stateLength is its size

    uint32_t stateLength() const { return static_cast<uint32_t>(state.size()); }
};

// Largest chunk payloads a reader takes; longer chunks refuse the file.
inline constexpr uint32_t kNksMaxInfoBytes = 16u << 20;
inline constexpr uint32_t kNksMaxStateBytes = 256u << 20;

// The "NISI" and "NICA" payloads.
std::vector<uint8_t> packNksInfo(const KwNksInfo& info);
std::vector<uint8_t> packNksControllers(const std::vector<KwNksController>& controllers);

// Writes the file through KwFileWriter (a temporary file beside it, renamed over it): 1 when every byte was
// written, 0 when the file cannot be created or a write fails (the earlier file at the path then stays).
int32_t writeNksFile(const KwNksInfo& info, const std::string& path);

// Reads a file into out (a fresh record whose pluginId is the given one; the file's own "PLID" is not read). A file
// that cannot be opened, is shorter than its RIFF header, holds a chunk that runs past its end or beyond the limits
// above, or whose "NISI" bytes are not well-formed msgpack is refused: out stays as it was, *message says why and
// the answer is false. A payload that is msgpack but no map, and values of unexpected types, add nothing.
bool readNksFile(KwNksInfo& out, const std::string& path, uint32_t pluginId, std::string* message = nullptr);
// The same over bytes in memory (what the file reader does after reading the file).
bool readNksBytes(KwNksInfo& out, const uint8_t* data, std::size_t size, uint32_t pluginId,
                  std::string* message = nullptr);
