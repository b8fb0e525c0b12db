/*
 * Checks a marker set three ways: ray and volume picking against a fake application, the wording
 * of distances, and rendered frames probed at chosen pixels. The picking and text tests fill the
 * fake application's groups or call the function directly. The drawing tests share a fixture that
 * builds an engine and a 400 by 200 view, aims the camera, renders, and projects world points to
 * find the pixels to probe. Global operator new is replaced for the whole program so that the last
 * test can count allocations made during one draw call.
 */
#include "render/CRMarkerSet.h"

#include "render/CDXFont.h"
#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

// Counts operator new while a test asks for it (the per-frame allocation check).
namespace {
// Gates the counter so that allocations by the test framework, Qt and the fixture stay out of the
// count. Both variables are atomic because the replaced operators serve every thread of the
// process.
std::atomic<bool> gCountAllocations{false};
std::atomic<int> gAllocations{0};
}  // namespace

// malloc(0) may return null without having failed, so a zero size asks for one byte; a null result
// then means only that memory ran out, which becomes bad_alloc as the language requires.
void* operator new(std::size_t size) {
    if (gCountAllocations) ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow form needs its own counting line because it does not pass through the throwing one;
// it reports failure by returning null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (gCountAllocations) ++gAllocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The replaced forms of new take their memory from malloc, so the matching forms of delete must
// give it back with free; mixing in the default delete would be undefined behaviour.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Marker = FakeDXApp::Marker;
using Group = FakeDXApp::MarkerGroup;

// The size is a diameter in metres, so the default 0.1 gives a radius of 0.05, which the picking
// limits below rely on.
Marker At(float x, float y, float z, float size = 0.1f, std::string label = {}) {
    Marker m;
    m.position[0] = x, m.position[1] = y, m.position[2] = z;
    m.size = size;
    m.label = std::move(label);
    return m;
}

// Alpha is fixed at 1, so a probe at a sphere can expect the pure group colour.
Group Coloured(float r, float g, float b, std::vector<Marker> markers, bool visible = true) {
    Group group;
    group.colour[0] = r, group.colour[1] = g, group.colour[2] = b, group.colour[3] = 1;
    group.visible = visible;
    group.markers = std::move(markers);
    return group;
}

// ---- Picking reads the application only: no engine, no GL. ----

TEST(CRMarkerSetPick, RayAnswersTheNearestHitMarkerOfVisibleGroupsWithTiesToTheLater) {
    struct Case {
        const char* name;
        std::vector<Group> groups;
        float origin[3], direction[3];
        int index;
    };
    // The two radius cases bracket the default radius of 0.05: a marker 0.049 off the ray is hit
    // and one 0.051 off is missed. In the hidden-group case the hidden marker is nearer, at z = 1,
    // and would answer 0; the expected 1 can only come from the visible group behind it.
    const std::vector<Case> cases = {
        {"nearer of two along the ray",
         {Coloured(1, 0, 0, {At(0, 0, 2), At(0, 0, 1)})}, {0, 0, -1}, {0, 0, 1}, 1},
        {"ray passing just inside the radius",
         {Coloured(1, 0, 0, {At(0.049f, 0, 1)})}, {0, 0, -1}, {0, 0, 1}, 0},
        {"ray passing just outside the radius",
         {Coloured(1, 0, 0, {At(0.051f, 0, 1)})}, {0, 0, -1}, {0, 0, 1}, -1},
        {"equal distances: the later marker",
         {Coloured(1, 0, 0, {At(0, 0, 1), At(0, 0, 1)})}, {0, 0, -1}, {0, 0, 1}, 1},
        {"hidden group is not picked",
         {Coloured(1, 0, 0, {At(0, 0, 1)}, false), Coloured(0, 1, 0, {At(5, 0, 0), At(0, 0, 3)})},
         {0, 0, -1}, {0, 0, 1}, 1},
        {"index is within the hit marker's own group",
         {Coloured(1, 0, 0, {At(3, 0, 0), At(0, 0, 3)}), Coloured(0, 1, 0, {At(0, 0, 1)})},
         {0, 0, -1}, {0, 0, 1}, 0},
        {"no markers", {}, {0, 0, -1}, {0, 0, 1}, -1},
    };
    for (const Case& c : cases) {
        FakeDXApp app;
        app.markerGroups = c.groups;
        CRMarkerSet set;
        // Both outputs start at 7, a value no case expects, so a miss must really write -1 instead
        // of leaving them untouched.
        int index = 7, sub = 7;
        EXPECT_EQ(c.index >= 0, set.PickRay(c.origin, c.direction, false, &index, &sub)) << c.name;
        EXPECT_EQ(c.index, index) << c.name;
        EXPECT_EQ(-1, sub) << c.name;
    }
}

TEST(CRMarkerSetPick, VolumeEnumeratesMarkersInsideAllFourPlanesFromTheStartIndex) {
    FakeDXApp app;
    // The box -1 < x < 1, -1 < y < 1 (unit normals inwards).
    const float box[4][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}};
    // Each plane is (a, b, c, d), and a point is inside when ax + by + cz + d is not negative. The
    // marker at x = 2 gives -2 + 1 = -1 for the second plane and y = 1.5 gives -0.5 for the
    // fourth, so both drop out. No plane limits z, so the markers at z = 5 and z = 9 stay in.
    app.markerGroups = {Coloured(1, 0, 0, {At(0, 0, 5), At(2, 0, 0), At(0.5f, -0.5f, 9), At(0, 1.5f, 0)})};
    CRMarkerSet set;
    std::vector<int> found;
    int index = 0, sub = 0;
    // The index goes in as the first marker to consider and comes out as the one found. The
    // increment moves the start past that hit; without it the same marker would be found again and
    // the loop would not end.
    while (set.PickVolume(box, false, &index, &sub)) {
        EXPECT_EQ(-1, sub);
        found.push_back(index++);
    }
    EXPECT_EQ((std::vector<int>{0, 2}), found);
    // The failed call that ended the loop also overwrote the start index with -1, so a caller must
    // set it again before another enumeration.
    EXPECT_EQ(-1, index);

    struct Case {
        const char* name;
        std::vector<Group> groups;
        int start, index;
    };
    // In the two-group cases the groups hit at different indices, 0 in the first and 1 in the
    // second, so the answer shows which group supplied it. The marker at (1, -1, 0) gives exactly
    // 0 for two of the planes.
    const std::vector<Case> cases = {
        {"start equal to the count", {Coloured(1, 0, 0, {At(0, 0, 0), At(0, 0, 0)})}, 2, -1},
        {"marker on a plane counts as inside", {Coloured(1, 0, 0, {At(1, -1, 0)})}, 0, 0},
        {"a later group's hit replaces an earlier one",
         {Coloured(1, 0, 0, {At(0, 0, 0)}), Coloured(0, 1, 0, {At(5, 0, 0), At(0, 0, 0)})}, 0, 1},
        {"hidden group is skipped",
         {Coloured(1, 0, 0, {At(0, 0, 0)}), Coloured(0, 1, 0, {At(5, 0, 0), At(0, 0, 0)}, false)}, 0, 0},
    };
    for (const Case& c : cases) {
        app.markerGroups = c.groups;
        index = c.start;
        EXPECT_EQ(c.index >= 0, set.PickVolume(box, false, &index, &sub)) << c.name;
        EXPECT_EQ(c.index, index) << c.name;
    }
}

