#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// "state show": the header and the record walk of a state chunk, as far as the format can be read without the
// plug-in's record table. Header-only so that the fuzz target walks exactly what the host does.
namespace kwstatewalk
{
inline constexpr uint32_t kMagicPlain = 26101977;
inline constexpr uint32_t kMagicDescription = 26101978;
inline constexpr uint32_t kMagicPlainZipped = 26453980;
inline constexpr uint32_t kMagicDescriptionZipped = 26453981;

// The words of the checks every reader of a chunk makes first, shared with the host's loading verbs.
inline constexpr const char* kWholeProgramWords = "a program or saved state";
inline std::string noHeaderReason(size_t bytes)
{
    return "its " + std::to_string(bytes) + " bytes hold no header";
}
inline std::string notWordsReason(size_t bytes)
{
    return "its " + std::to_string(bytes) + " bytes are not a whole number of words";
}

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
} // namespace kwstatewalk

namespace kwstatewalk
{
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
    return nullptr;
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

// Describes the chunk into text; answers 0, or 1 with the first reason when the bytes are malformed (text is then
// empty: a refused file shows nothing of itself). recordLabel, when given, names each record ("record N"
// otherwise); knownRecord, when given, tells the value records the plug-in reads: one of its own that holds no
// number (NaN, infinity) is refused as the plug-in refuses it, one it does not know is stepped over as it does.
inline int kwDescribeState(const std::vector<uint8_t>& bytes, std::string* text, std::string* error,
                           std::string (*recordLabel)(int32_t) = nullptr, bool (*knownRecord)(int32_t) = nullptr)
{
    using namespace kwstatewalk;
    text->clear();
    if (const char* kind = otherKind(bytes))
    {
        *error = std::string("this is ") + kind + ", not " + kWholeProgramWords;
        return 1;
    }
    if (kwFileKind(bytes).id == KwFileKindId::ccMap)
    {
        *error = std::string("this is a MIDI controller map, not ") + kWholeProgramWords;
        return 1;
    }
    if (bytes.size() < 20)
    {
        *error = noHeaderReason(bytes.size());
        return 1;
    }
    if (bytes.size() % 4 != 0)
    {
        *error = notWordsReason(bytes.size());
        return 1;
    }
    Reader r(bytes);
    const int32_t length = r.word();
    const int32_t format = r.word();
    const float tempo = r.real();
    const float rate = r.real();
    const auto magic = static_cast<uint32_t>(r.word());
    const char* kind = magic == kwstatewalk::kMagicPlain               ? "plain"
                       : magic == kwstatewalk::kMagicDescription       ? "with description"
                       : magic == kwstatewalk::kMagicPlainZipped       ? "compressed"
                       : magic == kwstatewalk::kMagicDescriptionZipped ? "compressed, with description"
                                                                       : nullptr;
    if (!kind)
    {
        *error = std::string("not ") + kWholeProgramWords + ": its magic word is " + std::to_string(magic) +
                 ", not one of " + std::to_string(kwstatewalk::kMagicPlain) + ".." +
                 std::to_string(kwstatewalk::kMagicDescription) + " or " +
                 std::to_string(kwstatewalk::kMagicPlainZipped) + ".." +
                 std::to_string(kwstatewalk::kMagicDescriptionZipped);
        return 1;
    }
    char head[160];
    std::snprintf(head, sizeof head,
                  "header: length %d words, format %d, tempo %.2f, sample rate %.0f, magic %u (%s)\n", length, format,
                  static_cast<double>(tempo), static_cast<double>(rate), magic, kind);
    *text = head;
    if (length < 5 || static_cast<size_t>(length) != r.size())
    {
        text->clear();
        *error = "malformed: the header gives " + std::to_string(length) + " words, the data holds " +
                 std::to_string(r.size());
        return 1;
    }
    if (magic == kwstatewalk::kMagicPlainZipped || magic == kwstatewalk::kMagicDescriptionZipped)
    {
        *text += "body: " + std::to_string(r.size() - 5) + " compressed words, not walked\n";
        return 0;
    }
    std::string out;
    if (magic == kwstatewalk::kMagicDescription)
    {
        r.expect(11003, "description mark");
        const std::string author = r.text();
        std::string tags;
        for (int i = 0; i < 4; ++i)
            tags += " " + quoted(r.text());
        const int32_t rating = r.word();
        const std::string path = r.text();
        if (!r.failed)
            out += "description: author " + quoted(author) + ", tags" + tags + ", rating " + std::to_string(rating) +
                   ", path " + quoted(path) + "\n";
    }
    const size_t positionAt = r.position;
    const int32_t position = r.word();
    if (!r.failed && static_cast<size_t>(position) != positionAt)
        r.fail("the position word reads " + std::to_string(position) + " at word " + std::to_string(positionAt));
    r.expect(1, "content family");
    const int32_t version = r.word();
    r.expect(110108, "marker");
    if (!r.failed)
        out += "position " + std::to_string(position) + ", family 1, version " + std::to_string(version) +
               ", marker 110108\n";

    int records = 0;
    while (!r.failed)
    {
        const int32_t number = r.word();
        if (r.failed || number == -1)
            break;
        const int32_t count = r.word();
        if (r.failed)
            break;
        const std::string label = recordLabel ? recordLabel(number) : "record " + std::to_string(number);
        if (count == 1)
        {
            const float value = r.real();
            if (!r.failed && !std::isfinite(value) && (!knownRecord || knownRecord(number)))
            {
                r.fail(label + ", holds " + (std::isnan(value) ? "NaN" : value > 0 ? "+infinity" : "-infinity"));
                break;
            }
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, ": %g\n", static_cast<double>(value));
            out += label + buffer;
        }
        // A record of no words is refused as the plug-in refuses it.
        else if (count > 0 && static_cast<size_t>(count) <= r.size() - r.position)
        {
            out += label + ": object, " + std::to_string(count) + " words\n";
            r.position += static_cast<size_t>(count);
        }
        else
        {
            r.fail("record " + std::to_string(number) + " claims " + std::to_string(count) + " words");
        }
        ++records;
    }
    if (!r.failed)
    {
        out += "records: " + std::to_string(records) + "\n";
        // The section part tells a whole program from a lane section; try the program's first.
        Reader program = r;
        std::string programText;
        if (programPart(program, &programText))
        {
            out += "section: whole program\n" + programText;
            r = program;
        }
        else
        {
            Reader lane = r;
            std::string laneText;
            if (lanePart(lane, &laneText))
            {
                out += "section: lane\n" + laneText;
                r = lane;
            }
            else
            {
                r.fail("the section part after the records is neither a program's nor a lane's (" + program.failure +
                       ")");
            }
        }
    }
    if (r.failed)
    {
        text->clear();
        *error = "malformed: " + r.failure;
        return 1;
    }
    if (r.position != r.size())
    {
        text->clear();
        *error = "malformed: " + std::to_string(r.size() - r.position) + " words after the trailer";
        return 1;
    }
    *text += out;
    return 0;
}

