#pragma once

#include "framework/core/KwShared.h"
#include <atomic>
#include <cstdint>
#include <vector>

class KwChunk;
class KwChunkableClass;
struct KwPresetRecord;

// The plug-in operations the undo manager calls. The plug-in object implements them with the signatures of its
// own base classes, so that one override serves both.
class KwUndoPlugin
{
  public:
    virtual ~KwUndoPlugin() = default;
    virtual float getParameter(int32_t index) = 0;
    virtual void setParameter(int32_t index, float value) = 0;
    // Writes the whole state (section 0) into the chunk, running both passes itself.
    virtual void writePresetFile(KwChunk& chunk, int section, KwPresetRecord* description) = 0;
    virtual int loadPresetChunk(KwChunk& chunk, int section) = 0;
};

// One entry of the history: a parameter value (parameter >= 0), the chunk of one object (object set) or a
// snapshot of the whole state (neither). Owns its chunks.
struct KwUndoStep
{
    KwUndoStep();
    ~KwUndoStep();
    KwUndoStep(const KwUndoStep&) = delete;
    KwUndoStep& operator=(const KwUndoStep&) = delete;

    KwChunk* before = nullptr;
    KwChunk* after = nullptr;
    KwChunkableClass* object = nullptr;
    uint32_t beforeSize = 0;
    std::vector<uint8_t> beforeZipped;
    uint32_t afterSize = 0;
    std::vector<uint8_t> afterZipped;
    int32_t parameter = -1;
    const KwShared<float>* boundValue = nullptr;
    float valueBefore = 0.0f;
    float valueAfter = 0.0f;
};

// The bounded undo history of one plug-in instance. Pushes, undo and redo run on the UI thread.
class KwUndoManager
{
  public:
    static constexpr int32_t kDefaultLimit = 100;

    KwUndoManager() = default;
    virtual ~KwUndoManager();
    KwUndoManager(const KwUndoManager&) = delete;
    KwUndoManager& operator=(const KwUndoManager&) = delete;

    // Drops the redo steps above `index`, appends the step and keeps at most `limit` steps (the oldest goes).
    void push(KwUndoStep* step);
    // The same, except that while a step is being applied the step is deleted instead.
    void pushUnlessApplying(KwUndoStep* step);
    void undo();
    void redo();

    // Writes the whole state; with compression into `zipped` and `size` (chunk stays empty), else into `chunk`.
    void writeSnapshot(KwChunk& chunk, std::vector<uint8_t>& zipped, uint32_t& size);

    std::size_t stepCount() const { return steps.size(); }
    KwUndoStep* stepAt(std::size_t i) const { return i < steps.size() ? steps[i] : nullptr; }

    std::vector<int32_t> undoableParameters;
    std::vector<KwUndoStep*> steps;
    uint32_t snapshotReserve = 4096;
    uint64_t index = 0;
    KwUndoPlugin* plugin = nullptr;
    int32_t limit = kDefaultLimit;
    float undoAvailable = 0.0f;
    float redoAvailable = 0.0f;
    uint8_t compressSnapshots = 0;
    std::atomic<uint8_t> applying{0};
    std::atomic<uint8_t> busy{0};

  private:
    void captureRedoState(KwUndoStep& step);
    void restoreSnapshot(KwChunk* chunk, const std::vector<uint8_t>& zipped, uint32_t size);
};

// The widget hook: undo mode 0 records nothing, 1 one parameter (the control's tag), 2 the whole state.
void recordUndoForControl(KwUndoManager* manager, int32_t undoMode, int32_t tag);
void pushParameterUndo(KwUndoManager* manager, int32_t parameter);
void pushFullStateUndo(KwUndoManager* manager);
void pushChunkUndo(KwUndoManager* manager, KwChunkableClass* object);

// zlib deflate at level 9 in the zlib stream format, gathered in 8192-byte steps; the list is emptied first.
bool compressToVector(const void* source, uint64_t byteCount, std::vector<uint8_t>& out);
// Inflates a zlib stream into destination (one call that finishes the stream); the byte count, or -1.
int64_t inflateBytes(const std::vector<uint8_t>& in, void* destination, uint64_t size);
// Reads an object from a chunk written by writeStateChunk: the header first (a foreign magic is reported and
// the object is asked to read all the same). True when the object's reader answered 1.
bool readObjectChunk(KwChunkableClass& object, KwChunk& chunk);
