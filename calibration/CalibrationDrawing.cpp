/*
 * Draws the calibration's camera overlay and 3-D scene with immediate-mode OpenGL, from structures
 * that the caller has already filled. DrawCameraOverlayGL and DrawScene3DGL are the outer calls:
 * each saves the GL attributes, sets the blending, picks its content by the calibration state (up
 * to 2 for wanding, above that for the solver's results) and restores the attributes. The helpers
 * between them switch blending, depth and polygon state freely and rely on that restore. The
 * colour, glyph corner, step and grid functions only calculate and need no GL context; the rest
 * need a current one.
 */
#include "calibration/CalibrationDrawing.h"

#include "app/gl/GLToolkit.h"
#include "calibration/cCalibrationDisplay.h"
#include "core/Matrix4x4.h"

#include <GL/gl.h>

#include <algorithm>

// Red is the lowest byte and alpha the highest: 0xB4FF0000 gives r = 0, g = 0, b = 1 and a = 180 /
// 255, about 0.71.
cColour4f ColourFromBytes(std::uint32_t colour) {
    cColour4f c;
    c.r = static_cast<float>(colour & 0xFF) / 255.0f;
    c.g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    c.b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    c.a = static_cast<float>((colour >> 24) & 0xFF) / 255.0f;
    return c;
}

// The gap is in metres and the scale in millimetres, hence the division: a scale of 5 blends over
// 0 to 0.005. The end colours are a translucent blue and an opaque red. They are cast because
// BlendColour takes them as int, and the cast back keeps the bit pattern.
cColour4f ResidualColour(double gap, double residualScale_mm) {
    return ColourFromBytes(static_cast<std::uint32_t>(
        BlendColour(gap, 0.0, residualScale_mm / 1000.0, static_cast<int>(0xB4FF0000u), static_cast<int>(0xFF0000FFu))));
}

cColour4f WandErrorColour(double error, double wandScale_mm) {
    // An error above the scale is opaque red, set apart from the blend, whose end colours are a
    // translucent blue and a translucent orange. An error exactly at the scale still goes through
    // the blend.
    if (error > wandScale_mm / 1000.0) return {1, 0, 0, 1};
    return ColourFromBytes(static_cast<std::uint32_t>(
        BlendColour(error, 0.0, wandScale_mm / 1000.0, static_cast<int>(0xB4FF0000u), static_cast<int>(0xB41E64FFu))));
}

namespace {

void Colour(const cColour4f& c) { glColor4f(c.r, c.g, c.b, c.a); }
void GLVertex(const cPoint3f& p) { glVertex3f(p[0], p[1], p[2]); }

}  // namespace

void SetResidualColourGL(double gap, double residualScale_mm) { Colour(ResidualColour(gap, residualScale_mm)); }
void SetWandErrorColourGL(double error, double wandScale_mm) { Colour(WandErrorColour(error, wandScale_mm)); }

// Three flat diamonds crossing at the centre, one in each coordinate plane, with their corners at
// distance s. The colour is the caller's, and the call must not stand inside another glBegin.
void DrawMarkerGL(float x, float y, float z, float s) {
    glBegin(GL_QUADS);
    glVertex3f(x - s, y, z), glVertex3f(x, y - s, z), glVertex3f(x + s, y, z), glVertex3f(x, y + s, z);
    glVertex3f(x, y, z - s), glVertex3f(x - s, y, z), glVertex3f(x, y, z + s), glVertex3f(x + s, y, z);
    glVertex3f(x, y, z - s), glVertex3f(x, y + s, z), glVertex3f(x, y, z + s), glVertex3f(x, y - s, z);
    glEnd();
}

// ---------------------------------------------------------------------------
// Camera glyph

