/*
 * Checks how CRVolume draws the capture volume and the coverage grid, using a marker set in the
 * same view to test depth. Volume, colours, markers and voxels are plain fields of the fake
 * application, which tests change between frames. Each test renders a frame, projects world points
 * to pixels and compares colours, often against a second frame with the feature switched off.
 */
#include "render/CRVolume.h"

#include "render/CRMarkerSet.h"
#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CRVolumeTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        app.renderables.push_back([] {
            auto* set = new CRMarkerSet;
            if (!set->Create()) {
                delete set;
                return static_cast<CRMarkerSet*>(nullptr);
            }
            return static_cast<CRMarkerSet*>(set);
        });
        app.renderables.push_back([this] { return volume = new CRVolume; });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        view = AddView(0, 0, 400, 300, false);
        Front();
        app.volumeColour[0] = 0, app.volumeColour[1] = 0.5f, app.volumeColour[2] = 1, app.volumeColour[3] = 0.15f;
        // Lowest and highest value for x, y and z in turn: the box stands on the floor with its
        // near face at z = 0.
        const float bounds[6] = {-1, 1, 0, 2, 0, 2};
        std::copy(bounds, bounds + 6, app.volumeBounds);
    }

    void Front() { Look({0, 1, -4}, {0, 1, 0}, {0, 1, 0}); }
    // Looking straight down, the usual up vector (0, 1, 0) would be parallel to the view
    // direction, so +z serves as up.
    void Top() { Look({0, 6, 0}, {0, 0, 0}, {0, 0, 1}); }
    // std::array parameters let Front and Top pass brace lists, which plain array parameters would
    // not accept.
    void Look(std::array<float, 3> eye, std::array<float, 3> target, std::array<float, 3> up) {
        Aim(*view, eye.data(), target.data(), up.data());
    }

    QImage Frame(const QString& screenshot) { return RenderFrame(*view, screenshot); }

    QPoint Pixel(float x, float y, float z) {
        const float p[3] = {x, y, z};
        float s[2];
        EXPECT_TRUE(view->Camera().WorldToScreen(s, p));
        return QPoint(static_cast<int>(std::lround(s[0])), static_cast<int>(std::lround(s[1])));
    }

    CRVolume* volume = nullptr;
    CDXView* view = nullptr;
};

TEST_F(CRVolumeTest, TranslucentFacesWithEdgesDrawnThroughAMarkerInFront) {
    EXPECT_TRUE(ColourNear(Frame({}), 200, 150, {0, 0, 0, 255}, 1));  // no volume: nothing
    app.hasVolume = true;
    // A large marker in front of the box's left edge.
    FakeDXApp::MarkerGroup group;
    group.colour[0] = 1, group.colour[1] = 0, group.colour[2] = 0, group.colour[3] = 1;
    FakeDXApp::Marker marker;
    // Seen from z = -4, the edge point (-1, 1.1, 0) crosses the marker's plane z = -1 at x =
    // -0.75. That is close to the marker's centre at -0.8, so the sphere covers this part of the
    // edge.
    marker.position[0] = -0.8f, marker.position[1] = 1, marker.position[2] = -1;
    marker.size = 0.6f;
    group.markers = {marker};
    app.markerGroups = {group};
    const QImage frame = Frame("capture-volume");
    // The near face: 0.15 of the volume colour over black.
    const QPoint face = Pixel(0.3f, 1.3f, 0);
    // One blend gives 0.15 x 127.5 = 19 and 0.15 x 255 = 38. A second face blended on top would
    // give about 35 and 71.
    EXPECT_TRUE(ColourNear(frame, face.x(), face.y(), {0, 19, 38, 255}, 3));
    // The left edge crosses the marker: its line shows over the sphere, while
    // the face behind the sphere does not tint it.
    const QPoint edge = Pixel(-1, 1.1f, 0), sphereFace(edge.x() + 15, edge.y());
    app.hasVolume = false;
    const QImage without = Frame({});
    const Rgba onSphere = PixelAt(without, edge.x(), edge.y());
    // Stops here if the sphere is missing, since the comparisons below would then say nothing
    // about it.
    ASSERT_GT(onSphere.r, 60);
    bool edgeShows = false;
    // The line is thin and the projected point is rounded, so the neighbouring columns count too.
    for (int dx = -1; dx <= 1; ++dx) {
        const Rgba with = PixelAt(frame, edge.x() + dx, edge.y());
        edgeShows |= with.b > onSphere.b + 40;
    }
    EXPECT_TRUE(edgeShows);
    const Rgba sphereWith = PixelAt(frame, sphereFace.x(), sphereFace.y()),
               sphereWithout = PixelAt(without, sphereFace.x(), sphereFace.y());
    ASSERT_GT(sphereWithout.r, 60);
    EXPECT_NEAR(sphereWithout.b, sphereWith.b, 2);
    // A tint of 0.15 would take at least 9 from a red above 60, well beyond this tolerance.
    EXPECT_NEAR(sphereWithout.r, sphereWith.r, 2);
}

TEST_F(CRVolumeTest, CoverageGridOnlyWhileShownWithAVoxelCentredAtZDrawnAtMinusZ) {
    Top();
    app.voxels = {{{0.5f, 1, 1}, {0.4f, 0.4f, 0.4f}, 0x3F}};
    // The voxel is centred at y = 1 and 0.4 high, so its top face is at 1.2. The voxel's z of 1 is
    // drawn at -1, and the mirrored point must stay black.
    const QPoint drawnAt = Pixel(0.5f, 1.2f, -1), mirrored = Pixel(0.5f, 1.2f, 1);
    const int before = app.volumeDisplayCalls;
    EXPECT_TRUE(ColourNear(Frame({}), drawnAt.x(), drawnAt.y(), {0, 0, 0, 255}, 1));
    EXPECT_GT(app.volumeDisplayCalls, before);
    // While the grid is hidden its voxels are not even asked for, although the display settings
    // are.
    EXPECT_EQ(0, app.coverageGridCalls);

    app.coverageShown = true;  // without a capture volume the grid still shows
    const QImage shown = Frame("coverage-grid");
    EXPECT_EQ(1, app.coverageGridCalls);
    const Rgba voxel = PixelAt(shown, drawnAt.x(), drawnAt.y());
    // Orange, lit and translucent.
    EXPECT_GT(voxel.r, 25);
    EXPECT_LT(voxel.g, voxel.r);
    EXPECT_LT(voxel.b, 5);
    EXPECT_TRUE(ColourNear(shown, mirrored.x(), mirrored.y(), {0, 0, 0, 255}, 1));

    // A voxel without faces is left out, though it is still in the list.
    app.voxels[0].faces = 0;
    EXPECT_TRUE(ColourNear(Frame({}), drawnAt.x(), drawnAt.y(), {0, 0, 0, 255}, 1));
}

}  // namespace
