/*
 * Checks the layout of the floor grid, its number of drawing passes, and its picture. The first
 * tests call BuildLines and PassCount on a bare grid and read the vertices or the count. The
 * fixture then draws a grid together with a marker set in one 400 by 220 view, and the tests
 * compare the brightness at projected grid points with the shades from the layout tests. Axis
 * letters are found by drawing the same scene with and without the letter texture and comparing
 * the two pictures. Settings are changed on the fixture's app object and take effect with the next
 * Frame.
 */
#include "render/CRGrid.h"

#include "render/CDXTexture.h"
#include "render/CRMarkerSet.h"
#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>

namespace {

// ---- Line layout and passes: no GL. ----

TEST(CRGridLines, SizeSetsTheExtentMetreLinesEveryFifthAndABrighterBorderAndCross) {
    // Lines lie 0.2 m apart, so a size of n reaches n x 0.2 m each way: 20 gives 4.0 and 7 gives
    // 1.4. Metre lines leave out x = 0 and the border, which have a brighter shade of their own;
    // that is why size 10 lists only -1 and 1 although its border is at 2.
    struct Case {
        int size;
        float border;
        std::vector<float> metreLines;  // x of the 0.55 lines
    };
    const Case cases[] = {{20, 4.0f, {-3, -2, -1, 1, 2, 3}}, {10, 2.0f, {-1, 1}}, {7, 1.4f, {-1, 1}}, {1, 0.2f, {}}};
    const float white[4] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        CRGrid grid;
        grid.BuildLines(c.size, white);
        const auto& lines = grid.Lines();
        // There are 2n + 1 lines in each of two directions with two vertices each, which makes 8n
        // + 4: 164 for size 20 and 12 for size 1.
        ASSERT_EQ(static_cast<size_t>(8 * c.size + 4), lines.size()) << c.size;
        // Shade per x of the lines along z (x constant, z from +ext to -ext).
        std::map<int, float> shadeAt;
        for (size_t i = 0; i < lines.size(); i += 2) {
            const DXColourVertex& a = lines[i];
            const DXColourVertex& b = lines[i + 1];
            // Lines along x have ends with different x and are passed over; only the others are
            // recorded.
            if (a.x != b.x) continue;
            EXPECT_FLOAT_EQ(c.border, a.z) << c.size;
            EXPECT_FLOAT_EQ(-c.border, b.z) << c.size;
            // The key is x in tenths of a metre, rounded, so that 0.6 finds key 6 despite float
            // error. Two lines at one x would share a key and make the count below come out short.
            shadeAt[static_cast<int>(std::lround(a.x * 10))] = a.r;
        }
        EXPECT_EQ(static_cast<size_t>(2 * c.size + 1), shadeAt.size()) << c.size;
        for (auto [x10, shade] : shadeAt) {
            const float x = x10 / 10.0f;
            float expected = 0.3f;
            for (float m : c.metreLines)
                if (std::fabs(m - x) < 1e-3f) expected = 0.55f;
            // Comes after the metre lines so that centre and border take precedence.
            if (std::fabs(x) < 1e-3f || std::fabs(std::fabs(x) - c.border) < 1e-3f) expected = 0.76f;
            EXPECT_FLOAT_EQ(expected, shade) << "size " << c.size << " x " << x;
        }
    }
    // Below 1 there is nothing to step over.
    CRGrid grid;
    grid.BuildLines(0, white);
    EXPECT_TRUE(grid.Lines().empty());
    grid.BuildLines(-3, white);
    EXPECT_TRUE(grid.Lines().empty());
}