TEST(CRMarkerSetText, DistanceReadsMillimetresBelowOneMetreAndMetresFromIt) {
    // The unit is chosen from the value before rounding: 0.99999 m is below one metre, so it is
    // written as 999.99 mm, which rounds to "1000.0 mm" and not to "1.0000 m".
    const std::vector<std::pair<float, std::string>> cases = {
        {0.5f, "500.0 mm"}, {0.01234f, "12.3 mm"}, {0.99999f, "1000.0 mm"}, {1.0f, "1.0000 m"}, {2.34567f, "2.3457 m"}};
    for (const auto& [metres, text] : cases) {
        char buffer[50];
        CRMarkerSet::FormatDistance(metres, buffer, sizeof(buffer));
        EXPECT_EQ(text, buffer) << metres;
    }
}

// ---- Drawing under Xvfb. ----

class CRMarkerSetTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        // The factory has to be registered before CreateEngine, which is expected to run it; the
        // null check on markers below confirms that it did. When Create fails the set is deleted
        // here and null is returned, so no half-built set reaches the engine.
        app.renderables.push_back([this] {
            auto* set = new CRMarkerSet;
            if (!set->Create()) {
                delete set;
                return static_cast<CRMarkerSet*>(nullptr);
            }
            return markers = set;
        });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        ASSERT_NE(nullptr, markers);
        view = AddView(0, 0, 400, 200, false);
        Look({0, 0.5f, -2}, {0, 0, 0}, true);
    }

    void Look(std::array<float, 3> eye, std::array<float, 3> target, bool perspective) {
        const float up[3] = {0, 1, 0};
        // The projection is set before aiming, and each call replaces both, so a test can switch
        // views between frames.
        view->Camera().Perspective = perspective;
        Aim(*view, eye.data(), target.data(), up);
    }

    QImage Frame(const QString& screenshot) { return RenderFrame(*view, screenshot); }

    QPoint Pixel(float x, float y, float z) {
        const float p[3] = {x, y, z};
        float s[2];
        // Uses the camera as it is now, so call it while the camera still stands as it did for the
        // frame being probed. The coordinates are truncated to whole pixels, which can put a probe
        // one pixel off a thin line.
        EXPECT_TRUE(view->Camera().WorldToScreen(s, p));
        return QPoint(static_cast<int>(s[0]), static_cast<int>(s[1]));
    }

    // True when a pixel of the colour lies within `radius` pixels of the point.
    bool ColourNearPoint(const QImage& frame, QPoint point, Rgba colour, int radius) {
        // Searches a square of side 2 * radius + 1, so radius 1 covers nine pixels. That absorbs
        // the rounding of a one-pixel line's position.
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (ColourNear(frame, point.x() + dx, point.y() + dy, colour, 8)) return true;
        return false;
    }

    // Set by the factory in SetUp and used to call the set directly; the fixture does not delete
    // it.
    CRMarkerSet* markers = nullptr;
    CDXView* view = nullptr;
    const Rgba kBackground{0, 0, 0, 255};
    const Rgba kYellow{255, 255, 0, 255};
    const Rgba kWhite{255, 255, 255, 255};
};

