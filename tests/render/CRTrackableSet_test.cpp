/*
 * Checks how CRTrackableSet picks rigid bodies by ray and by volume, and what it draws for them.
 * CoreWithBodies supplies an application core and writes a ready-made pose straight into each
 * body's frame state, so the tests control exactly what the set reads from the core. The pick
 * tests use a plain CRTrackableSet without an engine. The drawing tests register a factory, let
 * CreateEngine build the set, aim one view, then project world points to pixels and compare the
 * colours found there. Bodies are numbered from 0 in the order they are added, and selection and
 * pick results use those numbers.
 */
#include "render/CRTrackableSet.h"

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/render/AllocationCounter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// At namespace scope, so it is constructed before the tests run and lives until the process ends.
const TarvexTest::AppTestEnvironment kEnvironment;

// The process's application core (no cameras) with its rigid-body engine, for
// one test.
class CoreWithBodies {
public:
    CoreWithBodies() : core(cAppCore::Instance()) {}
    // Deletes what Instance() returned, so the lifetimes of two of these objects must not overlap.
    // The pick test respects this by ending one per loop pass before it makes the next.
    ~CoreWithBodies() { delete core; }

    // A rigid body of three markers 14 mm across in a triangle around its
    // pivot (0.1 m from it), solved and tracked there, every marker found.
    cTrackable* Add(const char* name, float x, float y, float z, float r = 0, float g = 0, float b = 1) {
        TrackableFrameMarker markers[3];
        // The markers stand at 0, 120 and 240 degrees in the plane z = 0, so each pair is about
        // 0.173 m apart.
        const float offsets[3][3] = {{0.1f, 0, 0}, {-0.05f, 0.0866f, 0}, {-0.05f, -0.0866f, 0}};
        for (int k = 0; k < 3; ++k) {
            markers[k].x = offsets[k][0], markers[k].y = offsets[k][1], markers[k].z = offsets[k][2];
            markers[k].size = 0.014f;
        }
        auto* body = new cTrackable(3, markers, false);
        TrackableSettings settings = body->Settings();
        settings.SetName(name);
        settings.colorRed = r, settings.colorGreen = g, settings.colorBlue = b;
        body->SetSettings(settings);
        // Taken by reference, so the writes below land in the body itself. The same holds where
        // tests change CurrentState() later.
        cTrackableFrameState& state = body->CurrentState();
        state.tracked = true;
        state.smoothedX = x, state.smoothedY = y, state.smoothedZ = z;
        for (int k = 0; k < 3; ++k) {
            // Output markers are world positions: the template offset plus the body's position,
            // without rotation. Copying the whole marker first carries its size along.
            state.outputMarkers[k] = markers[k];
            state.outputMarkers[k].x += x, state.outputMarkers[k].y += y, state.outputMarkers[k].z += z;
            state.found[k] = true;
            state.quality[k] = 1;
        }
        // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void.
        EXPECT_TRUE(core->TrackableEngine()->AddTrackable(body, false));
        return body;
    }

    // Settings are edited as a copy and written back with SetSettings; changing the copy alone
    // would have no effect on the body.
    void Change(cTrackable* body, const std::function<void(TrackableSettings&)>& change) {
        TrackableSettings settings = body->Settings();
        change(settings);
        body->SetSettings(settings);
    }

    // Declared before core, so the camera manager exists when Instance() is called and is
    // destroyed after the destructor has deleted the core.
    CameraLibrary::CameraManager cameras{{}};
    cAppCore* core;
};

// ---- Picking reads the core only: no GL. ----

