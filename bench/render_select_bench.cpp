// A rectangle selection with the select tool over 1,000 markers, 32 rigid
// bodies (the application core's engine) and two standing skeletons (their
// bones and 20 skeleton markers each), every pass enabled, against a plain
// loop that tests the same points against the same four planes. Both count
// the items inside; the tool also hands each hit to the application.

#include "SideBySide.h"
#include "WorkCheck.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "render/CDXApp.h"
#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CRMarkerSet.h"
#include "render/CRSkeletonSet.h"
#include "render/CRTrackableSet.h"
#include "render/CSelectTool.h"
#include "skeleton/CSkeleton.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kMarkers = 1000;
constexpr int kBodies = 32;

// Answers the select tool's questions from two public lists, which Scene fills before the first
// selection.
class BenchApp : public CDXApp {
public:
    int MarkerGroupCount() override { return 1; }
    int MarkerCount(int) override { return static_cast<int>(markers.size()); }
    bool GetMarker(int, int index, int* id, float position[3], float* size) override {
        if (index < 0 || index >= static_cast<int>(markers.size())) return false;
        *id = index;
        for (int k = 0; k < 3; ++k) position[k] = markers[index][k];
        *size = 0.014f;
        return true;
    }
    int SkeletonCount() override { return static_cast<int>(skeletons.size()); }
    SkeletonSolver::CSkeleton* GetSkeleton(int index) override {
        return index >= 0 && index < static_cast<int>(skeletons.size()) ? skeletons[index].get() : nullptr;
    }
    void Select(int, int, int, int) override { ++selected; }
    void Deselect(int, int, int, int) override {}
    // Nothing ever counts as selected, so each iteration meets the same state however many hits
    // came before.
    bool IsSelected(int, int, int, int) override { return false; }

    std::vector<std::array<float, 3>> markers;
    std::vector<std::unique_ptr<SkeletonSolver::CSkeleton>> skeletons;
    int selected = 0;
};

// The members declared further down are constructed before this constructor's body runs, so the
// core, engine and view are ready for use in it. No window is opened and nothing is rendered.
struct Scene {
    Scene() {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(-3, 3), y(0, 2), z(-3, 3);
        for (int i = 0; i < kMarkers; ++i) app.markers.push_back({x(random), y(random), z(random)});
        for (int s = 0; s < 2; ++s) {
            auto skeleton = std::make_unique<SkeletonSolver::CSkeleton>(s + 1);
            skeleton->CreateBones(38, 1.8f);
            // Moves the root bone by -0.5 and +0.5, so the two skeletons stand 1 apart. The world
            // matrices must then be updated, as the marker positions below are taken from them.
            skeleton->bones[0]->position.x += s - 0.5f;
            skeleton->bones[0]->UpdateWorldMatrix(true);
            // Hands the 20 markers out to the bones in turn, starting again at bone 0 if there are
            // fewer than 20 bones.
            for (int k = 0; k < 20; ++k) {
                SkeletonSolver::CBone* bone = skeleton->bones[k % skeleton->bones.GetSize()];
                const CVector3 p = bone->WorldPosition();
                // The ids run from -1 to -20, so they are distinct within a skeleton.
                bone->AddTrackMarker(SkeletonSolver::CMarker(-1 - k, 0, 0, CVector3(p.x + 0.05f, p.y, p.z - 0.08f)), 0,
                                     false);
            }
            // Comes after the shift and the markers, so that the solved pose matches the bones the
            // points are read from.
            skeleton->solvedPose.CopyFromSkeleton(*skeleton);
            app.skeletons.push_back(std::move(skeleton));
        }
        for (int b = 0; b < kBodies; ++b) {
            TrackableFrameMarker template_[3];
            for (int k = 0; k < 3; ++k) template_[k].x = 0.1f * k, template_[k].size = 0.014f;
            auto* body = new cTrackable(3, template_, false);
            cTrackableFrameState& state = body->CurrentState();
            // Set by hand, since no tracking runs to place the body. The pivot is drawn from the
            // same ranges as the markers.
            state.tracked = true;
            state.smoothedX = x(random), state.smoothedY = y(random), state.smoothedZ = z(random);
            core->TrackableEngine()->AddTrackable(body, false);
        }
        skeletonSet.LoadBodyModel();
        for (CRenderable* r : {static_cast<CRenderable*>(&markerSet), static_cast<CRenderable*>(&bodySet),
                               static_cast<CRenderable*>(&skeletonSet)}) {
            engine.AddRenderable(r, false);
            view.AttachRenderable(r, true);
        }
        // Without this flag the tool would not be asked for the 40 skeleton markers, which the
        // plain loop does count.
        view.SelectSkeletonMarkers = true;
        const float eye[3] = {0, 8, -8}, target[3] = {0, 0.5f, 0}, up[3] = {0, 1, 0};
        // The viewport size and the look-at must be set before the planes are computed, as they
        // decide which part of space a pixel rectangle covers.
        view.Camera().SetViewportSize(640, 480);
        view.SetLookAt(eye, target, up);
        // The same corners as in the timed Select call; if one changes, the other must too, or the
        // counts will differ.
        view.Camera().ScreenRectToPlanes(40, 30, 600, 450, planes);
        // The points the plain loop tests: markers, pivots, joints, skeleton markers.
        points = app.markers;
        // Relies on the core holding just the bodies added above, at indices 0 to 31.
        for (int b = 0; b < kBodies; ++b) {
            const cTrackableFrameState& s = core->TrackableAt(b)->CurrentState();
            points.push_back({s.smoothedX, s.smoothedY, s.smoothedZ});
        }
        for (const auto& skeleton : app.skeletons) {
            for (int j = 0; j < skeleton->bones.GetSize(); ++j) {
                const CVector3 p = skeleton->bones[j]->WorldPosition();
                points.push_back({p.x, p.y, p.z});
            }
            for (int k = 0; k < skeleton->trackMarkers.GetSize(); ++k) {
                const CVector3& p = skeleton->trackMarkers[k]->worldPosition;
                points.push_back({p.x, p.y, p.z});
            }
        }
    }
    // The body of the destructor runs before the members are destroyed, so the core goes first and
    // the view, the engine, the camera manager and the application follow.
    ~Scene() { delete core; }

