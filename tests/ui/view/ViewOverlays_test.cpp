// The texts over the 3D views per mode and the navigation cursors of the
// following views.

#include "core/DisplaySettings.h"
#include "render/C3DView.h"
#include "render/CDXFont.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const TarvexTest::MainFrameTestEnvironment kEnvironment;

TEST(ViewOverlays, ViewTextsFollowTheOptions) {
    TarvexTest::WindowFixture fixture(kEnvironment.Path());
    CMainFrame& window = *fixture.window;
    cDisplaySettings& display = window.Core().DisplaySettings();
    cApplicationValues& application = window.Core().ApplicationSettings();
    struct Case {
        int markerCount, beacons;
        std::vector<QString> texts;
    };
    const Case cases[] = {
        {0, 0, {}},
        {1, 0, {"Markers:", " 0", "Selected:", " 0"}},
        {0, 1, {"Tracking Active Beacon Markers"}},
        {1, 1, {"Markers:", " 0", "Selected:", " 0", "Tracking Active Beacon Markers"}},
    };
    for (const Case& c : cases) {
        display.ShowMarkerCount = c.markerCount;
        application.ActiveMarkerLabeling = c.beacons;
        const std::vector<CMainFrame::ViewText> texts = window.ViewTexts(800, 600);
        std::vector<QString> shown;
        for (const CMainFrame::ViewText& text : texts) shown.push_back(text.text);
        EXPECT_EQ(shown, c.texts) << c.markerCount << c.beacons;
        if (c.markerCount) {
            // Right-aligned captions left of the counts at the bottom right.
            EXPECT_EQ(texts[0].rect, QRect(QPoint(0, 540), QPoint(750, 600)));
            EXPECT_EQ(texts[0].format & kDtRight, kDtRight);
            EXPECT_EQ(texts[1].rect, QRect(QPoint(750, 540), QPoint(800, 600)));
            EXPECT_EQ(texts[3].rect, QRect(QPoint(750, 565), QPoint(800, 600)));
            EXPECT_EQ(texts[0].argb, 0xFFFFFFFFu);
        }
        if (c.beacons) {
            EXPECT_EQ(texts.back().argb, 0xFFFF8000u);
            EXPECT_EQ(texts.back().format & (kDtCenter | kDtBottom), kDtCenter | kDtBottom);
        }
    }
}

TEST(ViewOverlays, NavigationCursorsAreOursAndMadeOnce) {
    TarvexTest::WindowFixture fixture(kEnvironment.Path());
    CMainFrame& window = *fixture.window;
    C3DView camera;
    const QCursor* pan = window.PanCursor(&camera, true);
    const QCursor* rotate = window.RotateCursor(&camera, true);
    const QCursor* zoom = window.ZoomCursor(&camera, false);
    ASSERT_NE(pan, nullptr);
    ASSERT_NE(rotate, nullptr);
    ASSERT_NE(zoom, nullptr);
    EXPECT_NE(pan, rotate);
    EXPECT_NE(rotate, zoom);
    EXPECT_EQ(window.PanCursor(&camera, false), pan) << "loaded once";
    EXPECT_EQ(pan->shape(), Qt::BitmapCursor);
    EXPECT_FALSE(pan->pixmap().isNull());
}

}  // namespace