std::array<cPoint3f, 5> CameraGlyphCorners(const cGlyphPose& pose) {
    // The model of DrawCameraGlyphGL after its shift, scale and mirroring in z: the apex is (-0.2
    // + 0.04) * 0.8 = -0.128, mirrored to 0.128, and the base is 0.04 * 0.8 = 0.032, mirrored to
    // -0.032.
    const float local[5][3] = {{0, 0, 0.128f},
                               {-0.08f, -0.06f, -0.032f},
                               {0.08f, -0.06f, -0.032f},
                               {0.08f, 0.06f, -0.032f},
                               {-0.08f, 0.06f, -0.032f}};
    std::array<cPoint3f, 5> out{};
    // The orientation is read by rows: element 3 * i + j carries local axis j into output axis i.
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < 3; ++i)
            out[k][i] = pose.position[i] + pose.orientation[3 * i] * local[k][0] +
                        pose.orientation[3 * i + 1] * local[k][1] + pose.orientation[3 * i + 2] * local[k][2];
    return out;
}

// Restores the modelview matrix but not the other state: depth testing stays on, culling off, both
// faces filled and the matrix mode at GL_MODELVIEW. DrawScene3DGL undoes the first three with its
// attribute stack; a direct caller has to do so itself.
void DrawCameraGlyphGL(const cGlyphPose& pose) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glScalef(1, 1, -1);
    glEnable(GL_DEPTH_TEST);
    // z is negated because the scale above mirrors it again, so the glyph lands at the pose's own
    // z.
    glTranslatef(pose.position[0], pose.position[1], -pose.position[2]);
    // S R^T S with S = diag(1, 1, -1), inverted (its 3 x 3 part only) into
    // S R S; as a row-major array read by OpenGL in column order it places the
    // model in the mirrored frame, so that the net placement is
    // position + R (mirrored model).
    const float S[3] = {1, 1, -1};
    float m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[4 * i + j] = S[i] * pose.orientation[3 * j + i] * S[j];
    InvertAffine4x4InPlace(m);
    glMultMatrixf(m);
    glPushMatrix();
    glScalef(0.8f, 0.8f, 0.8f);
    glTranslatef(0, 0, 0.04f);
    glColor4f(1, 1, 1, 1);
    // Front faces are drawn as outlines and back faces culled, so only the edges of the sides
    // turned to the viewer appear.
    glPolygonMode(GL_FRONT, GL_LINE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    const float apex[3] = {0, 0, -0.2f};
    const float base[4][3] = {{-0.1f, -0.075f, 0}, {0.1f, -0.075f, 0}, {0.1f, 0.075f, 0}, {-0.1f, 0.075f, 0}};
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < 4; ++k) {
        glVertex3fv(apex);
        glVertex3fv(base[k]);
        glVertex3fv(base[(k + 1) % 4]);
    }
    glEnd();
    glBegin(GL_QUADS);
    // The placement mirrors the model, which reverses the winding. The base is therefore listed
    // backwards, and the sides are wound to match, so that the faces point outwards once placed.
    for (int k = 3; k >= 0; --k) glVertex3fv(base[k]);
    glEnd();
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPopMatrix();
    glPopMatrix();
}

// ---------------------------------------------------------------------------
// Camera-view overlay

int WandingOverlayStep(int cameras, int samples) {
    // Multiplied as long long so that large counts do not overflow int. 8 cameras with 5,000
    // samples give 40,000 / 20,000 = 2; smaller products that would give 0 are raised to 1, so the
    // result can serve as a loop stride.
    const long long step = static_cast<long long>(cameras) * samples / 20000;
    return static_cast<int>(std::max<long long>(1, step));
}

cDistortionGrid DistortionGridPositions(const cLensRecord& lens, float W, float H) {
    cDistortionGrid grid;
    // Written as a negation so that NaN is rejected too. The empty grid makes the drawing loops do
    // nothing.
    if (!(W > 0) || !(H > 0)) return grid;
    const float dx = W / 12.0f;
    // Twelve columns, and as many whole rows as keep the cells roughly square: 1280 x 1024 gives
    // 9.6, so 9 rows of about 113.8 against columns of 106.7. An image lower than a twelfth of its
    // width gives 0 and no grid.
    const int rows = static_cast<int>(12.0f * H / W);
    if (rows <= 0) return grid;
    const float dy = H / static_cast<float>(rows);
    // The lens centre's offset from the image centre moves the whole grid, so one line in each
    // direction passes through the lens centre.
    const float ox = static_cast<float>(lens.cx) - W / 2, oy = static_cast<float>(lens.cy) - H / 2;
    // A small slack keeps the last line that the float steps reach a hair late.
    const float slackX = dx * 1e-4f, slackY = dy * 1e-4f;
    for (int k = 0;; ++k) {
        const float y = H / 2 - static_cast<float>(rows / 2) * dy + oy + static_cast<float>(k) * dy;
        if (y > oy + H + 1 + slackY) break;
        grid.ys.push_back(y);
    }
    for (int k = 0;; ++k) {
        const float x = W / 2 - 6 * dx + ox + static_cast<float>(k) * dx;
        if (x > ox + W + 1 + slackX) break;
        grid.xs.push_back(x);
    }
    return grid;
}