TEST(CRTrackableSetPick, RayPicksTheNearestShownPivotWithinItsRadius) {
    struct Case {
        const char* name;
        float x;  // of the ray, at the pivots' height
        std::function<void(CoreWithBodies&, cTrackable*)> change;  // of the front body
        // Expected body: 0 is Front, 1 is Behind, and -1 means that the ray hits nothing.
        int index;
    };
    const auto none = [](CoreWithBodies&, cTrackable*) {};
    const std::vector<Case> cases = {
        {"through both pivots: the nearer", 0, none, 0},
        {"2 cm beside, inside 1.5 x 14 mm", 0.02f, none, 0},
        {"2.2 cm beside", 0.022f, none, -1},
        {"front disabled", 0, [](CoreWithBodies& c, cTrackable* b) { c.Change(b, [](auto& s) { s.enabled = false; }); }, 1},
        {"front tracked but Tracked off",
         0, [](CoreWithBodies& c, cTrackable* b) { c.Change(b, [](auto& s) { s.showTracked = false; }); }, 1},
        {"front untracked, Untracked on", 0, [](CoreWithBodies&, cTrackable* b) { b->CurrentState().tracked = false; }, 0},
        {"front untracked, Untracked off", 0,
         [](CoreWithBodies& c, cTrackable* b) {
             b->CurrentState().tracked = false;
             c.Change(b, [](auto& s) { s.showUntracked = false; });
         },
         1},
        {"front without a position", 0,
         [](CoreWithBodies&, cTrackable* b) { b->CurrentState().smoothedX = std::numeric_limits<float>::quiet_NaN(); },
         1},
    };
    for (const Case& c : cases) {
        // A fresh core for each case, so that a change to the front body does not leak into the
        // next one.
        CoreWithBodies bodies;
        cTrackable* front = bodies.Add("Front", 0, 1, 0);
        bodies.Add("Behind", 0, 1, 1);
        c.change(bodies, front);
        CRTrackableSet set;
        // The ray starts at z = -5 and runs along +z, so Front is 5 m away and Behind 6 m.
        const float origin[3] = {c.x, 1, -5}, direction[3] = {0, 0, 1};
        // Starting at 7 shows that PickRay writes both results itself, including -1 on a miss.
        int index = 7, sub = 7;
        EXPECT_EQ(c.index >= 0, set.PickRay(origin, direction, false, &index, &sub)) << c.name;
        EXPECT_EQ(c.index, index) << c.name;
        EXPECT_EQ(-1, sub) << c.name;
    }
    // Equal distances go to the later body.
    CoreWithBodies bodies;
    bodies.Add("One", 0, 1, 0);
    bodies.Add("Two", 0, 1, 0);
    CRTrackableSet set;
    const float origin[3] = {0, 1, -5}, direction[3] = {0, 0, 1};
    int index = -1, sub = -1;
    EXPECT_TRUE(set.PickRay(origin, direction, false, &index, &sub));
    EXPECT_EQ(1, index);
}

TEST(CRTrackableSetPick, VolumeWalksShownPivotsInsideThePlanesFromTheCursor) {
    CoreWithBodies bodies;
    bodies.Add("In", 0, 1, 0);
    bodies.Add("Out", 3, 1, 0);
    cTrackable* hidden = bodies.Add("Hidden", 0.5f, 1, 0);
    bodies.Add("AlsoIn", -0.5f, 1.5f, 2);
    bodies.Change(hidden, [](TrackableSettings& s) { s.enabled = false; });
    // Each row is a plane a, b, c, d whose inner side has a*x + b*y + c*z + d positive. Together
    // they keep x between -1 and 1 and y between 0 and 2, with no limit on z, so AlsoIn at z = 2
    // counts. Out at x = 3 gives -3 + 1 = -2 for the second plane and drops out.
    const float box[4][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 0}, {0, -1, 0, 2}};
    CRTrackableSet set;
    std::vector<int> found;
    int index = 0, sub = 0;
    // The index is both the place to start from and the result. Starting at 0 finds 0; starting at
    // 1 passes over Out and Hidden and finds 3; starting at 4 finds nothing, returns false and
    // leaves -1. Without the increment in the body the same pivot would be found again without
    // end.
    while (set.PickVolume(box, false, &index, &sub)) {
        EXPECT_EQ(-1, sub);
        found.push_back(index++);
    }
    EXPECT_EQ((std::vector<int>{0, 3}), found);
    EXPECT_EQ(-1, index);
}

// ---- Drawing under Xvfb. ----

class CRTrackableSetTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        // The factory must be in the list before CreateEngine, which runs it; the check on
        // trackables below proves that it did. A set whose Create() fails is deleted and reported
        // as null.
        app.renderables.push_back([this] {
            auto* set = new CRTrackableSet;
            if (!set->Create()) {
                delete set;
                // The cast gives both return statements the same type, which a lambda without a
                // declared return type needs.
                return static_cast<CRTrackableSet*>(nullptr);
            }
            return trackables = set;
        });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        ASSERT_NE(nullptr, trackables);
        view = AddView(0, 0, 400, 300, false);
        // The eye is level with the pivots at y = 1 and 1.2 m in front of them, looking along +z,
        // so the marker triangle faces the view.
        const float eye[3] = {0, 1, -1.2f}, target[3] = {0, 1, 0}, up[3] = {0, 1, 0};
        Aim(*view, eye, target, up);
    }

    QImage Frame(const QString& screenshot) { return RenderFrame(*view, screenshot); }

    // Projects a world point with the view's own camera, so the tests need no fixed pixel
    // positions. A point that cannot be projected fails the test.
    QPoint Pixel(float x, float y, float z) {
        const float p[3] = {x, y, z};
        float s[2];
        EXPECT_TRUE(view->Camera().WorldToScreen(s, p));
        return QPoint(static_cast<int>(std::lround(s[0])), static_cast<int>(std::lround(s[1])));
    }

    // The colour of a pixel on the interconnect between markers a and b.
    Rgba OnLine(const QImage& frame, const cTrackable& body, int a, int b) {
        const TrackableFrameMarker &ma = body.CurrentState().outputMarkers[a],
                                   &mb = body.CurrentState().outputMarkers[b];
        const QPoint p = Pixel((ma.x + mb.x) / 2, (ma.y + mb.y) / 2, (ma.z + mb.z) / 2);
        // The brightest pixel around the line's middle (lines are one pixel wide).
        Rgba best{0, 0, 0, 0};
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const Rgba c = PixelAt(frame, p.x() + dx, p.y() + dy);
                // The comparison is strict, so an entirely black neighbourhood returns the initial
                // zeros. That lets callers also use this to check that a line is missing.
                if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
            }
        return best;
    }

    // A member of the derived class, so its core is deleted before the RenderFixture base is torn
    // down.
    CoreWithBodies bodies;
    CRTrackableSet* trackables = nullptr;
    CDXView* view = nullptr;
};

TEST_F(CRTrackableSetTest, InterconnectsRedWithDeviationSpheresInTheBodyColourSelectedYellow) {
    cTrackable* body = bodies.Add("Wand", 0, 1, 0);
    bodies.Change(body, [](TrackableSettings& s) { s.showPivot = false; });
    // Markers 0 and 1 one full deflection apart beyond their template distance.
    TrackableFrameMarker& m1 = body->CurrentState().outputMarkers[1];
    const float dx = m1.x - body->CurrentState().outputMarkers[0].x, dy = m1.y - body->CurrentState().outputMarkers[0].y;
    const float length = std::hypot(dx, dy), stretch = body->Settings().maxMarkerDeflection;
    // Moves marker 1 away from marker 0 along the line that joins them. The direction is divided
    // by its length, so the distance grows by exactly maxMarkerDeflection and the pair's deviation
    // becomes 1. Pair 0-2 keeps its template distance and serves as the undisturbed reference.
    m1.x += dx / length * stretch, m1.y += dy / length * stretch;
    ASSERT_NEAR(1.0f, body->MarkerPairDeviation(0, 1), 1e-3f);

    const QImage quality = Frame("rigid-body-quality");
    const Rgba deviated = OnLine(quality, *body, 0, 1), exact = OnLine(quality, *body, 0, 2);
    EXPECT_GT(deviated.r, 200);
    EXPECT_LT(deviated.b, 40);
    EXPECT_LT(exact.r, 40);
    EXPECT_GT(exact.b, 200);
    const QPoint sphere = Pixel(body->CurrentState().outputMarkers[2].x, body->CurrentState().outputMarkers[2].y,
                                body->CurrentState().outputMarkers[2].z);
    // Spheres are shaded, so the limits for them are far lower than those for the interconnects.
    const Rgba blue = PixelAt(quality, sphere.x(), sphere.y());
    EXPECT_GT(blue.b, 60);
    EXPECT_LT(blue.r, 30);

    bodies.Change(body, [](TrackableSettings& s) { s.showQuality = false; });
    // Pair 0-1 is still stretched, but without the quality display its line falls back to the
    // body's blue.
    const Rgba plain = OnLine(Frame({}), *body, 0, 1);
    EXPECT_LT(plain.r, 40);
    EXPECT_GT(plain.b, 200);

    bodies.core->AddTrackableToSelection(0);
    const QImage selected = Frame("rigid-body-selected");
    const Rgba yellowLine = OnLine(selected, *body, 0, 2);
    EXPECT_GT(yellowLine.r, 200);
    EXPECT_GT(yellowLine.g, 200);
    EXPECT_LT(yellowLine.b, 40);
    const Rgba yellowSphere = PixelAt(selected, sphere.x(), sphere.y());
    EXPECT_GT(yellowSphere.r, 60);
    // Shading dims red and green alike, so yellow is recognised by the two being nearly equal, not
    // by a fixed brightness.
    EXPECT_NEAR(yellowSphere.r, yellowSphere.g, 8);
    EXPECT_LT(yellowSphere.b, 30);
}

