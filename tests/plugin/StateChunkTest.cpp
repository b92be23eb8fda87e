#include "tests/plugin/ProcessFixture.h"
#include "tests/plugin/StateTestSupport.h"

#include "framework/data/KwPresetRecord.h"
#include "framework/data/KwSettingsStore.h"
#include "platform/win/KwMessageBox.h"
#include "tests/plugin/KwUniClientTestProbe.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace KW_TEST_FILE_ID
{

using namespace statetest;

namespace
{
// Words of an object's own chunk, as the writer embeds them.
Words objectWords(KwChunkableClass& object)
{
    KwChunk chunk;
    writeStateChunk(object, chunk);
    return Words(chunk.words + 5, chunk.words + chunk.position);
}

// The words of a section-0 chunk from the end of the records on: -1, the map, the names, the tail, the trailer.
std::size_t endOfRecords(KwUniClient& c, const Words& w, int section = 0)
{
    WordCursor r{w, 9};
    for (KwParamRecord* record : internals(c).sectionRecords[section])
    {
        r.i();
        const int32_t n = r.i();
        r.at += static_cast<std::size_t>(n);
        (void)record;
    }
    return r.at;
}
} // namespace

TEST(StateChunk, FreshWholeProgramChunkWordForWord)
{
    auto c = makeClient();
    const Words w = stateWords(*c);
    ASSERT_GT(w.size(), 300u);
    WordCursor r{w};
    EXPECT_EQ(r.i(), static_cast<int32_t>(w.size()));
    EXPECT_EQ(r.i(), 9);
    EXPECT_EQ(r.f(), 120.0f);
    EXPECT_EQ(r.f(), 44100.0f);
    EXPECT_EQ(r.i(), 26101977);
    EXPECT_EQ(r.i(), 5);
    EXPECT_EQ(r.i(), 1);
    EXPECT_EQ(r.i(), 9);
    EXPECT_EQ(r.i(), 110108);

    // 245 entries in record-table order, plain ones as 1 and the bound float, objects as their own chunk.
    ASSERT_EQ(internals(c).sectionRecords[0].size(), 245u);
    int specPosition = 0;
    for (KwParamRecord* record : internals(c).sectionRecords[0])
    {
        while (kParamDefs[specPosition].recordNumber == -1)
            ++specPosition;
        ASSERT_EQ(record->recordNumber, kParamDefs[specPosition++].recordNumber);
        ASSERT_EQ(r.i(), record->recordNumber);
        if (record->object)
        {
            const Words own = objectWords(*record->object);
            ASSERT_EQ(r.i(), static_cast<int32_t>(own.size())) << record->name;
            ASSERT_TRUE(std::equal(own.begin(), own.end(), w.begin() + static_cast<std::ptrdiff_t>(r.at)))
                << record->name;
            r.at += own.size();
        }
        else
        {
            ASSERT_EQ(r.i(), 1);
            ASSERT_EQ(static_cast<uint32_t>(r.i()), floatWord(record->valuePtr->load())) << record->name;
        }
    }
    const std::size_t recordsEnd = r.at;
    EXPECT_EQ(r.i(), -1);
    EXPECT_EQ(r.i(), -3); // no controller assigned
    EXPECT_EQ(r.i(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(r.s(), "default");
    EXPECT_EQ(r.i(), 21);
    EXPECT_EQ(r.i(), 0); // program
    EXPECT_EQ(r.i(), 0); // bank position
    EXPECT_EQ(r.i(), 0); // empty extra list
    EXPECT_EQ(r.i(), -4);
    EXPECT_EQ(r.i(), 0);
    EXPECT_EQ(r.i(), 0);
    EXPECT_EQ(r.s(), "Host");
    EXPECT_EQ(r.i(), 2620001);
    EXPECT_EQ(r.at, w.size());

    // The host's entry answers the same words with the play state record before the end of the records, without
    // words as the instance never played, and 4 x word 0 bytes; writing again gives the same words.
    void* data = nullptr;
    const VstInt32 bytes = c->getChunk(&data, false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(bytes, static_cast<VstInt32>(4 * static_cast<const uint32_t*>(data)[0]));
    const Words host(static_cast<const uint32_t*>(data), static_cast<const uint32_t*>(data) + bytes / 4);
    EXPECT_EQ(host, hostStateWords(*c));
    ASSERT_EQ(host.size(), w.size() + 3);
    EXPECT_EQ(Words(host.begin() + recordsEnd, host.begin() + recordsEnd + 4),
              (Words{KwStateCodec::kPlayStateRecord, 1, 1, static_cast<uint32_t>(-1)}));
    EXPECT_EQ(stateWords(*c), w);
}

TEST(StateChunk, LaneSectionAndDescription)
{
    auto c = makeClient();
    c->presetFiles().sectionPresetName[8] = "Crunchy";
    const Words crush = stateWords(*c, 8);
    WordCursor r{crush, 5};
    EXPECT_EQ(r.i(), 5);
    EXPECT_EQ(r.i(), 1);
    EXPECT_EQ(r.i(), 9);
    EXPECT_EQ(r.i(), 110108);
    ASSERT_EQ(internals(c).sectionRecords[8].size(), 6u);
    for (KwParamRecord* record : internals(c).sectionRecords[8])
    {
        EXPECT_EQ(r.i(), record->recordNumber);
        EXPECT_EQ(r.i(), 1);
        EXPECT_EQ(static_cast<uint32_t>(r.i()), floatWord(record->valuePtr->load()));
    }
    EXPECT_EQ(r.i(), -1);
    EXPECT_EQ(r.s(), "Crunchy");
    EXPECT_EQ(r.i(), 21);
    EXPECT_EQ(r.i(), 0);
    EXPECT_EQ(r.i(), 0);
    EXPECT_EQ(r.s(), "Host");
    EXPECT_EQ(r.i(), 2620001);
    EXPECT_EQ(r.at, crush.size());
    EXPECT_EQ(crush[0], crush.size());

    KwPresetRecord description;
    description.author = "Ann";
    description.tag1 = "Dub";
    description.rating = 4;
    description.path = "x/y.kcs";
    const Words described = stateWords(*c, 8, &description);
    WordCursor d{described, 4};
    EXPECT_EQ(d.i(), 26101978);
    EXPECT_EQ(d.i(), 11003);
    EXPECT_EQ(d.s(), "Ann");
    EXPECT_EQ(d.s(), "Dub");
    EXPECT_EQ(d.s(), "");
    EXPECT_EQ(d.s(), "");
    EXPECT_EQ(d.s(), "");
    EXPECT_EQ(d.i(), 4);
    EXPECT_EQ(d.s(), "x/y.kcs");
    const std::size_t positionWord = d.at;
    EXPECT_EQ(d.i(), static_cast<int32_t>(positionWord)); // the position word holds its own offset
    EXPECT_EQ(Words(described.begin() + static_cast<std::ptrdiff_t>(d.at), described.end()),
              Words(crush.begin() + 6, crush.end()));

    // The description is stepped over by the reader.
    auto other = makeClient();
    ASSERT_TRUE(readWords(*other, described, 8, false));
    EXPECT_EQ(bodyOf(stateWords(*other, 8)), bodyOf(crush));
}

TEST(StateChunk, ControllerMapWords)
{
    auto c = makeClient();
    c->ccMap().slots[7] = {{67, 0}, {68, -1}, {-5, 300}};
    c->ccMap().slots[64] = {{2, 1}};
    c->ccMap().extra = {{40, -1}};
    const Words w = stateWords(*c);
    WordCursor r{w, endOfRecords(*c, w)};
    EXPECT_EQ(r.i(), -1);
    for (int32_t expected : {7, 67, 0, 68, -1, -5, 300, -2, 64, 2, 1, -2, -3, 15})
        EXPECT_EQ(r.i(), expected);
    for (int i = 0; i < 15; ++i)
        r.s();
    for (int32_t expected : {21, 0, 0, 1, 40, -1, -4, 0, 0})
        EXPECT_EQ(r.i(), expected);

    auto other = makeClient();
    ASSERT_TRUE(readWords(*other, w));
    ASSERT_EQ(other->ccMap().slots[7].size(), 3u);
    EXPECT_EQ(other->ccMap().slots[7][1].sub, -1);
    EXPECT_EQ(other->ccMap().slots[7][2].tag, -5);
    EXPECT_EQ(other->ccMap().slots[64].size(), 1u);
    ASSERT_EQ(other->ccMap().extra.size(), 1u);
    EXPECT_EQ(other->ccMap().extra[0].tag, 40);
    EXPECT_EQ(stateWords(*other), w);
}

// write -> read -> write is bit-identical, for a fresh state, for one with every kind of state changed, for the
// whole program and for a lane section.
TEST(StateChunk, WriteReadWriteIsBitIdentical)
{
    for (bool changed : {false, true})
    {
        auto source = makeClient();
        if (changed)
            changeEverything(*source);
        const Words whole = stateWords(*source);
        auto target = makeClient();
        ASSERT_TRUE(readWords(*target, whole));
        EXPECT_EQ(stateWords(*target), whole) << "changed " << changed;
        EXPECT_EQ(stateWords(*source), whole);

        for (int section : {8, 13, 14})
        {
            const Words lane = stateWords(*source, section);
            auto laneTarget = makeClient();
            ASSERT_TRUE(readWords(*laneTarget, lane, section, false));
            EXPECT_EQ(stateWords(*laneTarget, section), lane) << "section " << section;
        }
    }

    // Reading a changed state back into the instance it came from after further changes restores it.
    auto c = makeClient();
    changeEverything(*c);
    const Words saved = stateWords(*c);
    c->setParameter(kParamReverbRoom, 0.9f);
    c->tablesOf(1).side[0].table->setValueAt(4, 0, 0.1f);
    c->ccMap().slots[9] = {{3, 3}};
    c->laneSteps(0)->handlerAt(2)->removeAllZones(false);
    ASSERT_NE(stateWords(*c), saved);
    ASSERT_TRUE(readWords(*c, saved));
    EXPECT_EQ(stateWords(*c), saved);
}

TEST(StateChunk, ReadAppliesThroughTheParameterCases)
{
    auto source = makeClient();
    changeEverything(*source);
    auto c = makeClient();
    ASSERT_TRUE(readWords(*c, stateWords(*source)));
    EXPECT_EQ(c->lanes()[13].knobs[67 - kLaneDefs[13].firstKnob].value.load(), 0.25f);
    EXPECT_EQ(c->globalMix().masterGainTarget, 1.5f); // the master level's case ran
    EXPECT_EQ(c->presetFiles().sectionPresetName[8], "Crunchy");
    EXPECT_EQ(c->presetFiles().sectionPresetName[14], "");
    EXPECT_EQ(c->stateCodec().programBankPosition(), 3);
    EXPECT_EQ(c->tablesOf(8).side[0].table->getValueAt(4, 0), 0.875f);
    EXPECT_EQ(c->laneSteps(5)->handlerAt(2)->zoneCount(), 1);
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
    EXPECT_EQ(c->presetLoadingFlag().load(), 0);
    // A control tick runs at the next frame; the redraw flag is up.
    EXPECT_EQ(c->systemInfo().tickFrameCounter.load(), static_cast<uint32_t>(c->systemInfo().tickFrames));
    EXPECT_EQ(c->systemInfo().displayDirty.load(), 1);
}

// Chunks written by hand: records out of order, an unknown record skipped by its size, older versions with and
// without the marker, one-word controller entries, and the older trailer forms.
TEST(StateChunk, AcceptsOlderFormsAndForeignRecords)
{
    auto c = makeClient();
    const std::vector<KwParamRecord*>& crushRecords = internals(c).sectionRecords[8];
    struct Case
    {
        int32_t version;
        int32_t tail;
        bool oldBlock;
    };
    for (const Case& k : {Case{9, 21, false}, Case{2, 21, false}, Case{1, 21, false}, Case{5, 14, true},
                          Case{9, 16, true}, Case{4, 10, false}})
    {
        auto target = makeClient();
        WordBuilder b;
        b.header().i(5).i(1).i(k.version);
        if (k.version >= 2)
            b.i(110108);
        // Reverse order, with a record of a newer version in the middle.
        for (auto it = crushRecords.rbegin(); it != crushRecords.rend(); ++it)
        {
            b.i((*it)->recordNumber).i(1).f(0.5f + 0.01f * static_cast<float>((*it)->engineIndex % 10));
            if (it == crushRecords.rbegin())
                b.i(99999).i(4).f(1.0f).i(-1).i(-3).i(66);
        }
        b.i(-1);
        // The controller map: one-word entries below version 3; a controller number outside the map is dropped.
        b.i(200).i(9);
        if (k.version >= 3)
            b.i(9);
        b.i(-2).i(-7).i(9);
        if (k.version >= 3)
            b.i(9);
        b.i(-2);
        b.i(5);
        if (k.version >= 3)
            b.i(67).i(2).i(68).i(-1);
        else
            b.i(67).i(68);
        b.i(-2).i(-3).i(2).s("Prog").s("Cr");
        b.i(k.tail).i(42);
        if (k.tail >= 11)
            b.i(7);
        if (k.tail >= 14)
        {
            b.i(1).i(12);
            if (k.version >= 3)
                b.i(1);
            b.i(-4);
        }
        if (k.tail >= 15)
            b.i(0).i(0);
        if (k.oldBlock)
            b.i(66).i(123).i(456).i(670000);
        if (k.tail >= 16)
            b.s("Host");
        if (k.version > 5 || k.tail >= 20)
            b.i(2620000).s("skipped").i(2620001);
        const Words words = b.done();
        ASSERT_TRUE(readWords(*target, words)) << "version " << k.version << " tail " << k.tail;
        for (KwParamRecord* record : crushRecords)
            EXPECT_FLOAT_EQ(target->records()[findParamDef(record->engineIndex)].valuePtr->load(),
                            0.5f + 0.01f * static_cast<float>(record->engineIndex % 10));
        for (int slot = 0; slot < CcMap::kSlots; ++slot)
            EXPECT_EQ(target->ccMap().slots[slot].size(), slot == 5 ? 2u : 0u);
        ASSERT_EQ(target->ccMap().slots[5].size(), 2u);
        EXPECT_EQ(target->ccMap().slots[5][1].tag, 68);
        EXPECT_EQ(target->ccMap().slots[5][1].sub, k.version >= 3 ? -1 : 0);
        EXPECT_EQ(target->presetFiles().sectionPresetName[0], "Prog");
        EXPECT_EQ(target->presetFiles().sectionPresetName[1], "Cr");
        EXPECT_EQ(target->presetFiles().sectionPresetName[2], "default");
        EXPECT_EQ(target->stateCodec().programBankPosition(), k.tail >= 13 ? 7 : 0);
        EXPECT_EQ(target->ccMap().extra.size(), k.tail >= 14 ? 1u : 0u);
    }
}

TEST(StateChunk, CompressedChunksInflate)
{
    auto source = makeClient();
    changeEverything(*source);
    const Words plain = stateWords(*source);
    const Words zipped = zipChunk(plain);
    ASSERT_LT(zipped.size(), plain.size() / 4);
    auto c = makeClient();
    ASSERT_TRUE(readWords(*c, zipped));
    EXPECT_EQ(stateWords(*c), plain);

    // With a description block before the inflated size.
    KwPresetRecord description;
    description.author = "Bo";
    const Words described = stateWords(*source, 0, &description);
    WordCursor r{described, 5};
    r.i();
    for (int i = 0; i < 5; ++i)
        r.s();
    r.i();
    r.s();
    const Words zippedDescribed = zipChunk(described, kMagicDescriptionZipped, r.at);
    auto d = makeClient();
    ASSERT_TRUE(readWords(*d, zippedDescribed));
    EXPECT_EQ(stateWords(*d), plain);
}

// Every way a chunk can be refused leaves the instance exactly as it was: no partial apply (of the reset list or
// of the records before a size word of 0) remains.
TEST(StateChunk, RefusedChunksChangeNothing)
{
    auto source = makeClient();
    changeEverything(*source);
    const Words good = stateWords(*source);
    const std::size_t recordsEnd = endOfRecords(*source, good);

    auto c = makeClient();
    c->setParameter(kParamReverbRoom, 0.4f);
    c->ccMap().slots[3] = {{9, 9}};
    c->presetFiles().sectionPresetName[0] = "Kept";
    const Words before = stateWords(*c);

    auto expectRefused = [&](const Words& words, const char* what)
    {
        EXPECT_FALSE(readWords(*c, words)) << what;
        EXPECT_EQ(stateWords(*c), before) << what;
        EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0) << what;
        EXPECT_EQ(c->presetLoadingFlag().load(), 0) << what;
    };

    // A size word of 0 after the first records, then a negative size and one beyond the end.
    for (int32_t size : {0, -1, -2000000000, 2000000000})
    {
        Words w = good;
        // Record 3 of the list is plain: its size word.
        std::size_t at = 9;
        for (int k = 0; k < 3; ++k)
            at += 2 + w[at + 1];
        ASSERT_EQ(w[at + 1], 1u);
        w[at + 1] = static_cast<uint32_t>(size);
        expectRefused(w, "size word");
    }
    // A step table whose stored row count is absurd.
    {
        Words w = good;
        const auto magic = std::find(w.begin(), w.end(), static_cast<uint32_t>(KwTableXY::kChunkMagic));
        ASSERT_NE(magic, w.end());
        *(magic + 5) = 0x7FFFFFFF;
        expectRefused(w, "table rows");
    }
    // The controller map without its end, an extra list longer than the chunk, too many names.
    {
        Words w(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(recordsEnd + 1));
        for (int i = 0; i < 40; ++i)
            w.push_back(static_cast<uint32_t>(i));
        expectRefused(w, "endless map");
        Words x = good;
        const auto extra = std::find(x.begin() + static_cast<std::ptrdiff_t>(recordsEnd), x.end(), uint32_t{21});
        ASSERT_NE(extra, x.end());
        *(extra + 3) = 0x40000000;
        expectRefused(x, "extra list");
    }
    // Every truncation, at word steps through the records and at each word of the tail.
    for (std::size_t n = 0; n < good.size(); n += (n + 40 < recordsEnd) ? 37 : 1)
    {
        Words w(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        if (!w.empty())
            w[0] = static_cast<uint32_t>(n);
        EXPECT_FALSE(readWords(*c, w)) << n;
    }
    EXPECT_EQ(stateWords(*c), before);
    // Odd byte counts: a word cut in half.
    {
        KwChunk chunk;
        chunk.borrow(good.data(), good.size() * 4 - 2);
        EXPECT_FALSE(c->applyPresetChunk(chunk, 0, true, true, false, false));
        EXPECT_EQ(stateWords(*c), before);
    }
    // A section that does not exist, an empty chunk.
    expectRefused(stateWords(*source, 8), "lane words as whole program");
    {
        KwChunk chunk;
        chunk.borrow(good.data(), good.size() * 4);
        EXPECT_FALSE(c->applyPresetChunk(chunk, 15, true, true, false, false));
        EXPECT_FALSE(c->applyPresetChunk(chunk, -1, true, true, false, false));
        KwChunk empty;
        EXPECT_FALSE(c->applyPresetChunk(empty, 0, true, true, false, false));
    }
    EXPECT_EQ(stateWords(*c), before);
    // The good chunk is still read afterwards.
    EXPECT_TRUE(readWords(*c, good));
    EXPECT_EQ(stateWords(*c), good);
}

TEST(StateChunk, CompressedContentIsBoundedAndChecked)
{
    auto source = makeClient();
    const Words plain = stateWords(*source);
    const Words zipped = zipChunk(plain);
    auto c = makeClient();
    c->setParameter(kParamReverbRoom, 0.4f);
    const Words before = stateWords(*c);
    // Inflated size one short, one over, absurd; a damaged stream; a stream cut short; no stream at all.
    const uint32_t size = zipped[5];
    for (uint32_t claimed : {size - 4, size + 4, 0x7FFFFFFFu, 0u})
    {
        Words w = zipped;
        w[5] = claimed;
        EXPECT_FALSE(readWords(*c, w)) << claimed;
    }
    {
        Words w = zipped;
        w[w.size() / 2] ^= 0x5A5A5A5Au;
        EXPECT_FALSE(readWords(*c, w));
        Words cut(zipped.begin(), zipped.begin() + static_cast<std::ptrdiff_t>(zipped.size() / 2));
        EXPECT_FALSE(readWords(*c, cut));
        Words bare(zipped.begin(), zipped.begin() + 6);
        EXPECT_FALSE(readWords(*c, bare));
    }
    EXPECT_EQ(stateWords(*c), before);
    // A chunk that reads from a file stream is not taken.
    {
        KwChunk chunk;
        chunk.borrow(zipped.data(), zipped.size() * 4);
        chunk.streamBacked = 1;
        EXPECT_FALSE(c->applyPresetChunk(chunk, 0, true, true, false, false));
    }
    EXPECT_EQ(stateWords(*c), before);
}

TEST(StateChunk, FormatMessages)
{
    KwRecordingMessageSink sink;
    auto c = makeClient();
    const Words good = stateWords(*c);
    struct Case
    {
        std::size_t word;
        uint32_t value;
        const char* message;
    };
    for (const Case& k :
         {Case{4, 1234u, "This is no valid Stepweave format!"}, Case{6, 2u, "wrong plugin version"},
          Case{7, 0u, "This is not a Stepweave file"}, Case{8, 110109u, "This is not a Stepweave file"}})
    {
        Words w = good;
        w[k.word] = k.value;
        sink.clear();
        KwChunk loud;
        loud.borrow(w.data(), w.size() * 4);
        EXPECT_FALSE(c->applyPresetChunk(loud, 0, false, false, false, false));
        ASSERT_EQ(sink.count(), 1u) << k.message;
        EXPECT_EQ(sink.texts()[0], k.message);
        KwChunk quiet;
        quiet.borrow(w.data(), w.size() * 4);
        EXPECT_FALSE(c->applyPresetChunk(quiet, 0, false, true, false, false));
        EXPECT_EQ(sink.count(), 1u) << k.message;
    }
    // A refused record list shows nothing.
    Words w = good;
    w[10] = 0;
    sink.clear();
    KwChunk chunk;
    chunk.borrow(w.data(), w.size() * 4);
    EXPECT_FALSE(c->applyPresetChunk(chunk, 0, false, false, false, false));
    EXPECT_EQ(sink.count(), 0u);
}

TEST(StateChunk, HostOnlyPartsAndTheMapIsolation)
{
    auto source = makeClient();
    changeEverything(*source);
    // A program number through a host read of a hand-patched chunk.
    Words w = stateWords(*source);
    const std::size_t tail =
        std::find(w.begin() + static_cast<std::ptrdiff_t>(endOfRecords(*source, w)), w.end(), uint32_t{21}) - w.begin();
    w[tail + 1] = 5;

    auto preset = makeClient();
    preset->ccMapRecallIsolateValue().store(1.0f);
    preset->ccMap().slots[1] = {{2, 2}};
    preset->ccMap().extra = {{3, 3}};
    ASSERT_TRUE(readWords(*preset, w, 0, false));
    EXPECT_EQ(preset->ccMap().slots[1].size(), 1u);
    EXPECT_TRUE(preset->ccMap().slots[7].empty());
    ASSERT_EQ(preset->ccMap().extra.size(), 1u);
    EXPECT_EQ(preset->ccMap().extra[0].tag, 3);
    EXPECT_EQ(preset->getProgram(), 0);
    EXPECT_EQ(preset->stateCodec().programBankPosition(), 0);

    auto host = makeClient();
    host->ccMapRecallIsolateValue().store(1.0f);
    host->ccMap().slots[1] = {{2, 2}};
    ASSERT_TRUE(readWords(*host, w, 0, true));
    EXPECT_TRUE(host->ccMap().slots[1].empty());
    EXPECT_EQ(host->ccMap().slots[7].size(), 3u);
    EXPECT_EQ(host->ccMap().extra.size(), 2u);
    EXPECT_EQ(host->getProgram(), 5);
    EXPECT_EQ(host->stateCodec().programBankPosition(), 3);

    // Without the isolation a preset replaces the map as well.
    auto open = makeClient();
    open->ccMap().slots[1] = {{2, 2}};
    ASSERT_TRUE(readWords(*open, w, 0, false));
    EXPECT_TRUE(open->ccMap().slots[1].empty());
    EXPECT_EQ(open->ccMap().extra.size(), 2u);
}

// A host-only record keeps its value through preset and undo reads; an object record still reads with skip set,
// so a zone container consumes its words and empties the patterns they name.
TEST(StateChunk, HostOnlyRecordsTakeOnlyTheHostsState)
{
    auto source = makeClient();
    changeEverything(*source);
    const Words w = stateWords(*source);

    for (bool fromHost : {false, true})
    {
        SCOPED_TRACE(fromHost ? "host state" : "preset");
        auto c = makeClient();
        KwParamRecord* plain = c->recordFor(kParamReverbRoom);
        ASSERT_NE(plain, nullptr);
        plain->hostStateOnly = 1;
        KwZoneHandlerContainer* steps = c->laneSteps(5);
        const auto holds = [steps](KwParamRecord* r) { return r->object == steps; };
        const auto& list = internals(c).sectionRecords[0];
        const auto found = std::find_if(list.begin(), list.end(), holds);
        ASSERT_NE(found, list.end());
        (*found)->hostStateOnly = 1;
        c->setParameter(kParamReverbRoom, 0.9f);
        KwZone* zone = steps->handlerAt(4)->createZone(0);
        zone->setRange(20, 22);
        ASSERT_TRUE(steps->handlerAt(4)->addZone(zone));

        ASSERT_TRUE(readWords(*c, w, 0, fromHost));
        EXPECT_EQ(c->getParameter(kParamReverbRoom), fromHost ? 0.25f : 0.9f);
        EXPECT_EQ(steps->handlerAt(4)->zoneCount(), 0);
        EXPECT_EQ(steps->handlerAt(2)->zoneCount(), fromHost ? 1 : 0);
        // The records around them are read either way.
        EXPECT_EQ(c->getParameter(kParamCrushBit), 0.625f);
        EXPECT_EQ(c->laneSteps(13)->handlerAt(2)->zoneCount(), 1);
    }
}

// Every whole-program read raises the controller map's change counter: once for reading the map, and once more
// for each of the two lists it clears.
TEST(StateChunk, ReadsRaiseTheMapsChangeCounter)
{
    auto source = makeClient();
    changeEverything(*source);
    const Words whole = stateWords(*source);
    const Words lane = stateWords(*source, 8);
    Words older = whole; // tail version 13: no extra list to clear
    const std::size_t tail = std::find(older.begin() + static_cast<std::ptrdiff_t>(endOfRecords(*source, older)),
                                       older.end(), uint32_t{21}) -
                             older.begin();
    older[tail] = 13;
    older.erase(older.begin() + static_cast<std::ptrdiff_t>(tail) + 3,
                older.begin() + static_cast<std::ptrdiff_t>(tail) + 3 + 1 + 2 * 2 + 1 + 2);
    older[0] = static_cast<uint32_t>(older.size());

    struct Case
    {
        const char* what;
        const Words& words;
        int section;
        bool fromHost;
        float isolate;
        int32_t raised;
    };
    const Case cases[] = {
        {"host state", whole, 0, true, 0.0f, 3},
        {"preset", whole, 0, false, 0.0f, 3},
        {"host state, isolated map", whole, 0, true, 1.0f, 3},
        {"preset, isolated map", whole, 0, false, 1.0f, 1},
        {"older tail without extra list", older, 0, true, 0.0f, 2},
        {"lane section", lane, 8, false, 0.0f, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        auto c = makeClient();
        c->ccMapRecallIsolateValue().store(k.isolate);
        c->ccMap().changeCount.store(5);
        ASSERT_TRUE(readWords(*c, k.words, k.section, k.fromHost));
        EXPECT_EQ(c->ccMap().changeCount.load(), 5 + k.raised);
        EXPECT_EQ(c->ccMapEditFlag().load(), 0);
    }
}

TEST(StateChunk, ResetListAndAllNotesOff)
{
    auto c = makeClient();
    c->setParameter(kParamPowerLaw, 1.0f);  // powerlaw on
    c->setParameter(kParamRetrigger, 0.0f); // retrigger off
    c->setParameter(kParamGlobalWet, 0.3f);
    c->setParameter(kParamReverbRoom, 0.3f);
    const std::vector<KwParamRecord*>& all = internals(c).sectionRecords[0];
    // A whole-program chunk that names only ReverbRoom.
    KwParamRecord* room = *std::find_if(all.begin(), all.end(), [](KwParamRecord* r) { return r->engineIndex == 67; });
    const Words w = WordBuilder()
                        .header()
                        .i(5)
                        .i(1)
                        .i(9)
                        .i(110108)
                        .i(room->recordNumber)
                        .i(1)
                        .f(0.75f)
                        .i(-1)
                        .i(-3)
                        .i(0)
                        .i(21)
                        .i(0)
                        .i(0)
                        .i(0)
                        .i(-4)
                        .i(0)
                        .i(0)
                        .s("Host")
                        .i(2620001)
                        .done();
    internals(c).allNotesOffAfterLoad = 1;
    ASSERT_EQ(c->midi().queuedCount(), 0u);
    MidiQueueEvent noteOn, noteOff;
    noteOn.code = kMidiNoteOn;
    noteOn.data1 = 60;
    noteOn.data2 = 100;
    noteOff.delayFrames = 30;
    noteOff.code = kMidiNoteOff;
    noteOff.data1 = 60;
    ASSERT_TRUE(c->midi().queueEvent(noteOn));
    ASSERT_TRUE(c->midi().queueEvent(noteOff));
    ASSERT_TRUE(readWords(*c, w));
    EXPECT_EQ(c->laneSwitches().powerLawSwitch.value.load(), 0.0f);
    EXPECT_EQ(c->laneSwitches().retriggerSwitch.value.load(), 1.0f);
    EXPECT_EQ(c->globalMix().globalWetValue.load(), 1.0f);
    EXPECT_EQ(c->lanes()[13].knobs[67 - kLaneDefs[13].firstKnob].value.load(), 0.75f);
    // All notes off is asked of the audio thread, whose queue stays as it was until its next control tick.
    EXPECT_TRUE(c->midi().takeAllNotesOffRequest());
    ASSERT_EQ(c->midi().queuedCount(), 2u);
    EXPECT_EQ(c->midi().queued(1).delayFrames, 30);
    // A lane section leaves the whole-program reset list alone.
    c->setParameter(kParamPowerLaw, 1.0f);
    ASSERT_TRUE(readWords(*c, stateWords(*c, 8), 8, false));
    EXPECT_EQ(c->laneSwitches().powerLawSwitch.value.load(), 1.0f);
    EXPECT_TRUE(c->midi().takeAllNotesOffRequest());
    EXPECT_EQ(c->midi().queuedCount(), 2u);
}

// A stored zone is held to its lane's steps: a start below the first step reads as 0 and an end beyond the last
// as 31. One that keeps no step then (starting beyond the steps, ending before the first, or starting after its
// end) refuses the chunk, which leaves the instance as it was; so does a saved state that holds one.
TEST(StateChunk, ZonesAreHeldToTheStepsOrRefused)
{
    struct Case
    {
        const char* what;
        bool loopRange; // the loop range's zones, else the Crush lane's
        int32_t start, end;
        bool accepted;
        int32_t heldStart, heldEnd;
    };
    const Case cases[] = {
        {"inside", false, 3, 9, true, 3, 9},
        {"start below the steps", false, -5, 4, true, 0, 4},
        {"end beyond the steps", false, 20, 1000, true, 20, 31},
        {"both ends outside", true, INT32_MIN, INT32_MAX, true, 0, 31},
        {"one step, the last", true, 31, 31, true, 31, 31},
        {"start beyond the steps", false, 130, 140, false, 0, 0},
        {"start beyond the steps, end inside", false, 2139095040, 3, false, 0, 0},
        {"loop range beyond the steps", true, 40, 50, false, 0, 0},
        {"end before the first step", false, 2, -1, false, 0, 0},
        {"start after the end", true, 9, 4, false, 0, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        auto source = makeClient();
        KwZoneHandlerContainer* steps = k.loopRange ? source->transport().loopRange() : source->laneSteps(kLaneCrush);
        KwFloatZoneHandler* handler = steps->handlerAt(0);
        handler->removeAllZones(false);
        KwZone* zone = handler->createZone(0);
        zone->setRange(k.start, k.end);
        ASSERT_TRUE(handler->addZone(zone));

        auto c = makeClient();
        const Words before = stateWords(*c);
        ASSERT_EQ(readWords(*c, stateWords(*source)), k.accepted);
        if (!k.accepted)
        {
            EXPECT_EQ(bodyOf(stateWords(*c)), bodyOf(before)) << "a refused chunk changed the state";
            continue;
        }
        KwFloatZoneHandler* read = (k.loopRange ? c->transport().loopRange() : c->laneSteps(kLaneCrush))->handlerAt(0);
        ASSERT_EQ(read->zoneCount(), 1);
        EXPECT_EQ(read->zoneByIndex(0)->getStart(), k.heldStart);
        EXPECT_EQ(read->zoneByIndex(0)->getEnd(), k.heldEnd);
        const Words saved = stateWords(*c);
        ASSERT_TRUE(readWords(*c, saved));
        EXPECT_EQ(bodyOf(stateWords(*c)), bodyOf(saved));
    }

    // Saved states with such zones: one starting at 2139095040 and ending at 3 in the Stutter lane, and the
    // every-lane program with infinite and 3.4e38 words in its zone records.
    for (const char* name : {"state-zone-start-beyond-steps.kwst", "state-zone-inf-every-lane.kwst"})
    {
        SCOPED_TRACE(name);
        const Words stored = fileWords(std::filesystem::path(__FILE__).parent_path() / "fixtures" / name);
        ASSERT_GT(stored.size(), 1000u);
        auto c = makeClient();
        const Words before = stateWords(*c);
        EXPECT_FALSE(readWords(*c, stored));
        EXPECT_EQ(bodyOf(stateWords(*c)), bodyOf(before));
    }
}

TEST(StateChunk, ReadRefillsStateBuffers)
{
    auto c = makeClient();
    const Words w = stateWords(*c);
    ASSERT_GT(c->transport().stepHistory().size, 0u);
    c->transport().storeStepHistoryWord(0, 3.0f);
    c->transport().storeStepHistoryWord(c->transport().stepHistory().size - 1, 4.0f);
    ASSERT_TRUE(readWords(*c, w));
    EXPECT_EQ(c->transport().stepHistory().data[0], 0.0f);
    EXPECT_EQ(c->transport().stepHistory().data[c->transport().stepHistory().size - 1], 0.0f);
}

// Whatever audio ran before it, a read leaves every registered block at its fill value: the large blocks that a
// read may pass over are passed over only while no block process has written them since the last refill.
TEST(StateChunk, ReadsAfterAudioRefillEveryBlock)
{
    auto blocksAtFill = [](const KwUniClient& c)
    {
        int dirty = 0;
        for (const KwStateBufferRecord& r : c.stateBuffers())
        {
            const auto* words = static_cast<const float*>(r.block);
            for (uint64_t i = 0; i < r.bytes / 4; ++i)
                if (std::memcmp(&words[i], &r.fill, 4) != 0)
                {
                    ++dirty;
                    break;
                }
        }
        return dirty;
    };
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(48000.0f);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        c->setParameter(laneSwitchIndex(lane), 1.0f);
        addZone(*c, lane, 0, 31);
    }
    c->setParameter(kParamRstMidi, 0.0f);
    const Words w = stateWords(*c);
    for (int round = 0; round < 3; ++round)
    {
        runFrames(*c, 48000, 512, 0.25f);
        EXPECT_GT(blocksAtFill(*c), 0) << round; // the loops and lines hold audio
        ASSERT_TRUE(readWords(*c, w));
        EXPECT_EQ(blocksAtFill(*c), 0) << round;
        // Read again with no audio in between, and after a rate change.
        ASSERT_TRUE(readWords(*c, w));
        EXPECT_EQ(blocksAtFill(*c), 0) << round;
    }
    c->setSampleRate(44100.0f);
    ASSERT_TRUE(readWords(*c, w));
    EXPECT_EQ(blocksAtFill(*c), 0);
}

// The large blocks (loops, rings, delay lines) are page mappings: a fresh instance holds only the pages that the
// triggers' history unrolls write at once and those around every read and write head (touched ahead of the audio
// thread), audio makes resident what it writes, and a read gives the rest back. Residency is looked at before any word
// is read: reading an untouched page maps the system's zero page, which mincore counts.
TEST(StateChunk, LargeBlocksHoldOnlyWhatAudioWroteUntilTheNextRead)
{
    auto mappedPages = [](const KwUniClient& c, std::size_t& resident)
    {
        const std::size_t page = KwPageBlock::pageBytes();
        std::size_t total = 0;
        resident = 0;
        for (const KwStateBufferRecord& r : c.stateBuffers())
        {
            if (!r.pages)
                continue;
            const std::size_t pages = KwPageBlock::mappedBytes(static_cast<std::size_t>(r.bytes)) / page;
            std::vector<unsigned char> in(pages);
            EXPECT_EQ(::mincore(r.block, pages * page, in.data()), 0);
            for (unsigned char b : in)
                resident += b & 1u;
            total += pages;
        }
        return total;
    };
    hostPlays(0.0);
    auto c = std::make_unique<KwUniClient>(clockHost, 0, 0);
    c->setSampleRate(48000.0f);
    std::size_t resident = 0;
    const std::size_t total = mappedPages(*c, resident);
    // The slowest tempo's loops and lines: megabytes of address space, little of it in memory (the present
    // tempo's history rings, what their unrolls write, the pages around the heads).
    EXPECT_GT(total * KwPageBlock::pageBytes(), 8u << 20);
    EXPECT_LE(resident, total / 5);

    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        c->setParameter(laneSwitchIndex(lane), 1.0f);
        addZone(*c, lane, 0, 31);
    }
    c->setParameter(kParamRstMidi, 0.0f);
    const Words w = stateWords(*c);
    runFrames(*c, 48000, 512, 0.25f);
    mappedPages(*c, resident);
    EXPECT_GT(resident, total / 10);
    EXPECT_LT(resident, total);
    const std::size_t played = resident;
    ASSERT_TRUE(readWords(*c, w));
    mappedPages(*c, resident);
    EXPECT_LE(resident, total / 5) << "only the touched pages stay";
    EXPECT_LT(resident, played);
}

// A read started while another runs does nothing; the running one is not disturbed.
TEST(StateChunk, ReentryGuard)
{
    auto source = makeClient();
    changeEverything(*source);
    const Words w = stateWords(*source);
    auto c = makeClient();
    const Words before = stateWords(*c);
    c->presetLoadingFlag().store(1);
    EXPECT_FALSE(readWords(*c, w));
    EXPECT_EQ(c->presetLoadingFlag().load(), 1);
    c->presetLoadingFlag().store(0);
    EXPECT_EQ(stateWords(*c), before);
    EXPECT_TRUE(readWords(*c, w));
}

// An audio thread that never leaves its block: the reader's wait ends after its bound and the load is refused.
TEST(StateChunk, HoldWaitIsBounded)
{
    auto source = makeClient();
    changeEverything(*source);
    const Words w = stateWords(*source);
    auto c = makeClient();
    const Words before = stateWords(*c);
    internals(c).audioHandOver.inProcessFlag.store(1);
    EXPECT_FALSE(readWords(*c, w));
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
    EXPECT_EQ(stateWords(*c), before);
    // The loader's form does not wait at all and still raises and lowers the hold.
    KwChunk chunk;
    chunk.borrow(w.data(), w.size() * 4);
    EXPECT_TRUE(c->applyPresetChunk(chunk, 0, false, true, true, false));
    EXPECT_EQ(internals(c).audioHandOver.audioHoldCount.load(), 0);
    internals(c).audioHandOver.inProcessFlag.store(0);
}

// setChunk reads only the bytes the host gave, and a refused host chunk survives a re-save of the unchanged state.
TEST(StateChunk, HostEntriesAndTheRefusedChunk)
{
    KwRecordingMessageSink sink;
    auto source = makeClient();
    changeEverything(*source);
    Words good = stateWords(*source);
    auto c = makeClient();
    const Words before = stateWords(*c);
    EXPECT_EQ(c->setChunk(nullptr, 100, false), 0);
    EXPECT_EQ(c->setChunk(good.data(), 0, false), 0);
    EXPECT_EQ(c->setChunk(good.data(), static_cast<VstInt32>(good.size() * 4 - 8), false), 0);
    EXPECT_EQ(stateWords(*c), before);

    // A chunk of a newer version: refused, and handed back while nothing changes.
    Words newer = good;
    newer[7] = 12;
    newer[8] = 999;
    c->setChunk(newer.data(), static_cast<VstInt32>(newer.size() * 4), false);
    EXPECT_EQ(stateWords(*c), before);
    void* data = nullptr;
    VstInt32 bytes = c->getChunk(&data, false);
    ASSERT_EQ(bytes, static_cast<VstInt32>(newer.size() * 4));
    EXPECT_EQ(std::memcmp(data, newer.data(), newer.size() * 4), 0);
    EXPECT_EQ(c->getChunk(&data, false), bytes);
    // Once the user changes something the state is the instance's own again.
    c->setParameter(kParamReverbRoom, 0.123f);
    bytes = c->getChunk(&data, false);
    EXPECT_EQ(Words(static_cast<uint32_t*>(data), static_cast<uint32_t*>(data) + bytes / 4), hostStateWords(*c));

    // Bytes that are not ours at all are not kept; a successful read drops a kept chunk.
    auto d = makeClient();
    Words junk(64, 0xABCDEF01u);
    d->setChunk(junk.data(), static_cast<VstInt32>(junk.size() * 4), false);
    bytes = d->getChunk(&data, false);
    EXPECT_EQ(Words(static_cast<uint32_t*>(data), static_cast<uint32_t*>(data) + bytes / 4), hostStateWords(*d));
    d->setChunk(newer.data(), static_cast<VstInt32>(newer.size() * 4), false);
    d->setChunk(good.data(), static_cast<VstInt32>(good.size() * 4), false);
    bytes = d->getChunk(&data, false);
    EXPECT_EQ(Words(static_cast<uint32_t*>(data), static_cast<uint32_t*>(data) + bytes / 4), hostStateWords(*source));

    // The host's bytes need not be word-aligned.
    std::vector<uint8_t> shifted(good.size() * 4 + 1);
    std::memcpy(shifted.data() + 1, good.data(), good.size() * 4);
    auto e = makeClient();
    e->setChunk(shifted.data() + 1, static_cast<VstInt32>(good.size() * 4), false);
    EXPECT_EQ(stateWords(*e), good);
    KwChunk empty;
    EXPECT_EQ(e->loadPresetChunk(empty, 0), 1);
}

namespace
{
// An object whose chunk grows by one word between the counting pass and the writing pass, as an edit on another
// thread would make it.
class GrowingObject : public KwChunkableClass
{
  public:
    int32_t readChunk(KwChunk& chunk, uint8_t) override
    {
        const int32_t n = chunk.readInt();
        if (n < 0 || !chunk.canRead(static_cast<uint64_t>(n)))
            return 3;
        chunk.position += static_cast<uint32_t>(n);
        return 1;
    }
    void writeChunk(KwChunk& chunk) override
    {
        const int32_t n = calls++ < 1 ? 1 : 2;
        chunk.writeInt(n);
        for (int32_t i = 0; i < n; ++i)
            chunk.writeInt(i);
    }
    int calls = 0;
};
} // namespace

// Both passes must count the same words: a size that changes in between gets the chunk written again. Each object's
// size word is the count of the words it wrote.
TEST(StateChunk, WriterPassesAgreeOrWriteAgain)
{
    auto c = makeClient();
    GrowingObject growing;
    KwParamRecord& record = *internals(c).sectionRecords[8][2];
    record.object = &growing;
    const Words w = stateWords(*c, 8);
    record.object = nullptr;
    // Counted and written once, then counted and written again.
    EXPECT_EQ(growing.calls, 4);
    ASSERT_EQ(w[0], w.size());
    WordCursor r{w, 9};
    for (int k = 0; k < 6; ++k)
    {
        r.i();
        const int32_t n = r.i();
        if (k == 2)
        {
            EXPECT_EQ(n, 3);
            EXPECT_EQ(r.i(), 2);
            r.at += 2;
        }
        else
            r.at += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(r.i(), -1);
    EXPECT_EQ(r.s(), "default");
}

// Repeated host saves reuse the words of the last one: whether the state stays the same size, grows past them or
// shrinks, each save hands back exactly what a fresh writer gives.
TEST(StateChunk, RepeatedHostSavesMatchAFreshWriter)
{
    auto c = makeClient();
    auto saved = [&c]
    {
        void* data = nullptr;
        const VstInt32 bytes = c->getChunk(&data, false);
        const auto* words = static_cast<const uint32_t*>(data);
        return bytes > 0 && data != nullptr ? Words(words, words + bytes / 4) : Words{};
    };
    const Words first = saved();
    EXPECT_EQ(first, hostStateWords(*c));
    EXPECT_EQ(first[0], first.size());
    EXPECT_EQ(saved(), first);

    c->setParameter(kParamReverbRoom, 0.321f);
    c->presetFiles().sectionPresetName[0] = std::string(300, 'g');
    const Words grown = saved();
    EXPECT_GT(grown.size(), first.size());
    EXPECT_EQ(grown, hostStateWords(*c));
    EXPECT_EQ(grown[0], grown.size());

    c->presetFiles().sectionPresetName[0] = "s";
    const Words shrunk = saved();
    EXPECT_LT(shrunk.size(), grown.size());
    EXPECT_EQ(shrunk, hostStateWords(*c));
    EXPECT_EQ(shrunk[0], shrunk.size());
    EXPECT_TRUE(readWords(*makeClient(), shrunk));
}

// With updateFolders the names' preset files are looked up below "presetpath0", depth first.
TEST(StateChunk, FolderUpdateFindsThePresetFiles)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(std::getenv("STEPWEAVE_TEST_ROOT")) / "state-presets";
    fs::create_directories(root / "Alpha" / "Deep");
    fs::create_directories(root / "Beta");
    std::ofstream(root / "Alpha" / "Deep" / "Found.kwe") << "x";
    std::ofstream(root / "Beta" / "Other.kwe") << "x";
    auto source = makeClient();
    auto c = makeClient();
    // After the constructions, whose first-use set-up writes its own default.
    ASSERT_TRUE(writeRegistryValue("presetpath0", (root.string() + "/").c_str()));

    source->presetFiles().sectionPresetName[0] = "Found";
    source->presetFiles().sectionPresetName[8] = "Missing";
    const Words w = stateWords(*source);
    c->presetFiles().sectionPresetPath[8] = "old";
    KwChunk chunk;
    chunk.borrow(w.data(), w.size() * 4);
    ASSERT_TRUE(c->applyPresetChunk(chunk, 0, true, true, false, true));
    EXPECT_EQ(fs::path(c->presetFiles().sectionPresetPath[0]), root / "Alpha" / "Deep" / "Found.kwe");
    EXPECT_EQ(c->presetFiles().sectionPresetFolder[0], "Deep");
    EXPECT_EQ(c->presetFiles().sectionPresetPath[8], "old");
    EXPECT_EQ(c->presetFiles().sectionPresetFolder[8], "");
    fs::remove_all(root);
}

} // namespace KW_TEST_FILE_ID
