/*
 * Turns the settings file into a map of keys and back: load opens the path without blocking,
 * accepts only a regular file, reads it, refuses a non-empty text without the header line and
 * hands the rest to parse, which fills the keys map line by line. serialize writes the same
 * escaped line format back, and save passes that text to KwFileWriter. identity and identityOf
 * give a string of stat fields that callers compare to tell one state of the file from another.
 * All key and value lookups go through fold, so the maps are keyed by lower-cased ASCII while each
 * entry keeps the spelling of its first write.
 */
#include "platform/win/KwSettingsFile.h"

#include "platform/win/KwFileWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kHeader = "; Stepweave settings\n";
// The same saved by an editor with CRLF endings.
constexpr std::string_view kHeaderCrlf = "; Stepweave settings\r\n";

// Control bytes, DEL and '%' are always escaped; extra is the delimiter of the field being written
// (']' in key paths, '=' in names), and 0 for string values, which have none.
bool mustEscape(unsigned char c, char extra)
{
    return c < 0x20 || c == 0x7f || c == '%' || (extra != 0 && c == static_cast<unsigned char>(extra));
}

// Each escaped byte becomes '%' and two uppercase hex digits: a newline (0x0a) is written %0A, and
// an '=' in a name is written %3D.
void appendEscaped(std::string& out, std::string_view text, char extra)
{
    for (char ch : text)
    {
        const auto c = static_cast<unsigned char>(ch);
        if (mustEscape(c, extra))
        {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        }
        else
            out += ch;
    }
}

// Lower-case digits are also accepted, although the writer emits only upper case; -1 marks a
// character that is not a hex digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Refuses what our writer would never produce: a bad escape, or a byte that must have been escaped.
bool unescape(std::string_view text, char extra, std::size_t limit, std::string& out)
{
    // A decoded byte takes at most three input characters, so a longer text can never fit in limit
    // and is refused before anything is built; the final size check catches the rest.
    if (text.size() > 3 * limit)
        return false;
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%')
        {
            // Two characters must follow the '%': for "a%4" (size 3) at i = 1, i + 2 = 3 is not
            // below 3, so the cut-off escape is refused.
            if (i + 2 >= text.size())
                return false;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
        else if (mustEscape(c, extra))
            return false;
        else
            out += static_cast<char>(c);
    }
    return out.size() <= limit;
}

bool parseDword(std::string_view text, std::uint32_t& value)
{
    // Ten digits are enough for 4294967295; with longer text refused here, the largest v is
    // 9999999999, which fits in 64 bits, so the range check below cannot be fooled by overflow.
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xffffffffu)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

std::uint32_t dwordOf(const std::string& bytes)
{
    std::uint32_t v = 0;
    // Little-endian: byte i supplies bits 8i to 8i+7, so the bytes 01 00 00 00 give 1; a shorter
    // string reads as if padded with zero bytes.
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return v;
}

std::string dwordBytes(std::uint32_t v)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return bytes;
}

std::string identityOf(const struct stat& info)
{
    // Besides device, inode and size, both times carry their nanoseconds, so a rewrite to the same
    // size within the same second still yields a different string.
    return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' + std::to_string(info.st_size) + ':' +
           std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + ':' +
           std::to_string(info.st_ctim.tv_sec) + '.' + std::to_string(info.st_ctim.tv_nsec);
}

} // namespace

