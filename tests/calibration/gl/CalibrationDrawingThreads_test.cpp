// Wanding while the calibration pane and the views draw: the eight-camera wand
// rig's frame groups reach the module on a thread of their own, as on the
// core's frame-group thread, while the GUI thread draws every camera view's
// overlay and the 3-D drawing and rebuilds the pane's status panel: the
// locking that ThreadSanitizer checks (preset tsan-openmp). It also reports
// the share of frame groups that found the holder lock busy and were dropped.

#include "tests/ui/calibration/CalibrationPaneFixture.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace CalibrationPaneTest {
namespace {

TEST_F(CalibrationRunTest, FrameGroupsArriveWhileThePaneAndViewsDraw) {
    // Mesa's software renderer rasterises on the calling thread: its own
    // threads are not the ones under test.
    qputenv("LP_NUM_THREADS", "0");
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    QOpenGLFramebufferObject target(640, 480);
    ASSERT_TRUE(target.bind());

    MakePane(false);
    module->extraMarkerWarning = false;
    module->Holder().settings.wandType = 0;
    dialog->OnStartWanding();
    ASSERT_NE(Engine(), nullptr);
    ASSERT_EQ(Engine()->State(), kStateWanding);

#ifdef TARVEX_SANITIZED_BUILD
    constexpr int kGroups = 300;
#else
    constexpr int kGroups = 1200;
#endif
    std::atomic<bool> done{false};
    std::atomic<int> drawing{0};
    std::thread frames([&] {
        drawing.wait(0);  // the views draw from the first group on
        WandFrames::Group own;
        for (int f = 0; f < kGroups; ++f) {
            own.Reset();
            WandFrames::Fill(own, rig, devices, f, 0.0);
            core->DispatchGroupFrameToModules(f, core->CameraGroupAt(0), own.Count(), own.Frames());
        }
        done = true;
    });
    int passes = 0;
    while (!done || passes < 3) {
        glViewport(0, 0, 640, 480);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 640, 480, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        for (TarvexTest::AppTestCamera* device : devices) module->DrawCameraView(device, nullptr);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-5, 5, -4, 4, -20, 20);
        glMatrixMode(GL_MODELVIEW);
        module->DrawGL3D();
        ForcePanel();
        module->UpdateUI();
        QApplication::processEvents();
        if (++passes == 1) {
            drawing = 1;
            drawing.notify_all();
        }
    }
    frames.join();

    // The run went on wanding, with every camera and the groups that got in.
    ASSERT_NE(Engine(), nullptr);
    EXPECT_EQ(Engine()->State(), kStateWanding);
    EXPECT_EQ(Engine()->CameraCount(), 8);
    const int received = Engine()->FrameGroupsReceived();
    EXPECT_GT(received, 0);
    EXPECT_LE(received, kGroups);
    ForcePanel();
    EXPECT_NE(Markup().find(">Wanding</TextBlock>"), std::string::npos);
    glFinish();
    const double dropped = 100.0 * (kGroups - received) / kGroups;
    RecordProperty("dropped_percent", std::to_string(dropped));
    std::printf("frame groups dropped while drawing: %d of %d (%.1f %%) over %d drawing passes\n",
                kGroups - received, kGroups, dropped, passes);
    context.doneCurrent();
}

}  // namespace
}  // namespace CalibrationPaneTest
