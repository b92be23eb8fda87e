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
        if (index >= 0 && index < kParams)
            values[index].store(value);
    }
    float getParameter(VstInt32 index) override { return index >= 0 && index < kParams ? values[index].load() : 0; }
    void getParameterName(VstInt32 index, char* text) override { std::snprintf(text, 32, "P%d", index); }
    bool getParameterProperties(VstInt32 index, VstParameterProperties* p) override
    {
        p->flags = index % 10 == 3 ? kVstParameterIsSwitch : 0;
        return true;
    }
    void processReplacing(float**, float**, VstInt32) override {}
    // What the editor does when it asks the host for a display update (a program change, say).
    void askForDisplayUpdate() { callHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f); }

    std::atomic<float> values[kParams] = {};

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

class TestContainer : public AAX_IViewContainer
{
  public:
    AAX_Result SetViewSize(AAX_Point&) override { return AAX_SUCCESS; }
    void* GetPtr() override { return &nativeWindow; }
    int nativeWindow = 0;
};
} // namespace

// Two host threads set and read every parameter, pass after pass, while the UI thread keeps asking for display
// updates and running the view's timer, which rebuilds the list each time. No lookup may reach a freed parameter
// or miss one that the list holds, and every value set reaches the plug-in.
TEST(AAXParameterListThreads, UpdatesOnTwoHostThreadsWhileTheEditorRebuildsTheList)
{
    threadPluginFactory = &createAtomicPlugin;
    setPluginFactory(&createThreadPlugin);
    auto* adapter = static_cast<KwAAXWrapperParameters*>(KwAAXWrapperParameters::create());
    threadPluginFactory = &createTestPlugin;
    ASSERT_NE(adapter, nullptr);
    CountingController controller;
    ASSERT_EQ(adapter->Initialize(&controller, nullptr), AAX_SUCCESS);
    auto& plugin = *static_cast<AtomicPlugin*>(adapter->getPlugin());
    TestContainer container;
    auto* view = static_cast<KwAAXWrapperParameters::KwAAXWrapperCustomView*>(
        KwAAXWrapperParameters::KwAAXWrapperCustomView::create());
    view->Initialize(adapter, &container);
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

} // namespace KW_TEST_FILE_ID
