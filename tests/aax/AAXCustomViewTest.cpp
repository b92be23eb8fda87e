#include "tests/aax/AAXTestSupport.h"

#include "platform/vst/AEffEditor.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <vector>

namespace KW_TEST_FILE_ID
{

// The adapter's view: it opens the plug-in's editor in the host's window, reports and forwards to it, and never
// reaches a view or an adapter that is gone.
namespace
{
using CustomView = KwAAXWrapperParameters::KwAAXWrapperCustomView;

// An editor that records what the view asks of it.
class RecordingEditor : public AEffEditor
{
  public:
    explicit RecordingEditor(AudioEffect* effect) : AEffEditor(effect) { rect = ERect{0, 0, 525, 770}; }
    bool getRect(ERect** r) override
    {
        *r = &rect;
        return true;
    }
    bool open(void* ptr) override
    {
        opened.push_back(ptr);
        return AEffEditor::open(ptr);
    }
    void close() override
    {
        ++closes;
        AEffEditor::close();
    }
    void idle() override { ++idles; }
    void draw(ERect* r) override { draws.push_back(*r); }
    ~RecordingEditor() override
    {
        if (closesAtEnd)
            *closesAtEnd = closes;
    }

    ERect rect;
    std::vector<void*> opened;
    int closes = 0;
    int idles = 0;
    std::vector<ERect> draws;
    // Where the editor leaves its close count when the plug-in deletes it.
    int* closesAtEnd = nullptr;
};

class TestContainer : public AAX_IViewContainer
{
  public:
    AAX_Result SetViewSize(AAX_Point& size) override
    {
        sizes.push_back(size);
        return answer;
    }
    void* GetPtr() override { return &nativeWindow; }

