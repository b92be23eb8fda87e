#pragma once

#include "plugin/KwUniClient.h"

#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwProgramBank.h"
#include "tests/common/KwWaitFor.h"
#include "tests/presets/PresetTestFiles.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What a probe's state reader saw: the id word of every preset it was handed, in order, with its flags.
struct ProbeLog
{
    struct Read
    {
        int32_t id = -1;
        bool quiet = false, noWait = false;
    };
    std::mutex mutex;
    std::vector<Read> reads;
    std::set<int32_t> failing;     // ids whose read marks the chunk failed
    std::atomic<bool> gate{false}; // while set, a read waits (at most kEventBound)
    std::atomic<int> started{0};
    std::atomic<bool> destroying{false}; // set once the probe's destruction has begun

    std::vector<int32_t> ids()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int32_t> out;
        for (const Read& r : reads)
            out.push_back(r.id);
        return out;
    }
};

// Bank presets written by makeProbeBank carry their id as the first content word, at word 9 of the file.
constexpr uint32_t kProbeIdWord = 9;

// A plug-in object that records the bank presets it is asked to apply instead of reading them.
struct ProbeClient : KwUniClient
{
    explicit ProbeClient(std::shared_ptr<ProbeLog> log, audioMasterCallback host = nullptr)
        : KwUniClient(host, 0, 0), log(std::move(log))
    {
    }
    // The loader calls back into this class: it is stopped before this part is gone.
    ~ProbeClient() override
    {
        beginShutdown();
        log->destroying.store(true);
        shutDownProgramLoading();
    }
    using KwPluginBase::programLoadBusy;

    bool applyProgramChunk(KwChunk& chunk, bool quiet, bool noWait) override
    {
        chunk.position = kProbeIdWord;
        const int32_t id = chunk.readInt();
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->reads.push_back({id, quiet, noWait});
        }
        log->started.fetch_add(1);
        waitFor([this] { return !log->gate.load(); });
        std::lock_guard<std::mutex> lock(log->mutex);
        return log->failing.count(id) == 0;
    }

    std::shared_ptr<ProbeLog> log;
};

// A preset root with one sub-folder per entry of `folders` (name, preset count). Preset i of folder f is named
// <prefix><i> with the folder's first letter in lower case as prefix ("p" for "Midi Programs") and carries the
// id 100 f + i.
inline std::filesystem::path makeProbeBank(const std::string& rootName,
                                           const std::vector<std::pair<std::string, int>>& folders)
{
    const std::filesystem::path root = freshTestFolder(rootName);
    for (std::size_t f = 0; f < folders.size(); ++f)
    {
        const std::string& name = folders[f].first;
        const char prefix = name == "Midi Programs" ? 'p' : static_cast<char>(std::tolower(name[0]));
        std::filesystem::create_directories(root / name);
        for (int i = 0; i < folders[f].second; ++i)
        {
            PresetFileDef def;
            def.content = {static_cast<int32_t>(100 * f) + i, 0, 0, 0};
            writePreset(root / name / (std::string(1, prefix) + std::to_string(i) + ".kwe"), def);
        }
    }
    return root;
}

// Stores the root as "presetpath0" (after construction: a first construction sets the settings up) and rebuilds
// the client's bank from it.
inline void useProbeBank(KwUniClient& client, const std::filesystem::path& root)
{
    writeRegistryValue("presetpath0", folderText(root).c_str());
    client.buildMidiProgramList();
}

// Waits (at most kEventBound) until no program load runs.
inline bool waitForLoader(const KwUniClient& client)
{
    return waitFor([&client] { return client.programLoaderIdle(); });
}

// One program change as the host's event list brings it.
inline void sendProgramChange(KwUniClient& client, int program)
{
    VstMidiEvent event;
    event.midiData[0] = static_cast<char>(0xC0);
    event.midiData[1] = static_cast<char>(program);
    VstEvents list;
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&event);
    client.processEvents(&list);
}
