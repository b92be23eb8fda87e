#pragma once

#include "plugin/KwEngineTypes.h"

#include <atomic>
#include <cstdint>

// What the instance asks of its editor object; the editor registers itself here for its lifetime.
class KwEditorClient
{
  public:
    virtual ~KwEditorClient() = default;
    // UI thread: shows the about box while the editor window is open; nothing while it is closed.
    virtual void showAboutBox() = 0;
};

// What the instance keeps for its editor: the page mask the page switches set (kept by the instance until the
// editor exists; page 0, the main page, starts shown), the count of redraw requests, and the editor's byte flag
// while an editor is registered. Any thread: the page words change by atomic read-modify-write, so switches
// applied on two threads never lose each other's bits.
struct KwEditorLink
{
    // Read and written only through testPage and setPage.
    FlagSet128 visiblePages{{1u, 0u, 0u, 0u}};
    std::atomic<uint32_t> redrawRequests{0};
    // Registered by the editor for the lifetime of the editor.
    const uint8_t* editorFlagByte = nullptr;
    KwEditorClient* client = nullptr;

    // What the editor shows of the audio thread's state, published once per block (audio thread) and read on the
    // editor's idle tick: the loop-range play position in steps, the Filter lane's cutoff as sent (0..1), and the
    // output peaks of the last block.
    std::atomic<float> stepPosition{0.0f};
    std::atomic<float> filterCutoff{0.0f};
    std::atomic<float> outputPeakLeft{0.0f};
    std::atomic<float> outputPeakRight{0.0f};

    // Audio thread, at the end of a block.
    void publishAudio(float step, float cutoff, float peakLeft, float peakRight)
    {
        stepPosition.store(step, std::memory_order_relaxed);
        filterCutoff.store(cutoff, std::memory_order_relaxed);
        outputPeakLeft.store(peakLeft, std::memory_order_relaxed);
        outputPeakRight.store(peakRight, std::memory_order_relaxed);
    }

    // UI thread: the redraw requests raised since the last call; at most one full redraw answers them all.
    bool takeRedrawRequest() { return redrawRequests.exchange(0, std::memory_order_relaxed) != 0; }

    // Bit n (0..127) of the page mask; false for any other n.
    bool testPage(int bit) const
    {
        if (bit < 0 || bit > 127)
            return false;
        auto& word = const_cast<uint32_t&>(visiblePages.words[bit >> 5]);
        return ((std::atomic_ref<uint32_t>(word).load(std::memory_order_relaxed) >> (bit & 31)) & 1u) != 0;
    }

    void setPage(int bit, bool on)
    {
        if (bit < 0 || bit > 127)
            return;
        std::atomic_ref<uint32_t> word(visiblePages.words[bit >> 5]);
        const uint32_t mask = 1u << (bit & 31);
        if (on)
            word.fetch_or(mask, std::memory_order_relaxed);
        else
            word.fetch_and(~mask, std::memory_order_relaxed);
    }

    // Marks the editor window for a full redraw once it is open; counted until the editor exists.
    void requestRedraw() { redrawRequests.fetch_add(1, std::memory_order_relaxed); }
};
