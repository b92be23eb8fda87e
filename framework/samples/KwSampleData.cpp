/*
 * Holds one sample's 16-bit channel buffers, loop points and file path, and moves them between a
 * chunk record, an audio file and edits. Buffers are built off to the side first. A writer then
 * takes the write lock, swaps the pointers in and releases the lock, so playback never meets a
 * half-built buffer. Each channel carries guard samples past its last frame, copied from the loop
 * start or from frame 0. A chunk record holds either a file path (a reference) or the frames
 * themselves (embedded). Reading it back restores the guards that writing left out.
 */
#include "KwSampleData.h"

#include "KwSamplePaths.h"
#include "KwSampleStream.h"

#include "platform/win/KwMessageBox.h"
#include "platform/win/KwSleep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// Sample words are moved in pieces so that a byte count always fits the chunk's 32-bit block operations.
constexpr uint64_t kWordsPerPiece = 1u << 20;

// The first guard as a chunk reader sets it: the loop start's sample when the loop is on and lies in the sample,
// else sample 0.
int16_t firstChunkGuard(const int16_t* channel, int32_t frames, bool loopOn, int32_t loopStart)
{
    // Frames 4 with the loop on at 2 gives channel[2]; a loop start of 9 lies outside the sample
    // and gives channel[0].
    return channel[loopOn && loopStart >= 0 && loopStart < frames ? loopStart : 0];
}

// For an odd frame count the upper half of the last word is the guard that follows the last frame; it is written
// as a reader would restore it, so that a record read and written again keeps its words.
void writeSampleWords(KwChunk& chunk, const int16_t* samples, int32_t frames, int16_t guard)
{
    // Two 16-bit frames make one 32-bit word, so whole counts the frame pairs, for example 5
    // frames give 2 whole words and one packed word.
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    const uint64_t whole = static_cast<uint64_t>(frames) / 2;
    for (uint64_t done = 0; done < whole;)
    {
        const uint64_t n = std::min(kWordsPerPiece, whole - done);
        // Each block is at most kWordsPerPiece words, that is 4 MiB, so the byte count stays far
        // below the 32-bit limit.
        chunk.writeBlock(bytes + done * 4, static_cast<uint32_t>(n * 4));
        done += n;
    }
    if ((frames & 1) != 0)
        chunk.writeInt(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(samples[frames - 1])) |
                                            (static_cast<uint32_t>(static_cast<uint16_t>(guard)) << 16)));
}

// destination null: the words are passed over.
void readSampleWords(KwChunk& chunk, int16_t* samples, uint64_t words)
{
    auto* bytes = reinterpret_cast<uint8_t*>(samples);
    // With no destination, skipped words are read into this 1 KiB scratch buffer, 256 words at a
    // time, which keeps the chunk's read position in step.
    uint32_t scratch[256];
    for (uint64_t done = 0; done < words;)
    {
        if (bytes == nullptr)
        {
            const uint64_t n = std::min<uint64_t>(256, words - done);
            chunk.readBlock(scratch, static_cast<uint32_t>(n * 4));
            done += n;
            continue;
        }
        const uint64_t n = std::min(kWordsPerPiece, words - done);
        chunk.readBlock(bytes + done * 4, static_cast<uint32_t>(n * 4));
        done += n;
    }
}

// Texts are C strings: what follows a NUL byte in the stored bytes is not part of them (and would not be
// written back).
void cutAtTerminator(std::string& text)
{
    // For example "ab\0cd" becomes "ab".
    text.resize(std::strlen(text.c_str()));
}

// Buffers of `frames` samples and `guards` guard samples, zeroed; null when the memory is not there (sizes come
// from files).
int16_t* newChannel(int64_t frames, int guards)
{
    if (frames < 0)
        return nullptr;
    // The trailing () zeroes every sample, guards included; a negative count has already returned
    // null above.
    return new (std::nothrow) int16_t[static_cast<std::size_t>(frames + guards)]();
}

std::string noMemoryText(uint64_t frames)
{
    // Stored as the sample's loadError so that a caller can show why the load failed.
    return "not enough memory for a sample of " + std::to_string(frames) + " frames";
}

