/*
 * Writes the sixteen tracks as a Standard MIDI File. write opens a stream through KwFileWriter,
 * writes the header from the count of non-empty tracks, then passes each such track to writeTrack.
 * writeTrack writes delta times as variable-length quantities and each event as three raw bytes,
 * then goes back to fill in the chunk length. The open file and lastEventTime are members that
 * these steps share. closeOpenNotes only appends events, so its note-offs are saved only if it
 * runs before write.
 */
#include "MidiFileWriter.h"

#include "platform/win/KwFileWriter.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace
{
// A beat position in 1/240 beats as a 32-bit unsigned count: negative and NaN become 0, too large the largest.
uint32_t quantisedSteps(double beat)
{
    // Adding 0.5 rounds to the nearest step: beat 1.5 gives 360.5, stored as 360. The negated
    // comparison sends NaN to 0 along with negatives.
    const double steps = beat * 240.0 + 0.5;
    if (!(steps > 0.0))
        return 0;
    if (steps >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(steps);
}

// Ticks for a time in beats, truncated rather than rounded, with the same clamping as
// quantisedSteps: 2.0 beats at 480 ticks per beat gives 960.
uint32_t ticksAt(uint32_t ticksPerBeat, double t)
{
    const double ticks = static_cast<double>(ticksPerBeat) * t;
    if (!(ticks > 0.0))
        return 0;
    if (ticks >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(ticks);
}

uint8_t dataByte(uint8_t v)
{
    // A data byte has bit 7 clear; a larger value would be read back as a status byte.
    return v > 127 ? 127 : v;
}
} // namespace

MidiFileWriter::MidiFileWriter(uint32_t beatsPerMinute, double startValue, uint32_t ticksPerBeat)
    : division(ticksPerBeat), tempo(beatsPerMinute)
{
    for (MidiTrack& track : tracks)
    {
        track.startValue = startValue;
        track.ticksPerBeat = ticksPerBeat;
    }
}

MidiFileWriter::~MidiFileWriter()
{
    if (file != nullptr)
        std::fclose(file);
}

uint32_t MidiFileWriter::tempoMicros() const
{
    // Tempos below 4 (and 0) need more than the field's three bytes; they are written as its largest value.
    if (tempo == 0)
        return kMaxTempoMicros;
    // At 120 beats per minute this is 500000 microseconds per quarter note.
    const uint32_t micros = 60000000u / tempo;
    return micros > kMaxTempoMicros ? kMaxTempoMicros : micros;
}

bool MidiFileWriter::writeBytes(const void* bytes, std::size_t n)
{
    return file != nullptr && std::fwrite(bytes, 1, n, file) == n;
}

bool MidiFileWriter::writeWord(uint32_t v)
{
    uint8_t b[4];
    // Standard MIDI Files are big-endian; the flag defaults to 1, and clearing it writes the
    // fields low byte first.
    if (bigEndian)
        b[0] = uint8_t(v >> 24), b[1] = uint8_t(v >> 16), b[2] = uint8_t(v >> 8), b[3] = uint8_t(v);
    else
        b[0] = uint8_t(v), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v >> 16), b[3] = uint8_t(v >> 24);
    return writeBytes(b, 4);
}

bool MidiFileWriter::writeHalf(uint16_t v)
{
    uint8_t b[2];
    if (bigEndian)
        b[0] = uint8_t(v >> 8), b[1] = uint8_t(v);
    else
        b[0] = uint8_t(v), b[1] = uint8_t(v >> 8);
    return writeBytes(b, 2);
}

int MidiFileWriter::countUsedTracks() const
{
    int used = 0;
    for (const MidiTrack& track : tracks)
        if (!track.events.empty())
            ++used;
    return used;
}

bool MidiFileWriter::writeHeader()
{
    if (file == nullptr)
        return false;
    const int used = countUsedTracks();
    // Format 1 when several tracks will be written and format 0 for one. The count is at least 1
    // because write adds an empty track when no track has events. The division is the
    // constructor's ticks per beat, truncated to 16 bits.
    return writeBytes("MThd", 4) && writeWord(6) && writeHalf(used > 1 ? 1 : 0) &&
           writeHalf(static_cast<uint16_t>(used > 0 ? used : 1)) && writeHalf(static_cast<uint16_t>(division));
}

int16_t MidiFileWriter::writeVarLen(int32_t value)
{
    uint32_t v = value < 0 ? 0u : static_cast<uint32_t>(value);
    if (v > kMaxVarLen)
        v = kMaxVarLen;
    // Seven-bit groups are stacked with the most significant group in the lowest byte, and bit 7
    // is set on each byte but the last: 200 becomes 0x4881, written as 0x81 then 0x48. The
    // kMaxVarLen clamp keeps this to four groups, which fit the 32-bit buffer.
    uint32_t buffer = v & 0x7F;
    while ((v >>= 7) > 0)
        buffer = (buffer << 8) | (v & 0x7F) | 0x80;
    int16_t written = 0;
    for (;;)
    {
        const uint8_t byte = static_cast<uint8_t>(buffer);
        // A failed byte returns 0 even after earlier bytes went out.
        if (!writeBytes(&byte, 1))
            return 0;
        ++written;
        if (!(byte & 0x80))
            return written;
        buffer >>= 8;
    }
}

bool MidiFileWriter::writeTrack(const MidiTrack& track)
{
    if (!writeBytes("MTrk", 4))
        return false;
    // Where the length word goes; it is written as 0 now and overwritten once the track's size is
    // known.
    const long lengthAt = std::ftell(file);
    const uint32_t micros = tempoMicros();
    const uint8_t tempoEvent[7] = {0x00,           0xFF, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8),
                                   uint8_t(micros)};
    // Numerator 4, denominator 2 to the power 2, 24 MIDI clocks per click, eight 32nd notes per
    // quarter.
    static constexpr uint8_t kTimeSignature[8] = {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};
    if (lengthAt < 0 || !writeWord(0) || !writeBytes(tempoEvent, sizeof tempoEvent) ||
        !writeBytes(kTimeSignature, sizeof kTimeSignature))
        return false;
    lastEventTime = 0;
    for (const auto& event : track.events)
    {
        if (!event)
            continue;
        // Event times are absolute. An event earlier than the one before it gets a delta of 0
        // instead of a negative one.
        const int64_t difference = static_cast<int64_t>(event->time) - lastEventTime;
        uint32_t delta = difference < 0 ? 0u : static_cast<uint32_t>(difference);
        if (delta > kMaxVarLen)
        {
            // A longer wait does not fit four bytes; the event comes early and the running time follows what
            // was written, so the next events keep their distances.
            delta = kMaxVarLen;
            lastEventTime += delta;
        }
        else
        {
            lastEventTime = event->time;
        }
        // No running status is used, so each event takes three bytes after its delta.
        const uint8_t message[3] = {event->status, dataByte(event->data1), dataByte(event->data2)};
        if (writeVarLen(static_cast<int32_t>(delta)) == 0 || !writeBytes(message, 3))
            return false;
    }
    static constexpr uint8_t kEndOfTrack[4] = {0x00, 0xFF, 0x2F, 0x00};
    if (!writeBytes(kEndOfTrack, 4))
        return false;
    const long endAt = std::ftell(file);
    // The length excludes the length word itself, hence the extra 4. The stream then goes back to
    // the end so the next chunk follows.
    if (endAt < 0 || std::fseek(file, lengthAt, SEEK_SET) != 0 ||
        !writeWord(static_cast<uint32_t>(endAt - lengthAt - 4)) || std::fseek(file, endAt, SEEK_SET) != 0)
        return false;
    return true;
}

