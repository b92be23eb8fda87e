#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// What kind of file a run of bytes is, found from the bytes alone: one detector for the host's refusal lines and the
// plug-in's refusal boxes. Header-only, so that the fuzz target walks exactly what both do.
namespace kwstatewalk
{
inline constexpr uint32_t kMagicPlain = 26101977;
inline constexpr uint32_t kMagicDescription = 26101978;
inline constexpr uint32_t kMagicPlainZipped = 26453980;
inline constexpr uint32_t kMagicDescriptionZipped = 26453981;
// What a whole program is called wherever a file is refused as another kind or for not being one.
inline constexpr const char* kWholeProgramWords = "a program or saved state";

class Reader
{
  public:
    Reader(const std::vector<uint8_t>& b) : bytes(&b), words(b.size() / 4) {}
    size_t position = 0;
    bool failed = false;
    std::string failure;

    size_t size() const { return words; }
    int32_t word()
    {
        if (position >= words)
        {
            fail("the data ends early");
            return 0;
        }
        int32_t w = 0;
        std::memcpy(&w, bytes->data() + position * 4, 4);
        ++position;
        return w;
    }
    float real()
    {
        const int32_t w = word();
        float f = 0;
        std::memcpy(&f, &w, 4);
        return f;
    }
    std::string text()
    {
        const int32_t length = word();
        if (failed)
            return {};
        const size_t need = (static_cast<size_t>(length) + 3) / 4;
        if (length < 0 || need > words - position)
        {
            fail("a text of " + std::to_string(length) + " bytes does not fit");
            return {};
        }
        std::string s(reinterpret_cast<const char*>(bytes->data() + position * 4), static_cast<size_t>(length));
        position += need;
        return s;
    }
    bool expect(int32_t value, const char* what)
    {
        const size_t at = position;
        const int32_t w = word();
        if (!failed && w != value)
            fail(std::string(what) + " is " + std::to_string(w) + " at word " + std::to_string(at) + ", not " +
                 std::to_string(value));
        return !failed;
    }
    void fail(const std::string& why)
    {
        if (!failed)
        {
            failed = true;
            failure = why;
        }
    }

  private:
    const std::vector<uint8_t>* bytes;
    size_t words;
};

inline std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
    {
        if (c >= 0x20 && c < 0x7F && c != '"')
            out += c;
        else
        {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(c));
            out += buffer;
        }
    }
    return out + "\"";
}

inline bool trailer(Reader& r, std::string* out)
{
    r.expect(0, "trailer word");
    r.expect(0, "trailer word");
    const std::string host = r.text();
    if (!r.failed && host != "Host")
        r.fail("the trailer names " + quoted(host) + ", not \"Host\"");
    r.expect(2620001, "trailer mark");
    if (!r.failed)
        *out += "trailer: \"Host\" 2620001\n";
    return !r.failed;
}

// Section 0: controller map, section names, program, bank position, extra list.
inline bool programPart(Reader& r, std::string* out)
{
    std::string map;
    int assigned = 0;
    for (;;)
    {
        const int32_t controller = r.word();
        if (r.failed)
            return false;
        if (controller == -3)
            break;
        if (controller < 0 || controller > 127)
        {
            r.fail("controller number " + std::to_string(controller));
            return false;
        }
        map += "  cc " + std::to_string(controller) + ":";
        for (;;)
        {
            const int32_t tag = r.word();
            if (r.failed)
                return false;
            if (tag == -2)
                break;
            const int32_t sub = r.word();
            map += " tag " + std::to_string(tag) + " sub " + std::to_string(sub) + ";";
            ++assigned;
        }
        map += "\n";
    }
    *out += "controller map: " + (assigned ? std::to_string(assigned) + " assignments\n" + map : "none\n");
    if (!r.expect(15, "section name count"))
        return false;
    *out += "section names:";
    for (int i = 0; i < 15; ++i)
        *out += " " + quoted(r.text());
    *out += "\n";
    if (!r.expect(21, "tail version"))
        return false;
    const int32_t program = r.word();
    const int32_t bank = r.word();
    const int32_t extra = r.word();
    if (r.failed)
        return false;
    if (extra < 0 || static_cast<size_t>(extra) > (r.size() - r.position) / 2)
    {
        r.fail("extra assignment count " + std::to_string(extra));
        return false;
    }
    *out += "tail version 21, program " + std::to_string(program) + ", bank position " + std::to_string(bank) +
            ", extra assignments " + std::to_string(extra) + "\n";
    for (int32_t i = 0; i < extra; ++i)
    {
        const int32_t tag = r.word();
        const int32_t sub = r.word();
        *out += "  extra: tag " + std::to_string(tag) + " sub " + std::to_string(sub) + "\n";
    }
    if (!r.expect(-4, "end of program part"))
        return false;
    return trailer(r, out);
}

inline bool lanePart(Reader& r, std::string* out)
{
    const std::string name = r.text();
    if (!r.expect(21, "tail version"))
        return false;
    *out += "section name: " + quoted(name) + ", tail version 21\n";
    return trailer(r, out);
}

