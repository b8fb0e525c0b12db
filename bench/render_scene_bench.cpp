// One 640 x 480 perspective view of a capture: 24 cameras of the application
// core (bodies, numbers and labels), 100 markers, four rigid bodies and a
// standing skeleton, drawn by their renderables (CRCameraSet, CRMarkerSet,
// CRTrackableSet, CRSkeletonSet) against the renderer's spine drawing the same
// spheres (markers and rigid-body markers) and the cameras' body lines alone
// in a second view of the same engine. Each frame runs the renderables' frame
// move and the render, and waits for it with glFinish.

#include "DrawnPixels.h"
#include "RenderBenchSupport.h"
#include "SideBySide.h"
#include "WorkCheck.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "render/CDXApp.h"
#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CDXViewWidget.h"
#include "render/CRCameraSet.h"
#include "render/CRMarkerSet.h"
#include "render/CRSkeletonSet.h"
#include "render/CRTrackableSet.h"
#include "render/GL.h"
#include "skeleton/CSkeleton.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kCameras = 24;
constexpr int kMarkers = 100;
constexpr int kBodies = 4;
// The least the spine view must draw for the run to count; the full scene is then measured against
// the spine's own count.
constexpr double kMinDrawnPixels = 1000;

// The constructor fills only the markers. The benchmark adds bodyMarkers and cameraLines while it
// builds the bodies and cameras, so the reference gets the same positions.
struct Scene {
    std::vector<std::array<float, 3>> markers;
    std::vector<std::array<float, 3>> bodyMarkers;
    std::vector<std::array<float, 3>> cameraLines;  // pairs
    Scene() {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> place(-1.5f, 1.5f);
        // x and z lie in -1.5 to 1.5, and y in 0.15 to 1.65 (0.9 - 0.75 to 0.9 + 0.75), so every
        // marker is above the floor plane y = 0.
        for (int i = 0; i < kMarkers; ++i) markers.push_back({place(random), 0.9f + place(random) * 0.5f, place(random)});
    }
};

// The application as the renderer sees it: the scene's markers and skeleton.
class BenchApp : public CDXApp {
public:
    // Keeps a reference and a pointer, so the scene and the skeleton must outlive the application
    // object.
    explicit BenchApp(const Scene& scene, SkeletonSolver::CSkeleton* skeleton) : mScene(scene), mSkeleton(skeleton) {}
    int MarkerGroupCount() override { return 1; }
    int MarkerCount(int) override { return kMarkers; }
    bool GetMarker(int, int index, int* id, float position[3], float* size) override {
        // An index out of range returns false and leaves the outputs untouched; otherwise the
        // index itself serves as the id.
        if (index < 0 || index >= kMarkers) return false;
        *id = index;
        std::memcpy(position, mScene.markers[index].data(), 3 * sizeof(float));
        *size = 0.014f;
        return true;
    }
    // White for any group, the colour in which the spine draws the same markers.
    void CameraGroupMarkerColor(float rgba[4], int) override {
        const float white[4] = {1, 1, 1, 1};
        std::memcpy(rgba, white, sizeof(white));
    }
    int SkeletonCount() override { return 1; }
    SkeletonSolver::CSkeleton* GetSkeleton(int index) override { return index == 0 ? mSkeleton : nullptr; }

private:
    const Scene& mScene;
    SkeletonSolver::CSkeleton* mSkeleton;
};

// The spine alone: the same spheres with one sphere mesh, the cameras' body
// lines through the shared line.
class SpineScene : public CRenderable {
public:
    // Draws with the marker set's own sphere mesh, so that set must have been created before the
    // first frame and must still exist at the last.
    SpineScene(const Scene* scene, CRMarkerSet* spheres) : mScene(scene), mSpheres(spheres) {}
    void Render(CDXView* view, int pass) override {
        if (pass != 0) return;
        const float white[4] = {1, 1, 1, 1}, blue[4] = {0, 0, 1, 1};
        // Each std::array holds three floats, so the vector's storage can be read as a list of
        // points without a copy.
        mSpheres->DrawSpheres(reinterpret_cast<const float(*)[3]>(mScene->markers.data()), kMarkers, 0.014f, white);
        mSpheres->DrawSpheres(reinterpret_cast<const float(*)[3]>(mScene->bodyMarkers.data()),
                              static_cast<int>(mScene->bodyMarkers.size()), 0.014f, blue);
        CDXEngine* engine = CDXEngine::Instance();
        engine->SetTechnique(24);
        engine->BeginEffect();
        SetLineWidth();
        BeginLines(view);
        // Takes the points two at a time, and i + 1 keeps a lone last point from being read past
        // the end. 24 cameras give 384 points, so 192 lines.
        for (size_t i = 0; i + 1 < mScene->cameraLines.size(); i += 2)
            DrawLine(mScene->cameraLines[i].data(), mScene->cameraLines[i + 1].data(), blue, nullptr);
        EndLines();
        engine->EndEffect();
    }

private:
    const Scene* mScene;
    CRMarkerSet* mSpheres;
};

