#pragma once

// A core with cameras, markers and rigid bodies placed by the test, drawn in
// an offscreen compatibility context: window-pixel probes through the core's
// own projection, and OpenGL feedback mode for the geometry a call emits.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/gl/GLContextFixture.h"

#include <Eigen/Geometry>

#include <array>
#include <climits>
#include <memory>
#include <vector>

namespace TarvexTest {

inline const AppTestEnvironment& PerspectiveEnvironment() {
    static const AppTestEnvironment environment;
    return environment;
}

class PerspectiveFixture : public GLContextFixture {
protected:
    void SetUp() override {
        PerspectiveEnvironment();
        GLContextFixture::SetUp();
        core = std::make_unique<cAppCore>();
        // The settings store outlives a core: every test starts from the defaults.
        static_cast<cDisplayValues&>(core->DisplaySettings()) = cDisplayValues{};
        static_cast<cApplicationValues&>(core->ApplicationSettings()) = cApplicationValues{};
        core->DisplaySettings().Background3DColor = 0x000000;
    }
    void TearDown() override {
        if (mContext) mContext->makeCurrent(mSurface);
        core.reset();
        GLContextFixture::TearDown();
    }

    // A camera at position (metres) whose orientation maps camera axes to
    // world axes; it looks along its own -z axis.
    TrackerCamera* AddCamera(const Eigen::Vector3f& position, const Eigen::Matrix3f& orientation,
                             int syncIndex = 1) {
        TrackerCamera* camera = core->AddCameraDevice(
            new AppTestCamera(200 + core->CameraCount(), 11, false, 640, 480), true);
        CameraCalibration c = camera->Calibration();
        for (int i = 0; i < 3; ++i) c.position[i] = position[i];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) c.orientation[r * 3 + k] = orientation(r, k);
        c.fx = c.fy = 600.0;
        c.cx = 320.0;
        c.cy = 240.0;
        c.focalLengthMm = 5.0;
        camera->SetCalibration(c);
        camera->SetSyncIndex(syncIndex);
        return camera;
    }
    // The orientation of a camera at from that looks at target, y up.
    static Eigen::Matrix3f LookingAt(const Eigen::Vector3f& from, const Eigen::Vector3f& target) {
        const Eigen::Vector3f back = (from - target).normalized();
        const Eigen::Vector3f right = Eigen::Vector3f::UnitY().cross(back).normalized();
        Eigen::Matrix3f R;
        R.col(0) = right;
        R.col(1) = back.cross(right);
        R.col(2) = back;
        return R;
    }

    // One live frame of markers (ids 1, 2, ... as legacy marker numbers).
    void ShowMarkers(const std::vector<Eigen::Vector3f>& points, int selected = 0, float size = 0.02f) {
        MoCapCore::ActiveMarkerList& live = *core->ActiveMarkerList();
        live.ClearSelection();
        live.ClearLiveMarkers();
        for (std::size_t i = 0; i < points.size(); ++i) {
            MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
            marker->SetID(MoCapCore::MakeLegacyID(1, static_cast<int>(i + 1)));
            marker->SetPositionKey(INT_MIN, {points[i].x(), points[i].y(), points[i].z()});
            marker->SetSize(size);
        }
        live.CommitLiveFrame();
        MoCapCore::MarkerHandle current = live.CurrentMarkers();
        for (int i = 0; i < selected; ++i) (*current)[static_cast<std::size_t>(i)]->SetSelected(true);
    }
    int SelectedCount() {
        MoCapCore::MarkerHandle selected = core->ActiveMarkerList()->SelectedMarkers();
        return selected ? static_cast<int>(selected->size()) : 0;
    }

    // A tracked rigid body of the given world points (its pivot their mean)
    // in colour (r, g, b), every marker seen.
    cTrackable* AddRigidBody(const std::vector<Eigen::Vector3f>& points, float r, float g, float b,
                             const char* name, bool tracked = true) {
        std::vector<TrackableFrameMarker> records(points.size());
        Eigen::Vector3f mean = Eigen::Vector3f::Zero();
        for (std::size_t i = 0; i < points.size(); ++i) {
            records[i].x = points[i].x();
            records[i].y = points[i].y();
            records[i].z = points[i].z();
            records[i].size = 0.02f;
            mean += points[i] / static_cast<float>(points.size());
        }
        auto* body = new cTrackable(static_cast<int>(records.size()), records.data(), true);
        TrackableSettings settings = body->Settings();
        settings.SetName(name);
        settings.colorRed = r;
        settings.colorGreen = g;
        settings.colorBlue = b;
        body->SetSettings(settings);
        cTrackableFrameState& state = body->CurrentState();
        for (std::size_t i = 0; i < points.size(); ++i) {
            state.outputMarkers[i] = records[i];
            state.found[i] = tracked;
            state.quality[i] = 1.0f;
        }
        state.tracked = tracked;
        state.smoothedX = mean.x();
        state.smoothedY = mean.y();
        state.smoothedZ = mean.z();
        EXPECT_TRUE(core->TrackableEngine()->AddTrackable(body, false));
        return body;
    }

