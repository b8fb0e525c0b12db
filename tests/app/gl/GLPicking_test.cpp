/*
 * Checks that cGLPickPass reports the names of the objects drawn inside a window rectangle. Each
 * test sets a perspective view of a grid of spheres, projects sphere centres to window pixels,
 * draws the named grid between Begin and End, and then reads the hits. The view has to be set
 * first, since both the projection to pixels and the drawing use the current OpenGL matrices.
 */
#include "app/gl/GLPicking.h"
#include "app/gl/GLToolkit.h"
#include "tests/app/gl/GLContextFixture.h"

#include <GL/glu.h>

#include <algorithm>
#include <set>

namespace {

// A 10 x 10 grid of spheres in front of the eye, sphere i under the name
// 1000 + i (beyond 8 bits), seen through a 45-degree perspective.
class GLPickingTest : public GLContextFixture {
protected:
    // Cut to 8 bits, 1000 would come back as 232, so a shortened name shows up in the comparison.
    static constexpr unsigned kFirstName = 1000;

    static void LookAtGrid() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, static_cast<double>(kWidth) / kHeight, 0.1, 5000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -30);
    }

    // Sphere 0 is at (-9, -9), 42 at (-5, -1) and 99 at (9, 9). Centres 2 apart with a radius of
    // 0.5 leave a gap of 1 between neighbours.
    static void SpherePosition(int i, float& x, float& y) {
        x = (i % 10 - 4.5f) * 2.0f;
        y = (i / 10 - 4.5f) * 2.0f;
    }

    static void DrawGrid(bool named) {
        for (int i = 0; i < 100; ++i) {
            float x, y;
            SpherePosition(i, x, y);
            if (named) cGLPickPass::LoadName(kFirstName + i);
            DrawSphereGL(x, y, 0, 0.5f);
        }
    }

    // The window pixel (rows from the top) of sphere i's centre.
    static void WindowPoint(int i, int& px, int& py) {
        float x, y;
        SpherePosition(i, x, y);
        double model[16], projection[16], wx, wy, wz;
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        gluProject(x, y, 0, model, projection, viewport, &wx, &wy, &wz);
        px = static_cast<int>(wx);
        // gluProject counts y from the bottom, the pick rectangle from the top.
        py = kHeight - 1 - static_cast<int>(wy);
    }
};

TEST_F(GLPickingTest, OnePixelPicksNameTheSphereUnderIt) {
    LookAtGrid();
    glColor3f(0.3f, 0.8f, 1.0f);
    DrawGrid(false);
    Save(Picture(), "gl-pick-grid.png");
    cGLPickPass pick;
    for (int target : {0, 7, 42, 99}) {
        int px, py;
        WindowPoint(target, px, py);
        pick.Begin(kWidth, kHeight, px, py, px, py, 100);
        DrawGrid(true);
        pick.End();
        ASSERT_EQ(pick.HitCount(), 1) << target;
        EXPECT_EQ(pick.Hit(0), static_cast<long>(kFirstName + target));
        EXPECT_EQ(pick.Hit(1), -1);
        EXPECT_EQ(pick.Hit(-1), -1);
    }
    // Between the spheres: nothing.
    int ax, ay, bx, by;
    WindowPoint(0, ax, ay);
    WindowPoint(1, bx, by);
    pick.Begin(kWidth, kHeight, (ax + bx) / 2, ay, (ax + bx) / 2, ay, 100);
    DrawGrid(true);
    pick.End();
    EXPECT_EQ(pick.HitCount(), 0);
    // The projection is back.
    double after[16], expected[16];
    // Read before LookAtGrid sets the projection anew, or the comparison would hold whatever End
    // had left.
    glGetDoublev(GL_PROJECTION_MATRIX, after);
    LookAtGrid();
    glGetDoublev(GL_PROJECTION_MATRIX, expected);
    EXPECT_TRUE(std::equal(after, after + 16, expected));
}

TEST_F(GLPickingTest, RubberBandPicksAHundredSpheresWithWholeNames) {
    LookAtGrid();
    int x0, y0, x1, y1;
    WindowPoint(0, x0, y0);
    WindowPoint(99, x1, y1);
    cGLPickPass pick;
    // Corners given bottom-right first.
    pick.Begin(kWidth, kHeight, x1 + 2, y1 - 2, x0 - 2, y0 + 2, 100);
    DrawGrid(true);
    pick.End();
    ASSERT_EQ(pick.HitCount(), 100);
    // A hundred distinct names from 1000 to 1099 mean that each sphere was hit exactly once.
    const std::set<unsigned> names(pick.Hits().begin(), pick.Hits().end());
    ASSERT_EQ(names.size(), 100u);
    EXPECT_EQ(*names.begin(), kFirstName);
    EXPECT_EQ(*names.rbegin(), kFirstName + 99);

    // A band over the left column only.
    WindowPoint(90, x1, y1);
    // From the centre of sphere 0 to that of sphere 90, which takes in the spheres whose number is
    // a multiple of 10.
    pick.Begin(kWidth, kHeight, x0, y0, x1, y1, 100);
    DrawGrid(true);
    pick.End();
    ASSERT_EQ(pick.HitCount(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ((pick.Hit(i) - kFirstName) % 10, 0) << pick.Hit(i);
}

TEST_F(GLPickingTest, TooSmallABufferReportsOverflowAndNoNames) {
    LookAtGrid();
    int x0, y0, x1, y1;
    WindowPoint(0, x0, y0);
    WindowPoint(99, x1, y1);
    cGLPickPass pick;
    // Room for 10 names where 100 spheres are hit; an overflow gives -1 as the count and no
    // partial list.
    pick.Begin(kWidth, kHeight, x0 - 2, y1 - 2, x1 + 2, y0 + 2, 10);
    DrawGrid(true);
    pick.End();
    EXPECT_EQ(pick.HitCount(), -1);
    EXPECT_EQ(pick.Hit(0), -1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
