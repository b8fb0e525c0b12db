/*
 * Draws shapes through cAppCore into the fixture's GL context, reads the frame back as a QImage
 * and probes pixels on both sides of each expected edge. Lit answers whether a pixel was drawn;
 * where the colour itself matters, the tests read the pixel directly. Drawing adds to what is
 * already in the frame, so a test that draws a second shape clears first. Two tests draw nothing:
 * one checks plain aspect arithmetic without a GL context, the other compares projected points
 * with gluProject.
 */
#include "app/core/cAppCore.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/gl/GLContextFixture.h"

#include <GL/glu.h>

#include <cmath>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

class cAppCoreShapesTest : public GLContextFixture {
protected:
    // QImage rows run from the top, so y is flipped: y = 150 reads row kHeight - 151. Fractions
    // are cut off, and one channel above 100 is enough.
    static bool Lit(const QImage& image, float x, float y) {
        // x, y in y-up pixels of the fixture's default projection.
        const QRgb p = image.pixel(static_cast<int>(x), kHeight - 1 - static_cast<int>(y));
        return qRed(p) > 100 || qGreen(p) > 100 || qBlue(p) > 100;
    }
    // GoogleTest builds a new fixture object for each test, so no cAppCore state carries over. It
    // is constructed after the base class constructor but before SetUp.
    std::unique_ptr<cAppCore> mCore{new cAppCore()};
};

TEST_F(cAppCoreShapesTest, FilledCircleCoversItsDiscAndTheOutlineOnlyItsRim) {
    glTranslatef(100, 100, 0);
    glScalef(10, 10, 1);  // (10, 5, 8) becomes (200, 150, 80) in pixels
    glColor3f(1, 1, 1);
    mCore->DrawFilledCircle(10, 5, 8);
    const QImage disc = Picture();
    for (int k = 0; k < 36; ++k) {
        const float a = static_cast<float>(k) * 10.0f * 3.14159265f / 180.0f;
        // The rim lies at 80 pixels. Probing at 75 and 85 leaves 5 pixels for the flat edges of a
        // polygon that stands in for the circle.
        EXPECT_TRUE(Lit(disc, 200 + 75 * std::cos(a), 150 + 75 * std::sin(a))) << k;
        EXPECT_FALSE(Lit(disc, 200 + 85 * std::cos(a), 150 + 85 * std::sin(a))) << k;
    }
    EXPECT_TRUE(Lit(disc, 200, 150));

    // Without this the disc would still light the centre that the outline must leave dark. The
    // matrix stays, so the outline has the same centre and radius.
    glClear(GL_COLOR_BUFFER_BIT);
    mCore->DrawCircleOutline(10, 5, 8);
    const QImage ring = Picture();
    EXPECT_FALSE(Lit(ring, 200, 150));
    EXPECT_TRUE(Lit(ring, 279, 150));  // the point at 0 degrees
}

TEST_F(cAppCoreShapesTest, RectanglesAndTheChamferedRectangle) {
    glColor3f(1, 1, 1);
    // The last two arguments are the opposite corner, not a size: as a width, 60 would reach x =
    // 80 and light the probe at 65.
    mCore->DrawFilledRect(20, 20, 60, 50);
    mCore->DrawRectOutline(100.5f, 20.5f, 140.5f, 50.5f);
    // Spans x 200..280 and y 40..120, with the upper right corner given first. With a cut of 15
    // the left band ends at x = 215, so 213 is lit and 217 is not.
    mCore->DrawChamferedRect(280, 120, 200, 40, 15);
    const QImage picture = Picture();
    Save(picture, "gl-shapes.png");
    EXPECT_TRUE(Lit(picture, 40, 35));
    EXPECT_FALSE(Lit(picture, 65, 35));
    EXPECT_FALSE(Lit(picture, 120, 35));  // outline: hollow
    EXPECT_TRUE(Lit(picture, 120, 20));
    EXPECT_TRUE(Lit(picture, 100, 35));
    // The chamfered strip: a band `cut` wide along the four edges around a
    // hollow middle.
    EXPECT_FALSE(Lit(picture, 240, 80));
    EXPECT_FALSE(Lit(picture, 217, 80));
    for (auto [x, y] : {std::pair{240.f, 118.f}, {240.f, 42.f}, {202.f, 80.f}, {278.f, 80.f}, {213.f, 80.f}})
        EXPECT_TRUE(Lit(picture, x, y)) << x << "," << y;
    EXPECT_FALSE(Lit(picture, 290, 80));
}

