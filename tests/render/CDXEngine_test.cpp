/*
 * Renders real frames through the engine and checks pixels, draw counts and the order of calls. A
 * test first queues factories in app.renderables, since CreateEngine runs them; AddView then makes
 * a view with its widget, OnFrameMove and Render produce a frame, and ReadFrame returns it as an
 * image. Two renderables serve as probes, one drawing known shapes and one writing its calls into
 * the log it shares with the application. Other tests take the engine through device loss, failed
 * creation, views and windows destroyed in either order, and the texture cache's reference counts.
 */
#include "render/CDXEngine.h"

#include "render/CDXTexture.h"
#include "render/DXMouse.h"
#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace {

const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
const float kYellow[4] = {1, 1, 0, 1};
const float kWhite[4] = {1, 1, 1, 1};

// Draws the scene the probes look for and counts its calls per view.
class SceneRenderable : public CRenderable {
public:
    void Render(CDXView* view, int pass) override {
        // The map starts an unknown view at zero, so a test can also read the count of a view that
        // was not drawn.
        ++renders[view];
        // A world line from behind the eye to in front of it: clipped at the
        // near plane it runs from the bottom edge up to its far end only.
        const float behind[3] = {0, 0.3f, -3}, ahead[3] = {0, 0.3f, 2};
        SetLineWidth();
        BeginLines(view);
        DrawLine(behind, ahead, kYellow, nullptr);
        EndLines();
    }
    // Overlay coordinates are pixels of the view counted from its top left corner, so the tests
    // probe the frame at the very numbers given here. The draw calls have to stand between
    // BeginEffect and EndEffect, after the technique is chosen.
    void RenderOverlay(CDXView* view) override {
        CDXEngine* engine = CDXEngine::Instance();
        engine->SetTechnique(52);
        engine->BeginEffect();
        DrawCircle(50, 50, 20, true, kWhite, true, kGreen);
        DrawRectangle(120, 20, 180, 60, false, kWhite, true, kBlue);
        engine->EndEffect();
    }
    std::map<CDXView*, int> renders;
};

// The fixture supplies the application, window, engine and views. GoogleTest builds a new one for
// each test, so nothing queued in one test reaches the next.
class CDXEngineTest : public testing::Test, public RenderFixture {};

TEST_F(CDXEngineTest, DrawsBackgroundClippedLineCircleRectangleAndBorderAtTheirPixels) {
    SceneRenderable* scene = nullptr;
    // The factory runs inside CreateEngine, so scene stays null until then. The engine owns the
    // object and deletes it; scene is only a way to look at it.
    app.renderables.push_back([&] { return scene = new SceneRenderable; });
    app.background[0] = 0.2f, app.background[1] = 0.4f, app.background[2] = 0.6f;
    ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
    CDXView* view = AddView(0, 0, 200, 200, false);
    engine->OnFrameMove(0);
    engine->Render();
    ASSERT_TRUE(NoGLErrors());
    QImage frame = view->ReadFrame();
    SaveFrame(frame, QStringLiteral("scene"));
    // The background set above in 8-bit steps: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153.
    const Rgba background{51, 102, 153, 255};
    EXPECT_TRUE(ColourNear(frame, 5, 100, background));
    EXPECT_TRUE(ColourNear(frame, 100, 20, background));
    // The line: present below its far end's pixel (y 114), absent above it.
    EXPECT_TRUE(ColourNear(frame, 100, 160, {255, 255, 0, 255}));
    // World x 0 falls on position 100 of the 200-pixel width, the seam between columns 99 and 100;
    // the two line probes take one column each.
    EXPECT_TRUE(ColourNear(frame, 99, 130, {255, 255, 0, 255}));
    EXPECT_TRUE(ColourNear(frame, 100, 100, background));
    // Circle around (50, 50) of radius 20, filled green; rectangle 120..180 x 20..60 blue.
    EXPECT_TRUE(ColourNear(frame, 50, 50, {0, 255, 0, 255}));
    // The probes keep clear of the circle's edge, where the outline is drawn: 17 pixels from the
    // centre is inside the radius of 20, and the next one, at 24, is outside.
    EXPECT_TRUE(ColourNear(frame, 50, 33, {0, 255, 0, 255}));
    EXPECT_TRUE(ColourNear(frame, 50, 26, background));
    EXPECT_TRUE(ColourNear(frame, 75, 50, background));
    EXPECT_TRUE(ColourNear(frame, 150, 40, {0, 0, 255, 255}));
    EXPECT_TRUE(ColourNear(frame, 121, 21, {0, 0, 255, 255}));
    EXPECT_TRUE(ColourNear(frame, 150, 65, background));
    EXPECT_TRUE(ColourNear(frame, 185, 40, background));

    // While recording: a 6-pixel frame in the border colour along the edges.
    app.border = true;
    engine->Render();
    ASSERT_TRUE(NoGLErrors());
    frame = view->ReadFrame();
    SaveFrame(frame, QStringLiteral("scene-recording"));
    for (auto [x, y] : {std::pair{1, 100}, std::pair{198, 100}, std::pair{100, 1}, std::pair{100, 198}})
        EXPECT_TRUE(ColourNear(frame, x, y, {255, 0, 0, 255})) << x << "," << y;
    // The frame covers columns 0 to 5, so column 6 is the first that must show the background
    // again.
    EXPECT_TRUE(ColourNear(frame, 6, 100, background));
    SaveScreenshot(&window, QStringLiteral("scene-window"));
}

