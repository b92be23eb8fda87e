#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// The per-user settings file that stands in for the registry: keys, each holding named string and DWORD values.
// Key paths and value names compare case-insensitively (ASCII), as the registry's do, and keep the spelling of
// their first write.
//
// On disk it is text, one line each:
//   [Software\Kestrelvane\Stepweave]
//   sz presetpath0=/home/me/.local/share/Kestrelvane/Stepweave/
//   dword firstuse=1
// Bytes below 0x20, 0x7f and '%' are written as %XX; names also escape '=' and key paths ']'. Lines starting with
// ';' or '#' are comments. The first line is always "; Stepweave settings": a non-empty file without it is not ours.

inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_DWORD = 4;

struct KwSettingValue
{
    std::string name;
    std::uint32_t type = REG_SZ;
    std::string bytes; // a string's bytes as written (no terminator added), or a DWORD's four little-endian bytes

    bool operator==(const KwSettingValue&) const = default;
};

struct KwSettingsKeyData
{
    std::string path;
    std::map<std::string, KwSettingValue> values; // by folded name

    bool operator==(const KwSettingsKeyData&) const = default;
};

enum class KwSettingsLoad
{
    clean,      // read whole, or no file yet
    damaged,    // read as far as it was readable (our header line, then lines or bytes we never write)
    unreadable, // could not be read at all (not a file, no permission, read error); nothing is loaded
    foreign,    // not a file our writer made (it does not begin with our header line); nothing is loaded and
                // the file is never written over
};

// What a load met besides the values.
struct KwSettingsSource
{
    // The system's reason when an existing file could not be opened or read (an I/O error, no permission, a link
    // loop); 0 when it was read, is missing, or is no regular file.
    int error = 0;
    // The identity of the file read (KwSettingsFile::identity).
    std::string identity;
};

class KwSettingsFile
{
  public:
    // Registry limits: a value name of at most 16383 characters and a key path of at most 512; data is capped at
    // 1 MiB per value and the file at 16 MiB so that a damaged file cannot make the reader allocate without bound.
    static constexpr std::size_t kMaxNameLength = 16383;
    static constexpr std::size_t kMaxKeyPathLength = 512;
    static constexpr std::size_t kMaxValueBytes = 1u << 20;
    static constexpr std::size_t kMaxFileBytes = 16u << 20;

    // Replaces the contents with what the bytes hold. Lines that do not parse, and a last line without its
    // newline (a truncated write), are skipped; answers false when anything was skipped.
    bool parse(const char* data, std::size_t size);
    std::string serialize() const;

    // A missing file reads as empty.
    KwSettingsLoad load(const std::string& path, KwSettingsSource* source = nullptr);
    // Tells one state of the file at path from another: its device, inode, size, and modification and change times;
    // "-" when there is no file, "" when it cannot be looked at. A file replaced or written since has another.
    static std::string identity(const std::string& path);
    // Writes the file through KwFileWriter (a temporary file beside it, renamed over it), so that readers see
    // either the old or the new file and a failed write leaves the old one. A path that is a symbolic link stays
    // one: the file it names is replaced. Creates the folder when missing; a new file is 0600. *error gets the
    // failure's line ("cannot write PATH: Reason").
    bool save(const std::string& path, std::string* error = nullptr) const;

    KwSettingsKeyData* findKey(const std::string& path);
    const KwSettingsKeyData* findKey(const std::string& path) const;
    KwSettingsKeyData& createKey(const std::string& path);
    // True when the path is a stored key or a parent of one.
    bool keyExists(const std::string& path) const;

    static const KwSettingValue* findValue(const KwSettingsKeyData& key, const std::string& name);
    static void setValue(KwSettingsKeyData& key, const std::string& name, std::uint32_t type, std::string bytes);
    static bool deleteValue(KwSettingsKeyData& key, const std::string& name);

    std::size_t keyCount() const { return keys.size(); }
    bool operator==(const KwSettingsFile&) const = default;

    static std::string fold(const std::string& text);

  private:
    std::map<std::string, KwSettingsKeyData> keys; // by folded path
};