namespace {

// A 2-D vertex of the overlay, through the lens where asked.
void Vertex2(const cCameraOverlay& o, const cPoint2f& p, bool distort) {
    double x = p[0], y = p[1];
    if (distort) RadialDisplayMapping(o.lens, x, y);
    glVertex2d(x, y);
}

void Cross(const cCameraOverlay& o, float x, float y, float half) {
    glBegin(GL_LINES);
    Vertex2(o, {x - half, y}, o.distortAll);
    Vertex2(o, {x + half, y}, o.distortAll);
    Vertex2(o, {x, y - half}, o.distortAll);
    Vertex2(o, {x, y + half}, o.distortAll);
    glEnd();
}

void DrawWandingOverlay(const cCameraOverlay& o) {
    glEnable(GL_BLEND);
    // The overlay is to cover whatever is already in the depth buffer, so each fragment passes;
    // GL_LESS is set again at the end.
    glDepthFunc(GL_ALWAYS);
    glBegin(GL_LINES);
    for (const cOverlaySample& s : o.samples) {
        // Squaring makes low weights fade faster: 0.5 gives an alpha of 0.25. The line runs from
        // the camera's colour at the first point to white at the second.
        const float a = s.weight * s.weight;
        glColor4f(o.colour.r, o.colour.g, o.colour.b, a);
        glVertex2f(s.first[0], s.first[1]);
        glColor4f(1, 1, 1, a);
        glVertex2f(s.second[0], s.second[1]);
    }
    glEnd();
    glColor4f(1, 0.2f, 0.2f, 0.7f);
    for (const cPoint2f& p : o.stationary) {
        glBegin(GL_LINE_LOOP);
        glVertex2f(p[0] - 10, p[1] - 10), glVertex2f(p[0] + 10, p[1] - 10);
        glVertex2f(p[0] + 10, p[1] + 10), glVertex2f(p[0] - 10, p[1] + 10);
        glEnd();
    }
    glDisable(GL_BLEND);
    glDepthFunc(GL_LESS);
}

void DrawSolverOverlay(const cCameraOverlay& o) {
    glEnable(GL_BLEND);
    const int n = static_cast<int>(o.residuals.size());
    const bool d = o.distortAll;
    glBegin(GL_LINES);
    for (int j = 0; j < n; ++j) {
        const cOverlayResidual& e = o.residuals[j];
        // Wraps round, so the last residual is joined to the first. Its second point is linked to
        // the next one's first, which makes one closed chain of the projections in white and one
        // of the observations in the camera's colour. With no residuals the loop never reaches the
        // modulo.
        const cOverlayResidual& next = o.residuals[(j + 1) % n];
        glColor4f(1, 1, 1, 1);
        Vertex2(o, e.projection[0], d), Vertex2(o, e.projection[1], d);
        glColor4f(o.colour.r, o.colour.g, o.colour.b, 1);
        Vertex2(o, e.observed[0], d), Vertex2(o, e.observed[1], d);
        glColor4f(1, 1, 1, 1);
        Vertex2(o, next.projection[0], d), Vertex2(o, e.projection[1], d);
        glColor4f(o.colour.r, o.colour.g, o.colour.b, 1);
        Vertex2(o, next.observed[0], d), Vertex2(o, e.observed[1], d);
    }
    glEnd();

    if (o.valid && o.showLensDistortion) {
        const float W = static_cast<float>(o.lens.imageWidth), H = static_cast<float>(o.lens.imageHeight);
        glColor4f(1, 1, 1, 1);
        // The large white cross marks the image centre and the half-sized coloured one the lens
        // centre, so their distance shows the offset.
        Cross(o, W / 2, H / 2, W / 14);
        glColor4f(o.colour.r, o.colour.g, o.colour.b, 1);
        Cross(o, static_cast<float>(o.lens.cx), static_cast<float>(o.lens.cy), W / 28);
        const cDistortionGrid grid = DistortionGridPositions(o.lens, W, H);
        glColor4f(o.colour.r, o.colour.g, o.colour.b, 0.6f);
        // The grid goes through the lens whatever distortAll says. Only the crossings are mapped,
        // so a bent line is a chain of straight pieces between them.
        for (float y : grid.ys) {
            glBegin(GL_LINE_STRIP);
            for (float x : grid.xs) Vertex2(o, {x, y}, true);
            glEnd();
        }
        for (float x : grid.xs) {
            glBegin(GL_LINE_STRIP);
            for (float y : grid.ys) Vertex2(o, {x, y}, true);
            glEnd();
        }
    }
    glDisable(GL_BLEND);
}

}  // namespace