std::string KwSettingsFile::fold(const std::string& text)
{
    // Only A to Z are lowered; every other byte, including non-ASCII letters, has to match
    // exactly.
    std::string folded = text;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool KwSettingsFile::parse(const char* data, std::size_t size)
{
    // The old keys are dropped first whatever happens; null data counts as clean only when size is
    // 0.
    keys.clear();
    if (!data)
        return size == 0;
    bool clean = true;
    if (size > kMaxFileBytes)
    {
        // Only the first kMaxFileBytes are parsed, and the result is reported as not clean.
        size = kMaxFileBytes;
        clean = false;
    }
    const std::string_view text(data, size);
    KwSettingsKeyData* current = nullptr;
    std::string name;
    std::string value;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
        {
            // A last line without its newline is what an interrupted write leaves: its value may be cut short.
            clean = false;
            break;
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Tolerate a file saved by an editor with CRLF endings; our writer escapes a real CR.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;

        if (line.front() == '[')
        {
            // current is cleared before the header is checked, so value lines under a bad section
            // header are refused instead of landing in the previous key.
            current = nullptr;
            if (line.size() < 2 || line.back() != ']' ||
                !unescape(line.substr(1, line.size() - 2), ']', kMaxKeyPathLength, name))
            {
                clean = false;
                continue;
            }
            // A repeated section with the same folded path merges into the existing key, and a
            // later value of the same name overwrites the earlier one.
            current = &createKey(name);
            continue;
        }

        // type stays 0 when neither prefix matches, and the line is then refused below.
        std::uint32_t type = 0;
        if (line.starts_with("sz "))
        {
            type = REG_SZ;
            line.remove_prefix(3);
        }
        else if (line.starts_with("dword "))
        {
            type = REG_DWORD;
            line.remove_prefix(6);
        }
        // Names escape '=', so the first '=' is always the separator; the value text may contain
        // further '=' characters.
        const std::size_t equals = line.find('=');
        if (type == 0 || current == nullptr || equals == std::string_view::npos ||
            !unescape(line.substr(0, equals), '=', kMaxNameLength, name))
        {
            clean = false;
            continue;
        }
        const std::string_view valueText = line.substr(equals + 1);
        if (type == REG_DWORD)
        {
            std::uint32_t number = 0;
            if (!parseDword(valueText, number))
            {
                clean = false;
                continue;
            }
            // "dword firstuse=1" is stored as the four bytes 01 00 00 00.
            setValue(*current, name, REG_DWORD, dwordBytes(number));
        }
        else
        {
            if (!unescape(valueText, 0, kMaxValueBytes, value))
            {
                clean = false;
                continue;
            }
            setValue(*current, name, REG_SZ, value);
        }
    }
    return clean;
}

std::string KwSettingsFile::serialize() const
{
    // The header always comes first, since load treats a file without it as foreign; keys follow
    // in folded-path order and values in folded-name order, so the same contents always produce
    // the same text.
    std::string out(kHeader);
    for (const auto& [folded, key] : keys)
    {
        out += '[';
        appendEscaped(out, key.path, ']');
        out += "]\n";
        for (const auto& [foldedName, v] : key.values)
        {
            out += v.type == REG_DWORD ? "dword " : "sz ";
            appendEscaped(out, v.name, '=');
            out += '=';
            if (v.type == REG_DWORD)
                out += std::to_string(dwordOf(v.bytes));
            else
                appendEscaped(out, v.bytes, 0);
            out += '\n';
        }
    }
    return out;
}

std::string KwSettingsFile::identity(const std::string& path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) == 0)
        return identityOf(info);
    // Nothing there, or a file on the way: no file.
    return errno == ENOENT || errno == ENOTDIR ? "-" : "";
}

KwSettingsLoad KwSettingsFile::load(const std::string& path, KwSettingsSource* source)
{
    keys.clear();
    KwSettingsSource ignored;
    KwSettingsSource& met = source ? *source : ignored;
    // The caller's struct is reset so that an error or identity left over from an earlier load
    // cannot survive.
    met = KwSettingsSource{};
    // Without O_NONBLOCK a FIFO in the file's place would stop the run until someone writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        const int error = errno;
        // A missing file is a clean, empty start; ENOTDIR means some component of the path is a
        // file, so the path can never be read.
        if (error == ENOENT || error == ENOTDIR)
        {
            met.identity = "-";
            return error == ENOENT ? KwSettingsLoad::clean : KwSettingsLoad::unreadable;
        }
        // No regular file in the place (a socket) is no file that failed to read.
        struct stat info = {};
        // Something that is not a regular file gets its identity recorded and leaves error at 0,
        // as KwSettingsSource defines.
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            met.identity = identityOf(info);
        else
            met.error = error;
        return KwSettingsLoad::unreadable;
    }
    struct stat info = {};
    // fstat checks what was actually opened, not whatever the path names by now.
    if (::fstat(fd, &info) != 0)
        met.error = errno;
    else if (!S_ISREG(info.st_mode))
        met.identity = identityOf(info);
    if (met.error != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return KwSettingsLoad::unreadable;
    }
    // The identity comes from the opened file, so it matches the bytes read below.
    met.identity = identityOf(info);
    // Read at most one byte past the limit so that parse can tell an oversized file from one that fits.
    std::string data;
    char block[65536];
    // Reading stops once the data grows past the limit, so parse sees size above kMaxFileBytes and
    // reports damage instead of silently truncating.
    while (data.size() <= kMaxFileBytes)
    {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0)
        {
            // A read interrupted by a signal is retried, not taken as a failure.
            if (errno == EINTR)
                continue;
            met.error = errno;
            ::close(fd);
            return KwSettingsLoad::unreadable;
        }
        if (got == 0)
            break;
        data.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // Every file our writer makes begins with the header line; one that does not is another program's, however
    // much it looks like ours (a gitconfig or a .desktop file has [Section] lines too). An empty file is no one's.
    // One that does is ours whatever follows: binary bytes there are damage, never written by us.
    const std::string_view text(data);
    // An empty file passes this check and parses as a clean, empty file.
    if (!text.empty() && !text.starts_with(kHeader) && !text.starts_with(kHeaderCrlf))
        return KwSettingsLoad::foreign;
    const bool clean = parse(data.data(), data.size());
    // The NUL check covers the whole text, comment lines included, which parse skips without
    // looking inside them.
    return clean && text.find('\0') == std::string_view::npos ? KwSettingsLoad::clean : KwSettingsLoad::damaged;
}