    // The orbit view used by most tests: 15 scene units away, tilted by
    // angleX, at the fixture's size; the matrices captured.
    void OrbitView(float angleX = 20.0f, float angleY = 25.0f, float zoom = 1.0f) {
        core->BeginPerspectiveView(cAppCore::kViewOrbit, kWidth, kHeight, angleY, angleX, 0, 0, 0, zoom, nullptr,
                                   nullptr);
        core->CaptureGLMatrices();
    }
    // The window pixel (rows from the top) of a scene point.
    std::array<double, 4> SceneToWindow(float x, float y, float z) const {
        const double p[4] = {x, y, z, 1.0};
        return core->ProjectToWindow(p);
    }
    // The same for a world point: drawn at (5x, 5y, -5z).
    std::array<double, 4> WorldToWindow(const Eigen::Vector3f& w) const {
        return SceneToWindow(5 * w.x(), 5 * w.y(), -5 * w.z());
    }
    // The brightest channel sum around a window pixel (3 x 3).
    static int Brightest(const QImage& image, double x, double y) {
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
                if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) continue;
                const QRgb c = image.pixel(px, py);
                best = std::max(best, qRed(c) + qGreen(c) + qBlue(c));
            }
        return best;
    }

    // The vertices (window x, y, depth) and primitive counts that fn emits,
    // through feedback mode.
    struct Feedback {
        std::vector<std::array<float, 3>> polygonVertices;
        std::vector<std::array<float, 3>> lineVertices;
        int polygons = 0;
        int lines = 0;
    };
    template <typename Fn>
    static Feedback Capture(Fn&& fn) {
        std::vector<float> buffer(1 << 20);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        fn();
        const int used = glRenderMode(GL_RENDER);
        Feedback out;
        EXPECT_GE(used, 0) << "feedback buffer overflow";
        auto vertex = [&](int& at) {
            std::array<float, 3> v{buffer[at], buffer[at + 1], buffer[at + 2]};
            at += 3;
            return v;
        };
        for (int at = 0; at < used;) {
            const int token = static_cast<int>(buffer[at++]);
            if (token == GL_POLYGON_TOKEN) {
                const int n = static_cast<int>(buffer[at++]);
                ++out.polygons;
                for (int i = 0; i < n; ++i) out.polygonVertices.push_back(vertex(at));
            } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
                ++out.lines;
                out.lineVertices.push_back(vertex(at));
                out.lineVertices.push_back(vertex(at));
            } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                       token == GL_COPY_PIXEL_TOKEN) {
                at += 3;
            } else if (token == GL_PASS_THROUGH_TOKEN) {
                at += 1;
            } else {
                ADD_FAILURE() << "unknown feedback token " << token;
                break;
            }
        }
        return out;
    }
    // How many feedback polygons one quad becomes (the driver may split it).
    static int PolygonsPerQuad() {
        return Capture([] {
                   FeedbackFrame(1.0f);
                   glBegin(GL_QUADS);
                   glVertex2f(0, 0);
                   glVertex2f(0.5f, 0);
                   glVertex2f(0.5f, 0.5f);
                   glVertex2f(0, 0.5f);
                   glEnd();
               })
            .polygons;
    }
    // Identity matrices over a 2 x 2 viewport: a feedback vertex at window
    // (x, y, depth) was drawn at (x - 1, y - 1, 2 depth - 1) divided by scale.
    static void FeedbackFrame(float scale) {
        glViewport(0, 0, 2, 2);
        glDepthRange(0, 1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glScalef(scale, scale, scale);
    }
    static Eigen::Vector3f FromFeedback(const std::array<float, 3>& v, float scale) {
        return Eigen::Vector3f(v[0] - 1, v[1] - 1, 2 * v[2] - 1) / scale;
    }

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core;
};

}  // namespace TarvexTest