// Gives a plain whole-program chunk the program name `name` (section name 0), as the plug-in's own preset loader
// names a program after its file; false, with the bytes untouched, for a chunk of any other shape.
inline bool kwNameProgramChunk(std::vector<uint8_t>* bytes, const std::string& name)
{
    using namespace kwstatewalk;
    Reader r(*bytes);
    if (bytes->size() < 20 || bytes->size() % 4 != 0)
        return false;
    r.position = 4;
    if (static_cast<uint32_t>(r.word()) != kwstatewalk::kMagicPlain)
        return false;
    r.position = 9;
    while (!r.failed)
    {
        const int32_t number = r.word();
        if (number == -1)
            break;
        const int32_t count = r.word();
        if (r.failed || count < 0 || static_cast<size_t>(count) > r.size() - r.position)
            return false;
        r.position += static_cast<size_t>(count);
    }
    for (;;) // the controller map
    {
        const int32_t controller = r.word();
        if (r.failed || controller == -3)
            break;
        while (!r.failed && r.word() != -2)
            r.word();
    }
    const size_t namesAt = r.position + 1;
    if (r.failed || r.word() != 15)
        return false;
    const int32_t oldLength = r.word();
    if (r.failed || oldLength < 0 || (static_cast<size_t>(oldLength) + 3) / 4 > r.size() - r.position ||
        name.size() > 1024)
        return false;
    const size_t oldWords = (static_cast<size_t>(oldLength) + 3) / 4;
    std::vector<uint8_t> text(4 + (name.size() + 3) / 4 * 4, 0);
    const auto length = static_cast<uint32_t>(name.size());
    std::memcpy(text.data(), &length, 4);
    std::memcpy(text.data() + 4, name.data(), name.size());
    std::vector<uint8_t> out(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(namesAt * 4));
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), bytes->begin() + static_cast<std::ptrdiff_t>((namesAt + 1 + oldWords) * 4), bytes->end());
    const auto words = static_cast<uint32_t>(out.size() / 4);
    std::memcpy(out.data(), &words, 4);
    std::string text2, error;
    if (kwDescribeState(out, &text2, &error) != 0)
        return false;
    *bytes = std::move(out);
    return true;
}
