/*
 * Tests the writer of standard MIDI files from its array of MidiTrack event lists. They cover the
 * constructor's settings and the exact bytes of the header and track chunks. They also cover
 * variable-length deltas and their four-byte limit, clamping of data bytes and tempo, closing held
 * notes at a beat, and failures. writeAndRead goes through the public write, checks that the file
 * handle is released and the path remembered, and returns the written bytes. Expected files are
 * built with concat from literal chunks plus the shared tempo, time-signature and end events that
 * frame every track. Some tests set fields such as file and bigEndian to drive lower-level methods
 * directly.
 */
#include "framework/samples/MidiFileWriter.h"

#include "AudioFileTestSupport.h"
#include "tests/common/KwFileSizeLimit.h"
#include "tests/common/KwTestFile.h"

namespace KW_TEST_FILE_ID
{

using namespace audiotest;

namespace
{
void addEvent(MidiTrack& track, uint32_t time, uint8_t status, uint8_t data1, uint8_t data2)
{
    // The track owns its events through unique_ptr; null entries may also sit in the list and are
    // skipped.
    auto e = std::make_unique<MidiEvent>();
    e->time = time;
    e->status = status;
    e->data1 = data1;
    e->data2 = data2;
    track.events.push_back(std::move(e));
}

std::vector<uint8_t> writeAndRead(MidiFileWriter& writer, const char* name)
{
    const std::string path = pathFor(name);
    EXPECT_EQ(writer.write(path.c_str()), 1);
    EXPECT_EQ(writer.file, nullptr);
    EXPECT_EQ(writer.path, path);
    return readBytes(path);
}

using Bytes = std::vector<uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Bytes 4 to 6 hold 0x07A120, 500000, the value TempoFieldIsLimitedToThreeBytes expects for tempo
// 120.
const Bytes kTempo120 = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
const Bytes kTimeSignature = {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};
} // namespace

TEST(MidiFileWriter, ConstructionGivesSixteenEmptyTracks)
{
    // The arguments land in tempo (133), each track's startValue (2.5) and the division (960).
    MidiFileWriter writer(133, 2.5, 960);
    EXPECT_EQ(writer.division, 960u);
    EXPECT_EQ(writer.tempo, 133u);
    EXPECT_EQ(writer.lastEventTime, 0u);
    EXPECT_EQ(writer.bigEndian, 1);
    EXPECT_TRUE(writer.path.empty());
    EXPECT_EQ(writer.file, nullptr);
    for (const MidiTrack& track : writer.tracks)
    {
        EXPECT_TRUE(track.events.empty());
        EXPECT_EQ(track.ticksPerBeat, 960u);
        EXPECT_EQ(track.startValue, 2.5);
    }
    EXPECT_EQ(writer.countUsedTracks(), 0);
}

TEST(MidiFileWriter, EmptyFileHoldsOneEmptyTrack)
{
    MidiFileWriter writer(120, 0.0, 480);
    // The header is length 6, format 0, one track and division 480 (0x01E0); the track length is
    // 19 = 7 + 8 + 4.
    const Bytes expected = concat({{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0},
                                   {'M', 'T', 'r', 'k', 0, 0, 0, 19},
                                   kTempo120,
                                   kTimeSignature,
                                   kEnd});
    EXPECT_EQ(writeAndRead(writer, "empty.mid"), expected);
}

TEST(MidiFileWriter, NotesAndTempoInTwoTracks)
{
    MidiFileWriter writer(120, 0.0, 480);
    addEvent(writer.tracks[0], 0, 0x90, 60, 100);
    addEvent(writer.tracks[0], 480, 0x80, 60, 0);
    writer.tracks[0].events.push_back(nullptr); // skipped
    addEvent(writer.tracks[0], 608, 0x90, 62, 100);
    addEvent(writer.tracks[0], 608 + 16383, 0x80, 62, 0);
    addEvent(writer.tracks[5], 128, 0x91, 64, 127); // deltas start again from 0 in every track
    // Format 1 with two tracks: only tracks 0 and 5 hold events. Track 0 is 38 = 7 + 8 + 4 + 5 + 5
    // + 5 + 4 bytes: 480 becomes 0x83 0x60 (3 × 128 + 96), 128 becomes 0x81 0x00 and 16383 becomes
    // 0xFF 0x7F.
    const Bytes expected = concat({{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0},
                                   {'M', 'T', 'r', 'k', 0, 0, 0, 38},
                                   kTempo120,
                                   kTimeSignature,
                                   {0x00, 0x90, 60, 100},
                                   {0x83, 0x60, 0x80, 60, 0},
                                   {0x81, 0x00, 0x90, 62, 100},
                                   {0xFF, 0x7F, 0x80, 62, 0},
                                   kEnd,
                                   {'M', 'T', 'r', 'k', 0, 0, 0, 24},
                                   kTempo120,
                                   kTimeSignature,
                                   {0x81, 0x00, 0x91, 64, 127},
                                   kEnd});
    EXPECT_EQ(writeAndRead(writer, "notes.mid"), expected);
}

TEST(MidiFileWriter, OneUsedTrackIsFormatZeroAndLittleEndianWhenAsked)
{
    MidiFileWriter writer(60, 0.0, 96);
    writer.bigEndian = 0;
    addEvent(writer.tracks[3], 5, 0x90, 1, 2);
    // Little-endian reverses the length and header words: 6, format 0, one track, division 96. The
    // track is 23 = 7 + 8 + 4 + 4 bytes, and 0x0F4240 is 1000000 for tempo 60.
    const Bytes expected = concat({{'M', 'T', 'h', 'd', 6, 0, 0, 0, 0, 0, 1, 0, 96, 0},
                                   {'M', 'T', 'r', 'k', 23, 0, 0, 0},
                                   {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, // tempo bytes stay big-endian
                                   kTimeSignature,
                                   {0x05, 0x90, 1, 2},
                                   kEnd});
    EXPECT_EQ(writeAndRead(writer, "littleendian.mid"), expected);
}

TEST(MidiFileWriter, TempoFieldIsLimitedToThreeBytes)
{
    struct Case
    {
        uint32_t tempo;
        uint32_t micros;
    };
    // micros is 60000000 / tempo capped at 0xFFFFFF: tempo 3 would give 20000000, so it is capped,
    // and tempo 0 gives the cap too.
    const Case cases[] = {{120, 500000}, {60, 1000000}, {4, 15000000}, {3, 0xFFFFFF}, {1, 0xFFFFFF}, {0, 0xFFFFFF}};
    for (const Case& c : cases)
    {
        MidiFileWriter writer(c.tempo, 0.0, 480);
        EXPECT_EQ(writer.tempoMicros(), c.micros) << c.tempo;
        const Bytes b = writeAndRead(writer, "tempo.mid");
        // The file is 14 header bytes, 8 track-chunk bytes and 19 event bytes; bytes 26 to 28 are
        // the tempo value.
        ASSERT_EQ(b.size(), 14u + 8 + 19);
        EXPECT_EQ((uint32_t(b[26]) << 16) | (uint32_t(b[27]) << 8) | b[28], c.micros) << c.tempo;
    }
}

TEST(MidiFileWriter, VariableLengthQuantities)
{
    struct Case
    {
        int32_t value;
        Bytes bytes;
    };
    // Seven bits per byte, with the high bit set on all but the last: 16384 is 0x81 0x80 0x00, and
    // a negative value writes 0.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0x10000000, {0xFF, 0xFF, 0xFF, 0x7F}}, // beyond four bytes: the largest value
        {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {-5, {0x00}},
    };
    for (const Case& c : cases)
    {
        MidiFileWriter writer(120, 0.0, 480);
        const std::string path = pathFor("varlen.bin");
        // writeVarLen writes to the open file and answers how many bytes it wrote.
        writer.file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(writer.file, nullptr);
        EXPECT_EQ(writer.writeVarLen(c.value), static_cast<int16_t>(c.bytes.size())) << c.value;
        std::fclose(writer.file);
        writer.file = nullptr;
        EXPECT_EQ(readBytes(path), c.bytes) << c.value;
    }
    MidiFileWriter closed(120, 0.0, 480);
    // Without an open file nothing is written: 0 bytes, and the header reports failure.
    EXPECT_EQ(closed.writeVarLen(5), 0);
    EXPECT_FALSE(closed.writeHeader());
}

// A wait of 2^28 ticks or more does not fit four bytes: that event comes as late as it can, and the running time
// follows what was written, so the next event keeps its distance.
TEST(MidiFileWriter, DeltasBeyondFourBytesAreLimited)
{
    MidiFileWriter writer(120, 0.0, 480);
    addEvent(writer.tracks[0], 0x10000005, 0x90, 60, 1);
    addEvent(writer.tracks[0], 0x10000006, 0x80, 60, 0);
    const Bytes b = writeAndRead(writer, "longwait.mid");
    // This skips the 14-byte header, the 8-byte chunk header and the 15 bytes of tempo and time
    // signature, and drops the 4 end bytes.
    const Bytes events(b.begin() + 14 + 8 + 15, b.end() - 4);
    // The first delta is capped at 0x0FFFFFFF, so the next delta is 0x10000006 - 0x0FFFFFFF = 7.
    EXPECT_EQ(events, (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1, 0x07, 0x80, 60, 0}));
}

TEST(MidiFileWriter, DataBytesStayBelow128)
{
    MidiFileWriter writer(120, 0.0, 480);
    addEvent(writer.tracks[0], 0, 0x90, 200, 255);
    const Bytes b = writeAndRead(writer, "databytes.mid");
    const Bytes events(b.begin() + 14 + 8 + 15, b.end() - 4);
    // The note 200 and velocity 255 are each clamped to 127.
    EXPECT_EQ(events, (Bytes{0x00, 0x90, 127, 127}));
}

TEST(MidiFileWriter, HeldNotesAreClosedAtTheQuantisedBeat)
{
    MidiFileWriter writer(120, 0.0, 480);
    MidiTrack& t = writer.tracks[2];
    addEvent(t, 0, 0x90, 60, 100);
    addEvent(t, 0, 0x90, 60, 90);  // two note-ons of one note: one note-off closes both
    addEvent(t, 10, 0x93, 40, 80); // another channel: closed on channel 1
    addEvent(t, 20, 0x90, 50, 80);
    addEvent(t, 30, 0x90, 50, 0); // velocity 0 ends it
    addEvent(t, 40, 0x90, 70, 80);
    addEvent(t, 50, 0x80, 70, 0);
    addEvent(t, 60, 0xB0, 7, 100);   // controllers do not count
    addEvent(t, 70, 0x90, 200, 100); // no such note: ignored, never indexes past the 128 counters
    t.events.push_back(nullptr);
    // 1.0021 × 240 = 240.504 lands on step 241 of 1/240 beat, and 241 × 480 / 240 = 482.
    writer.closeOpenNotes(1.0021); // 241/240 beat: 482 ticks (an integer division would give 480)
    // 10 events plus two note-offs: only notes 40 and 60 stay open, so they are closed in
    // ascending order, all with status 0x80.
    ASSERT_EQ(t.events.size(), 12u);
    const uint8_t closed[] = {40, 60};
    for (int i = 0; i < 2; ++i)
    {
        const MidiEvent& e = *t.events[10 + i];
        EXPECT_EQ(e.status, 0x80);
        EXPECT_EQ(e.data1, closed[i]);
        EXPECT_EQ(e.data2, 0);
        EXPECT_EQ(e.time, 482u);
    }
    for (int i = 0; i < MidiFileWriter::kTrackCount; ++i)
        EXPECT_TRUE(i == 2 || writer.tracks[i].events.empty()) << i;

    MidiFileWriter atZero(120, 0.0, 480);
    addEvent(atZero.tracks[0], 100, 0x90, 1, 1);
    // Beat 0 closes at time 0, even though the note began at 100.
    atZero.closeOpenNotes(0.0);
    ASSERT_EQ(atZero.tracks[0].events.size(), 2u);
    EXPECT_EQ(atZero.tracks[0].events[1]->time, 0u);
    // A negative, NaN or huge beat still appends exactly one note-off.
    for (double beat : {-3.0, std::nan(""), 1e300})
    {
        MidiFileWriter odd(120, 0.0, 480);
        addEvent(odd.tracks[0], 100, 0x90, 1, 1);
        odd.closeOpenNotes(beat);
        ASSERT_EQ(odd.tracks[0].events.size(), 2u) << beat;
    }
}

TEST(MidiFileWriter, FailuresAnswerZeroAndCloseTheFile)
{
    MidiFileWriter writer(120, 0.0, 480);
    // A missing folder and a null path both answer 0.
    EXPECT_EQ(writer.write(pathFor("no/such/folder.mid").c_str()), 0);
    EXPECT_EQ(writer.write(nullptr), 0);
    for (int i = 0; i < 3000; ++i)
        addEvent(writer.tracks[0], static_cast<uint32_t>(i * 10), 0x90, 60, 100);
    // A write that stops part-way leaves the earlier file whole and nothing beside it.
    const std::string full = pathFor("full.mid");
    // About 3000 four-byte events cannot fit under the 1024-byte limit below, so this write stops
    // part-way.
    writeBytes(full, {1, 2, 3});
    {
        KwFileSizeLimit limit(1024);
        EXPECT_EQ(writer.write(full.c_str()), 0);
    }
    EXPECT_EQ(writer.file, nullptr);
    EXPECT_EQ(readBytes(full), (Bytes{1, 2, 3}));
}

// The file replaces a link at its name (never writing through it) and keeps the mode of a file it replaces.
TEST(MidiFileWriter, AWriteReplacesALinkAndKeepsTheMode)
{
    const std::string path = pathFor("linked.mid");
    const std::string precious = pathFor("precious.txt");
    std::filesystem::remove(path);
    writeBytes(precious, {'p'});
    // path is a link to precious: the write must replace the link and leave precious holding 'p'.
    std::filesystem::create_symlink(precious, path);
    MidiFileWriter writer(120, 0.0, 480);
    ASSERT_EQ(writer.write(path.c_str()), 1);
    EXPECT_EQ(readBytes(precious), Bytes{'p'});
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    // The mode set here must survive the rewrite of the file.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_EQ(writer.write(path.c_str()), 1);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

} // namespace KW_TEST_FILE_ID