TEST_F(CRTrackableSetTest, UntrackedBodyShowsAQuarterColourPivotAndHidesItsLostMarkers) {
    cTrackable* body = bodies.Add("Lost", 0, 1, 0, 1, 1, 1);
    bodies.Change(body, [](TrackableSettings& s) { s.showUntrackedMarkers = false; });
    cTrackableFrameState& state = body->CurrentState();
    state.tracked = false;
    // Marker 0 stays found, so one frame shows both treatments side by side.
    state.found[1] = state.found[2] = false;
    const QImage frame = Frame("rigid-body-untracked");
    const QPoint centre = Pixel(0, 1, 0);
    const Rgba pivot = PixelAt(frame, centre.x(), centre.y());
    EXPECT_GT(pivot.r, 10);
    EXPECT_LT(pivot.r, 80);  // a quarter of white, lit
    // Lost markers: no sphere, spoke or interconnect.
    const TrackableFrameMarker &m0 = state.outputMarkers[0], &m2 = state.outputMarkers[2];
    const QPoint lost = Pixel(m2.x, m2.y, m2.z);
    EXPECT_TRUE(ColourNear(frame, lost.x(), lost.y(), {0, 0, 0, 255}, 2));
    // The pivot is at (0, 1, 0), so the middle of a spoke is half the marker's x and the mean of
    // its y and 1.
    const QPoint lostSpoke = Pixel(m2.x / 2, (m2.y + 1) / 2, 0);
    EXPECT_TRUE(ColourNear(frame, lostSpoke.x(), lostSpoke.y(), {0, 0, 0, 255}, 2));
    // One lost end is enough to drop the interconnect. OnLine returns the brightest of 25 pixels,
    // so a low value means that all of them are dark.
    EXPECT_LT(OnLine(frame, *body, 0, 2).r, 5);
    // The found marker keeps its sphere and gets a dark spoke from the pivot.
    const QPoint found = Pixel(m0.x, m0.y, m0.z);
    EXPECT_GT(PixelAt(frame, found.x(), found.y()).r, 60);
    const QPoint spoke = Pixel(m0.x / 2, (m0.y + 1) / 2, 0);
    bool darkGrey = false;
    // Marker 0 is level with the pivot, so its spoke runs horizontally and a search up and down is
    // enough to meet the thin line. The value 26 is about a tenth of 255.
    for (int dy = -2; dy <= 2; ++dy) darkGrey |= ColourNear(frame, spoke.x(), spoke.y() + dy, {26, 26, 26, 255}, 3);
    EXPECT_TRUE(darkGrey);
}

TEST_F(CRTrackableSetTest, LabelPillInTheDimmedBodyColourAndNothingAtAnAttachedEye) {
    bodies.Add("Bat", 0, 1, 0, 1, 0.5f, 0);
    const float anchor[3] = {0, 1, 0};
    float s[2];
    ASSERT_TRUE(view->Camera().WorldToScreen(s, anchor));
    // The label floats 60 pixels divided by the eye distance above the pivot, at most 60. At 1.2 m
    // that is 50 pixels.
    const float lift = std::min(60.0f, 60.0f / 1.2f);
    const QPoint probe(static_cast<int>(s[0]) - 16, static_cast<int>(s[1] - lift));
    const QImage labelled = Frame("rigid-body-label");
    // The pill is the body colour times 0.4: 255 gives 102 and 127.5 gives 51. The probe has to
    // fall beside the letters, as it expects the bare pill.
    EXPECT_TRUE(ColourNear(labelled, probe.x(), probe.y(), {102, 51, 0, 255}, 3));

    // The eye 5 cm from the pivot, following the body: neither drawn nor labelled.
    view->EyeAttached = true;
    const float eye[3] = {0, 1, -0.05f}, target[3] = {0, 1, 1}, up[3] = {0, 1, 0};
    Aim(*view, eye, target, up);
    const QImage attached = Frame({});
    int lit = 0;
    for (int y = 0; y < attached.height(); ++y)
        for (int x = 0; x < attached.width(); ++x) lit += attached.pixel(x, y) != attached.pixel(0, 0);
    // Pixels are compared with the top left one, so zero means that the whole frame has a single
    // colour.
    EXPECT_EQ(0, lit);
}

