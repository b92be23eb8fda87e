/*
 * Builds and parses NKS preset files, RIFF containers whose chunks hold msgpack maps and the
 * plug-in's state. Writing packs the info map, the controller pages and a plug-in id map into byte
 * vectors. It lays each one out as a chunk with an id, a length, a word of 1 and the payload, then
 * hands the whole buffer to KwFileWriter. Reading steps over the 12-byte RIFF header and walks the
 * chunks, taking only NISI and PCHK. NISI is first vetted by MsgpackShapeCheck and only then
 * unpacked by msgpack-c. The results go into a fresh record that replaces out only when the whole
 * walk succeeds.
 */
#include "framework/browser/KwNksFile.h"

#include "framework/browser/KwBrowserFiles.h"
#include "platform/win/KwFileWriter.h"

#include <msgpack.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace
{
using Packer = msgpack::packer<msgpack::sbuffer>;

void packText(Packer& pk, std::string_view text)
{
    // pack_str writes only the length header; pack_str_body writes the bytes. Both take the size
    // cast to 32 bits.
    pk.pack_str(static_cast<uint32_t>(text.size()));
    pk.pack_str_body(text.data(), static_cast<uint32_t>(text.size()));
}

void packTexts(Packer& pk, const std::vector<std::string>& texts)
{
    pk.pack_array(static_cast<uint32_t>(texts.size()));
    for (const std::string& t : texts)
        packText(pk, t);
}

// Copies the buffer's bytes into a vector, so each chunk owns its payload after the packer's
// buffer is gone.
std::vector<uint8_t> bytesOf(const msgpack::sbuffer& buffer)
{
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.data());
    return std::vector<uint8_t>(p, p + buffer.size());
}

// Writes little-endian, the byte order of RIFF lengths: 0x12345678 goes out as 78 56 34 12.
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Copies exactly four bytes, so every id passed must have at least four characters.
void putId(std::vector<uint8_t>& out, const char* id)
{
    out.insert(out.end(), id, id + 4);
}

uint32_t getU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Walks one msgpack object and checks, before msgpack-c sees it, that every container's element count could be
// met by the bytes left (each element takes at least one byte), that every length stays inside the bytes and that
// nesting stays shallow. msgpack-c allocates a container's elements when it meets its count, so a five-byte
// header claiming four billion elements would otherwise allocate tens of gigabytes.
class MsgpackShapeCheck
{
  public:
    MsgpackShapeCheck(const uint8_t* d, std::size_t n) : data(d), size(n) {}

