#include "platform/vst/AEffEditor.h"
#include "tests/aax/AAXTestSupport.h"
#include "tests/common/KwWaitFor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <atomic>
#include <string>
#include <thread>

namespace KW_TEST_FILE_ID
{

// The host parameter list while the editor has it rebuilt on the UI thread and host threads update and read
// parameters at the same time.
namespace
{
constexpr int kParams = 117;

// A plug-in whose values any thread may set and read, with an editor that does nothing: what the list is built
// from, without anything else shared between the threads.
class AtomicPlugin : public AudioEffectX
{
  public:
    explicit AtomicPlugin(audioMasterCallback cb) : AudioEffectX(cb, 1, kParams)
    {
        setNumInputs(2);
        setNumOutputs(2);
        setEditor(new IdleEditor(this));
    }
    void setParameter(VstInt32 index, float value) override
    {
        sets.fetch_add(1);
        if (index >= 0 && index < kParams)
            values[index].store(value);
    }
    float getParameter(VstInt32 index) override { return index >= 0 && index < kParams ? values[index].load() : 0; }
    void getParameterName(VstInt32 index, char* text) override { std::snprintf(text, 32, "P%d", index); }
    bool getParameterProperties(VstInt32 index, VstParameterProperties* p) override
    {
        p->flags = isSwitch(index) ? kVstParameterIsSwitch : 0;
        return true;
    }
    void processReplacing(float**, float**, VstInt32) override {}
    // What the editor does when it asks the host for a display update (a program change, say).
    void askForDisplayUpdate() { callHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f); }
    // What the loader thread does for a MIDI program change: new values for every parameter, then the request.
    void loadProgram(int program)
    {
        for (int p = 0; p < kParams; ++p)
            values[p].store(isSwitch(p) ? static_cast<float>((program + p) % 2)
                                        : static_cast<float>((program * 13 + p) % 100) / 99.0f);
        askForDisplayUpdate();
    }
    static bool isSwitch(int index) { return index % 10 == 3; }

    std::atomic<float> values[kParams] = {};
    std::atomic<int> sets{0};