TEST_F(CDXEngineTest, OnDemandViewIsDrawnOnceAfterEachChangeAndATinyViewNever) {
    SceneRenderable* scene = nullptr;
    app.renderables.push_back([&] { return scene = new SceneRenderable; });
    ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
    CDXView* always = AddView(0, 0, 200, 200, false);
    CDXView* onDemand = AddView(210, 0, 200, 200, true);
    // At 5 x 5 pixels this view is too small to be drawn, although it is not an on-demand view.
    CDXView* tiny = AddView(420, 0, 5, 5, false);
    // One whole frame. The tests below tick twice after a change: the first tick may redraw the
    // on-demand view, and the second shows that it is not still marked as changed.
    auto tick = [&] {
        engine->OnFrameMove(0);
        engine->Render();
    };
    tick();
    tick();
    ASSERT_TRUE(NoGLErrors());
    EXPECT_EQ(2, scene->renders[always]);
    EXPECT_EQ(1, scene->renders[onDemand]);  // dirty from its creation only
    EXPECT_EQ(0, scene->renders[tiny]);

    // The wheel handler takes a screen position, unlike the button and move handlers below, which
    // take positions within the view.
    onDemand->OnMouseWheel(0, 120, onDemand->Window()->mapToGlobal(QPoint(100, 100)));
    tick();
    tick();
    EXPECT_EQ(2, scene->renders[onDemand]);

    // A middle-button drag pans the camera: drawn once more, then not again.
    onDemand->OnMButtonDown(kKeyMButton, QPoint(100, 100));
    onDemand->OnMouseMove(kKeyMButton, QPoint(120, 110));
    onDemand->OnMButtonUp(0, QPoint(120, 110));
    tick();
    tick();
    // One draw each for the creation, the wheel and the drag. The drag's three messages arrive
    // before the next tick and so share a single redraw.
    EXPECT_EQ(3, scene->renders[onDemand]);
    EXPECT_EQ(6, scene->renders[always]);
    EXPECT_EQ(0, scene->renders[tiny]);
    ASSERT_TRUE(NoGLErrors());
    SaveScreenshot(&window, QStringLiteral("two-views"));
}

TEST_F(CDXEngineTest, AViewMovedToAnotherWindowKeepsDrawingAtItsNewSize) {
    SceneRenderable* scene = nullptr;
    app.renderables.push_back([&] { return scene = new SceneRenderable; });
    app.background[2] = 1.0f;
    ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
    CDXView* view = AddView(0, 0, 100, 100, false);
    engine->Render();
    CDXViewWidget* widget = views[0]->widget;
    QWidget other;
    other.resize(150, 150);
    widget->setParent(&other);
    // Changing a widget's parent hides it, so it has to be shown again after the move, along with
    // its new window.
    widget->setGeometry(10, 10, 120, 110);
    other.show();
    widget->show();
    // Makes the widget set up its context and paint at once, without waiting for the event loop to
    // deliver a paint event.
    widget->grabFramebuffer();
    // Whether Qt keeps the widget's context or makes a new one, the view
    // has a framebuffer on the context it has now.
    EXPECT_TRUE(view->HasSwapChain());
    engine->Render();
    ASSERT_TRUE(NoGLErrors());
    const QImage frame = view->ReadFrame();
    EXPECT_EQ(QSize(120, 110), frame.size());
    EXPECT_TRUE(ColourNear(frame, 5, 100, {0, 0, 255, 255}));
    EXPECT_TRUE(ColourNear(frame, 50, 50, {0, 255, 0, 255}));
    // One draw for each engine->Render call; painting the widget in grabFramebuffer does not run
    // the scene again.
    EXPECT_EQ(2, scene->renders[view]);
    SaveScreenshot(&other, QStringLiteral("moved-view"));
    // The widget is now a child of other, which would delete it on leaving the test and leave the
    // fixture with a dangling pointer. It is deleted here instead, and the pointer cleared.
    delete widget;
    views[0]->widget = nullptr;
}

