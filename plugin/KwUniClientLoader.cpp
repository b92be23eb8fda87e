#include "plugin/KwUniClient.h"

#include "framework/data/KwPathHelpers.h"
#include "framework/data/KwSettingsStore.h"
#include "framework/presets/KwProgramBank.h"

#include <chrono>
#include <new>

// The program-change loader. A program change on the audio thread records the newest program number and wakes
// one loader thread per instance, started with the instance: starting a thread from the audio thread would
// allocate there. While the loader runs programLoadBusy is 1 and the block process returns at once, so the
// state reader runs without a hold handshake.

void KwUniClient::requestProgramLoad(int32_t program)
{
    loader().pendingProgram.exchange(program);
    if (programLoadBusy.load() != 0)
        return;
    if (programLoadBusy.exchange(1) != 0)
        return;
    // A futex wake: no lock, no allocation.
    loader().wake.fetch_or(KwProgramLoaderState::kWakeLoad);
    loader().wake.notify_one();
}

void KwUniClient::programLoadThread(void* object)
{
    if (!object)
        return;
    auto* client = static_cast<KwUniClient*>(object);
    int32_t loaded = client->loader().pendingProgram.load();
    if (loaded != -1)
    {
        do
        {
            if (client->engineState.load() == kEngineShuttingDown)
                return;
            loaded = client->loader().pendingProgram.load();
            client->loadMidiProgram(loaded);
        } while (loaded != client->loader().pendingProgram.load());
    }
    // A change that arrives between the comparison above and the release below finds the loader busy and starts
    // nothing; the next block takes it up (startPendingProgramLoad) by comparing with this number.
    client->loader().loadedProgram.store(loaded);
    client->programLoadBusy.exchange(0);
}

void KwUniClient::startPendingProgramLoad()
{
    KW_ASSERT_AUDIO_THREAD();
    if (programLoadBusy.load() != 0)
        return;
    const int32_t pending = loader().pendingProgram.load();
    if (pending != loader().loadedProgram.load())
        requestProgramLoad(pending);
}

void KwUniClient::loadMidiProgram(int32_t program)
{
    const KwProgramBank* bank = presetFiles().programBank;
    const int32_t folder = bank ? bank->midiProgramsIndex() : -1;
    if (folder < 0 || program < 0)
        return;
    KwBankPresetRef preset = presetFromBank(bank, static_cast<uint64_t>(folder), static_cast<uint64_t>(program));
    if (!preset)
        return;
    {
        KwChunk chunk;
        const auto programLock = lockProgramState();
        // Section 0 takes the program's name only when the reader applied the preset: a refused or unreadable one
        // leaves the name of what is still playing.
        if (!openBankPreset(*preset, chunk, true) || !applyProgramChunk(chunk, true, true))
            return;
        presetFiles().sectionPresetName[0] = preset->name;
    }
    // The host reads the program's values back; outside the program lock, as after a host's program change.
    updateDisplay();
}

bool KwUniClient::applyProgramChunk(KwChunk& chunk, bool quiet, bool noWait)
{
    return applyPresetChunk(chunk, 0, false, quiet, noWait, false);
}

void KwUniClient::prepareProgramLoading()
{
    presetFiles().programBank = new (std::nothrow) KwProgramBank("kwe", 1, 110108);
    if (!makerHost)
    {
        // The default program; a missing file leaves the start state as it is.
        std::string path = presetFiles().presetFolder + "default.kwe";
        KwChunk chunk;
        if (chunk.loadWholeFile(path.c_str(), true))
        {
            chunk.position = 0;
            readPresetChunk(chunk, 0, false, true, false, false);
        }
    }
    loader().running.store(1);
    loader().thread = std::thread(
        [this]
        {
            for (;;)
            {
                loader().wake.wait(0);
                const uint32_t wake = loader().wake.exchange(0);
                if (wake & KwProgramLoaderState::kWakeStop)
                    break;
                if (wake & KwProgramLoaderState::kWakeLoad)
                    programLoadThread(this);
                // On this thread a rebuild never runs while a program loads from the bank.
                if (wake & KwProgramLoaderState::kWakeRebuildBank)
                {
                    buildMidiProgramList();
                    loader().bankRebuilds.fetch_add(1);
                    loader().bankRebuilds.notify_all();
                }
            }
            loader().running.store(0);
        });
}

void KwUniClient::shutDownProgramLoading()
{
    if (loader().thread.joinable())
    {
        // engineState is 6 already: a running load ends after the program it reads, which takes no wait of its
        // own (the reader runs with noWait), so the join below is bounded by one preset read.
        loader().wake.fetch_or(KwProgramLoaderState::kWakeStop);
        loader().wake.notify_one();
        for (int waited = 0; loader().running.load() != 0 && waited < KwProgramLoaderState::kStopWaitMs; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        loader().thread.join();
    }
    delete presetFiles().programBank;
    presetFiles().programBank = nullptr;
}

bool KwUniClient::requestMidiProgramListRebuild()
{
    if (loader().running.load() == 0)
        return false;
    loader().wake.fetch_or(KwProgramLoaderState::kWakeRebuildBank);
    loader().wake.notify_one();
    return true;
}

void KwUniClient::buildMidiProgramList()
{
    if (!presetFiles().programBank)
        return;
    rebuildProgramBankFromSettings(*presetFiles().programBank);
}