// Guard g after a chunk read: the sample at base + g where base is the loop start when the loop is on and lies in
// the sample, else 0; a source past the last frame wraps to the start, so no copy comes from past the buffer.
void setChunkGuards(int16_t* channel, int32_t frames, bool loopOn, int32_t loopStart)
{
    if (frames <= 0)
        return;
    // The base is widened to 64 bits so base + g cannot overflow. For example, frames 3 with the
    // loop off give guards channel[0], channel[1], channel[2], channel[0].
    const int64_t base = loopOn && loopStart >= 0 && loopStart < frames ? loopStart : 0;
    for (int g = 0; g < 4; ++g)
        channel[frames + g] = channel[(base + g) % frames];
}
} // namespace

KwSampleData::KwSampleData() : KwChunkableClass() {}

KwSampleData::~KwSampleData()
{
    // A playback side that never lets go keeps its buffers: leaking them is safer than freeing memory it reads.
    if (lockForWrite())
    {
        freeBuffers();
        unlock();
    }
}

int16_t KwSampleData::toSample(float x)
{
    // Only NaN compares unequal to itself, and NaN maps to silence.
    if (!(x == x))
        return 0;
    if (x >= 32767.0f)
        return 32767;
    if (x <= -32768.0f)
        return -32768;
    // The cast truncates toward zero, so 1.9 gives 1 and -1.9 gives -1.
    return static_cast<int16_t>(x);
}

bool KwSampleData::lockForWrite()
{
    // The writer raises its flag before it polls inUse, and beginPlayback raises inUse before it
    // reads writeLock. A playback that starts late therefore backs off. The writer waits up to
    // kLockPolls polls of about 1 ms each, then lowers its flag and gives up.
    writeLock.store(1);
    for (int i = 0; inUse.load() != 0; ++i)
    {
        if (i >= kLockPolls)
        {
            writeLock.store(0);
            return false;
        }
        Sleep(1);
    }
    return true;
}

bool KwSampleData::beginPlayback()
{
    // A failed beginPlayback has already cleared inUse again, so the caller must not call
    // endPlayback for it.
    inUse.store(1);
    if (writeLock.load() != 0)
    {
        inUse.store(0);
        return false;
    }
    return true;
}

void KwSampleData::endPlayback()
{
    inUse.store(0);
}

void KwSampleData::freeBuffers()
{
    // A mono sample may share one buffer between both channels; it is deleted only once.
    if (right != left)
        delete[] right;
    delete[] left;
    left = nullptr;
    right = nullptr;
    frames = 0;
    framesF = 0.0f;
    // Clearing referencedFrames makes writeChunk treat the sample as truly empty, not as a missing
    // reference.
    referencedFrames = 0;
}

int32_t KwSampleData::firstUpwardCrossing(int32_t from) const
{
    if (left == nullptr)
        return -1;
    // The search starts at 1 at the earliest because each test looks one frame back. It finds a
    // negative frame followed by a positive one, so -3, 5 at frames 0 and 1 answers 1. A zero
    // frame never counts, since its product is 0.
    for (int32_t i = std::max(from, 1); i < frames; ++i)
        if (static_cast<int32_t>(left[i - 1]) * static_cast<int32_t>(left[i]) < 0 && left[i] > 0)
            return i;
    return -1;
}

void KwSampleData::writeChunk(KwChunk& chunk)
{
    if (writeEmpty != 0)
    {
        // These seven words read back as an empty sample: frame count 0 and every loop word 0.
        chunk.writeInt(kMarker);
        chunk.writeInt(kVersion);
        for (int i = 0; i < 5; ++i)
            chunk.writeInt(0);
        return;
    }
    // A reference whose file was missing keeps its frame count, so that the record survives a save unchanged.
    const bool missingReference = frames == 0 && embedded == 0 && referencedFrames > 0 && path != "empty";
    chunk.writeInt(kMarker);
    chunk.writeInt(kVersion);
    // The record is: marker, version, frame count, embedded word, loop start, loop end, loop flag,
    // then either a path or rate, channel count, sample words and name.
    chunk.writeInt(missingReference ? referencedFrames : frames);
    chunk.writeInt(embedded);
    chunk.writeInt(loopStart);
    chunk.writeInt(loopEnd);
    chunk.writeInt(loopOn != 0 ? 1 : 0);
    if (missingReference)
    {
        chunk.writeString(path.c_str());
        return;
    }
    // A sample with no frames writes neither path nor data, which matches readChunk's count-0
    // branch.
    if (frames == 0)
        return;
    if (embedded == 0)
    {
        chunk.writeString(path.c_str());
        return;
    }
    const bool stereo = !isMono();
    chunk.writeFloat(sampleRate);
    chunk.writeInt(stereo ? 2 : 1);
    // Each channel takes (frames + 1) / 2 words. The guard is packed into the last word only when
    // the frame count is odd.
    writeSampleWords(chunk, left, frames, firstChunkGuard(left, frames, loopOn != 0, loopStart));
    if (stereo)
        writeSampleWords(chunk, right, frames, firstChunkGuard(right, frames, loopOn != 0, loopStart));
    chunk.writeString(name.c_str());
}