TEST_F(CDXEngineTest, AViewAndItsWindowMayGoInEitherOrder) {
    ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
    AddView(0, 0, 100, 100, false);
    CDXView* second = AddView(110, 0, 100, 100, false);
    engine->Render();
    // The first view goes before its window: the window stops forwarding to it.
    views[0]->view.reset();
    // Destroying a view takes it out of the engine's list, so the next Render cannot reach it.
    EXPECT_EQ(1, engine->Views().GetSize());
    views[0]->widget->grabFramebuffer();  // paints without a view
    // The second view's window goes first: the view is no longer drawable.
    delete views[1]->widget;
    views[1]->widget = nullptr;
    EXPECT_FALSE(second->IsDrawable());
    EXPECT_FALSE(second->HasSwapChain());
    // The second view is still in the engine's list but has no window, so Render has to pass over
    // it without a GL error.
    engine->Render();
    ASSERT_TRUE(NoGLErrors());
}

// Writes every call the engine makes into one log, over all renderables.
class RecordingRenderable : public CRenderable {
public:
    // The log is borrowed. It has to outlive the renderable, because the destructor still writes
    // to it when the engine deletes the object.
    RecordingRenderable(std::vector<std::string>* log, std::string name, int passes)
        : mLog(log), mName(std::move(name)), mPasses(passes) {}
    ~RecordingRenderable() override { Note("destroy"); }
    // The note is made before the base class runs, so the log shows the order in which the engine
    // calls the renderables, whatever the base does.
    void OnLostDevice() override {
        Note("lost");
        CRenderable::OnLostDevice();
    }
    void OnResetDevice(DXDevice* device) override {
        Note("reset");
        CRenderable::OnResetDevice(device);
    }
    void FrameMove(float) override { Note("frame move"); }
    void Update() override { Note("update"); }
    int PassCount(CDXView* view) override {
        Note("passes " + ViewName(view));
        return mPasses;
    }
    void Render(CDXView* view, int pass) override { Note("render " + ViewName(view) + " " + std::to_string(pass)); }
    void RenderOverlay(CDXView* view) override { Note("overlay " + ViewName(view)); }

    // Shared by all recorders and filled in by the test, because the views are made only after the
    // engine has created its renderables. A view missing from the map is logged with an empty
    // name.
    static std::map<CDXView*, std::string> names;

private:
    std::string ViewName(CDXView* view) { return names[view]; }
    void Note(const std::string& what) { mLog->push_back(mName + " " + what); }
    std::vector<std::string>* mLog;
    std::string mName;
    int mPasses;
};
std::map<CDXView*, std::string> RecordingRenderable::names;

TEST_F(CDXEngineTest, RenderablesSeeTheCallingProtocolInOrderOverTwoViews) {
    std::vector<std::string>& log = app.calls;
    app.renderables.push_back([&] { return new RecordingRenderable(&log, "a", 1); });
    app.renderables.push_back([&] { return new RecordingRenderable(&log, "b", 2); });
    ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
    EXPECT_EQ((std::vector<std::string>{"app created", "a reset", "b reset", "app reset"}), log);
    CDXView* first = AddView(0, 0, 100, 100, false);
    CDXView* second = AddView(110, 0, 100, 100, false);
    RecordingRenderable::names = {{first, "v1"}, {second, "v2"}};
    log.clear();
    engine->OnFrameMove(0);
    engine->Render();
    // The engine asks all renderables for their pass counts and runs the largest. So "a" is called
    // for pass 1 although it asked for one pass, and a renderable has to cope with pass numbers
    // beyond its own count. Within a pass the renderables go in list order, the application draws
    // between pass 0 and pass 1, and the overlays come after the last pass. One view is finished
    // before the next begins.
    const std::vector<std::string> frame = {
        "a frame move", "b frame move", "a update", "b update",
        "a passes v1", "b passes v1", "a render v1 0", "b render v1 0", "app render", "a render v1 1",
        "b render v1 1", "a overlay v1", "b overlay v1", "app overlay",
        "a passes v2", "b passes v2", "a render v2 0", "b render v2 0", "app render", "a render v2 1",
        "b render v2 1", "a overlay v2", "b overlay v2", "app overlay"};
    EXPECT_EQ(frame, log);

    // A loss: lost and reset on every renderable and the application, the
    // views' framebuffers made again, then four frames skipped.
    log.clear();
    engine->SimulateDeviceLoss();
    // This call performs the loss and the reset but draws nothing, so it counts as the first of
    // the four skipped frames; the loop below makes the other three.
    engine->Render();
    EXPECT_EQ((std::vector<std::string>{"a lost", "b lost", "app lost", "a reset", "b reset", "app reset"}), log);
    EXPECT_TRUE(first->HasSwapChain());
    EXPECT_TRUE(second->HasSwapChain());
    log.clear();
    for (int skipped = 1; skipped < 4; ++skipped) engine->Render();
    EXPECT_TRUE(log.empty());
    engine->Render();
    EXPECT_FALSE(log.empty());
    // The first entry is an update, not a frame move: Update is called from Render, while
    // FrameMove comes only from OnFrameMove, which is not called here.
    EXPECT_EQ("a update", log.front());
    ASSERT_TRUE(NoGLErrors());

    log.clear();
    engine->OnLostDevice();
    engine->OnDestroyDevice();
    EXPECT_EQ((std::vector<std::string>{"a lost", "b lost", "app lost", "a destroy", "b destroy", "app destroyed"}),
              log);
    EXPECT_EQ(0, engine->Renderables().GetSize());
    // The view's draw list has to be emptied too, since the renderables it pointed to have just
    // been deleted.
    EXPECT_EQ(0, first->DrawList().GetSize());
}

