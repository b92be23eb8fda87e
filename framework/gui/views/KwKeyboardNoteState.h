#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// The notes a keyboard view shows and the requests it queues for whatever produces the sound. The owner keeps
// the record; the views read `heldNotes` and append to the two lists, the producer (another thread) maintains
// `heldNotes` and drains the lists.
//
// The lists change only inside a two-flag handshake, in sequentially consistent order on both sides so that the
// two can never be inside together: the editor raises `editorHold` and then waits for `consumerBusy` to fall;
// the producer raises `consumerBusy` and then backs off when it sees `editorHold`. The editor's wait is bounded:
// a producer that never lets go costs one dropped change, never a hung UI thread.
struct KwKeyboardNoteState
{
    static constexpr int32_t kNotes = 128;
    // How long an edit waits for the producer before it gives up, and the sleep between looks.
    static constexpr int32_t kEditWaitMs = 2000;
    static constexpr int32_t kEditPollMs = 1;

    KwKeyboardNoteState()
    {
        for (auto& word : heldNotes)
            word.store(0);
        releaseRequests.reserve(kNotes);
        pressRequests.reserve(kNotes);
    }
    KwKeyboardNoteState(const KwKeyboardNoteState&) = delete;
    KwKeyboardNoteState& operator=(const KwKeyboardNoteState&) = delete;

    // Any thread. False for a note outside 0..127.
    bool isHeld(int32_t note) const
    {
        if (note < 0 || note >= kNotes)
            return false;
        return (heldNotes[note >> 5].load() >> (note & 31)) & 1u;
    }
    // Producer.
    void setHeld(int32_t note, bool held)
    {
        if (note < 0 || note >= kNotes)
            return;
        const uint32_t bit = 1u << (note & 31);
        if (held)
            heldNotes[note >> 5].fetch_or(bit);
        else
            heldNotes[note >> 5].fetch_and(~bit);
    }
    // 0 for a note outside 0..127.
    int32_t markOf(int32_t note) const { return note >= 0 && note < kNotes ? noteMarks[note] : 0; }

    // A press request: the signed 16-bit note in the low half, the unsigned 16-bit velocity in the high half.
    static uint32_t packPress(int32_t note, int32_t velocity)
    {
        return static_cast<uint16_t>(static_cast<int16_t>(note)) |
               (static_cast<uint32_t>(static_cast<uint16_t>(velocity)) << 16);
    }
    static int32_t pressNote(uint32_t entry) { return static_cast<int16_t>(entry & 0xFFFFu); }
    static int32_t pressVelocity(uint32_t entry) { return static_cast<int32_t>(entry >> 16); }

    // UI thread. Raises `editorHold` and waits for the producer to leave the lists; false (hold lowered again)
    // when it did not within editWaitMs.
    bool beginEdit()
    {
        editorHold.store(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(editWaitMs);
        while (consumerBusy.load() != 0)
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                editorHold.store(0);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kEditPollMs));
        }
        return true;
    }
    // UI thread.
    void endEdit() { editorHold.store(0); }

    // Producer. True when the lists are the producer's until endConsume; false while the editor holds
    // them (nothing to undo then). Never waits.
    bool beginConsume()
    {
        consumerBusy.store(1);
        if (editorHold.load() != 0)
        {
            consumerBusy.store(0);
            return false;
        }
        return true;
    }
    void endConsume() { consumerBusy.store(0); }

    // UI thread, inside beginEdit: appends a press unless the note sounds or is already requested.
    void requestPress(int32_t note, int32_t velocity)
    {
        if (isHeld(note))
            return;
        for (uint32_t entry : pressRequests)
            if (pressNote(entry) == note)
                return;
        pressRequests.push_back(packPress(note, velocity));
    }

    std::atomic<uint32_t> heldNotes[4];
    int8_t noteMarks[kNotes] = {};
    std::vector<int32_t> releaseRequests;
    std::vector<uint32_t> pressRequests;
    std::atomic<uint8_t> consumerBusy{0};
    std::atomic<uint8_t> editorHold{0};
    int32_t editWaitMs = kEditWaitMs;
};

// Told by the bitmap keyboards when a key is played with the mouse.
class KwKeyboardListener
{
  public:
    virtual ~KwKeyboardListener() = default;
    // UI thread.
    virtual void keyPressed(int note, int velocity, bool latched) = 0;
};