int32_t KwSampleData::readChunk(KwChunk& chunk, uint8_t skip)
{
    int32_t version = 0;
    // An old-layout record has no marker, so its first word is already the frame count and its
    // version stays 0.
    int32_t count = chunk.readInt();
    if (count == kMarker)
    {
        version = chunk.readInt();
        count = chunk.readInt();
    }
    const int32_t embeddedWord = chunk.readInt();
    const int32_t newLoopStart = chunk.readInt();
    const int32_t newLoopEnd = chunk.readInt();
    const int32_t newLoopOn = chunk.readInt();
    // Nothing is changed before this check, so a malformed header leaves the sample as it was.
    if (chunk.hasFailed() || count < 0)
        return kChunkReadMalformed;

    // The embedded word is kept with the loop words, so that a sample read from its words is written back with them.
    auto applyLoop = [&]
    {
        embedded = embeddedWord != 0 ? 1 : 0;
        loopStart = newLoopStart;
        loopEnd = newLoopEnd;
        loopOn = newLoopOn != 0 ? 1 : 0;
    };

    if (count == 0)
    {
        // With skip set, a record is parsed only to move past it, and the sample is left
        // untouched.
        if (skip != 0)
            return kChunkReadOk;
        if (!lockForWrite())
            return kChunkReadMalformed;
        freeBuffers();
        path = "empty";
        name = "empty";
        applyLoop();
        loaded = 1;
        unlock();
        return kChunkReadOk;
    }

    if (embeddedWord == 0)
    {
        std::string filePath;
        chunk.readString(filePath);
        cutAtTerminator(filePath);
        if (chunk.hasFailed())
            return kChunkReadMalformed;
        if (skip != 0)
            return kChunkReadOk;
        if (!lockForWrite())
            return kChunkReadMalformed;
        freeBuffers();
        path = "empty";
        name = "empty";
        applyLoop();
        unlock();
        // The path stays "empty" unless loadFile succeeds. That way a failed load leaves an empty
        // sample and not a stale buffer.
        loaded = 1;
        if (filePath.empty() || filePath == "empty")
            return kChunkReadOk;
        if (loadFile(filePath.c_str(), nullptr, nullptr))
        {
            if (chunk.reportFiles != 0)
                chunk.usedFiles.push_back(filePath);
            return kChunkReadOk;
        }
        if (chunk.reportFiles != 0)
            chunk.missingFiles.push_back(filePath);
        // Keeping the path and the stored count lets writeChunk write this record back unchanged
        // although no frames were loaded.
        path = filePath;
        referencedFrames = count;
        return 0;
    }

    float rate = sampleRate;
    // A version 0 record has no rate word, so the sample keeps its current rate.
    if (version > 0)
        rate = chunk.readFloat();
    const int32_t channels = chunk.readInt();
    if (chunk.hasFailed() || channels < 0 || channels > 2)
        return kChunkReadMalformed;
    // Stereo with count 5 needs 3 words per channel, so 6 words must remain. Checking this before
    // allocating means a huge count in a short chunk never allocates.
    const uint64_t words = (static_cast<uint64_t>(count) + 1) / 2;
    const int stored = std::min(channels, 2);
    if (!chunk.canRead(words * static_cast<uint64_t>(stored)))
    {
        chunk.markFailed();
        return kChunkReadMalformed;
    }
    std::unique_ptr<int16_t[]> newLeft;
    std::unique_ptr<int16_t[]> newRight;
    // A skipped read allocates nothing. readSampleWords then receives null pointers and only
    // passes over the words.
    if (skip == 0 && stored >= 1)
    {
        // The buffers are sized to count + 5, so setChunkGuards can write the guards at frames
        // through frames + 3 without leaving the buffer.
        newLeft.reset(newChannel(count, 5));
        if (stored >= 2)
            newRight.reset(newChannel(count, 5));
        if (newLeft == nullptr || (stored >= 2 && newRight == nullptr))
        {
            loadError = noMemoryText(static_cast<uint64_t>(count));
            chunk.markFailed();
            return kChunkReadMalformed;
        }
    }
    if (stored >= 1)
        readSampleWords(chunk, newLeft.get(), words);
    if (stored >= 2)
        readSampleWords(chunk, newRight.get(), words);
    std::string newName;
    chunk.readString(newName);
    cutAtTerminator(newName);
    if (chunk.hasFailed())
        return kChunkReadMalformed;
    if (skip != 0)
        return kChunkReadOk;

    const bool loopFlag = newLoopOn != 0;
    // The guards are set before the lock is taken, so the lock is held only for the pointer swap.
    if (newLeft)
        setChunkGuards(newLeft.get(), count, loopFlag, newLoopStart);
    if (newRight)
        setChunkGuards(newRight.get(), count, loopFlag, newLoopStart);
    if (!lockForWrite())
        return kChunkReadMalformed;
    freeBuffers();
    path = "empty";
    applyLoop();
    sampleRate = rate;
    if (newLeft)
    {
        left = newLeft.release();
        // A mono record leaves newRight empty, so right becomes null.
        right = newRight.release();
        frames = count;
        framesF = static_cast<float>(count);
    }
    name = newName;
    loaded = 1;
    unlock();
    return kChunkReadOk;
}