TEST_F(CRMarkerSetTest, SpheresInGroupColourSelectedYellowHiddenGroupAbsentInBothProjections) {
    app.markerGroups = {Coloured(1, 0, 0, {At(0, 0, 0), At(0.3f, 0, 0)}),
                        Coloured(0, 1, 0, {At(-0.3f, 0, 0)}, false),
                        Coloured(0, 0, 1, {At(0, 0.3f, 0)})};
    // The selection is a separate copy that shares its position with the second red marker, so
    // yellow must replace red there.
    app.selectedMarkers = {At(0.3f, 0, 0)};
    for (bool perspective : {true, false}) {
        // The perspective view from the front, the orthographic one along x.
        if (perspective)
            Look({0, 0.5f, -2}, {0, 0, 0}, true);
        else
            Look({3, 0, 0}, {0, 0, 0}, false);
        const QImage frame = Frame(perspective ? "markers-perspective" : "markers-along-x");
        const std::string name = perspective ? "perspective" : "along x";
        // The blue marker is the only one off the x axis, so it stays uncovered in both views and
        // is checked in both.
        EXPECT_TRUE(ColourNear(frame, Pixel(0, 0.3f, 0).x(), Pixel(0, 0.3f, 0).y(), {0, 0, 255, 255})) << name;
        if (perspective) {
            EXPECT_TRUE(ColourNear(frame, Pixel(0, 0, 0).x(), Pixel(0, 0, 0).y(), {255, 0, 0, 255}));
            EXPECT_TRUE(ColourNear(frame, Pixel(0.3f, 0, 0).x(), Pixel(0.3f, 0, 0).y(), kYellow));
            EXPECT_TRUE(ColourNear(frame, Pixel(-0.3f, 0, 0).x(), Pixel(-0.3f, 0, 0).y(), kBackground));
            // The sphere's diameter is the marker's: 0.1 m seen from 2.06 m.
            const QPoint centre = Pixel(0, 0, 0), rim = Pixel(0.06f, 0, 0), inside = Pixel(0.04f, 0, 0);
            EXPECT_TRUE(ColourNear(frame, inside.x(), inside.y(), {255, 0, 0, 255}));
            EXPECT_TRUE(ColourNear(frame, rim.x(), centre.y(), kBackground));
        } else {
            // Along x the markers on the x axis overlap at the centre; the
            // selected one at x = 0.3 is nearest to the eye at x = 3.
            EXPECT_TRUE(ColourNear(frame, 200, 100, kYellow));
        }
    }
}

