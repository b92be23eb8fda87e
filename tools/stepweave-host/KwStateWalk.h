#pragma once

#include "framework/data/KwFileKind.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// "state show": the header and the record walk of a state chunk, as far as the format can be read without the
// plug-in's record table (framework/data/KwFileKind.h holds the walk's reader and the file-kind detector).
// Header-only so that the fuzz target walks exactly what the host does.
namespace kwstatewalk
{
// The words of the checks every reader of a chunk makes first, shared with the host's loading verbs.
inline std::string noHeaderReason(size_t bytes)
{
    return "its " + std::to_string(bytes) + " bytes hold no header";
}
inline std::string notWordsReason(size_t bytes)
{
    return "its " + std::to_string(bytes) + " bytes are not a whole number of words";
}
} // namespace kwstatewalk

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