bool KwSampleData::loadFile(const char* filePath, ProgressCallback progress, void* context)
{
    loadError.clear();
    KwSampleStream stream;
    if (filePath == nullptr || stream.openRead(filePath) != KwSampleStream::kOpened)
        return false;
    const uint32_t count = stream.frameCount;
    // The limit keeps frames plus guard samples within int32_t for every later index.
    if (count > static_cast<uint32_t>(INT32_MAX - 8))
    {
        stream.close();
        return false;
    }
    const bool stereo = stream.channels == 2;
    std::unique_ptr<int16_t[]> newLeft(newChannel(count, 1));
    std::unique_ptr<int16_t[]> newRight(stereo ? newChannel(count, 1) : nullptr);
    {
        // Both float buffers are allocated even for mono because readFramesFloat takes two
        // destinations. At least one element is allocated so that a zero-frame file still gets
        // valid pointers.
        const std::size_t floats = std::max<uint32_t>(count, 1);
        std::unique_ptr<float[]> floatLeft(new (std::nothrow) float[floats]);
        std::unique_ptr<float[]> floatRight(new (std::nothrow) float[floats]);
        if (newLeft == nullptr || (stereo && newRight == nullptr) || floatLeft == nullptr || floatRight == nullptr)
        {
            loadError = noMemoryText(count);
            stream.close();
            return false;
        }
        stream.progressCallback = progress;
        stream.progressContext = context;
        if (stream.readFramesFloat(floatLeft.get(), floatRight.get()) != 1)
        {
            stream.close();
            return false;
        }
        for (uint32_t i = 0; i < count; ++i)
            newLeft[i] = toSample(floatLeft[i] * 32767.0f);
        if (stereo)
            for (uint32_t i = 0; i < count; ++i)
                newRight[i] = toSample(floatRight[i] * 32767.0f);
    }
    if (!lockForWrite())
    {
        stream.close();
        return false;
    }
    // The old buffers are only detached under the lock and are deleted after unlock, once playback
    // can no longer reach them.
    int16_t* oldLeft = left;
    int16_t* oldRight = right != left ? right : nullptr;
    frames = static_cast<int32_t>(count);
    framesF = static_cast<float>(frames);
    referencedFrames = 0;
    left = newLeft.release();
    // A file load gives each channel one guard, a copy of frame 0.
    left[frames] = frames > 0 ? left[0] : 0;
    right = newRight.release();
    if (right != nullptr)
        right[frames] = frames > 0 ? right[0] : 0;
    sampleRate = static_cast<float>(stream.sampleRate);
    unlock();
    delete[] oldLeft;
    delete[] oldRight;

    path = filePath;
    name = fileBaseName(filePath);
    // A file load moves loop end to the last frame plus 1 but leaves loop start and the loop flag
    // as they were.
    loopEnd = frames;
    // Playback then begins at the first upward zero crossing. With no crossing, startOffset keeps
    // its old value.
    const int32_t crossing = firstUpwardCrossing(1);
    if (crossing >= 0)
        startOffset = crossing;
    loaded = 1;
    stream.close();
    return true;
}

