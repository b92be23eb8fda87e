#pragma once

#include "framework/data/KwChunk.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The state chunk's own state in one instance, kept privately by the state codec (KwStateCodec.h): the chunk the
// host's saves are written into, the program bank position the state records, the host chunk last refused with the
// state it left in place, and the verdict on the last host chunk. The host thread saves into the chunk and records
// the verdict; a load on any host thread clears the refused chunk and may set the bank position, which the UI
// thread also moves as it steps presets.
struct KwStateChunkStore
{
    static constexpr int32_t kPresetChunkVersion = 9;
    static constexpr int32_t kTailVersion = 21;
    // The host state's record of the play state (knob tables, step clock): a number no parameter record uses.
    static constexpr int32_t kPlayStateRecord = 1001;

    // Written by getChunk, its words valid until the next call.
    KwChunk stateChunk;
    // Moved by the UI thread's preset steps and by loads on host threads, read by the host's saves.
    std::atomic<int64_t> programBankPosition{0};
    // A host chunk that setChunk refused, handed back by getChunk while the state has not changed since, so that a
    // re-save does not overwrite the project's data with the state that stayed.
    std::vector<uint8_t> refusedHostChunk;
    std::vector<uint32_t> stateAtRefusal;
    // Set by a load on any thread: the kept chunk is dropped by the host's next getChunk, never under its feet.
    std::atomic<bool> refusedStale{false};
    // 1 when the last setChunk applied the host's bytes, 0 when it refused them, -1 before any.
    std::atomic<int8_t> lastHostChunkTaken{-1};

    // Any host or UI thread: why the last chunk read was refused, empty when it was taken. One sentence, the first
    // failure found, naming the record at fault.
    void noteRefusal(std::string why)
    {
        const std::lock_guard<std::mutex> lock(refusalMutex);
        refusal = std::move(why);
    }
    std::string lastRefusal() const
    {
        const std::lock_guard<std::mutex> lock(refusalMutex);
        return refusal;
    }

  private:
    mutable std::mutex refusalMutex;
    std::string refusal;
};
