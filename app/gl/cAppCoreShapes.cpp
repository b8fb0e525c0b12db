/*
 * Draws flat shapes with immediate-mode OpenGL and turns scene points into window pixels. The
 * circle methods share cosine and sine tables of 18 points, which must be filled before use, and
 * the plain outlines and fills take whatever colour the caller has set. The rounded bar only emits
 * vertices, so its caller opens and closes the primitive. CaptureGLMatrices stores the current
 * matrices, viewport and depth range, and ProjectToWindow works from that copy, so points can
 * still be projected after an overlay has replaced the live matrices.
 */
#include "app/core/cAppCore.h"

#include <GL/gl.h>

#include <cmath>

namespace {

void SetPackedColour(std::uint32_t colour) {
    glColor3ub(static_cast<GLubyte>(colour & 0xFF), static_cast<GLubyte>((colour >> 8) & 0xFF),
               static_cast<GLubyte>((colour >> 16) & 0xFF));
}

// Channel-by-channel mix t x a + (1 - t) x b of two 0xBBGGRR colours.
void SetMixedColour(float t, std::uint32_t a, std::uint32_t b) {
    float mixed[3];
    // Shifts of 0, 8 and 16 bits pick red, green and blue. With t = 0.25, a = 0x0000FF and b =
    // 0xFF0000 the result is (0.25, 0, 0.75).
    for (int c = 0; c < 3; ++c) {
        const float ca = static_cast<float>((a >> (8 * c)) & 0xFF) / 255.0f;
        const float cb = static_cast<float>((b >> (8 * c)) & 0xFF) / 255.0f;
        mixed[c] = t * ca + (1.0f - t) * cb;
    }
    glColor3fv(mixed);
}

constexpr float kDegreesPerRadian = 57.3f;

}  // namespace

void cAppCore::DrawCircleOutline(float cx, float cy, float r) const {
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 18; ++i) glVertex2f(cx + r * mCircleCos[i], cy + r * mCircleSin[i]);
    glEnd();
}

void cAppCore::DrawFilledCircle(float cx, float cy, float r) const {
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f(cx, cy);
    // A fan does not close itself, so the nineteenth step wraps round to point 0.
    for (int i = 0; i <= 18; ++i) glVertex2f(cx + r * mCircleCos[i % 18], cy + r * mCircleSin[i % 18]);
    glEnd();
}