    // Consumes one object starting at pos and leaves pos just past it. It returns false when the
    // bytes end early, a length runs past the end, nesting goes deeper than kMaxDepth, or the type
    // byte is unused.
    bool object(int depth)
    {
        if (depth > kMaxDepth || pos >= size)
            return false;
        const uint8_t b = data[pos++];
        // Positive and negative fixints, nil, false and true are complete in their single byte.
        if (b <= 0x7f || b >= 0xe0 || b == 0xc0 || b == 0xc2 || b == 0xc3)
            return true;
        // A fixmap's low four bits count pairs, so twice that many objects follow: 0x83 means
        // three pairs, six objects.
        if (b >= 0x80 && b <= 0x8f)
            return elements(uint64_t{b & 0x0fu} * 2, depth);
        if (b >= 0x90 && b <= 0x9f)
            return elements(b & 0x0fu, depth);
        // In a fixstr the low five bits are the length, at most 31 bytes.
        if (b >= 0xa0 && b <= 0xbf)
            return skip(b & 0x1fu);
        uint64_t n = 0;
        switch (b)
        {
        case 0xc4: // bin 8, 16, 32
        case 0xd9: // str 8, 16, 32
            return length(1, n) && skip(n);
        case 0xc5:
        case 0xda:
            return length(2, n) && skip(n);
        case 0xc6:
        case 0xdb:
            return length(4, n) && skip(n);
        case 0xc7: // ext 8, 16, 32: length, type byte, data
            // An ext has one type byte between the length and the data, hence n + 1.
            return length(1, n) && skip(n + 1);
        case 0xc8:
            return length(2, n) && skip(n + 1);
        case 0xc9:
            return length(4, n) && skip(n + 1);
        case 0xca:
            return skip(4);
        case 0xcb:
            return skip(8);
        case 0xcc:
        case 0xd0:
            return skip(1);
        case 0xcd:
        case 0xd1:
            return skip(2);
        case 0xce:
        case 0xd2:
            return skip(4);
        case 0xcf:
        case 0xd3:
            return skip(8);
        case 0xd4: // fixext 1, 2, 4, 8, 16
            // Each fixext is one type byte plus 1, 2, 4, 8 or 16 data bytes.
            return skip(2);
        case 0xd5:
            return skip(3);
        case 0xd6:
            return skip(5);
        case 0xd7:
            return skip(9);
        case 0xd8:
            return skip(17);
        case 0xdc:
            return length(2, n) && elements(n, depth);
        case 0xdd:
            return length(4, n) && elements(n, depth);
        case 0xde:
            // Map lengths count pairs and are doubled into objects; n comes from at most four
            // bytes, so n * 2 cannot overflow 64 bits.
            return length(2, n) && elements(n * 2, depth);
        case 0xdf:
            return length(4, n) && elements(n * 2, depth);
        default: // 0xc1 is never used
            return false;
        }
    }

  private:
    static constexpr int kMaxDepth = 16;