TEST(CRGridLines, ColourAndAlphaScaleEveryLineAndAChangeRebuildsThem) {
    CRGrid grid;
    const float teal[4] = {0, 0.5f, 1, 0.5f};
    grid.BuildLines(5, teal);
    // Size 5 has 44 vertices, so this reads vertex 36. The test depends on BuildLines putting the
    // centre line there and not in order of position.
    const DXColourVertex centre = grid.Lines()[grid.Lines().size() - 8];  // k = 0
    EXPECT_FLOAT_EQ(0.0f, centre.x);
    EXPECT_FLOAT_EQ(0.5f * 0.76f, centre.g);
    EXPECT_FLOAT_EQ(1.0f * 0.76f, centre.b);
    EXPECT_FLOAT_EQ(0.5f * 0.76f, centre.a);
    const float red[4] = {1, 0, 0, 1};
    // The size is the same as before and only the colour differs, so a rebuild that looked at the
    // size alone would fail here.
    grid.BuildLines(5, red);
    EXPECT_FLOAT_EQ(0.76f, grid.Lines()[grid.Lines().size() - 8].r);
    EXPECT_FLOAT_EQ(0.0f, grid.Lines()[grid.Lines().size() - 8].b);
}

TEST(CRGridPasses, AViewAlongAnAxisHasOnePassOthersTwo) {
    struct Case {
        std::array<float, 3> eye, target;
        int passes;
    };
    // What counts is the direction from eye to target, not where the eye is. From (0, 1, -4), a
    // target at (0, 1, 0) gives (0, 0, 4), along z, and one pass; a target at the origin gives (0,
    // -1, 4) and two. Equal eye and target give no direction and fall under two.
    const Case cases[] = {{{0, 3, 0}, {0, 0, 0}, 1}, {{-3, 0, 0}, {0, 0, 0}, 1}, {{0, 1, -4}, {0, 1, 0}, 1},
                          {{0, 1, -4}, {0, 0, 0}, 2}, {{1, 2, 3}, {0, 0, 0}, 2}, {{0, 0, 0}, {0, 0, 0}, 2}};
    for (const Case& c : cases) {
        CDXView view;
        std::copy(c.eye.begin(), c.eye.end(), view.Camera().Eye);
        std::copy(c.target.begin(), c.target.end(), view.Camera().Target);
        CRGrid grid;
        EXPECT_EQ(c.passes, grid.PassCount(&view)) << c.eye[0] << "," << c.eye[1] << "," << c.eye[2];
    }
}

// ---- Drawing under Xvfb. ----

class CRGridTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        // The marker set is listed before the grid. Both factories keep a plain pointer in the
        // fixture so that the tests can reach the object after CreateEngine. They use EXPECT
        // because they return a value, which ASSERT does not allow.
        app.renderables.push_back([this] {
            auto* set = new CRMarkerSet;
            EXPECT_TRUE(set->Create());
            return markers = set;
        });
        app.renderables.push_back([this] {
            auto* g = new CRGrid;
            EXPECT_TRUE(g->Create());
            return grid = g;
        });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        view = AddView(0, 0, 400, 220, false);
    }

    void Look(std::array<float, 3> eye, std::array<float, 3> target, std::array<float, 3> up, bool perspective,
              int code) {
        C3DView& camera = view->Camera();
        camera.Perspective = perspective;
        camera.OrthographicViewCode = code;
        view->SetLookAt(eye.data(), target.data(), up.data());
        camera.SetViewportSize(view->Width(), view->Height());
    }

    QImage Frame(const QString& screenshot) {
        engine->OnFrameMove(0);
        engine->Render();
        EXPECT_TRUE(NoGLErrors());
        QImage frame = view->ReadFrame();
        SaveFrame(frame, screenshot);
        return frame;
    }

    QPoint Pixel(float x, float y, float z) {
        // Rounds to the nearest pixel, which may be one off the line that was drawn; callers
        // therefore search with a radius of at least 1 when they look for a line.
        const float p[3] = {x, y, z};
        float s[2];
        EXPECT_TRUE(view->Camera().WorldToScreen(s, p));
        return QPoint(static_cast<int>(std::lround(s[0])), static_cast<int>(std::lround(s[1])));
    }

    // The brightest green channel within `radius` pixels of a point.
    int Brightest(const QImage& frame, QPoint p, int radius) {
        // Pixels outside the frame are skipped, and a point with no pixel in the frame gives 0.
        // Reading green means that a pure red marker counts as dark.
        int best = 0;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const int x = p.x() + dx, y = p.y() + dy;
                if (x >= 0 && y >= 0 && x < frame.width() && y < frame.height()) best = std::max(best, PixelAt(frame, x, y).g);
            }
        return best;
    }

    // The letters: the pixels that change when the grid draws its letter quads
    // without the atlas (nothing then shows). True when every changed pixel
    // lies within 12 pixels of one of the expected letter centres and each
    // centre has changed pixels around it.
    testing::AssertionResult LettersExactlyAt(const QImage& withLetters, const std::vector<QPoint>& centres) {
        // The second picture uses the view and settings of this moment, so withLetters must have
        // been taken with the same ones. The atlas is put back straight after drawing, before any
        // of the returns below.
        CDXTexture* atlas = grid->LabelAtlas;
        grid->LabelAtlas = nullptr;
        const QImage without = Frame(QStringLiteral("grid-without-letters"));
        grid->LabelAtlas = atlas;
        std::vector<int> near(centres.size(), 0);
        for (int y = 0; y < without.height(); ++y)
            for (int x = 0; x < without.width(); ++x) {
                if (withLetters.pixel(x, y) == without.pixel(x, y)) continue;
                bool placed = false;
                // The loop does not stop at the first match, so a pixel within 12 of two centres
                // counts for both.
                for (size_t c = 0; c < centres.size(); ++c)
                    if (std::hypot(x - centres[c].x(), y - centres[c].y()) <= 12) ++near[c], placed = true;
                if (!placed) return testing::AssertionFailure() << "letter pixel at " << x << "," << y;
            }
        // Ten changed pixels are enough for a letter. With no centres given this loop does
        // nothing, and the result is true only if no pixel changed at all.
        for (size_t c = 0; c < centres.size(); ++c)
            if (near[c] < 10)
                return testing::AssertionFailure() << "no letter at " << centres[c].x() << "," << centres[c].y();
        return testing::AssertionSuccess();
    }

    CRMarkerSet* markers = nullptr;
    CRGrid* grid = nullptr;
    CDXView* view = nullptr;
};

TEST_F(CRGridTest, PerspectiveGridShadesLinesAndPutsXAndZLettersWhereTheHandednessSays) {
    Look({0.9f, 1.9f, -2.4f}, {0.9f, 0, 0.3f}, {0, 1, 0}, true, 0);
    // Only the handedness changes between the two rounds. The lines must look the same in both,
    // and just the Z letter moves to the other side.
    for (bool rightHanded : {false, true}) {
        app.rightHanded = rightHanded;
        const QImage frame = Frame(rightHanded ? "grid-perspective-right-handed" : "grid-perspective");
        const std::string name = rightHanded ? "right-handed" : "left-handed";
        // Lines along z at x = 0.2 (minor), 1 (metre), 2 (border) and 0 (centre),
        // probed half a metre behind the origin, away from the cross lines.
        EXPECT_NEAR(77, Brightest(frame, Pixel(0.2f, 0, 0.5f), 1), 6) << name;
        // The expected values are the layout shades times 255: 0.3 gives 76.5, 0.55 gives 140.25
        // and 0.76 gives 193.8. The tolerance of 6 takes up rounding and blending.
        EXPECT_NEAR(140, Brightest(frame, Pixel(1, 0, 0.5f), 1), 6) << name;
        EXPECT_NEAR(194, Brightest(frame, Pixel(2, 0, 0.5f), 1), 6) << name;
        EXPECT_NEAR(194, Brightest(frame, Pixel(0, 0, 0.5f), 1), 6) << name;
        // Halfway between two lines, and one step beyond the border at 2 m, nothing may be drawn.
        EXPECT_EQ(0, Brightest(frame, Pixel(0.1f, 0, 0.5f), 1)) << name;
        EXPECT_EQ(0, Brightest(frame, Pixel(2.2f, 0, 0.5f), 1)) << name;
        // The letters sit in their cells: X beside x = 1 m, Z at z = +1 m or -1 m.
        const float zLetter = rightHanded ? -0.95f : 1.05f;
        EXPECT_TRUE(LettersExactlyAt(frame, {Pixel(1.04f, 0, 0.05f), Pixel(0.04f, 0, zLetter)})) << name;
    }
}