void cAppCore::DrawRectOutline(float x0, float y0, float x1, float y1) const {
    glBegin(GL_LINE_LOOP);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

void cAppCore::DrawFilledRect(float x0, float y0, float x1, float y1) const {
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

void cAppCore::DrawChamferedRect(float R, float T, float L, float B, float c) const {
    // The strip fills a frame of thickness c just inside the rectangle, in the order top, left,
    // bottom, right; the middle stays empty. Repeated corners give triangles without area that
    // turn the strip. R must exceed L and T exceed B: with T = 10 and c = 1 the top band covers 9
    // to 10.
    const float points[][2] = {{R - c, T}, {R, T},     {R, T - c}, {L, T},     {L, T - c}, {L, T},
                               {L + c, T}, {L, B},     {L + c, B}, {L, B},     {L, B + c}, {R, B},
                               {R, B + c}, {R, B},     {R - c, B}, {R, T},     {R - c, T}};
    glBegin(GL_TRIANGLE_STRIP);
    for (const auto& p : points) glVertex2f(p[0], p[1]);
    glEnd();
}

void cAppCore::DrawRoundedBar(float w, float h, float d, float rl, float ru, float g, std::uint32_t lower,
                              std::uint32_t upper) const {
    // The outline starts at the upper left and runs down, along the bottom and back over the top.
    // The value g pushes every side outwards.
    SetPackedColour(upper);
    if (ru != 0.0f)
        glVertex2f(-g, h);
    else
        glVertex2f(-g, h + g);
    if (rl != 0.0f) {
        // Each corner is an arc of radius rl + g about a point rl in from the side and rl above
        // the bottom at -d. The right corner mirrors x.
        auto lowerVertex = [&](int degrees, bool right) {
            const float theta = static_cast<float>(degrees) / kDegreesPerRadian;
            const float y = (rl - d) - std::sin(theta) * (rl + g);
            const float x = rl - std::cos(theta) * (rl + g);
            // The mix runs from the upper colour at y = 0 to the lower at y = -d: with d = 10, y =
            // -6 gives 0.6. A zero d would divide by zero, so it takes the lower colour.
            const float t = d != 0.0f ? -y / d : 1.0f;
            SetMixedColour(t, lower, upper);
            glVertex2f(right ? w - x : x, y);
        };
        for (int a = 0; a <= 90; a += 5) lowerVertex(a, false);
        for (int a = 90; a >= 0; a -= 5) lowerVertex(a, true);
    } else {
        SetPackedColour(lower);
        glVertex2f(-g, -d - g);
        glVertex2f(w + g, -d - g);
    }
    SetPackedColour(upper);
    if (ru != 0.0f) {
        for (int a = 0; a <= 90; a += 5) {
            const float theta = static_cast<float>(a) / kDegreesPerRadian;
            glVertex2f(w - (ru - std::cos(theta) * (ru + g)), std::sin(theta) * (ru + g) + h);
        }
        for (int a = 90; a >= 0; a -= 5) {
            const float theta = static_cast<float>(a) / kDegreesPerRadian;
            glVertex2f(ru - std::cos(theta) * (ru + g), std::sin(theta) * (ru + g) + h);
        }
    } else {
        glVertex2f(w + g, h + g);
        glVertex2f(-g, h + g);
        glVertex2f(-g, g);
    }
}

void cAppCore::DrawTexturedQuad(const float t[4], const float v[4]) {
    glBegin(GL_QUADS);
    // Both arrays hold two opposite corners as x0, y0, x1, y1. Swapping a pair in one of them
    // flips the image.
    glTexCoord2f(t[0], t[1]);
    glVertex2f(v[0], v[1]);
    glTexCoord2f(t[2], t[1]);
    glVertex2f(v[2], v[1]);
    glTexCoord2f(t[2], t[3]);
    glVertex2f(v[2], v[3]);
    glTexCoord2f(t[0], t[3]);
    glVertex2f(v[0], v[3]);
    glEnd();
}

void cAppCore::DrawSelectionRectangle(int width, int height, int x0, int y0, int x1, int y1) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, 100, -100);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(0.1f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    // Half a pixel moves the lines onto pixel centres, so they do not fall on the border between
    // two pixels.
    const float ax = x0 + 0.5f, ay = y0 + 0.5f, bx = x1 + 0.5f, by = y1 + 0.5f;
    glColor4f(0.4f, 0.8f, 1.0f, 0.5f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(ax, ay);
    glVertex2f(bx, ay);
    glVertex2f(bx, by);
    glVertex2f(ax, by);
    glEnd();
    glColor4f(0.2f, 0.4f, 0.5f, 0.25f);
    glBegin(GL_QUADS);
    glVertex2f(ax, ay);
    glVertex2f(bx, ay);
    glVertex2f(bx, by);
    glVertex2f(ax, by);
    glEnd();
    glDisable(GL_BLEND);
}

void cAppCore::FitAspectScale(float sw, float sh, float tw, float th, float& u, float& v) {
    if (sw == tw && sh == th) return;
    if (sh <= 0.0f || th <= 0.0f || sw <= 0.0f || tw <= 0.0f) return;
    // Stretches one coordinate about the centre 0.5, by a factor of at least 1. A 100 x 100 source
    // with a 200 x 100 target gives l = 2, so v = 0 becomes -0.5 and v = 1 becomes 1.5.
    if (sw / sh < tw / th) {
        const float l = (sh / th) / (sw / tw);
        v = l * (v - 0.5f) + 0.5f;
    } else {
        const float l = (sw / tw) / (sh / th);
        u = l * (u - 0.5f) + 0.5f;
    }
}

void cAppCore::CaptureGLMatrices() {
    glGetDoublev(GL_MODELVIEW_MATRIX, mGLModelview);
    glGetDoublev(GL_PROJECTION_MATRIX, mGLProjection);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int i = 0; i < 4; ++i) mGLViewport[i] = viewport[i];
    glGetDoublev(GL_DEPTH_RANGE, mGLDepthRange);
}

std::array<double, 4> cAppCore::ProjectToWindow(const double p[4]) const {
    double eye[4], clip[4];
    for (int row = 0; row < 4; ++row) {
        eye[row] = 0.0;
        // OpenGL stores matrices by column, so the element at a row and column k is at k * 4 +
        // row.
        for (int k = 0; k < 4; ++k) eye[row] += mGLModelview[k * 4 + row] * p[k];
    }
    for (int row = 0; row < 4; ++row) {
        clip[row] = 0.0;
        for (int k = 0; k < 4; ++k) clip[row] += mGLProjection[k * 4 + row] * eye[k];
    }
    const double w = clip[3];
    // Such a point has no window position. The zero in the fourth value makes it fail the callers'
    // test for points in front of the eye.
    if (w == 0.0) return {0.0, 0.0, 0.0, 0.0};
    const double x = (clip[0] / w + 1.0) * mGLViewport[2] / 2.0 + mGLViewport[0];
    // y is flipped to run down from the top, as the overlay does. In an 800 x 600 viewport at the
    // origin, (0.5, 0.5) after the division lands at (600, 150).
    const double y = (1.0 - clip[1] / w) * mGLViewport[3] / 2.0 + mGLViewport[1];
    const double depth = mGLDepthRange[0] + (mGLDepthRange[1] - mGLDepthRange[0]) * clip[2] / w;
    return {x, y, depth, 1.0 / w};
}