TEST_F(cAppCoreShapesTest, RoundedBarRunsFromTheLowerToTheUpperColour) {
    glTranslatef(150, 100, 0);
    glBegin(GL_POLYGON);
    // The bar reaches 60 above and 40 below the origin, here y 60..160, so the probes at 62 and
    // 158 sit just inside its ends. It must be called between glBegin and glEnd.
    mCore->DrawRoundedBar(100, 60, 40, 0, 0, 0, 0x0000FF, 0x00FF00);  // red foot, green head
    glEnd();
    const QImage square = Picture();
    const QRgb foot = square.pixel(200, kHeight - 1 - 62);
    const QRgb head = square.pixel(200, kHeight - 1 - 158);
    EXPECT_GT(qRed(foot), 200);
    EXPECT_GT(qGreen(head), 200);
    EXPECT_LT(qRed(head), 60);

    // Rounded lower corners: the outer corner stays empty.
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_POLYGON);
    mCore->DrawRoundedBar(100, 60, 40, 20, 0, 0, 0xFFFFFF, 0xFFFFFF);
    glEnd();
    const QImage rounded = Picture();
    // The corner arc has radius 20 around (170, 80). This pixel is about 26 away and stays empty,
    // while (151, 79) is about 18 away and is filled.
    EXPECT_FALSE(Lit(rounded, 151, 61));
    EXPECT_TRUE(Lit(rounded, 151, 79));
    EXPECT_TRUE(Lit(rounded, 200, 80));
    EXPECT_TRUE(Lit(rounded, 200, 150));
}

TEST_F(cAppCoreShapesTest, SelectionRectangleIsATranslucentBandInWindowPixels) {
    cAppCore::DrawSelectionRectangle(kWidth, kHeight, 300, 200, 50, 40);  // corners in any order
    const QImage picture = Picture();
    Save(picture, "gl-selection-rectangle.png");
    // Read without a flip, because the rectangle is given in rows from the top: x 50..300, y
    // 40..200.
    const QRgb inside = picture.pixel(150, 120);
    EXPECT_NEAR(qRed(inside), 13, 2);
    EXPECT_NEAR(qGreen(inside), 26, 2);
    EXPECT_NEAR(qBlue(inside), 32, 2);
    EXPECT_EQ(picture.pixel(30, 120), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(150, 250), qRgb(0, 0, 0));
    EXPECT_GT(qBlue(picture.pixel(150, 40)), qBlue(inside));  // the border line, rows from the top
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST(cAppCoreFitAspectScaleTest, CorrectsTheAxisThatIsShownNarrower) {
    struct Case {
        float sw, sh, tw, th, u, v, expectedU, expectedV;
    } cases[] = {
        {640, 480, 640, 480, 0.2f, 0.9f, 0.2f, 0.9f},   // same size: untouched
        {640, 480, 1280, 480, 0.25f, 0.75f, 0.25f, 1.0f},  // narrower source: v, l = (480/480) / (640/1280) = 2
        {1280, 480, 640, 480, 0.25f, 0.75f, 0.0f, 0.75f},  // wider source: u, l = (1280/640) / (480/480) = 2
        {640, 480, 320, 240, 0.25f, 0.75f, 0.25f, 0.75f},  // same aspect: l = 1
    };
    for (const Case& c : cases) {
        // The function changes u and v in place, so it gets copies. The chosen coordinate is
        // stretched by l around 0.5: 0.5 + (0.75 - 0.5) * 2 = 1.0 in the second case.
        float u = c.u, v = c.v;
        cAppCore::FitAspectScale(c.sw, c.sh, c.tw, c.th, u, v);
        EXPECT_FLOAT_EQ(u, c.expectedU) << c.sw << "x" << c.sh << " in " << c.tw << "x" << c.th;
        EXPECT_FLOAT_EQ(v, c.expectedV) << c.sw << "x" << c.sh << " in " << c.tw << "x" << c.th;
    }
}

}  // namespace

namespace {

TEST_F(cAppCoreShapesTest, ProjectToWindowUsesTheCapturedMatricesWithRowsFromTheTop) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(kWidth) / kHeight, 0.1, 5000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -15);
    glRotatef(25, 1, 0, 0);
    glRotatef(20, 0, 1, 0);
    mCore->CaptureGLMatrices();
    double model[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glLoadIdentity();  // the stored matrices, not the current ones, are used

    const double points[][4] = {{0, 0, 0, 1}, {2.5, -1, 3, 1}, {-4, 2, -1, 1}};
    for (const auto& p : points) {
        double wx, wy, wz;
        gluProject(p[0], p[1], p[2], model, projection, viewport, &wx, &wy, &wz);
        const std::array<double, 4> r = mCore->ProjectToWindow(p);
        EXPECT_NEAR(r[0], wx, 1e-6) << p[0];
        // GL counts window y from the bottom. These are continuous coordinates, not pixel rows,
        // hence no - 1 as in Lit.
        EXPECT_NEAR(r[1], kHeight - wy, 1e-6) << p[0];
        // The depth is the normalised z spread over the depth range (0..1
        // here), not GL's window depth (z + 1) / 2.
        EXPECT_NEAR(r[2], 2.0 * wz - 1.0, 1e-6) << p[0];
        EXPECT_GT(r[3], 0.0);
    }
    // Behind the eye: the fourth figure is negative.
    const double behind[4] = {0, 0, 0, 1};
    glLoadIdentity();
    glTranslatef(0, 0, 15);
    // Needed again: with the matrices stored earlier the origin would still lie 15 units in front
    // of the eye and the sign would be positive.
    mCore->CaptureGLMatrices();
    EXPECT_LT(mCore->ProjectToWindow(behind)[3], 0.0);
}

}  // namespace