    bool length(int bytes, uint64_t& n)
    {
        // Every advance of pos is checked against size first, so pos never passes size and size -
        // pos cannot wrap.
        if (size - pos < static_cast<std::size_t>(bytes))
            return false;
        n = 0;
        for (int i = 0; i < bytes; ++i)
            n = (n << 8) | data[pos + static_cast<std::size_t>(i)];
        pos += static_cast<std::size_t>(bytes);
        return true;
    }
    bool skip(uint64_t n)
    {
        // Comparing n with the bytes left, instead of pos + n with size, keeps a huge n from
        // wrapping around.
        if (n > size - pos)
            return false;
        pos += static_cast<std::size_t>(n);
        return true;
    }
    bool elements(uint64_t count, int depth)
    {
        // Each element takes at least one byte, so a count above the bytes left is refused before
        // any walking. An array32 header that claims 0xFFFFFFFF elements with 10 bytes left fails
        // here.
        if (count > size - pos)
            return false;
        // Each level of nesting adds one to depth, so recursion stops after kMaxDepth levels.
        for (uint64_t i = 0; i < count; ++i)
            if (!object(depth + 1))
                return false;
        return true;
    }

    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

std::string_view textOf(const msgpack::object& o)
{
    // Each caller checks for a STR object first. The view points into the unpacked object's memory
    // and lasts only as long as its handle.
    return std::string_view(o.via.str.ptr, o.via.str.size);
}

void appendTexts(const msgpack::object& value, std::vector<std::string>& out)
{
    // A value that is not an array, or an element that is not a string, is skipped rather than
    // refused.
    if (value.type != msgpack::type::ARRAY)
        return;
    for (uint32_t i = 0; i < value.via.array.size; ++i)
        if (value.via.array.ptr[i].type == msgpack::type::STR)
            out.emplace_back(textOf(value.via.array.ptr[i]));
}

void takeInfo(const msgpack::object& map, KwNksInfo& info)
{
    for (uint32_t i = 0; i < map.via.map.size; ++i)
    {
        const msgpack::object& key = map.via.map.ptr[i].key;
        const msgpack::object& value = map.via.map.ptr[i].val;
        if (key.type != msgpack::type::STR)
            continue;
        // Keys are compared exactly, and unknown keys are ignored. If a key repeats, a string
        // field takes the last value, while list fields append each time.
        const std::string_view k = textOf(key);
        std::string* text = nullptr;
        if (k == "author")
            text = &info.author;
        else if (k == "name")
            text = &info.name;
        else if (k == "comment")
            text = &info.comment;
        else if (k == "vendor")
            text = &info.vendor;
        else if (k == "deviceType")
            text = &info.deviceType;
        else if (k == "uuid")
            text = &info.uuid;
        if (text != nullptr)
        {
            // A known key with a non-string value leaves its field as it was.
            if (value.type == msgpack::type::STR)
                *text = std::string(textOf(value));
        }
        else if (k == "bankchain")
        {
            appendTexts(value, info.bankChain);
        }
        else if (k == "modes")
        {
            appendTexts(value, info.modes);
        }
        else if (k == "types" && value.type == msgpack::type::ARRAY)
        {
            // Each element is read as a list of strings whose first is the type and whose rest are
            // subtypes. ["Bass", "Sub"] gives type Bass with subtype Sub; an element holding no
            // strings adds no entry.
            for (uint32_t j = 0; j < value.via.array.size; ++j)
            {
                std::vector<std::string> strings;
                appendTexts(value.via.array.ptr[j], strings);
                if (strings.empty())
                    continue;
                KwNksTypeEntry& entry = info.types.emplace_back();
                entry.type = strings.front();
                entry.subtypes.assign(strings.begin() + 1, strings.end());
            }
        }
    }
}

// False when the bytes are not one well-formed msgpack object within the limits.
bool unpackInfo(const uint8_t* data, std::size_t n, KwNksInfo& info)
{
    MsgpackShapeCheck check(data, n);
    // The shape check runs first, so msgpack-c never meets a container count that the bytes cannot
    // back.
    if (!check.object(0))
        return false;
    try
    {
        // Bounds the array, map, str, bin and ext sizes by the payload length n, and depth by 64,
        // which is looser than the shape check's 16.
        const msgpack::unpack_limit limit(n, n, n, n, n, 64);
        msgpack::object_handle handle =
            msgpack::unpack(reinterpret_cast<const char*>(data), n, nullptr, nullptr, limit);
        const msgpack::object& object = handle.get();
        // A well-formed payload that is not a map is accepted and adds nothing.
        if (object.type == msgpack::type::MAP)
            takeInfo(object, info);
        return true;
    }
    catch (...)
    {
        // msgpack-c signals errors by throwing, and any exception becomes false here.
        return false;
    }
}

bool refuse(std::string* message, const std::string& text)
{
    if (message != nullptr)
        *message = text;
    return false;
}
} // namespace

std::vector<uint8_t> packNksInfo(const KwNksInfo& info)
{
    msgpack::sbuffer buffer;
    Packer pk(&buffer);
    // Name, vendor, deviceType and bankchain are always written; the other five keys count only
    // when non-empty, so the map header matches the pairs that follow. With author and modes set,
    // entries is 6.
    const uint32_t entries = 4 + (info.author.empty() ? 0 : 1) + (info.comment.empty() ? 0 : 1) +
                             (info.uuid.empty() ? 0 : 1) + (info.types.empty() ? 0 : 1) + (info.modes.empty() ? 0 : 1);
    pk.pack_map(entries);
    if (!info.author.empty())
    {
        packText(pk, "author");
        packText(pk, info.author);
    }
    packText(pk, "name");
    packText(pk, info.name);
    if (!info.comment.empty())
    {
        packText(pk, "comment");
        packText(pk, info.comment);
    }
    packText(pk, "vendor");
    packText(pk, info.vendor);
    packText(pk, "deviceType");
    packText(pk, info.deviceType);
    if (!info.uuid.empty())
    {
        packText(pk, "UUID");
        packText(pk, info.uuid);
    }
    packText(pk, "bankchain");
    packTexts(pk, info.bankChain);
    if (!info.types.empty())
    {
        packText(pk, "types");
        // The array holds one element per type plus one per subtype, so a type with two subtypes
        // adds 3.
        uint32_t count = 0;
        for (const KwNksTypeEntry& entry : info.types)
            count += 1 + static_cast<uint32_t>(entry.subtypes.size());
        pk.pack_array(count);
        for (const KwNksTypeEntry& entry : info.types)
        {
            // Each type is written as [type], followed by one [type, sub] per subtype.
            pk.pack_array(1);
            packText(pk, entry.type);
            for (const std::string& sub : entry.subtypes)
            {
                pk.pack_array(2);
                packText(pk, entry.type);
                packText(pk, sub);
            }
        }
    }
    if (!info.modes.empty())
    {
        packText(pk, "modes");
        packTexts(pk, info.modes);
    }
    return bytesOf(buffer);
}