bool KwSampleData::setSampleData(const int16_t* leftIn, const int16_t* rightIn, int32_t count, float rate)
{
    loadError.clear();
    if (leftIn == nullptr || count < 0 || count > INT32_MAX - 8)
        return false;
    std::unique_ptr<int16_t[]> newLeft(newChannel(count, 5));
    std::unique_ptr<int16_t[]> newRight(rightIn != nullptr ? newChannel(count, 5) : nullptr);
    if (newLeft == nullptr || (rightIn != nullptr && newRight == nullptr))
    {
        loadError = noMemoryText(static_cast<uint64_t>(count));
        return false;
    }
    // The input is copied before the lock is taken, so the caller keeps ownership of leftIn and
    // rightIn.
    std::copy(leftIn, leftIn + count, newLeft.get());
    if (rightIn != nullptr)
        std::copy(rightIn, rightIn + count, newRight.get());
    if (!lockForWrite())
        return false;
    freeBuffers();
    frames = count;
    framesF = static_cast<float>(count);
    left = newLeft.release();
    left[count] = count > 0 ? left[0] : 0;
    right = newRight.release();
    if (right != nullptr)
        right[count] = count > 0 ? right[0] : 0;
    sampleRate = rate;
    loaded = 1;
    if (onChanged != nullptr)
        onChanged(this, onChangedContext);
    unlock();
    // The start crossing is searched after unlock because the search only reads left.
    findStartCrossing();
    return true;
}

bool KwSampleData::exportWav(const char* folder)
{
    // Nothing to export: an earlier export of the same name is not replaced by an empty file.
    if (!holdsFrames())
        return false;
    const std::string filePath = joinPath(folder != nullptr ? folder : "", name + ".wav");
    KwSampleStream stream;
    if (stream.openWrite(filePath.c_str()) != 1)
        return false;
    // Outside the range of uint32_t, the stream's own rate stays.
    if (sampleRate >= 1.0f && sampleRate < 4294967040.0f)
        stream.sampleRate = static_cast<uint32_t>(sampleRate);
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<float>(left[i]) * 3.0517578e-05f;
    // The stream puts the file in place only when writeFrames wrote it whole.
    return stream.writeFrames(samples.data(), samples.data(), static_cast<uint32_t>(samples.size())) == 1 &&
           stream.close() == 1;
}

void KwSampleData::clear()
{
    // When the lock cannot be taken, the buffers, path and name all stay as they were.
    if (!lockForWrite())
        return;
    freeBuffers();
    unlock();
    path = "empty";
    name = "empty";
}

float KwSampleData::getPeak() const
{
    if (frames <= 0)
        return 0.0f;
    int32_t peak = 0;
    // A mono sample skips right, which may alias left; a frame of -32768 gives a peak of 32768.
    for (const int16_t* channel : {left, isMono() ? nullptr : right})
        if (channel != nullptr)
            for (int32_t i = 0; i < frames; ++i)
                peak = std::max(peak, std::abs(static_cast<int32_t>(channel[i])));
    return static_cast<float>(peak);
}

void KwSampleData::findStartCrossing()
{
    if (left == nullptr || frames < 2)
        return;
    const int32_t crossing = firstUpwardCrossing(1);
    if (crossing >= 0)
        startOffset = crossing;
}

void KwSampleData::normalize(float level)
{
    const int32_t peak = static_cast<int32_t>(getPeak());
    if (peak == 0 || frames < 1)
        return;
    // For example, peak 16384 and level 1 give a gain of about 1.98, so 16384 becomes 32437; the
    // 0.99 leaves headroom below full scale.
    const float gain = 0.99f * level * (32767.0f / static_cast<float>(peak));
    for (int16_t* channel : {left, isMono() ? nullptr : right})
        if (channel != nullptr)
            for (int32_t i = 0; i < frames; ++i)
                channel[i] = toSample(static_cast<float>(channel[i]) * gain);
}

