/*
 * Keeps a bounded undo history for one plug-in instance, where each step holds one parameter's
 * value, one object's state chunk, or a whole-state snapshot that may be zlib-compressed. The push
 * functions capture the state before a change and hand the step to pushUnlessApplying, which
 * deletes it while undo or redo runs, so changes made by applying a step record nothing. Undo
 * first captures the state after the change, then restores the state before it; redo restores that
 * captured state. `index` counts applied steps: steps below it can be undone, and steps from it
 * upward can be redone.
 */
#include "framework/data/KwUndoManager.h"

#include "framework/data/KwChunk.h"
#include "framework/data/KwChunkableClass.h"
#include "platform/win/KwMessageBox.h"

#include <algorithm>
#include <zlib.h>

namespace
{
// Output buffer for each deflate call; the compressed bytes are appended to the vector in pieces
// of at most this size.
constexpr std::size_t kZipStep = 8192;

// Clears `applying` on every way out of undo and redo.
struct ApplyingScope
{
    explicit ApplyingScope(std::atomic<uint8_t>& f) : flag(f) { flag.store(1); }
    ~ApplyingScope() { flag.store(0); }
    std::atomic<uint8_t>& flag;
};
} // namespace

KwUndoStep::KwUndoStep() : before(new KwChunk) {}

KwUndoStep::~KwUndoStep()
{
    delete before;
    delete after;
}

KwUndoManager::~KwUndoManager()
{
    while (!steps.empty())
    {
        delete steps.back();
        steps.pop_back();
    }
}

void KwUndoManager::push(KwUndoStep* step)
{
    // Steps at and above `index` were undone, so a new push discards that redo branch; with 5
    // steps and index 3, steps 4 and 5 are deleted.
    while (steps.size() > index)
    {
        delete steps.back();
        steps.pop_back();
    }
    steps.push_back(step);
    // The history keeps `limit` steps: the oldest goes once one more is added.
    const std::size_t keep = static_cast<std::size_t>(std::max<int32_t>(limit, 1));
    while (steps.size() > keep)
    {
        delete steps.front();
        steps.erase(steps.begin());
    }
    // After a push every kept step can be undone and none can be redone.
    index = steps.size();
    undoAvailable = 1.0f;
    redoAvailable = 0.0f;
}

void KwUndoManager::pushUnlessApplying(KwUndoStep* step)
{
    // The step is owned here either way: pushed, or deleted while undo or redo is applying.
    if (applying.load() != 0)
    {
        delete step;
        return;
    }
    push(step);
}

void KwUndoManager::writeSnapshot(KwChunk& chunk, std::vector<uint8_t>& zipped, uint32_t& size)
{
    if (!plugin)
        return;
    if (!compressSnapshots)
    {
        plugin->writePresetFile(chunk, 0, nullptr);
        return;
    }
    KwChunk state;
    plugin->writePresetFile(state, 0, nullptr);
    // `position` counts 32-bit words, so 1000 words give 4000 bytes.
    const uint64_t bytes = static_cast<uint64_t>(state.position) * 4;
    zipped.clear();
    zipped.reserve(snapshotReserve);
    // On any failure `zipped` is emptied and `size` is 0, which restoreSnapshot turns into a chunk
    // without words.
    if (state.words == nullptr || state.hasFailed() || bytes > state.byteSize() ||
        !compressToVector(state.words, bytes, zipped))
    {
        zipped.clear();
        size = 0;
        return;
    }
    size = static_cast<uint32_t>(bytes);
    // The next snapshot reserves the uncompressed size of this one up front.
    snapshotReserve = size;
}

void KwUndoManager::captureRedoState(KwUndoStep& step)
{
    // Parameter steps read the current value again on every undo: from `boundValue` when set, else
    // from the plug-in, else 0.
    if (step.parameter >= 0)
    {
        step.valueAfter =
            step.boundValue ? step.boundValue->load() : (plugin ? plugin->getParameter(step.parameter) : 0.0f);
        return;
    }
    // Object and snapshot steps keep their after-state from the first undo on.
    if (step.after)
        return; // the first capture serves every later redo
    step.after = new KwChunk;
    if (step.object)
        writeStateChunk(*step.object, *step.after);
    else
        writeSnapshot(*step.after, step.afterZipped, step.afterSize);
}

void KwUndoManager::restoreSnapshot(KwChunk* chunk, const std::vector<uint8_t>& zipped, uint32_t size)
{
    if (!plugin)
        return;
    if (!compressSnapshots)
    {
        if (chunk)
            plugin->loadPresetChunk(*chunk, 0);
        return;
    }
    // An expansion that fails leaves the chunk without words, which the state reader ignores.
    std::vector<uint32_t> buffer;
    KwChunk expanded;
    if (size > 0)
    {
        // Rounds the byte count up to whole words: 4001 bytes need 1001 words.
        buffer.resize((static_cast<std::size_t>(size) + 3) / 4);
        // Only an expansion that yields exactly `size` bytes is lent to the chunk.
        if (inflateBytes(zipped, buffer.data(), size) == static_cast<int64_t>(size))
            expanded.borrow(buffer.data(), size);
    }
    plugin->loadPresetChunk(expanded, 0);
}