std::vector<uint8_t> packNksControllers(const std::vector<KwNksController>& controllers)
{
    msgpack::sbuffer buffer;
    Packer pk(&buffer);
    pk.pack_map(1);
    packText(pk, "ni8");
    // Rounds up to whole pages of eight. Nine controllers give 2 pages, the second with 1 real
    // knob and 7 fillers; zero controllers give an empty array.
    const std::size_t pages = (controllers.size() + 7) / 8;
    pk.pack_array(static_cast<uint32_t>(pages));
    for (std::size_t page = 0; page < pages; ++page)
    {
        pk.pack_array(8);
        for (std::size_t k = page * 8; k < page * 8 + 8; ++k)
        {
            if (k >= controllers.size())
            {
                // A filler knob has autoname true, vflag false, and no id or name.
                pk.pack_map(2);
                packText(pk, "autoname");
                pk.pack_true();
                packText(pk, "vflag");
                pk.pack_false();
                continue;
            }
            const KwNksController& c = controllers[k];
            // The map size follows whether a section pair is written.
            pk.pack_map(c.section.empty() ? 4 : 5);
            packText(pk, "autoname");
            c.autoname ? pk.pack_true() : pk.pack_false();
            packText(pk, "id");
            pk.pack_uint32(c.id);
            packText(pk, "name");
            packText(pk, c.name);
            if (!c.section.empty())
            {
                packText(pk, "section");
                packText(pk, c.section);
            }
            packText(pk, "vflag");
            c.vflag ? pk.pack_true() : pk.pack_false();
        }
    }
    return bytesOf(buffer);
}

int32_t writeNksFile(const KwNksInfo& info, const std::string& path)
{
    msgpack::sbuffer plid;
    {
        Packer pk(&plid);
        pk.pack_map(1);
        packText(pk, "VST.magic");
        pk.pack_uint32(info.pluginId);
    }
    struct Chunk
    {
        const char* id;
        std::vector<uint8_t> data;
    };
    const Chunk chunks[] = {{"NISI", packNksInfo(info)},
                            {"NICA", packNksControllers(info.controllers)},
                            {"PLID", bytesOf(plid)},
                            {"PCHK", info.state}};
    // Counts the 4-byte "NIKS" form type, then for each chunk 12 bytes of id, length and the word
    // 1, plus the payload and one pad byte when the payload is odd.
    uint64_t riffLength = 4;
    for (const Chunk& c : chunks)
        riffLength += 12 + c.data.size() + (c.data.size() & 1);
    // The RIFF length field is 32 bits, so a larger total returns 0 and no file is written.
    if (riffLength > 0xFFFFFFFFu)
        return 0;

    std::vector<uint8_t> bytes;
    // The extra 8 bytes are "RIFF" and the length field, which riffLength leaves out.
    bytes.reserve(static_cast<std::size_t>(riffLength) + 8);
    putId(bytes, "RIFF");
    putU32(bytes, static_cast<uint32_t>(riffLength));
    putId(bytes, "NIKS");
    for (const Chunk& c : chunks)
    {
        putId(bytes, c.id);
        // The chunk length counts the word 1 and the payload but not the pad byte. A 5-byte
        // payload is written with length 9, then its 5 bytes and one zero.
        putU32(bytes, static_cast<uint32_t>(c.data.size() + 4));
        putU32(bytes, 1);
        bytes.insert(bytes.end(), c.data.begin(), c.data.end());
        if (c.data.size() & 1)
            bytes.push_back(0);
    }

    return KwFileWriter::writeFile(path, bytes.data(), bytes.size(), nullptr) ? 1 : 0;
}