TEST_F(CRMarkerSetTest, MarkerCloseToAnAttachedEyeIsHiddenUnlessSelected) {
    // With the eye at z = -1 the marker at z = -0.9 is only 0.1 m away, straight ahead at the
    // centre of the view.
    Look({0, 0, -1}, {0, 0, 0}, true);
    struct Case {
        bool attached, selected;
        Rgba centre;
    };
    const Case cases[] = {
        {false, false, {255, 0, 0, 255}},
        {true, false, kBackground},
        {true, true, kYellow},
    };
    // The application and the view live on across the cases, so each pass sets the groups, the
    // selection and the attached flag afresh.
    for (const Case& c : cases) {
        app.markerGroups = {Coloured(1, 0, 0, {At(0, 0, -0.9f, 0.02f)})};
        app.selectedMarkers.clear();
        if (c.selected) app.selectedMarkers = {At(0, 0, -0.9f, 0.02f)};
        view->EyeAttached = c.attached;
        const QImage frame = Frame({});
        EXPECT_TRUE(ColourNear(frame, 200, 100, c.centre)) << c.attached << c.selected;
    }
}

TEST_F(CRMarkerSetTest, TwoSelectedMarkersGetALineAndADistanceReadOutThreeGetNeither) {
    // Hidden group: no spheres, not even selected ones, but the line remains.
    Look({0, 0, -2}, {0, 0, 0}, true);
    app.markerGroups = {Coloured(1, 0, 0, {At(-0.75f, 0, 0), At(-0.25f, 0, 0)}, false)};
    // The markers are 0.5 m apart, which gives the 500.0 mm read-out. They share y and z, so the
    // line between them is horizontal on screen.
    app.selectedMarkers = {At(-0.75f, 0, 0, 0.05f), At(-0.25f, 0, 0, 0.05f)};
    QImage frame = Frame("markers-distance");
    const QPoint a = Pixel(-0.75f, 0, 0), b = Pixel(-0.25f, 0, 0);
    const QPoint middle((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
    EXPECT_TRUE(ColourNearPoint(frame, QPoint(a.x() + 3, a.y()), kWhite, 1));  // line, no sphere
    EXPECT_TRUE(ColourNearPoint(frame, middle, kWhite, 1));
    EXPECT_TRUE(ColourNear(frame, a.x(), a.y() - 5, kBackground));  // the sphere would be here
    // The leader: up and to the right at 45 degrees, then 45 pixels across.
    EXPECT_TRUE(ColourNearPoint(frame, middle + QPoint(30, -30), kWhite, 1));
    // The diagonal climbs 65 pixels and so ends at (65, -65) from the middle; 45 pixels across
    // reach (110, -65). The probe at 90 lies on that level part, and the text is looked for from
    // 115 on.
    EXPECT_TRUE(ColourNearPoint(frame, middle + QPoint(90, -65), kWhite, 1));
    // "500.0 mm" right of the leader's end.
    int textPixels = 0;
    // Counts bright pixels in a 75 by 20 area instead of comparing glyphs, so the check does not
    // depend on the exact shapes of the letters.
    for (int y = middle.y() - 65 - 10; y < middle.y() - 65 + 10; ++y)
        for (int x = middle.x() + 115; x < middle.x() + 190; ++x)
            textPixels += PixelAt(frame, x, y).r > 128;
    EXPECT_GT(textPixels, 20);

    app.selectedMarkers.push_back(At(0, 0.3f, 0, 0.05f));
    frame = Frame("markers-three-selected");
    // These two points lay on the line and on the leader in the previous frame, so background here
    // shows that both are gone.
    EXPECT_TRUE(ColourNear(frame, middle.x(), middle.y(), kBackground));
    EXPECT_TRUE(ColourNear(frame, middle.x() + 30, middle.y() - 30, kBackground));
}

TEST_F(CRMarkerSetTest, LabelsAreGreyBoxesWithAWhiteRimRightOfTheirMarker) {
    Look({0, 0, -2}, {0, 0, 0}, true);
    app.markerGroups = {Coloured(1, 0, 0, {At(-0.5f, 0.4f, 0, 0.05f, "Head"), At(-0.5f, -0.4f, 0, 0.05f)})};
    app.showMarkerLabels = true;
    app.labelSelectedOnly = false;
    const QImage frame = Frame("markers-labels");
    const QPoint s = Pixel(-0.5f, 0.4f, 0), s2 = Pixel(-0.45f, 0.4f, 0);
    // The two points are 0.05 m apart, the marker's full size, so r is its diameter in pixels and
    // not its radius. The box starts two pixels beyond that.
    const int r = std::abs(s2.x() - s.x());
    const int left = s.x() + r + 2, top = s.y() - 8;
    // The width comes from the engine's own font, so the expected right edge follows whichever
    // font was loaded.
    const int average = engine->Font(0)->Metrics().averageCharWidth;
    const int right = s.x() + r + 8 * average;
    EXPECT_TRUE(ColourNear(frame, left + 1, top + 1, {128, 128, 128, 255}, 3));
    EXPECT_TRUE(ColourNear(frame, right - 2, top + 14, {128, 128, 128, 255}, 3));
    EXPECT_TRUE(ColourNear(frame, left - 1, top + 8, kWhite));
    EXPECT_TRUE(ColourNear(frame, right + 1, top + 8, kWhite));
    EXPECT_TRUE(ColourNear(frame, right + 4, top + 8, kBackground));
    // The marker without a name gets no box.
    const QPoint unnamed = Pixel(-0.5f, -0.4f, 0);
    // r was measured at the other marker but holds here too: both have the same size and lie at
    // the same depth, z = 0.
    EXPECT_TRUE(ColourNear(frame, unnamed.x() + r + 6, unnamed.y(), kBackground));

    // Selected-only labels follow the selection, not group 0.
    app.labelSelectedOnly = true;
    // Only the selected copy carries the name; the group's marker at the same place has none. The
    // label can therefore come only from the selection.
    app.selectedMarkers = {At(-0.5f, -0.4f, 0, 0.05f, "Knee")};
    const QImage selected = Frame("markers-labels-selected");
    EXPECT_TRUE(ColourNear(selected, left + 1, top + 1, kBackground));
    // The same corner probe as for the first label: left + 1 is r + 3 from the marker and top + 1
    // is 7 pixels above it.
    EXPECT_TRUE(ColourNear(selected, unnamed.x() + r + 3, unnamed.y() - 7, {128, 128, 128, 255}, 3));
}

TEST_F(CRMarkerSetTest, DrawingAFrameOfMarkersAllocatesNothing) {
    std::vector<Marker> many;
    for (int i = 0; i < 100; ++i) many.push_back(At(0.01f * i - 0.5f, 0.1f * (i % 7), 0.05f * (i % 5)));
    app.markerGroups = {Coloured(1, 0, 0, many), Coloured(0, 1, 0, many)};
    app.selectedMarkers = {many[3], many[40]};
    // Two frames are drawn first so that buffers which grow on first use reach their size before
    // the count starts.
    Frame({});
    Frame({});
    // Drawn once more inside a frame of the view, counting.
    int drawn = 0;
    app.renderHook = [&](CDXEngine*, CDXView* drawing) {
        // The counter is cleared before the flag goes up, and the flag drops straight after
        // Render, so only this one call is measured and not the rest of the frame. The hook
        // captures locals by reference and must not run after this test returns.
        gAllocations = 0;
        gCountAllocations = true;
        markers->Render(drawing, 0);
        gCountAllocations = false;
        ++drawn;
    };
    Frame({});
    // Without this check a hook that never ran would leave the count at zero and the test would
    // pass without measuring anything.
    EXPECT_EQ(1, drawn);
    EXPECT_EQ(0, gAllocations.load());
}

}  // namespace