    int nativeWindow = 0;
    AAX_Result answer = AAX_SUCCESS;
    std::vector<AAX_Point> sizes;
};

CustomView* makeView()
{
    return static_cast<CustomView*>(CustomView::create());
}

RecordingEditor* giveEditor(TestInstance& instance)
{
    auto* editor = new RecordingEditor(&instance.plugin());
    instance.plugin().setEditor(editor);
    return editor;
}

bool sameRect(const ERect& a, const ERect& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
} // namespace

TEST(AAXCustomView, OpensTheEditorInTheHostWindowEachTimeTheContainerComes)
{
    TestInstance instance;
    RecordingEditor* editor = giveEditor(instance);
    TestContainer container;
    CustomView* view = makeView();
    view->Initialize(instance.adapter, &container);
    ASSERT_EQ(editor->opened.size(), 1u);
    EXPECT_EQ(editor->opened[0], &container.nativeWindow);
    EXPECT_EQ(view->getAdapter(), instance.adapter);
    EXPECT_EQ(instance.adapter->getViewLink(), view);

    view->SetViewContainer(nullptr);
    EXPECT_EQ(editor->closes, 1);
    view->SetViewContainer(&container);
    EXPECT_EQ(editor->opened.size(), 2u);
    EXPECT_EQ(editor->closes, 1);

    view->Uninitialize();
    EXPECT_EQ(editor->closes, 2);
    view->Release();
    EXPECT_EQ(instance.adapter->getViewLink(), nullptr);
}

TEST(AAXCustomView, ReportsTheEditorRectangleAsItsSize)
{
    struct Case
    {
        ERect rect;
        float width, height;
    };
    const Case cases[] = {
        {ERect{0, 0, 525, 770}, 770.0f, 525.0f},     // 100 %
        {ERect{0, 0, 1050, 1540}, 1540.0f, 1050.0f}, // a zoomed rectangle
        {ERect{10, 20, 535, 790}, 770.0f, 525.0f},   // a rectangle away from the origin
    };
    for (const Case& c : cases)
    {
        TestInstance instance;
        RecordingEditor* editor = giveEditor(instance);
        editor->rect = c.rect;
        TestContainer container;
        CustomView* view = makeView();
        view->Initialize(instance.adapter, &container);
        AAX_Point size;
        EXPECT_EQ(view->GetViewSize(&size), AAX_SUCCESS);
        EXPECT_EQ(size.horz, c.width);
        EXPECT_EQ(size.vert, c.height);

        // The plug-in's window-size request hands that size to the host's container.
        EXPECT_EQ(instance.plugin().askHost(audioMasterSizeWindow, static_cast<VstInt32>(c.width),
                                            static_cast<VstIntPtr>(c.height)),
                  1);
        ASSERT_EQ(container.sizes.size(), 1u);
        EXPECT_EQ(container.sizes[0].horz, c.width);
        EXPECT_EQ(container.sizes[0].vert, c.height);
        container.answer = AAX_ERROR_NOT_IMPLEMENTED;
        EXPECT_EQ(instance.plugin().askHost(audioMasterSizeWindow), 0); // the host refused
        view->Uninitialize();
        view->Release();
    }
}

TEST(AAXCustomView, WithoutAdapterOrEditorEveryCallAnswersTheNullObjectError)
{
    TestContainer container;
    AAX_Point size;
    AAX_Rect area{0, 0, 10, 10};

    // No adapter: the view was never given its parameters object.
    CustomView* lone = makeView();
    lone->SetViewContainer(&container);
    EXPECT_EQ(lone->GetViewSize(&size), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(lone->Draw(&area), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(lone->TimerWakeup(), AAX_ERROR_NULL_OBJECT);
    lone->Uninitialize();
    lone->Release();

    // An adapter whose plug-in has no editor: nothing opens and the adapter links no view.
    TestInstance instance;
    CustomView* view = makeView();
    view->Initialize(instance.adapter, &container);
    EXPECT_EQ(instance.adapter->getViewLink(), nullptr);
    EXPECT_EQ(view->GetViewSize(&size), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(view->Draw(nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(view->TimerWakeup(), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(instance.plugin().askHost(audioMasterSizeWindow), 0);
    EXPECT_TRUE(container.sizes.empty());
    view->Uninitialize();
    view->Release();
}

TEST(AAXCustomView, DrawGivesTheEditorTheAreaOrItsWholeRectangle)
{
    struct Case
    {
        bool withArea;
        AAX_Rect area;
        ERect expected;
    };
    const Case cases[] = {
        {false, {}, ERect{0, 0, 525, 770}},
        {true, {0.0f, 0.0f, 300.0f, 200.0f}, ERect{0, 0, 200, 300}},     // at the origin: the area itself
        {true, {10.0f, 20.0f, 100.0f, 50.0f}, ERect{10, 20, 60, 120}},   // far edges, not the size
        {true, {5.9f, 7.9f, 10.9f, 3.9f}, ERect{5, 7, 9, 18}},           // truncated toward zero
        {true, {0.0f, 0.0f, 1.0e9f, 1.0e9f}, ERect{0, 0, 32767, 32767}}, // clamped to int16
    };
    for (const Case& c : cases)
    {
        TestInstance instance;
        RecordingEditor* editor = giveEditor(instance);
        TestContainer container;
        CustomView* view = makeView();
        view->Initialize(instance.adapter, &container);
        AAX_Rect area = c.area;
        EXPECT_EQ(view->Draw(c.withArea ? &area : nullptr), AAX_SUCCESS);
        ASSERT_EQ(editor->draws.size(), 1u);
        const ERect& got = editor->draws[0];
        EXPECT_TRUE(sameRect(got, c.expected)) << got.top << "," << got.left << "," << got.bottom << "," << got.right;
        view->Uninitialize();
        view->Release();
    }
}

TEST(AAXCustomView, TimerRunsIdleAndRebuildsTheParameterListOnceWhenAsked)
{
    TestInstance instance;
    RecordingEditor* editor = giveEditor(instance);
    TestContainer container;
    CustomView* view = makeView();
    view->Initialize(instance.adapter, &container);
    AEffect* effect = instance.adapter->getEffectRecord();
    auto defaultOf5 = [&] { return instance.adapter->Parameters().GetParameterByID("5")->GetNormalizedDefaultValue(); };

    effect->setParameter(effect, 5, 0.875f);
    EXPECT_EQ(view->TimerWakeup(), AAX_SUCCESS);
    EXPECT_EQ(editor->idles, 1);
    EXPECT_NE(defaultOf5(), 0.875); // no rebuild was asked for

    instance.plugin().askHost(audioMasterUpdateDisplay);
    EXPECT_EQ(view->TimerWakeup(), AAX_SUCCESS);
    EXPECT_EQ(editor->idles, 2);
    EXPECT_FALSE(instance.adapter->isRebuildRequested());
    EXPECT_EQ(defaultOf5(), 0.875); // rebuilt with the plug-in's value as the default

    effect->setParameter(effect, 5, 0.25f);
    EXPECT_EQ(view->TimerWakeup(), AAX_SUCCESS);
    EXPECT_EQ(defaultOf5(), 0.875); // the request was spent
    view->Uninitialize();
    view->Release();
}

// The adapter's resize link must never reach a view that is gone, and a view must never reach an adapter that
// is gone, whichever of the two the host releases first.
TEST(AAXCustomView, NeitherSideKeepsALinkToTheOtherOnceItIsGone)
{
    // The container deleted: the plug-in's resize request reaches no container.
    {
        TestInstance instance;
        giveEditor(instance);
        TestContainer container;
        CustomView* view = makeView();
        view->Initialize(instance.adapter, &container);
        view->SetViewContainer(nullptr);
        EXPECT_EQ(instance.plugin().askHost(audioMasterSizeWindow), 0);
        EXPECT_TRUE(container.sizes.empty());
        view->Release(); // destroyed without Uninitialize: the link goes with it
        EXPECT_EQ(instance.adapter->getViewLink(), nullptr);
        EXPECT_EQ(instance.plugin().askHost(audioMasterSizeWindow), 0);
    }
    // The view destroyed with its container still attached.
    {
        TestInstance instance;
        RecordingEditor* editor = giveEditor(instance);
        TestContainer container;
        CustomView* view = makeView();
        view->Initialize(instance.adapter, &container);
        view->Release();
        EXPECT_EQ(instance.adapter->getViewLink(), nullptr);
        EXPECT_EQ(instance.plugin().askHost(audioMasterSizeWindow), 0);
        EXPECT_TRUE(container.sizes.empty());
        EXPECT_EQ(editor->opened.size(), 1u);
        EXPECT_EQ(editor->closes, 1) << "the editor's window left in the host's";
    }
    // The adapter uninitialised and released before the view: the view forgets it and answers as without one.
    {
        TestContainer container;
        CustomView* view = makeView();
        int closesAtEnd = -1;
        {
            TestInstance instance;
            giveEditor(instance)->closesAtEnd = &closesAtEnd;
            view->Initialize(instance.adapter, &container);
        }
        EXPECT_EQ(closesAtEnd, 1) << "the open editor closed before the plug-in deleted it";
        EXPECT_EQ(view->getAdapter(), nullptr);
        AAX_Point size;
        EXPECT_EQ(view->GetViewSize(&size), AAX_ERROR_NULL_OBJECT);
        EXPECT_EQ(view->TimerWakeup(), AAX_ERROR_NULL_OBJECT);
        EXPECT_EQ(view->Draw(nullptr), AAX_ERROR_NULL_OBJECT);
        view->SetViewContainer(nullptr);
        view->Release();
    }
    // A second view opened on the same adapter takes the link; the first one lets go of the adapter.
    {
        TestInstance instance;
        RecordingEditor* editor = giveEditor(instance);
        TestContainer first, second;
        CustomView* a = makeView();
        CustomView* b = makeView();
        a->Initialize(instance.adapter, &first);
        a->SetViewContainer(nullptr);
        b->Initialize(instance.adapter, &second);
        EXPECT_EQ(instance.adapter->getViewLink(), b);
        EXPECT_EQ(a->getAdapter(), nullptr);
        a->Release();
        EXPECT_EQ(instance.adapter->getViewLink(), b);
        EXPECT_EQ(instance.plugin().askHost(audioMasterSizeWindow), 1);
        EXPECT_EQ(second.sizes.size(), 1u);
        EXPECT_EQ(editor->opened.size(), 2u);
        b->Uninitialize();
        b->Release();
    }
}

} // namespace KW_TEST_FILE_ID