    BenchApp app;
    CameraLibrary::CameraManager cameras{{}};
    cAppCore* core = cAppCore::Instance();
    CDXEngine engine;
    CDXView view;
    CRMarkerSet markerSet;
    CRTrackableSet bodySet;
    CRSkeletonSet skeletonSet;
    CSelectTool tool;
    float planes[4][4];
    std::vector<std::array<float, 3>> points;
};

void BM_RectangleSelection(benchmark::State& state) {
    TarvexBench::KeepFreedMemory();
    Scene scene;
    TarvexBench::SideBySide timer;
    int hits = 0, inside = 0;
    for (auto _ : state) {
        // hits is overwritten each time, so after the loop it holds the count of the last
        // selection, as inside does for the plain loop.
        timer.Measure([&] { hits = scene.tool.Select(&scene.view, false, true, QPoint(40, 30), QPoint(600, 450)); });
        timer.MeasureReference([&] {
            int count = 0;
            for (const auto& p : scene.points) {
                // A point is inside if it lies on the non-negative side of all four planes; one
                // exactly on a plane (value 0) counts as inside.
                bool in = true;
                for (const auto& plane : scene.planes)
                    in = in && plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] >= 0;
                count += in;
            }
            inside = count;
            // Keeps the compiler from dropping the counting loop as unneeded work.
            benchmark::DoNotOptimize(count);
        });
        timer.EndIteration(state);
    }
    timer.Report(state);
    state.counters["inside"] = inside;
    // Both found the same items, and most of the scene is inside the rectangle.
    if (hits != inside) state.SkipWithError("the tool and the plain loop disagree");
    // At least 600 hits are needed. The markers, pivots and skeleton markers alone make 1,000 + 32
    // + 40 = 1,072 points, with the bones on top.
    TarvexBench::RequireWork(state, "hits", hits, 600);
}
// Each iteration runs the tool and the plain loop, so the time comes from the timer and not from
// the iteration's wall clock.
BENCHMARK(BM_RectangleSelection)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