TEST_F(CRTrackableSetTest, LoadedModelReplacesTheMarkersAndTurnsYellowWhenSelected) {
    // A flat square 0.3 m high, both sides, at the model's own origin.
    QFile obj(folder.filePath(QStringLiteral("square.obj")));
    ASSERT_TRUE(obj.open(QIODevice::WriteOnly));
    // Each triangle is listed in both windings, so the square shows from either side even when
    // back faces are culled.
    obj.write("v -0.15 -0.15 0\nv 0.15 -0.15 0\nv 0.15 0.15 0\nv -0.15 0.15 0\nf 1 2 3\nf 1 3 4\nf 1 3 2\nf 1 4 3\n");
    // Closing writes out buffered data before the loader opens the file.
    obj.close();
    // The model is loaded into the set rather than into a body, and before the body is added.
    ASSERT_TRUE(trackables->LoadFromObjFile(obj.fileName(), 0.3f));
    cTrackable* body = bodies.Add("Prop", 0, 1, 0, 0, 0, 1);
    bodies.Change(body, [](TrackableSettings& s) {
        // The label also floats above the pivot and could cover the pixel where the model is read.
        s.showLabel = false;
        s.modelY = 0.2f;  // the model sits 0.2 m above the pivot
    });
    const QPoint model = Pixel(0, 1.2f, 0);
    const TrackableFrameMarker& m0 = body->CurrentState().outputMarkers[0];
    const QPoint marker = Pixel(m0.x, m0.y, m0.z);
    const QImage shown = Frame("rigid-body-model");
    // The body is blue but the unselected model is white, so red and blue must match.
    const Rgba white = PixelAt(shown, model.x(), model.y());
    EXPECT_GT(white.r, 60);
    EXPECT_NEAR(white.r, white.b, 8);
    // The square spans y from 1.05 to 1.35, so marker 0 at y = 1 lies outside it. Black here means
    // that the marker is not drawn, not that the model hides it.
    EXPECT_TRUE(ColourNear(shown, marker.x(), marker.y(), {0, 0, 0, 255}, 2));

    bodies.core->AddTrackableToSelection(0);
    const Rgba yellow = PixelAt(Frame({}), model.x(), model.y());
    EXPECT_GT(yellow.r, 60);
    EXPECT_LT(yellow.b, yellow.r / 3);

    bodies.Change(body, [](TrackableSettings& s) { s.modelReplace = false; });
    const QImage markers = Frame({});
    EXPECT_TRUE(ColourNear(markers, model.x(), model.y(), {0, 0, 0, 255}, 2));
    EXPECT_GT(PixelAt(markers, marker.x(), marker.y()).r, 60);  // yellow sphere
}

TEST_F(CRTrackableSetTest, DrawingAFrameOfRigidBodiesAllocatesNothing) {
    for (int i = 0; i < 8; ++i) {
        cTrackable* body = bodies.Add("Body", -0.3f + 0.1f * i, 1, 0.2f * i);
        bodies.Change(body, [](TrackableSettings& s) {
            s.showOrientation = true;
            s.showMarkerQuality = true;
        });
    }
    // An uncounted first frame, so that anything set up once on first use does not count against
    // the measured one.
    Frame({});
    // Starting at -1 makes the test fail if the hook does not run.
    int drawn = 0, allocations = -1;
    // The hook draws the set once more inside a real frame, with the engine ready for drawing. It
    // captures locals by reference, so it is valid only for frames drawn within this test.
    app.renderHook = [&](CDXEngine*, CDXView* drawing) {
        AllocationCounter counter;
        trackables->Render(drawing, 0);
        allocations = counter.Count();
        ++drawn;
    };
    Frame("rigid-bodies");
    EXPECT_EQ(1, drawn);
    EXPECT_EQ(0, allocations);
}

}  // namespace
