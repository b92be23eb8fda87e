/*
 * Wraps one AAX parameters adapter built over a KwUniClient so tests can save and restore its
 * state chunk as plain byte vectors. The constructor installs the factory, creates the adapter,
 * points the test controller at it and initialises it with the transport; the destructor
 * uninitialises and releases it.
 */
#pragma once

#include "plugin/KwUniClient.h"
#include "tests/aax/AAXTestSupport.h"

#include <new>
#include <vector>

// An adapter over the real plug-in object, for the verdict on restored states.
inline AudioEffectX* createUniClientForTest(audioMasterCallback hostCallback)
{
    return new (std::nothrow) KwUniClient(hostCallback, 0, 0);
}

struct UniClientInstance
{
    TestController controller;
    TestTransport transport;
    KwAAXWrapperParameters* adapter = nullptr;

    UniClientInstance()
    {
        // The factory is installed before create() so that it is in place when the adapter is
        // made.
        setPluginFactory(&createUniClientForTest);
        adapter = static_cast<KwAAXWrapperParameters*>(KwAAXWrapperParameters::create());
        controller.effect = adapter;
        adapter->Initialize(&controller, &transport);
    }
    ~UniClientInstance()
    {
        adapter->Uninitialize();
        adapter->Release();
    }
    // Copying is deleted because each copy's destructor would uninitialise and release the same
    // adapter again.
    UniClientInstance(const UniClientInstance&) = delete;
    UniClientInstance& operator=(const UniClientInstance&) = delete;

    std::vector<uint8_t> save()
    {
        uint32_t size = 0;
        adapter->GetChunkSize(kKwChunkID, &size);
        // BytesFor turns the payload size from GetChunkSize into the full buffer size, and the
        // vector owns that buffer.
        std::vector<char> storage(AAX_SPlugInChunk::BytesFor(size));
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
        if (adapter->GetChunk(kKwChunkID, chunk) != AAX_SUCCESS)
            return {};
        return std::vector<uint8_t>(chunk->fData, chunk->fData + chunk->fSize);
    }
    AAX_Result load(const std::vector<uint8_t>& bytes)
    {
        std::vector<char> storage(AAX_SPlugInChunk::BytesFor(bytes.size()));
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
        chunk->fSize = static_cast<int32_t>(bytes.size());
        // The copy is skipped for empty input, but a chunk with fSize 0 is still handed to
        // SetChunk.
        if (!bytes.empty())
            std::memcpy(chunk->fData, bytes.data(), bytes.size());
        return adapter->SetChunk(kKwChunkID, chunk);
    }
};