TEST_F(CDXEngineTest, ANullRenderableLeavesTheEngineNotReady) {
    app.renderables.push_back([] { return new CRenderable; });
    // The engine stops at the first null factory result: the renderable before it stays and the
    // third is not added, which gives the count of 1. CreateEngine still succeeds, so only
    // IsDeviceReady tells that the engine cannot be used.
    app.renderables.push_back([] { return nullptr; });
    app.renderables.push_back([] { return new CRenderable; });
    ASSERT_TRUE(CreateEngine());
    EXPECT_FALSE(engine->IsDeviceReady(true));
    EXPECT_EQ(1, engine->Renderables().GetSize());
}

TEST_F(CDXEngineTest, AProgramThatDoesNotCompileFailsDeviceCreationWithItsLog) {
    // Works on the fixture's own copy of the resources, which this test can overwrite and delete
    // from without touching the originals.
    CopyResources();
    QFile broken(folder.filePath(QStringLiteral("203")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Only the vertex stage is broken. The error has to name both the technique and the undeclared
    // identifier, so that a reader can find the faulty program among several.
    broken.write("//@technique TechRenderMesh\n//@vertex\nvoid main() { undeclared = 1; }\n//@fragment\n"
                 "out vec4 c;\nvoid main() { c = vec4(1); }\n//@end\n");
    broken.close();
    EXPECT_FALSE(CreateEngine());
    EXPECT_TRUE(engine->LastError().contains(QStringLiteral("TechRenderMesh"))) << engine->LastError().toStdString();
    EXPECT_TRUE(engine->LastError().contains(QStringLiteral("undeclared"))) << engine->LastError().toStdString();
    EXPECT_FALSE(engine->IsDeviceReady(true));

    // A missing included file fails as well.
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("203"))));
    engine.reset();
    EXPECT_FALSE(CreateEngine());
    // The removed file is called 203, but the error has to give the name it is included by.
    EXPECT_TRUE(engine->LastError().contains(QStringLiteral("RenderMesh.fx"))) << engine->LastError().toStdString();
}

TEST_F(CDXEngineTest, RenderablesAreAddedOnceAndFoundByTypeAndIndex) {
    struct Typed : CRenderable {
        explicit Typed(int type) : type(type) {}
        int RenderableType() override { return type; }
        int type;
    };
    ASSERT_TRUE(CreateEngine());
    Typed camera(6), grid(2), secondCamera(6);
    // AddRenderable answers with the new list index, or -1 for a null pointer or an object already
    // in the list.
    EXPECT_EQ(0, engine->AddRenderable(&camera, true));
    EXPECT_EQ(-1, engine->AddRenderable(&camera, true));
    EXPECT_EQ(-1, engine->AddRenderable(nullptr, true));
    EXPECT_EQ(1, engine->AddRenderable(&grid, false));
    EXPECT_FALSE(grid.Attached);
    EXPECT_EQ(&camera, engine->FindRenderable(6, 0));
    // The second argument counts only renderables of the asked type. After the next line
    // secondCamera has list index 2 but is number 1 of type 6, because the grid between them is
    // not counted.
    EXPECT_EQ(nullptr, engine->FindRenderable(6, 1));
    EXPECT_EQ(2, engine->AddRenderable(&secondCamera, true));
    EXPECT_EQ(&secondCamera, engine->FindRenderable(6, 1));
    EXPECT_EQ(&grid, engine->FindRenderable(2, 0));
    engine->Renderables().RemoveAll();  // stack objects: not the engine's to delete
}

