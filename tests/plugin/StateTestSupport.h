#pragma once

#include "plugin/KwUniClient.h"

#include "framework/data/KwZone.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace statetest
{
inline VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

inline std::unique_ptr<KwUniClient> makeClient()
{
    return std::make_unique<KwUniClient>(silentHost, 0, 0);
}

using Words = std::vector<uint32_t>;

// Both passes of the writer, as words.
inline Words stateWords(KwUniClient& c, int section = 0, KwPresetRecord* description = nullptr)
{
    KwChunk chunk;
    c.writePresetFile(chunk, section, description);
    if (chunk.words == nullptr)
        return {};
    return Words(chunk.words, chunk.words + chunk.position);
}

// What the host's save gives: the whole program's words with the play state record (version 1) after the last
// parameter record, without words when the knob tables never played.
inline Words hostStateWords(KwUniClient& c)
{
    Words w = stateWords(c);
    std::size_t at = 9;
    while (at + 1 < w.size() && static_cast<int32_t>(w[at]) != -1)
        at += 2 + w[at + 1];
    if (at >= w.size())
        return {};
    std::vector<float> play;
    if (c.knobTables().havePlayed())
        c.capturePlayState(play);
    Words record = {KwStateCodec::kPlayStateRecord, static_cast<uint32_t>(1 + play.size()), 1u};
    for (const float word : play)
    {
        uint32_t bits;
        std::memcpy(&bits, &word, 4);
        record.push_back(bits);
    }
    w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), record.begin(), record.end());
    w[0] = static_cast<uint32_t>(w.size());
    return w;
}

// The words after the header: what a state holds apart from the tempo and rate of the moment.
inline Words bodyOf(const Words& w)
{
    return w.size() > 5 ? Words(w.begin() + 5, w.end()) : Words{};
}

inline bool readWords(KwUniClient& c, const Words& words, int section = 0, bool fromHost = true)
{
    KwChunk chunk;
    chunk.borrow(words.data(), words.size() * 4);
    return c.applyPresetChunk(chunk, section, fromHost, true, false, false);
}

// A file's bytes as words, the last one zero-filled.
inline Words fileWords(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Words w((bytes.size() + 3) / 4, 0u);
    if (!bytes.empty())
        std::memcpy(w.data(), bytes.data(), bytes.size());
    return w;
}

// Writes the words to a file (its folder made when missing), cut after byteCount bytes when that is fewer.
inline void writeWords(const std::filesystem::path& path, const Words& w, std::size_t byteCount = SIZE_MAX)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(std::min(byteCount, w.size() * 4)));
}

inline uint32_t floatWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Writes words the way KwChunk does: ints, floats, strings padded to whole words.
struct WordBuilder
{
    Words w;
    WordBuilder& i(int32_t v)
    {
        w.push_back(static_cast<uint32_t>(v));
        return *this;
    }
    WordBuilder& f(float v)
    {
        w.push_back(floatWord(v));
        return *this;
    }
    WordBuilder& s(const std::string& text)
    {
        i(static_cast<int32_t>(text.size()));
        const std::size_t first = w.size();
        w.resize(first + (text.size() + 3) / 4, 0u);
        if (!text.empty())
            std::memcpy(w.data() + first, text.data(), text.size());
        return *this;
    }
    WordBuilder& words(const Words& more)
    {
        w.insert(w.end(), more.begin(), more.end());
        return *this;
    }
    // Header of a plain chunk; the length word is patched by done().
    WordBuilder& header(uint32_t magic = kMagicPlain)
    {
        return i(0).i(9).f(120.0f).f(44100.0f).i(static_cast<int32_t>(magic));
    }
    Words done()
    {
        if (!w.empty())
            w[0] = static_cast<uint32_t>(w.size());
        return w;
    }
};

// Reads words back the way the layout gives them.
struct WordCursor
{
    const Words& w;
    std::size_t at = 0;
    int32_t i() { return at < w.size() ? static_cast<int32_t>(w[at++]) : (++at, 0); }
    float f()
    {
        const uint32_t v = static_cast<uint32_t>(i());
        float out;
        std::memcpy(&out, &v, 4);
        return out;
    }
    std::string s()
    {
        const int32_t n = i();
        if (n <= 0 || at + (static_cast<std::size_t>(n) + 3) / 4 > w.size())
            return {};
        std::string text(reinterpret_cast<const char*>(w.data() + at), static_cast<std::size_t>(n));
        at += (static_cast<std::size_t>(n) + 3) / 4;
        return text;
    }
};

// A compressed chunk (magic 26453980) of a plain one: header, inflated size, zlib stream of the words after the
// header.
inline Words zipChunk(const Words& plain, uint32_t magic = kMagicPlainZipped, std::size_t leadWords = 5)
{
    const uLong source = static_cast<uLong>((plain.size() - leadWords) * 4);
    std::vector<Bytef> zipped(compressBound(source));
    uLongf zippedSize = static_cast<uLongf>(zipped.size());
    compress2(zipped.data(), &zippedSize, reinterpret_cast<const Bytef*>(plain.data() + leadWords), source, 9);
    Words out(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(leadWords));
    out[4] = magic;
    out.push_back(static_cast<uint32_t>(source));
    const std::size_t first = out.size();
    out.resize(first + (zippedSize + 3) / 4, 0u);
    std::memcpy(out.data() + first, zipped.data(), zippedSize);
    out[0] = static_cast<uint32_t>(out.size());
    return out;
}

// Changes every kind of stored state: plain values, zones, step tables, the controller map and the names.
inline void changeEverything(KwUniClient& c)
{
    c.setParameter(kParamReverbRoom, 0.25f);
    c.setParameter(kParamCrushBit, 0.625f);
    c.setParameter(kParamCrushReduce, 0.125f);
    c.setParameter(kParamMasterLevel, 0.75f);
    c.setParameter(kParamPowerLaw, 1.0f);
    c.setParameter(kParamGlobalWet, 0.5f);
    for (int lane : {0, 5, 13})
    {
        KwFloatZoneHandler* handler = c.laneSteps(lane)->handlerAt(2);
        KwZone* zone = handler->createZone(0);
        zone->setRange(3 + lane, 9 + lane);
        if (!handler->addZone(zone))
            delete zone;
    }
    for (int lane : {1, 8})
    {
        KwKnobTableBlock& t = c.tablesOf(lane);
        t.side[0].table->setValueAt(4, 0, 0.875f);
        t.side[0].table->setValueAt(31, 11, 0.5f);
        t.side[1].table->setValueAt(0, 3, 0.0625f);
    }
    c.ccMap().slots[7] = {{67, 0}, {68, -1}, {69, 3}};
    c.ccMap().slots[127] = {{1, 0}};
    c.ccMap().extra = {{40, 2}, {41, -1}};
    c.presetFiles().sectionPresetName[0] = "Whole Thing";
    c.presetFiles().sectionPresetName[8] = "Crunchy";
    c.presetFiles().sectionPresetName[14] = "";
    c.stateCodec().setProgramBankPosition(3);
}
} // namespace statetest