void DrawCameraOverlayGL(const cCameraOverlay& overlay) {
    if (!overlay.found) return;
    // The blend function belongs to the colour buffer group and the depth function to the depth
    // buffer group, so both are needed besides the enable bits.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (overlay.state <= 2)
        DrawWandingOverlay(overlay);
    else if (overlay.showSolver)
        DrawSolverOverlay(overlay);
    glPopAttrib();
}

// ---------------------------------------------------------------------------
// 3-D drawing

void DrawScene3DGL(const cScene3D& scene) {
    // The polygon group is saved because the camera glyphs change the polygon mode and the culled
    // face.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const cGlyphPose& pose : scene.publishedCameras) DrawCameraGlyphGL(pose);
    if (!scene.poseTrials.empty()) {
        // The faint trial markers write no depth, so they do not hide one another or what is drawn
        // later. Writing is turned on again for the opaque parts.
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glColor4f(0.6f, 0, 1, 0.1f);
        for (const cPoint3f& p : scene.poseTrials) DrawMarkerGL(p[0], p[1], p[2], 0.022f);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
    if (!scene.errorPoints.empty()) {
        glEnable(GL_BLEND);
        for (const cScene3D::ErrorPoint& e : scene.errorPoints) {
            Colour(e.firstColour);
            DrawMarkerGL(e.first[0], e.first[1], e.first[2], 0.022f);
            Colour(e.secondColour);
            DrawMarkerGL(e.second[0], e.second[1], e.second[2], 0.022f);
            Colour(e.lineColour);
            glBegin(GL_LINES);
            GLVertex(e.first), GLVertex(e.second);
            glEnd();
        }
        glDisable(GL_BLEND);
    }
    // Wand pairs, trails and live cameras belong to wanding only; published cameras, pose trials
    // and error points are drawn in any state.
    if (scene.state <= 2) {
        if (!scene.wandPoints.empty()) {
            glEnable(GL_BLEND);
            for (const cScene3D::WandPair& w : scene.wandPoints) {
                glColor4f(1, 1, 1, w.alpha);
                DrawSphereGL(w.second[0], w.second[1], w.second[2], 0.01f);
                DrawSphereGL(w.first[0], w.first[1], w.first[2], 0.01f);
                glColor4f(0.3f, 0.3f, 1, w.alpha);
                glBegin(GL_LINES);
                GLVertex(w.first), GLVertex(w.second);
                glEnd();
            }
            glDisable(GL_BLEND);
        }
        if (!scene.trails.empty()) {
            glEnable(GL_BLEND);
            glDepthMask(GL_FALSE);
            glBegin(GL_LINES);
            // Each end has its own colour, so a trail segment can fade along its length.
            for (const cLine3D& line : scene.trails) {
                Colour(line.colourA), GLVertex(line.a);
                Colour(line.colourB), GLVertex(line.b);
            }
            glEnd();
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
        }
        for (const cGlyphPose& pose : scene.liveCameras) DrawCameraGlyphGL(pose);
    }
    glPopAttrib();
}