// What a file that is no state chunk starts like, when it is a common kind; null otherwise.
inline const char* otherKind(const std::vector<uint8_t>& bytes)
{
    auto starts = [&](size_t at, const char* tag)
    { return bytes.size() >= at + std::strlen(tag) && std::memcmp(bytes.data() + at, tag, std::strlen(tag)) == 0; };
    if ((starts(0, "RIFF") || starts(0, "RF64") || starts(0, "BW64")) && starts(8, "WAVE"))
        return "a WAV audio file";
    if (starts(0, "FORM") && (starts(8, "AIFF") || starts(8, "AIFC")))
        return "an AIFF audio file";
    if (starts(0, "fLaC"))
        return "a FLAC audio file";
    if (starts(0, "OggS"))
        return "an Ogg file";
    if (starts(0, "ID3"))
        return "an MP3 audio file";
    if (starts(0, "MThd"))
        return "a MIDI file";
    if (starts(1, "PNG"))
        return "a PNG picture";
    // Text: line breaks, tabs and printable characters only (UTF-8 letters included). A chunk of ours never is, as
    // its first word, the length, holds a zero byte.
    bool text = !bytes.empty();
    for (size_t i = 0; text && i < bytes.size(); ++i)
    {
        const uint8_t c = bytes[i];
        text = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c != 0x7F);
    }
    return text ? "a text file" : nullptr;
}
} // namespace kwstatewalk

// What kind of file the bytes are, from their header and body: a whole program (a program file or a saved state),
// a lane section's preset, a compressed one of these, a MIDI controller map, or another file named by its first
// bytes. Only what the bytes show beyond doubt is named; a damaged chunk of ours is `unknown`, and its reader says
// why it refuses it. recordSection, when given, tells the lane section (1..14) whose presets store a record, 0 for
// none.
enum class KwFileKindId
{
    unknown,
    wholeProgram,
    sectionPreset,
    compressed, // a compressed program, lane preset or state: its body is not walked
    ccMap,
    other,
};

struct KwFileKind
{
    KwFileKindId id = KwFileKindId::unknown;
    int section = -1;            // a section preset's section when its records tell one, else -1
    const char* other = nullptr; // for `other`: "a WAV audio file", ...
    bool playState = false;      // a whole program that carries the play state: a saved state, not a program file
};

// The record only a saved state carries: the play state of the knob tables and the step clock.
inline constexpr int32_t kKwPlayStateRecord = 1001;

inline KwFileKind kwFileKind(const std::vector<uint8_t>& bytes, int (*recordSection)(int32_t) = nullptr)
{
    using namespace kwstatewalk;
    KwFileKind kind;
    if (const char* name = otherKind(bytes))
    {
        kind.id = KwFileKindId::other;
        kind.other = name;
        return kind;
    }
    if (bytes.size() < 28 || bytes.size() % 4 != 0)
        return kind;
    Reader r(bytes);
    const int32_t length = r.word();
    r.position = 4;
    const auto magic = static_cast<uint32_t>(r.word());
    if (length < 5 || static_cast<size_t>(length) != r.size())
        return kind;
    if (magic == kwstatewalk::kMagicPlainZipped || magic == kwstatewalk::kMagicDescriptionZipped)
    {
        kind.id = KwFileKindId::compressed;
        return kind;
    }
    if (magic != kwstatewalk::kMagicPlain && magic != kwstatewalk::kMagicDescription)
        return kind;
    // A controller map's body: its version (101, older ones below it), then the marker a preset has three words on.
    if (magic == kwstatewalk::kMagicPlain && r.word() <= 101 && r.word() == 110108)
    {
        kind.id = KwFileKindId::ccMap;
        return kind;
    }
    r.position = 5;
    if (magic == kwstatewalk::kMagicDescription)
    {
        r.expect(11003, "description mark");
        for (int i = 0; i < 5; ++i)
            r.text();
        r.word();
        r.text();
    }
    const size_t positionAt = r.position;
    if (static_cast<size_t>(r.word()) != positionAt || !r.expect(1, "content family"))
        return kind;
    r.word();
    if (!r.expect(110108, "marker"))
        return kind;
    // The records: a lane preset's all belong to one section.
    int section = -1;
    bool oneSection = recordSection != nullptr;
    for (;;)
    {
        const int32_t number = r.word();
        if (r.failed || number == -1)
            break;
        const int32_t count = r.word();
        if (r.failed || count < 0 || static_cast<size_t>(count) > r.size() - r.position)
            return kind;
        r.position += static_cast<size_t>(count);
        if (number == kKwPlayStateRecord)
            kind.playState = true;
        if (!recordSection)
            continue;
        const int own = recordSection(number);
        if (own <= 0 || (section >= 0 && own != section))
            oneSection = false;
        else
            section = own;
    }
    if (r.failed)
        return kind;
    std::string ignored;
    Reader program = r;
    if (programPart(program, &ignored) && program.position == program.size())
    {
        kind.id = KwFileKindId::wholeProgram;
        return kind;
    }
    kind.playState = false;
    Reader lane = r;
    if (lanePart(lane, &ignored) && lane.position == lane.size())
    {
        kind.id = KwFileKindId::sectionPreset;
        kind.section = oneSection ? section : -1;
    }
    return kind;
}