bool KwSettingsFile::save(const std::string& path, std::string* error) const
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code made;
    // A failure to create the folder is not acted on here; it surfaces when the writer cannot open
    // the path.
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), made);
    // A settings path that is a link stays one: the file it names is replaced.
    KwFileWriter writer;
    const std::string text = serialize();
    bool saved = writer.open(path, KwFileWriter::Links::follow);
    // A new file is the user's alone; a replaced one keeps its mode (the writer's).
    struct stat existing = {};
    // The writer's target is the file the link resolves to; only when nothing exists there yet is
    // the mode set to 0600.
    if (saved && ::stat(writer.target().c_str(), &existing) != 0)
        writer.setMode(0600);
    // The chain stops at the first failing step, and any error the writer has already recorded
    // stops it before anything is written.
    saved = saved && writer.errorNumber() == 0 && writer.write(text.data(), text.size()) && writer.finish() &&
            writer.commit();
    if (!saved && error)
        *error = writer.error();
    return saved;
}

KwSettingsKeyData* KwSettingsFile::findKey(const std::string& path)
{
    const auto it = keys.find(fold(path));
    return it == keys.end() ? nullptr : &it->second;
}

const KwSettingsKeyData* KwSettingsFile::findKey(const std::string& path) const
{
    const auto it = keys.find(fold(path));
    return it == keys.end() ? nullptr : &it->second;
}

KwSettingsKeyData& KwSettingsFile::createKey(const std::string& path)
{
    // try_emplace keeps the first spelling: a later createKey differing only in case returns the
    // same key without renaming it.
    auto [it, inserted] = keys.try_emplace(fold(path));
    if (inserted)
        it->second.path = path;
    return it->second;
}

bool KwSettingsFile::keyExists(const std::string& path) const
{
    const std::string folded = fold(path);
    if (keys.count(folded))
        return true;
    // With a stored key "software\kestrelvane\stepweave", asking for "Software\Kestrelvane"
    // searches from "software\kestrelvane\" and finds that key as its first descendant; the
    // trailing '\' keeps "software\kestrel" from matching "software\kestrelvane".
    const std::string parent = folded + '\\';
    const auto it = keys.lower_bound(parent);
    return it != keys.end() && it->first.starts_with(parent);
}

const KwSettingValue* KwSettingsFile::findValue(const KwSettingsKeyData& key, const std::string& name)
{
    const auto it = key.values.find(fold(name));
    return it == key.values.end() ? nullptr : &it->second;
}

void KwSettingsFile::setValue(KwSettingsKeyData& key, const std::string& name, std::uint32_t type, std::string bytes)
{
    // As with keys, the first spelling of the name stays, while the type and the bytes are
    // replaced on every call.
    auto [it, inserted] = key.values.try_emplace(fold(name));
    if (inserted)
        it->second.name = name;
    it->second.type = type;
    it->second.bytes = std::move(bytes);
}

bool KwSettingsFile::deleteValue(KwSettingsKeyData& key, const std::string& name)
{
    // Answers whether a value of that folded name was there to remove.
    return key.values.erase(fold(name)) > 0;
}
