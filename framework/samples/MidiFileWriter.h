#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// One MIDI message of a track at an absolute time in ticks; it is written as its three bytes.
struct MidiEvent
{
    uint32_t time = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

// One of the writer's sixteen tracks: its events in time order (owned; null entries are skipped), the ticks per
// beat that place the closing note-offs, and a start value that the writing does not read.
struct MidiTrack
{
    MidiTrack() = default;
    MidiTrack(const MidiTrack&) = delete;
    MidiTrack& operator=(const MidiTrack&) = delete;

    std::vector<std::unique_ptr<MidiEvent>> events;
    uint32_t ticksPerBeat = 0;
    double startValue = 0.0;
};

// Writes up to sixteen tracks as a Standard MIDI File: a header chunk, then one track chunk per track that holds
// events, each starting with a tempo and a 4/4 time signature and ending with end-of-track; each track's length
// is patched once it is written.
class MidiFileWriter
{
  public:
    static constexpr int kTrackCount = 16;
    // The largest value a four-byte variable-length quantity holds.
    static constexpr uint32_t kMaxVarLen = 0x0FFFFFFF;
    // The largest tempo field (three bytes of microseconds per quarter note).
    static constexpr uint32_t kMaxTempoMicros = 0xFFFFFF;

    MidiFileWriter(uint32_t beatsPerMinute, double startValue, uint32_t ticksPerBeat);
    ~MidiFileWriter();
    MidiFileWriter(const MidiFileWriter&) = delete;
    MidiFileWriter& operator=(const MidiFileWriter&) = delete;

    // Writes the whole file through KwFileWriter (a temporary file beside it, renamed over it once whole); 1
    // written, 0 failed (the file is closed either way and the earlier file at the path stays).
    int write(const char* filePath);
    // Writes the header chunk to the open file; false when no file is open or a write fails.
    bool writeHeader();
    // The tracks whose event list is not empty.
    int countUsedTracks() const;
    // Appends a note-off (channel 1) for every note still held in each track, at the beat quantised to 1/240.
    void closeOpenNotes(double beat);
    // Writes a variable-length quantity (clamped to 0 .. kMaxVarLen); the bytes written, 0 on a failed write.
    int16_t writeVarLen(int32_t value);

    // Microseconds per quarter note of the tempo field: 60000000 / tempo, limited to three bytes.
    uint32_t tempoMicros() const;

    MidiTrack tracks[kTrackCount];
    uint32_t division = 0;
    uint32_t tempo = 0;
    uint32_t lastEventTime = 0;
    std::FILE* file = nullptr;
    std::string path;
    uint8_t bigEndian = 1;

  private:
    bool writeBytes(const void* bytes, std::size_t n);
    bool writeWord(uint32_t v);
    bool writeHalf(uint16_t v);
    bool writeTrack(const MidiTrack& track);
    int failAndClose();
};