bool readNksBytes(KwNksInfo& out, const uint8_t* data, std::size_t size, uint32_t pluginId, std::string* message)
{
    // The 12 bytes are the RIFF id, its length and the form type, which the reader steps over.
    if (data == nullptr || size < 12)
        return refuse(message, "The file is too short to be an NKS preset.");
    // Filling a local record leaves out untouched on every refusal.
    KwNksInfo info;
    info.pluginId = pluginId;
    std::size_t pos = 12;
    // The walk stops when fewer than 12 bytes remain for a chunk header; any such tail is ignored.
    while (size - pos >= 12)
    {
        const char* id = reinterpret_cast<const char*>(data + pos);
        const std::string idText(id, 4);
        const uint32_t length = getU32(data + pos + 4);
        pos += 12;
        // A length below 4 cannot cover the word 1. It ends the walk, and whatever was read so far
        // counts as success.
        if (length < 4)
            break;
        const uint32_t n = length - 4;
        // Comparing with the bytes left keeps a length near 4 GiB from wrapping pos.
        if (n > size - pos)
            return refuse(message, "The NKS chunk \"" + idText + "\" runs past the end of the file.");
        // Chunks with other ids, NICA and PLID among them, are stepped over.
        if (std::memcmp(id, "NISI", 4) == 0)
        {
            if (n > kNksMaxInfoBytes)
                return refuse(message, "The NKS chunk \"NISI\" is too long.");
            // Each NISI chunk fills the same record, so a second one overwrites strings and
            // extends the lists.
            if (!unpackInfo(data + pos, n, info))
                return refuse(message, "The NKS chunk \"NISI\" holds no valid preset information.");
        }
        else if (std::memcmp(id, "PCHK", 4) == 0)
        {
            if (n > kNksMaxStateBytes)
                return refuse(message, "The NKS chunk \"PCHK\" is too long.");
            // A later PCHK chunk replaces the state taken from an earlier one.
            info.state.assign(data + pos, data + pos + n);
        }
        pos += n;
        if ((n & 1) != 0)
        {
            // An odd payload that ends the file without its pad byte is accepted, instead of pos
            // being moved past size.
            if (pos == size)
                break;
            ++pos;
        }
    }
    out = std::move(info);
    return true;
}

bool readNksFile(KwNksInfo& out, const std::string& path, uint32_t pluginId, std::string* message)
{
    if (!isRegularFile(path))
        return refuse(message, "The NKS preset " + path + " cannot be opened.");
    // The unique_ptr closes the file with fclose on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return refuse(message, "The NKS preset " + path + " cannot be opened.");
    struct stat info;
    // Checking the open handle again matters because the path can change between the first stat
    // and fopen.
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
        return refuse(message, "The NKS preset " + path + " is no file.");
    const auto size = static_cast<uint64_t>(info.st_size);
    // The cap is the state limit plus the info limit plus 1 MiB for headers and other chunks: 256
    // + 16 + 1 = 273 MiB.
    if (size > uint64_t{kNksMaxStateBytes} + kNksMaxInfoBytes + (1u << 20))
        return refuse(message, "The NKS preset " + path + " is too large.");
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    // A short read, for example from a file that shrank after fstat, refuses the file.
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return refuse(message, "The NKS preset " + path + " cannot be read.");
    return readNksBytes(out, bytes.data(), bytes.size(), pluginId, message);
}
