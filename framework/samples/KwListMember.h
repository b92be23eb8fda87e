#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

class KwListMember;

// An owner of a fixed number of member lists (insertion order, members not owned). A reader of the lists raises
// listsInUse while it walks them; a writer raises listsBusy and waits for the reader to let go.
class KwListOwner
{
  public:
    static constexpr int kListCount = 4;
    // How long a writer waits for a reader before it gives up and leaves the lists as they were.
    static constexpr int kWaitMs = 2000;

    std::array<std::vector<KwListMember*>, kListCount> lists;
    std::atomic<uint8_t> listsBusy{0};
    std::atomic<uint8_t> listsInUse{0};
    std::atomic<uint8_t> stopWaiting{0};
};

class KwListMember
{
  public:
    explicit KwListMember(KwListOwner* o = nullptr) : owner(o) {}

    // Any thread but the audio thread: takes the member out of the list it is in and appends it to list newIndex (-1:
    // none), under the owner's busy flag. False, with nothing moved, for an index that names no list or when a reader
    // holds the lists past the owner's wait.
    bool moveToList(int32_t newIndex)
    {
        if (owner == nullptr || newIndex < -1 || newIndex >= KwListOwner::kListCount)
            return false;
        owner->listsBusy.store(1);
        for (int waited = 0; owner->listsInUse.load() != 0 && owner->stopWaiting.load() == 0; ++waited)
        {
            if (waited >= KwListOwner::kWaitMs)
            {
                owner->listsBusy.store(0);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (listIndex >= 0 && listIndex < KwListOwner::kListCount)
        {
            auto& from = owner->lists[static_cast<std::size_t>(listIndex)];
            for (auto it = from.begin(); it != from.end(); ++it)
            {
                if (*it == this)
                {
                    from.erase(it);
                    break;
                }
            }
        }
        if (newIndex != -1)
            owner->lists[static_cast<std::size_t>(newIndex)].push_back(this);
        owner->listsBusy.store(0);
        listIndex = newIndex;
        return true;
    }

    KwListOwner* owner = nullptr;
    int32_t listIndex = -1;
};