int MidiFileWriter::failAndClose()
{
    if (file != nullptr)
    {
        std::fclose(file);
        file = nullptr;
    }
    return 0;
}

int MidiFileWriter::write(const char* filePath)
{
    if (file != nullptr || filePath == nullptr)
        return 0;
    // Into a temporary file of the writer's, renamed over the path once whole.
    KwFileWriter writer;
    if (!writer.open(filePath))
        return 0;
    file = writer.openStream("wb");
    if (file == nullptr)
        return 0;
    path = filePath;
    if (!writeHeader())
        return failAndClose();
    bool wroteAny = false;
    for (const MidiTrack& track : tracks)
    {
        if (track.events.empty())
            continue;
        if (!writeTrack(track))
            return failAndClose();
        wroteAny = true;
    }
    // The header announces one track when none holds events: an empty one.
    if (!wroteAny && !writeTrack(tracks[0]))
        return failAndClose();
    // The result of closeStream also decides success, so a failure while finishing still gives 0.
    return writer.closeStream(file, true) ? 1 : 0;
}

void MidiFileWriter::closeOpenNotes(double beat)
{
    // The end time in beats, quantised to 1/240 beat and divided in floating point.
    const double t = static_cast<double>(quantisedSteps(beat)) / 240.0;
    for (MidiTrack& track : tracks)
    {
        // Per note number, note-ons with velocity above 0 count up, and note-offs or zero-velocity
        // note-ons count down. The channel is ignored, so one note number shares a count across
        // channels.
        int held[128] = {};
        for (const auto& event : track.events)
        {
            if (!event || event->data1 > 127)
                continue;
            const uint8_t kind = event->status & 0xF0;
            if (kind == 0x90 && event->data2 > 0)
                ++held[event->data1];
            else if (kind == 0x90 || kind == 0x80)
                --held[event->data1];
        }
        // Each track converts the same beat with its own ticks per beat.
        const uint32_t time = t > 0.0 ? ticksAt(track.ticksPerBeat, t) : 0;
        for (int note = 0; note < 128; ++note)
        {
            if (held[note] <= 0)
                continue;
            // Appends one note-off per held note number, however many times that note was held,
            // after the existing events.
            auto off = std::make_unique<MidiEvent>();
            off->time = time;
            off->status = 0x80;
            off->data1 = static_cast<uint8_t>(note);
            off->data2 = 0;
            track.events.push_back(std::move(off));
        }
    }
}