void BM_SceneRenderablesVersusSpine(benchmark::State& state) {
    // The core's settings and documents go to a folder of the run's own.
    const QTemporaryDir home;
    // The temporary folder is deleted when home goes out of scope. Being declared first, it
    // outlasts everything that may write to it.
    if (!TarvexBench::StartCoreRenderBenchmark(state, "bench_render_scene", home)) return;
    Scene scene;

    CameraLibrary::CameraManager cameras{{}};
    // Takes ownership of the core, which is deleted by the reset at the end, after the views and
    // the engine.
    std::unique_ptr<cAppCore> core(cAppCore::Instance());
    // 24 cameras on a ring of 4 m at 2.5 m height, looking at the centre.
    for (int i = 0; i < kCameras; ++i) {
        // The ring helper returns the pose's position and axes, from which the reference lines are
        // built, so both sides show the cameras in the same places.
        const TarvexBench::RingPose pose = TarvexBench::PoseOnRing(
            core->AddCameraDevice(new TarvexBench::RingCamera(3000 + i), true), i, kCameras, 4.0f, 2.5f);
        const float *position = pose.position, *x = pose.x, *y = pose.y, *z = pose.z;
        // The body's eight lines for the reference, in the world.
        const float apex[3] = {position[0] - 0.112f * z[0], position[1] - 0.112f * z[1], position[2] - 0.112f * z[2]};
        std::array<float, 3> corners[4];
        // The signs go round the rectangle, so corners k and k + 1 always share an edge. Another
        // order would draw diagonals.
        const float signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        // A corner lies 0.07 along x, 0.0525 along y and 0.028 forward along z from the position.
        // With the apex 0.112 behind it, the body is 0.14 deep.
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a)
                corners[k][a] = position[a] + signs[k][0] * 0.07f * x[a] + signs[k][1] * 0.0525f * y[a] + 0.028f * z[a];
        // Each step adds the line from the apex to a corner and the edge to the next corner: 2 x 4
        // = 8 lines. At k = 3 the modulo leads back to corner 0.
        for (int k = 0; k < 4; ++k) {
            scene.cameraLines.push_back({apex[0], apex[1], apex[2]});
            scene.cameraLines.push_back(corners[k]);
            scene.cameraLines.push_back(corners[k]);
            scene.cameraLines.push_back(corners[(k + 1) % 4]);
        }
    }
    // Rigid bodies of three markers each, tracked.
    for (int b = 0; b < kBodies; ++b) {
        TrackableFrameMarker markers[3];
        // An equilateral triangle 0.1 from its centre (0.05 and 0.0866 give a length of 0.1), with
        // the origin as the mean of its corners.
        const float offsets[3][3] = {{0.1f, 0, 0}, {-0.05f, 0.0866f, 0}, {-0.05f, -0.0866f, 0}};
        for (int k = 0; k < 3; ++k) {
            markers[k].x = offsets[k][0], markers[k].y = offsets[k][1], markers[k].z = offsets[k][2];
            markers[k].size = 0.014f;
        }
        auto* body = new cTrackable(3, markers, false);
        cTrackableFrameState& pose = body->CurrentState();
        // The bodies stand in a row at x = -1.0, -0.3, 0.4 and 1.1.
        const float at[3] = {-1.0f + 0.7f * b, 1.2f, 1.0f};
        // No solver runs here, so the pose, the found flags and the marker positions that tracking
        // would supply are written by hand.
        pose.tracked = true;
        pose.smoothedX = at[0], pose.smoothedY = at[1], pose.smoothedZ = at[2];
        for (int k = 0; k < 3; ++k) {
            pose.outputMarkers[k] = markers[k];
            // The offsets are shifted to the body's place but not turned. The same sums go to
            // bodyMarkers, 12 points over the four bodies.
            pose.outputMarkers[k].x += at[0], pose.outputMarkers[k].y += at[1], pose.outputMarkers[k].z += at[2];
            pose.found[k] = true;
            pose.quality[k] = 1;
            scene.bodyMarkers.push_back({pose.outputMarkers[k].x, pose.outputMarkers[k].y, pose.outputMarkers[k].z});
        }
        core->TrackableEngine()->AddTrackable(body, false);
    }
    auto skeleton = std::make_unique<SkeletonSolver::CSkeleton>(1);
    skeleton->CreateBones(38, 1.8f);
    // Copied after the bones are made, so that the solved pose holds them without a solve.
    skeleton->solvedPose.CopyFromSkeleton(*skeleton);

    BenchApp app(scene, skeleton.get());
    QWidget window;
    // Room for two views of 640 with a gap of 10; the second starts at x = 650.
    window.resize(1290, 480);
    auto engine = std::make_unique<CDXEngine>();
    if (!engine->Create(&window)) {
        state.SkipWithError(engine->LastError().toStdString().c_str());
        return;
    }
    auto* cameraSet = new CRCameraSet;
    auto* markerSet = new CRMarkerSet;
    auto* bodies = new CRTrackableSet;
    auto* skeletons = new CRSkeletonSet;
    // The first failure stops the chain and ends the run with an error before anything is
    // registered with the engine.
    if (!markerSet->Create() || !bodies->Create() || !skeletons->Create()) {
        state.SkipWithError("a renderable could not be made");
        return;
    }
    auto* spine = new SpineScene(&scene, markerSet);
    for (CRenderable* r : std::initializer_list<CRenderable*>{cameraSet, markerSet, bodies, skeletons, spine}) {
        engine->AddRenderable(r, false);
        r->OnResetDevice(engine->Device());
    }
    std::unique_ptr<CDXView> views[2] = {std::make_unique<CDXView>(), std::make_unique<CDXView>()};
    CDXViewWidget* widgets[2];
    for (int v = 0; v < 2; ++v) {
        widgets[v] = new CDXViewWidget(views[v].get(), &window);
        widgets[v]->setGeometry(v * 650, 0, 640, 480);
    }
    window.show();
    const float eye[3] = {0, 3.5f, -6.5f}, target[3] = {0, 1, 0}, up[3] = {0, 1, 0};
    for (int v = 0; v < 2; ++v) {
        // The framebuffer is grabbed first so that the widget has its context before the view is
        // created on it.
        widgets[v]->grabFramebuffer();
        views[v]->Create(widgets[v], 640, 480, false);
        // Both views get the same eye, target and size, so that their pixel counts can be
        // compared.
        views[v]->SetLookAt(eye, target, up);
        views[v]->Camera().SetViewportSize(640, 480);
    }
    // What is attached decides what a view draws: the four renderables in the first, just the
    // spine in the second.
    for (CRenderable* r : std::initializer_list<CRenderable*>{cameraSet, markerSet, bodies, skeletons})
        views[0]->AttachRenderable(r, true);
    views[1]->AttachRenderable(spine, true);

    // One view drawn at a time: the other is minimised.
    auto frame = [&](int drawn) {
        views[drawn]->Minimised = false;
        views[1 - drawn]->Minimised = true;
        core->LockDeviceList();
        engine->OnFrameMove(0);
        engine->Render();
        core->UnlockDeviceList();
        widgets[drawn]->makeCurrent();
        glFinish();
    };
    // Both views are drawn once before timing, which leaves first-use work out and gives the
    // screenshots something to show.
    frame(0);
    frame(1);
    if (qEnvironmentVariableIsSet("TARVEX_BENCH_SCREENSHOTS")) {
        views[0]->ReadFrame().save(QDir(qEnvironmentVariable("TARVEX_BENCH_SCREENSHOTS")).filePath("scene.png"));
        views[1]->ReadFrame().save(QDir(qEnvironmentVariable("TARVEX_BENCH_SCREENSHOTS")).filePath("spine.png"));
    }
    TarvexBench::SideBySide timer;
    for (auto _ : state) {
        timer.Measure([&] { frame(0); });
        timer.MeasureReference([&] { frame(1); });
        timer.EndIteration(state);
    }
    timer.Report(state);
    const long sceneDrawn = TarvexBench::DrawnPixels(views[0]->ReadFrame());
    const long spineDrawn = TarvexBench::DrawnPixels(views[1]->ReadFrame());
    // The spine needs 1,000 pixels, and the scene at least as many as the spine, because it draws
    // the same things and more.
    if (TarvexBench::RequireWork(state, "spine_drawn_pixels", double(spineDrawn), kMinDrawnPixels))
        TarvexBench::RequireWork(state, "drawn_pixels", double(sceneDrawn), double(spineDrawn));
    // The widgets hold pointers to the views and go first; then the views, the engine and the
    // core.
    for (int v = 0; v < 2; ++v) delete widgets[v];
    for (auto& view : views) view.reset();
    engine.reset();
    core.reset();
}

BENCHMARK(BM_SceneRenderablesVersusSpine)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