TEST_F(CDXEngineTest, TheTextureCacheSharesResourceTexturesAndEmptiesOnALoss) {
    CopyResources();
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(QColor(10, 20, 30));
    // Resource files are named by their bare number, so Qt cannot tell the format from an
    // extension and must be given it.
    ASSERT_TRUE(image.save(folder.filePath(QStringLiteral("240")), "PNG"));
    QFile garbage(folder.filePath(QStringLiteral("241")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an image");
    garbage.close();
    ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();

    CDXTexture *first = nullptr, *second = nullptr;
    ASSERT_TRUE(CRenderable::LoadResourceTexture(240, &first));
    // 240 is 0xF0, so this id is 0x100F0: the same file is loaded, but under a key of its own and
    // into a separate texture.
    ASSERT_TRUE(CRenderable::LoadResourceTexture(240 | 0x10000, &second));  // the low 16 bits name the resource
    EXPECT_NE(first, second);  // another key
    // Gives back the caller's reference before the pointer is overwritten; otherwise that texture
    // could no longer be released.
    second->Release();
    ASSERT_TRUE(CRenderable::LoadResourceTexture(240, &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(3u, first->References());  // the cache's and one per caller
    EXPECT_EQ(QColor(10, 20, 30), QColor(first->ReadLevel(0).pixel(1, 1)));
    // A non-null dummy that is never dereferenced. It shows that a failed load sets the caller's
    // pointer to null instead of leaving it as it was.
    CDXTexture* bad = reinterpret_cast<CDXTexture*>(1);
    EXPECT_FALSE(CRenderable::LoadResourceTexture(241, &bad));
    EXPECT_EQ(nullptr, bad);
    EXPECT_FALSE(CRenderable::LoadResourceTexture(999, &bad));

    engine->OnLostDevice();
    EXPECT_EQ(0, engine->CachedTextureCount());
    // The loss drops the cache's reference but not the callers': 3 becomes 2, and the texture
    // object stays alive.
    EXPECT_EQ(2u, first->References());
    engine->OnResetDevice(engine->Device());
    CDXTexture* third = nullptr;
    ASSERT_TRUE(CRenderable::LoadResourceTexture(240, &third));
    // The old texture is still held here, so its address cannot have been reused, and a different
    // pointer proves that a new texture was loaded.
    EXPECT_NE(first, third);
    // first and second point to the same texture and are each released, one call for each
    // reference taken.
    for (CDXTexture* t : {first, second, third}) t->Release();
}

// A slash is added only when the folder lacks one. An empty folder adds nothing, so resource names
// serve as keys unchanged.
TEST(CDXEngineKeys, TextureKeysJoinFolderAndFileOnce) {
    EXPECT_EQ(QStringLiteral("/models/a.png"), CDXEngine::TextureKey(QStringLiteral("/models/"), QStringLiteral("a.png")));
    EXPECT_EQ(QStringLiteral("/models/a.png"), CDXEngine::TextureKey(QStringLiteral("/models"), QStringLiteral("a.png")));
    EXPECT_EQ(QStringLiteral("/a.png"), CDXEngine::TextureKey(QStringLiteral("/"), QStringLiteral("a.png")));
    EXPECT_EQ(QStringLiteral("RESOURCE_240"), CDXEngine::TextureKey(QString(), QStringLiteral("RESOURCE_240")));
}

// The result is laid out as alpha, red, green, blue from the highest byte down. In the first
// colour 1.5 is held at FF and -0.2 at 00, while 0.5 * 255 = 127.5 rounds up to 80 in hexadecimal.
// In the second, 51, 102 and 153 give 33, 66 and 99 under an alpha of 00.
TEST(CDXEngineColours, FloatChannelsPackWithSaturationAndRounding) {
    const float colours[][4] = {{1.5f, -0.2f, 0.5f, 1.0f}, {0.2f, 0.4f, 0.6f, 0.0f}};
    EXPECT_EQ(0xFFFF0080u, PackColour(colours[0]));
    EXPECT_EQ(0x00336699u, PackColour(colours[1]));
}

}  // namespace
