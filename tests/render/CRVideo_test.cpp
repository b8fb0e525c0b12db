/*
 * Checks the grid that carries the video image, and when the video renderables refresh and draw
 * their texture. The fixture registers four ClockedVideo objects that read one shared clock, and
 * feeds a two-tone image through the fake application. Tick sets the clock, then runs a frame move
 * and a render, in that order. The tests then read pixels back and look at the fake application's
 * counts of textures made and updated.
 */
#include "render/CRVideo.h"

#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A video renderable on the test's clock.
class ClockedVideo : public CRVideo {
public:
    // Keeps the address, not the value, so that one write to the fixture's clock reaches all four
    // videos. The clock must outlive them.
    explicit ClockedVideo(const float* clock) : mClock(clock) {}

protected:
    float Now() const override { return *mClock; }

private:
    const float* mClock;
};

TEST(CRVideoGrid, TenStripsCoverTheImageRowByRow) {
    CRVideo video;
    for (int r = 0; r < CRVideo::kStrips; ++r) {
        for (int k = 0; k < CRVideo::kStripVertices; ++k) {
            // Vertices come in pairs that share a column: the even one lies on the strip's lower
            // edge, the odd one on its upper edge. For r = 3, k = 4 gives u = 0.2 and v = 0.4, and
            // k = 5 gives u = 0.2 and v = 0.3.
            const DXScreenQuadVertex& v = video.Vertices[r * CRVideo::kStripVertices + k];
            EXPECT_FLOAT_EQ(0.1f * (k / 2), v.u0) << r << "," << k;
            EXPECT_FLOAT_EQ(0.1f * r + (k % 2 == 0 ? 0.1f : 0.0f), v.v0) << r << "," << k;
            EXPECT_FLOAT_EQ(1.0f, v.z);
            EXPECT_FLOAT_EQ(1.0f, v.rhw);
        }
    }
}

class CRVideoTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        // Room for two columns and three rows of 400 x 200 views at steps of 420 and 210, which
        // take up 820 x 620.
        window.resize(830, 640);
        for (int i = 0; i < 4; ++i)
            app.renderables.push_back([this] {
                videos.push_back(new ClockedVideo(&clock));
                return videos.back();
            });
        // A 4:3 image: the left half light grey, the right half dark.
        QImage image(64, 48, QImage::Format_Grayscale8);
        image.fill(60);
        // Two different halves, so that a mirrored image would be noticed.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 32; ++x) image.setPixel(x, y, qRgb(200, 200, 200));
        app.videoImage = image;
        app.videoRate = 32.0f;
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
    }

    void Tick(float seconds) {
        // The clock must be set first, because the videos read it while the frame is processed.
        clock = seconds;
        engine->OnFrameMove(0);
        engine->Render();
        EXPECT_TRUE(NoGLErrors());
    }

    // The 400 x 200 view shows the 64 x 48 image 266.7 pixels wide from x = 66.7.
    bool ShowsVideo(CDXView* view) {
        const QImage frame = view->ReadFrame();
        return ColourNear(frame, 100, 100, kLight, 2) && ColourNear(frame, 300, 100, kDark, 2) &&
               ColourNear(frame, 30, 100, kBackground, 0);
    }

    float clock = 0.0f;
    std::vector<CRVideo*> videos;
    const Rgba kLight{200, 200, 200, 255}, kDark{60, 60, 60, 255}, kBackground{0, 0, 0, 255};
};

TEST_F(CRVideoTest, OnlyTheFirstFourVideoViewsShowTheImageAsGrey) {
    std::vector<CDXView*> views;
    for (int i = 0; i < 6; ++i) views.push_back(AddView((i % 2) * 420, (i / 2) * 210, 400, 200, false));
    // Views 0, 2, 3, 4 and 5 look through a camera in a video mode.
    app.videoViews = {views[0], views[2], views[3], views[4], views[5]};
    // The first tick only starts the refresh period; the second comes well over 1/32 s later and
    // brings the image.
    Tick(0.0f);
    Tick(0.5f);
    for (int i = 0; i < 6; ++i) {
        // View 1 is not a video view, and view 5 is the fifth of them, with no video left for it.
        const bool expected = i == 0 || (i >= 2 && i <= 4);
        EXPECT_EQ(expected, ShowsVideo(views[i])) << "view " << i;
    }
    SaveScreenshot(&window, QStringLiteral("video-views"));
    SaveFrame(views[0]->ReadFrame(), QStringLiteral("video"));
}

TEST_F(CRVideoTest, TheTextureIsRefreshedAtMostAtTheVideoRateAndDrawnEveryFrame) {
    CDXView* view = AddView(0, 0, 400, 200, false);
    app.videoViews = {view};
    // Views drawn at 64 Hz, video at 32 Hz: every second frame refreshes,
    // the first one 1/32 s after the start.
    std::vector<int> updates;
    std::vector<bool> shown;
    for (int k = 0; k < 9; ++k) {
        // Multiples of 1/64 are exact in binary, so the gap at k = 2 is exactly one period and no
        // rounding can shift a refresh to another frame.
        Tick(k / 64.0f);
        updates.push_back(app.videoTextureUpdates);
        shown.push_back(ShowsVideo(view));
    }
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4}), updates);
    EXPECT_EQ((std::vector<bool>{false, false, true, true, true, true, true, true, true}), shown);
    EXPECT_EQ(1, app.videoTexturesMade) << "the texture is made once and refilled";
    // A clock that goes back refreshes too once the gap reaches a period.
    Tick(0.0f);
    EXPECT_EQ(5, app.videoTextureUpdates);
}

TEST_F(CRVideoTest, AfterADeviceResetTheVideoReturnsAtTheNextRefresh) {
    CDXView* view = AddView(0, 0, 400, 200, false);
    app.videoViews = {view};
    Tick(0.0f);
    Tick(1.0f);
    ASSERT_TRUE(ShowsVideo(view));
    engine->SimulateDeviceLoss();
    // Only 0.01 s since the refresh at 1.0, less than the period of 0.031 s, so the lost texture
    // is not replaced yet.
    Tick(1.01f);
    for (CRVideo* video : videos) EXPECT_EQ(nullptr, video->VideoTexture);
    Tick(1.02f);
    EXPECT_FALSE(ShowsVideo(view)) << "no texture until the next refresh";
    // 0.1 s after the last refresh, so a new texture is made: the second in this test.
    Tick(1.1f);
    EXPECT_TRUE(ShowsVideo(view));
    EXPECT_EQ(2, app.videoTexturesMade);
}

TEST_F(CRVideoTest, TheUndistortChoiceReachesThePlacementOfTheImage) {
    CDXView* view = AddView(0, 0, 400, 200, false);
    app.videoViews = {view};
    app.undistortVideo = true;
    Tick(0.0f);
    Tick(1.0f);
    ASSERT_FALSE(app.videoUndistortAsked.empty());
    EXPECT_TRUE(app.videoUndistortAsked.back());
    // The image's left edge moved from 66.7 to 56.7 pixels.
    const QImage frame = view->ReadFrame();
    // This pixel would be background without the shift, as the image would start at 66.7.
    EXPECT_TRUE(ColourNear(frame, 60, 100, kLight, 2));
    EXPECT_TRUE(ColourNear(frame, 54, 100, kBackground, 0));
}

}  // namespace