TEST_F(CRGridTest, ViewAlongXTurnsTheGridUprightOverTheSceneWithYAndZ) {
    // A red marker between the eye and the grid's plane.
    app.markerGroups.resize(1);
    // With green and blue at zero the marker adds nothing to Brightest, so the 140 measured in
    // front of it can only come from the grid line.
    app.markerGroups[0].colour[1] = app.markerGroups[0].colour[2] = 0;
    FakeDXApp::Marker big;
    // The eye is at x = -4 and the grid stands at x = 0, so a marker at x = -1 would cover the
    // lines if depth decided.
    big.position[0] = -1, big.position[1] = 1, big.position[2] = 0.5f;
    big.size = 0.5f;
    app.markerGroups[0].markers = {big};
    Look({-4, 0, 0}, {0, 0, 0}, {0, 1, 0}, false, 3);
    const QImage frame = Frame("grid-along-x");
    // The metre line at y = 1 m crosses the marker and is drawn over it.
    EXPECT_NEAR(140, Brightest(frame, Pixel(0, 1, 0.5f), 1), 6);
    // The height 1.1 is midway between the lines at 1.0 and 1.2, so the marker itself shows there.
    EXPECT_TRUE(ColourNear(frame, Pixel(0, 1.1f, 0.5f).x(), Pixel(0, 1.1f, 0.5f).y(), {255, 0, 0, 255}));  // marker
    EXPECT_NEAR(194, Brightest(frame, Pixel(0, 0, 0.5f), 1), 6);   // the centre line is now y = 0
    // The probe at z = -0.5 lies between the crossing lines at -0.4 and -0.6, which keeps their
    // shade out of the reading.
    EXPECT_NEAR(77, Brightest(frame, Pixel(0, 0.2f, -0.5f), 1), 6);
    // Y above the origin, Z 1 m along z (left-handed): both in the view's plane.
    EXPECT_TRUE(LettersExactlyAt(frame, {Pixel(0, 1.05f, -0.03f), Pixel(0, 0.05f, 0.97f)}));
    // The Z letter moves by 2 m, from 0.97 to -1.03, which is 1 m and -1 m with the same -0.03
    // offset; the Y letter stays.
    app.rightHanded = true;
    const QImage rightHanded = Frame("grid-along-x-right-handed");
    EXPECT_TRUE(LettersExactlyAt(rightHanded, {Pixel(0, 1.05f, -0.03f), Pixel(0, 0.05f, -1.03f)}));
}

TEST_F(CRGridTest, TopViewShowsNoLettersAndAHiddenOrTransparentGridNothing) {
    // The view looks along -y, so the up vector has to be z here instead of the y used elsewhere.
    Look({0, 4, 0}, {0, 0, 0}, {0, 0, 1}, false, 5);
    QImage frame = Frame("grid-top");
    EXPECT_NEAR(140, Brightest(frame, Pixel(1, 0, -0.5f), 1), 6);
    EXPECT_TRUE(LettersExactlyAt(frame, {}));

    struct Case {
        const char* name;
        bool show;
        float alpha;
        int size;
    };
    // Each row breaks one of three conditions and keeps the other two. The loop assigns all three
    // settings every time, so nothing carries over from the row before.
    const Case hidden[] = {{"not shown", false, 1, 10}, {"zero alpha", true, 0, 10}, {"size 0", true, 1, 0}};
    for (const Case& c : hidden) {
        app.showGrid = c.show;
        app.gridColour[3] = c.alpha;
        app.gridSize = c.size;
        frame = Frame(QStringLiteral("grid-hidden"));
        // Both places, the centre and the metre line, are lit when the grid is drawn.
        EXPECT_EQ(0, Brightest(frame, Pixel(0, 0, 0), 3)) << c.name;
        EXPECT_EQ(0, Brightest(frame, Pixel(1, 0, -0.5f), 3)) << c.name;
    }
}

}  // namespace