void KwSampleData::applyGain(float gain)
{
    if (frames < 0 || left == nullptr)
        return;
    for (int16_t* channel : {left, isMono() ? nullptr : right})
        if (channel != nullptr)
            for (int32_t i = 0; i <= frames; ++i)
                channel[i] = toSample(static_cast<float>(channel[i]) * gain);
}

void KwSampleData::snapLoopPointBack(bool loopStartPoint, int32_t at)
{
    if (at == -1)
        at = std::min(loopStartPoint ? loopStart : loopEnd, frames - 1);
    // A position past the sample would index beyond the buffer.
    at = std::min(at, frames - 1);
    if (left == nullptr || at <= 0)
        return;
    for (int32_t i = at - 1; i >= 1; --i)
    {
        // This finds a negative frame i whose next frame is positive, that is, the last frame
        // before an upward crossing at or below at.
        if (static_cast<int32_t>(left[i]) * static_cast<int32_t>(left[i + 1]) < 0 && left[i] < 0)
        {
            if (loopStartPoint && i < loopEnd)
                loopStart = i;
            else if (!loopStartPoint && i > loopStart)
                loopEnd = i;
            // The search stops at the nearest crossing even when it would not keep loop start
            // below loop end; in that case neither point moves.
            return;
        }
    }
}

void KwSampleData::snapLoopToZeroCrossing(bool start, int32_t from)
{
    if (from == -1)
        from = start ? loopStart : loopEnd;
    const int32_t i = std::max(from, 0);
    if (left == nullptr || i >= frames)
        return;
    // This searches forward from the frame after from. The new loop point is the first positive
    // frame of the crossing.
    for (int32_t j = i + 1; j < frames; ++j)
    {
        // The previous sample negative and this one positive; the product fits 32 bits for 16-bit samples.
        if (static_cast<int32_t>(left[j - 1]) * static_cast<int32_t>(left[j]) < 0 && left[j] > 0)
        {
            if (start && j < loopEnd)
                loopStart = j;
            else if (!start && j > loopStart)
                loopEnd = j;
            return;
        }
    }
}

void KwSampleData::snapLoopPointsForward(int32_t start, int32_t end)
{
    if (left == nullptr)
        return;
    if (start == -1)
        start = loopStart;
    start = std::max(start, 0);
    if (start < frames)
    {
        // The search starts after start, so a point already on a crossing moves to the next one.
        const int32_t i = firstUpwardCrossing(start + 1);
        if (i >= 0 && i < loopEnd)
            loopStart = i;
    }
    if (end == -1)
        end = loopEnd;
    if (end < 1)
        end = 0;
    // The end search runs after the start has moved, so it compares against the new loop start.
    if (end < frames)
    {
        const int32_t i = firstUpwardCrossing(end + 1);
        if (i >= 0 && i > loopStart)
            loopEnd = i;
    }
}

void KwSampleData::crossfadeLoop(int32_t n)
{
    // n may not exceed loop start or the loop length, and loop end must lie within the frames.
    // These conditions keep s at 0 or above and d below frames.
    if (n > loopStart || n > loopEnd - loopStart || loopEnd > frames || left == nullptr)
    {
        if (!messageBoxOpen.load())
            showMessageBox("xfade problem: loops: %d, loope :%d xfadesize %d samplesize:%d name:%s", loopStart, loopEnd,
                           n, frames, name.c_str());
        return;
    }
    // A zero or negative fade passes the checks above but changes nothing.
    if (n < 1)
        return;
    for (int16_t* channel : {left, isMono() ? nullptr : right})
    {
        if (channel == nullptr)
            continue;
        for (int32_t j = 0; j < n; ++j)
        {
            const float t = static_cast<float>(j) / static_cast<float>(n);
            const int32_t d = loopEnd - n + j;
            const int32_t s = loopStart - n + j;
            // For n 4, loop start 100 and loop end 200, frames 196..199 blend in frames 96..99. At
            // j 0 frame 196 stays whole; at j 3 it takes 75% of frame 99, so the audio just before
            // the loop end comes to resemble the audio before the loop start and the jump back at
            // the loop end lands on similar samples.
            channel[d] = toSample(static_cast<float>(channel[d]) * (1.0f - t) + static_cast<float>(channel[s]) * t);
        }
    }
}