void KwUndoManager::undo()
{
    if (applying.load() != 0)
        return;
    ApplyingScope scope(applying);
    // Index 0 means nothing is left to undo.
    if (index == 0 || index > steps.size())
        return;
    KwUndoStep& step = *steps[index - 1];
    captureRedoState(step);
    if (step.parameter >= 0)
    {
        if (plugin)
            plugin->setParameter(step.parameter, step.valueBefore);
    }
    else if (step.object)
        readObjectChunk(*step.object, *step.before);
    else
        restoreSnapshot(step.before, step.beforeZipped, step.beforeSize);
    redoAvailable = 1.0f;
    --index;
    if (index == 0)
        undoAvailable = 0.0f;
}

void KwUndoManager::redo()
{
    if (applying.load() != 0)
        return;
    ApplyingScope scope(applying);
    if (index >= steps.size())
        return;
    KwUndoStep& step = *steps[index];
    if (step.parameter >= 0)
    {
        if (plugin)
            plugin->setParameter(step.parameter, step.valueAfter);
    }
    else if (step.object)
    {
        // An object step without an after-chunk is skipped here, though `index` still advances.
        if (step.after)
            readObjectChunk(*step.object, *step.after);
    }
    else
        restoreSnapshot(step.after, step.afterZipped, step.afterSize);
    ++index;
    if (index == steps.size())
        redoAvailable = 0.0f;
    undoAvailable = 1.0f;
}

void recordUndoForControl(KwUndoManager* manager, int32_t undoMode, int32_t tag)
{
    if (!manager || undoMode == 0)
        return;
    // Undo modes other than 1 and 2 record nothing.
    if (undoMode == 1)
        pushParameterUndo(manager, tag);
    else if (undoMode == 2)
        pushFullStateUndo(manager);
}

void pushParameterUndo(KwUndoManager* manager, int32_t parameter)
{
    if (!manager)
        return;
    const auto& list = manager->undoableParameters;
    // A parameter missing from the list is recorded as a full-state snapshot.
    if (std::find(list.begin(), list.end(), parameter) == list.end())
    {
        pushFullStateUndo(manager);
        return;
    }
    auto* step = new KwUndoStep;
    step->parameter = parameter;
    step->valueBefore = manager->plugin ? manager->plugin->getParameter(parameter) : 0.0f;
    manager->pushUnlessApplying(step);
}

void pushFullStateUndo(KwUndoManager* manager)
{
    // While `busy` is set no full-state step is recorded, and this includes the fallback from
    // pushParameterUndo.
    if (!manager || manager->busy.load() != 0)
        return;
    if (manager->applying.load() != 0)
        return; // the step would be deleted unpushed: skip writing the state at all
    auto* step = new KwUndoStep;
    step->parameter = -1;
    manager->writeSnapshot(*step->before, step->beforeZipped, step->beforeSize);
    manager->pushUnlessApplying(step);
}

void pushChunkUndo(KwUndoManager* manager, KwChunkableClass* object)
{
    if (!manager)
        return;
    if (!object)
    {
        pushFullStateUndo(manager);
        return;
    }
    auto* step = new KwUndoStep;
    step->object = object;
    // The object's state is captured now as the before-state; its after-state waits for the first
    // undo.
    writeStateChunk(*object, *step->before);
    manager->pushUnlessApplying(step);
}

bool compressToVector(const void* source, uint64_t byteCount, std::vector<uint8_t>& out)
{
    out.clear();
    // zlib takes its input length as uInt, so inputs above 32 bits are refused.
    if (byteCount > UINT32_MAX)
        return false;
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK)
        return false;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = static_cast<uInt>(byteCount);
    uint8_t output[kZipStep];
    int result = Z_OK;
    do
    {
        stream.next_out = output;
        stream.avail_out = kZipStep;
        // Z_FINISH is repeated until Z_STREAM_END, and each call fills at most one buffer.
        result = deflate(&stream, Z_FINISH);
        if (result == Z_STREAM_ERROR)
            break;
        out.insert(out.end(), output, output + (kZipStep - stream.avail_out));
    } while (result != Z_STREAM_END);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
    {
        out.clear();
        return false;
    }
    return true;
}

int64_t inflateBytes(const std::vector<uint8_t>& in, void* destination, uint64_t size)
{
    // Empty input or sizes beyond 32 bits give -1 before zlib is called.
    if (in.empty() || in.size() > UINT32_MAX || size > UINT32_MAX)
        return -1;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return -1;
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = static_cast<Bytef*>(destination);
    stream.avail_out = static_cast<uInt>(size);
    // A single call with Z_FINISH: the destination must hold the whole output, or the stream does
    // not end and the answer is -1.
    const int result = inflate(&stream, Z_FINISH);
    const int64_t produced = static_cast<int64_t>(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? produced : -1;
}

bool readObjectChunk(KwChunkableClass& object, KwChunk& chunk)
{
    // A chunk with neither words nor a backing stream has no header, so the object reads it
    // directly.
    if (chunk.words == nullptr && chunk.streamBacked == 0)
        return object.readChunk(chunk, 0) == 1;
    // A bad header is only reported; the object still reads the chunk.
    if (!chunk.readHeader())
        KwChunk::reportInvalidFormat(quietMessages.load());
    return object.readChunk(chunk, 0) == 1;
}
