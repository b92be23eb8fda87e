// Feeds untrusted bytes to the envelope file reader as a whole file: the header, then the envelope's words.
// Whatever the reader accepts must keep the envelope's invariants, survive its edit operations and write
// itself back to words the reader accepts again; whatever it refuses must leave the envelope as it was.
#include "framework/data/KwChunkableClass.h"
#include "framework/data/KwEnvelopeFile.h"
#include "platform/win/KwMessageBox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::vector<uint32_t> payloadOf(const KwFlexEnvelope& env)
{
    KwChunk chunk;
    env.writeChunk(chunk);
    chunk.allocateForWriting();
    chunk.position = 0;
    env.writeChunk(chunk);
    return std::vector<uint32_t>(chunk.words, chunk.words + chunk.position);
}

void checkInvariants(const KwFlexEnvelope& env)
{
    check(env.count >= KwFlexEnvelope::kMinPoints && env.count <= KwFlexEnvelope::kMaxPoints);
    check(env.sustainStart >= -1 && env.sustainStart < env.count);
    check(env.sustainEnd >= -1 && env.sustainEnd < env.count);
    check(env.points[0].time == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quietMessages.store(true);
    std::vector<uint32_t> words((size + 3) / 4, 0);
    if (size > 0)
        std::memcpy(words.data(), data, size);

    float beat = 480.0f;
    KwFlexEnvelope env;
    env.beatLength = &beat;
    const std::vector<uint32_t> before = payloadOf(env);

    KwChunk chunk;
    chunk.borrow(words.data(), size);
    if (!chunk.readHeader())
        return 0;
    if (env.readChunk(chunk) != kChunkReadOk)
    {
        check(payloadOf(env) == before);
        return 0;
    }
    checkInvariants(env);

    // What was accepted writes itself back to words that the reader accepts again.
    const std::vector<uint32_t> first = payloadOf(env);
    KwFlexEnvelope again;
    again.beatLength = &beat;
    KwChunk copy;
    copy.borrow(first.data(), first.size() * 4);
    check(again.readChunk(copy) == kChunkReadOk);

    // The edit operations keep their limits on whatever was loaded.
    const int32_t last = env.points[env.count - 1].time;
    const int32_t after = last < INT32_MAX ? last + 1 : last;
    for (int32_t t : {-1, 0, 1, last / 2, last - 1, last, after})
        (void)env.levelAt(t);
    (void)env.findPoint(-1, after, 0.5f);
    (void)env.findSegmentHandle(-1, after);
    env.insertPoint(last / 3, 0.5f);
    checkInvariants(env);
    env.deletePoint(env.count / 2);
    env.deletePoint(0);
    env.deletePoint(-1);
    checkInvariants(env);
    env.setPointTime(1, last / 4);
    env.setPointLevel(-1, 0.5f);
    env.snapTimesToGrid();
    env.reverseLevels();
    env.mirrorLevels();
    env.nudgeLevels(2.0f);
    env.scaleTimes(0.5f);
    checkInvariants(env);
    (void)envelopeFileWords(env);
    return 0;
}