  private:
    class IdleEditor : public AEffEditor
    {
      public:
        explicit IdleEditor(AudioEffect* effect) : AEffEditor(effect) {}
        bool getRect(ERect** r) override
        {
            *r = &rect;
            return true;
        }
        ERect rect{0, 0, 100, 100};
    };
};

AudioEffectX* createAtomicPlugin(audioMasterCallback cb)
{
    return new AtomicPlugin(cb);
}

class CountingController : public AAX_IController
{
  public:
    AAX_Result GetSampleRate(AAX_CSampleRate* rate) const override { return *rate = 48000.0, AAX_SUCCESS; }
    AAX_Result PostSetValueRequest(AAX_CParamID, double) override { return AAX_SUCCESS; }
    AAX_Result PostTouchRequest(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result PostReleaseRequest(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result PostPacket(AAX_CFieldIndex, const void*, uint32_t) override
    {
        packets.fetch_add(1);
        return AAX_SUCCESS;
    }
    std::atomic<int> packets{0};
};

// A host whose automation answers every request at once, on the thread that asks.
class AnsweringController : public CountingController
{
  public:
    AAX_Result PostSetValueRequest(AAX_CParamID id, double value) override
    {
        return effect->UpdateParameterNormalizedValue(id, value, AAX_eUpdateSource_Delegate);
    }
    AAX_CEffectParameters* effect = nullptr;
};

class TestContainer : public AAX_IViewContainer
{
  public:
    AAX_Result SetViewSize(AAX_Point&) override { return AAX_SUCCESS; }
    void* GetPtr() override { return &nativeWindow; }
    int nativeWindow = 0;
};

// An adapter over the plug-in whose values are atomics.
KwAAXWrapperParameters* createAtomicAdapter()
{
    threadPluginFactory = &createAtomicPlugin;
    setPluginFactory(&createThreadPlugin);
    auto* adapter = static_cast<KwAAXWrapperParameters*>(KwAAXWrapperParameters::create());
    threadPluginFactory = &createTestPlugin;
    return adapter;
}

// The adapter's custom view, opened in the container as a host opens it.
KwAAXWrapperParameters::KwAAXWrapperCustomView* openView(KwAAXWrapperParameters* adapter, TestContainer& container)
{
    auto* view = static_cast<KwAAXWrapperParameters::KwAAXWrapperCustomView*>(
        KwAAXWrapperParameters::KwAAXWrapperCustomView::create());
    view->Initialize(adapter, &container);
    return view;
}
} // namespace

// Two host threads set and read every parameter, pass after pass, while the UI thread keeps asking for display
// updates and running the view's timer, which rebuilds the list each time. No lookup may reach a freed parameter
// or miss one that the list holds, and every value set reaches the plug-in.
TEST(AAXParameterListThreads, UpdatesOnTwoHostThreadsWhileTheEditorRebuildsTheList)
{
    auto* adapter = createAtomicAdapter();
    ASSERT_NE(adapter, nullptr);
    CountingController controller;
    ASSERT_EQ(adapter->Initialize(&controller, nullptr), AAX_SUCCESS);
    auto& plugin = *static_cast<AtomicPlugin*>(adapter->getPlugin());
    TestContainer container;
    auto* view = openView(adapter, container);
    ASSERT_EQ(view->getAdapter(), adapter);

    std::atomic<bool> stop{false};
    std::atomic<int> passes[2] = {};
    std::atomic<int> refused{0};
    std::atomic<double> lastValue[kParams] = {};
    auto host = [&](int which)
    {
        for (int pass = 1; !stop.load(); ++pass)
        {
            // The two threads share the parameters: each sets its own half, then reads every one.
            for (int p = which; p < kParams; p += 2)
            {
                const double value = ((pass * 7 + p) % 100) / 99.0;
                const std::string id = std::to_string(p);
                if (adapter->UpdateParameterNormalizedValue(id.c_str(), value, AAX_eUpdateSource_Parameter) !=
                    AAX_SUCCESS)
                    refused.fetch_add(1);
                lastValue[p].store(value);
            }
            for (int p = 0; p < kParams; ++p)
            {
                double read = -1.0;
                if (adapter->GetParameterNormalizedValue(std::to_string(p).c_str(), &read) != AAX_SUCCESS ||
                    !(read >= 0.0 && read <= 1.0))
                    refused.fetch_add(1);
            }
            adapter->GenerateCoefficients();
            passes[which].fetch_add(1);
        }
    };
    std::thread first(host, 0);
    std::thread second(host, 1);

    // Rebuilds go on until both host threads have made two whole passes after the first rebuild.
    int rebuilds = 0;
    int startPasses[2] = {-1, -1};
    const bool overlapped = waitFor(
        [&]
        {
            plugin.askForDisplayUpdate();
            EXPECT_EQ(view->TimerWakeup(), AAX_SUCCESS);
            EXPECT_FALSE(adapter->isRebuildRequested());
            if (++rebuilds == 1)
                for (int k = 0; k < 2; ++k)
                    startPasses[k] = passes[k].load();
            return passes[0].load() >= startPasses[0] + 2 && passes[1].load() >= startPasses[1] + 2;
        });
    stop.store(true);
    first.join();
    second.join();
    EXPECT_TRUE(overlapped) << "the host threads stalled";
    EXPECT_EQ(refused.load(), 0);
    int32_t count = 0;
    EXPECT_EQ(adapter->GetNumberOfParameters(&count), AAX_SUCCESS);
    EXPECT_EQ(count, kParams + 1);
    for (int p = 0; p < kParams; ++p)
        EXPECT_EQ(plugin.values[p].load(), static_cast<float>(lastValue[p].load())) << "parameter " << p;
    EXPECT_GT(controller.packets.load(), 0);

    view->Uninitialize();
    view->Release();
    adapter->Uninitialize();
    adapter->Release();
}

// Program loads on the plug-in's loader thread put its values into the host's parameters while a host thread
// reads them and makes the packets, and the UI thread rebuilds the list the loads asked for. When all is done every
// host parameter shows the plug-in's value, and no host answer reached the plug-in again.
TEST(AAXParameterListThreads, ProgramLoadsOnTheLoaderThreadReachTheHostWhileTheEditorRebuildsTheList)
{
    auto* adapter = createAtomicAdapter();
    ASSERT_NE(adapter, nullptr);
    AnsweringController controller;
    controller.effect = adapter;
    ASSERT_EQ(adapter->Initialize(&controller, nullptr), AAX_SUCCESS);
    auto& plugin = *static_cast<AtomicPlugin*>(adapter->getPlugin());
    TestContainer container;
    auto* view = openView(adapter, container);

    std::atomic<bool> stop{false};
    std::atomic<int> loads{0}, reads{0}, refused{0};
    std::thread loader(
        [&]
        {
            for (int program = 1; !stop.load(); ++program)
            {
                plugin.loadProgram(program);
                loads.fetch_add(1);
            }
        });
    std::thread host(
        [&]
        {
            while (!stop.load())
            {
                for (int p = 0; p < kParams; ++p)
                {
                    double read = -1.0;
                    if (adapter->GetParameterNormalizedValue(std::to_string(p).c_str(), &read) != AAX_SUCCESS ||
                        !(read >= 0.0 && read <= 1.0))
                        refused.fetch_add(1);
                }
                adapter->GenerateCoefficients();
                reads.fetch_add(1);
            }
        });

    // The UI thread rebuilds whenever a load asked for it, until three rebuilds overlapped loads and reads.
    int rebuilds = 0;
    int startLoads = -1, startReads = -1;
    const bool overlapped = waitFor(
        [&]
        {
            const bool asked = adapter->isRebuildRequested();
            EXPECT_EQ(view->TimerWakeup(), AAX_SUCCESS);
            if (asked && ++rebuilds == 1)
            {
                startLoads = loads.load();
                startReads = reads.load();
            }
            return rebuilds >= 3 && loads.load() >= startLoads + 2 && reads.load() >= startReads + 2;
        });
    stop.store(true);
    loader.join();
    host.join();
    EXPECT_TRUE(overlapped) << "the threads stalled";
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(plugin.sets.load(), 0);
    for (int p = 0; p < kParams; ++p)
    {
        const float held = plugin.values[p].load();
        const double expected = AtomicPlugin::isSwitch(p) ? (held >= 0.5f ? 1.0 : 0.0) : static_cast<double>(held);
        double shown = -1.0;
        EXPECT_EQ(adapter->GetParameterNormalizedValue(std::to_string(p).c_str(), &shown), AAX_SUCCESS);
        EXPECT_EQ(shown, expected) << "parameter " << p;
    }

    view->Uninitialize();
    view->Release();
    adapter->Uninitialize();
    adapter->Release();
}

} // namespace KW_TEST_FILE_ID
