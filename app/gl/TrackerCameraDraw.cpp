// A tracker camera in the core's OpenGL perspective view: the pyramid glyph
// at its calibrated pose, its frustum, the image projection's frame, its
// name and role, the view from the camera and the wand trail.

#include "app/cameras/CameraImage.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/gl/GLToolkit.h"
#include "camera/Camera.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

namespace {

// The glyph in its own frame: the face rectangle and the apex behind it.
constexpr float kFaceX = 0.1f;
constexpr float kFaceY = 0.075f;
constexpr float kApexZ = -0.2f;
// Texts in the y-up scene: upright with kTextKeepYUp, whose glyphs then wind
// clockwise seen from the side they read from, so the faces hidden to keep
// them from showing mirrored from behind are the front (counter-clockwise) ones.
constexpr GLenum kTextHiddenFaces = GL_FRONT;

void FaceVertices() {
    glVertex3f(-kFaceX, kFaceY, 0);
    glVertex3f(-kFaceX, -kFaceY, 0);
    glVertex3f(kFaceX, -kFaceY, 0);
    glVertex3f(kFaceX, kFaceY, 0);
}

// The four side triangles (each face edge with the apex) and the face.
void GlyphSidesAndFace() {
    const float corners[4][2] = {{-kFaceX, kFaceY}, {kFaceX, kFaceY}, {kFaceX, -kFaceY}, {-kFaceX, -kFaceY}};
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 4; ++i) {
        const float* a = corners[i];
        const float* b = corners[(i + 1) % 4];
        glVertex3f(0, 0, kApexZ);
        glVertex3f(a[0], a[1], 0);
        glVertex3f(b[0], b[1], 0);
    }
    glEnd();
    glBegin(GL_QUADS);
    FaceVertices();
    glEnd();
}

// The point at distance along the direction (a, b, 1).
void DirectionVertex(float a, float b, float distance) {
    const float n = distance / std::sqrt(a * a + b * b + 1.0f);
    glVertex3f(a * n, b * n, n);
}

// The outline of the pyramid of half extents (hx, hy) at distance: its left
// and right edges in rowSteps samples of the height, top and bottom in steps
// of 0.1 of the width, so that the outline lies on the sphere.
void SphericalOutline(float hx, float hy, float distance, int rowSteps) {
    for (float a : {-hx, hx}) {
        glBegin(GL_LINE_STRIP);
        for (int i = 0; i <= rowSteps; ++i) DirectionVertex(a, -hy + 2 * hy * i / rowSteps, distance);
        glEnd();
    }
    for (float b : {-hy, hy}) {
        glBegin(GL_LINE_STRIP);
        for (int i = 0; i <= 10; ++i) DirectionVertex(-hx + 2 * hx * i / 10.0f, b, distance);
        glEnd();
    }
}

}  // namespace

namespace {

// The camera's placement in the scene: its position with z mirrored, and the
// inverse of the mirrored orientation [[R00, R10, -R20], [R01, R11, -R21],
// [-R02, -R12, R22]] (for a rotation: R with R02, R12, R20, R21 negated).
void PushPlacement(const CameraCalibration& c) {
    const float* R = c.orientation;
    // Column-major: element (row, column) at [column * 4 + row].
    const float m[16] = {R[0], R[3], -R[6], 0, R[1], R[4], -R[7], 0, -R[2], -R[5], R[8], 0, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glTranslatef(c.position[0], c.position[1], -c.position[2]);
    glMultMatrixf(m);
}

// The row count of the outlines: 10 x width / height in whole numbers.
int RowSteps(int width, int height) {
    const int steps = height > 0 ? 10 * width / height : 10;
    return steps > 0 ? steps : 1;
}

}  // namespace

void TrackerCamera::Draw3D(float r, float g, float b) {
    const CameraCalibration c = Calibration();
    const cDisplaySettings& display = mCore.DisplaySettings();
    const bool solid = display.SolidCameras == 1;
    const int mode = display.CameraDisplayMode;

    PushPlacement(c);
    glPushMatrix();
    glScalef(0.7f, 0.7f, 0.7f);
    glTranslatef(0, 0, 0.04f);

    const CameraImage* image = ViewImage();
    if (mode == 2) {
        // The camera's image on the face: its part of the frame texture.
        const unsigned texture = FrameTexture();
        if (texture != 0 && image != nullptr) {
            const float u = static_cast<float>(image->Width()) / static_cast<float>(image->TextureWidth());
            const float v = static_cast<float>(image->Height()) / static_cast<float>(image->TextureHeight());
            glColor3f(1, 1, 1);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
            glDepthMask(GL_FALSE);
            glDisable(GL_BLEND);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex3f(-kFaceX, kFaceY, 0);
            glTexCoord2f(0, v);
            glVertex3f(-kFaceX, -kFaceY, 0);
            glTexCoord2f(u, v);
            glVertex3f(kFaceX, -kFaceY, 0);
            glTexCoord2f(u, 0);
            glVertex3f(kFaceX, kFaceY, 0);
            glEnd();
            glDepthMask(GL_TRUE);
            glDisable(GL_TEXTURE_2D);
        }
    }
    if (mode == 0 && solid) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDepthMask(GL_FALSE);
        glColor3f(0, 0, 0);
        glBegin(GL_QUADS);
        FaceVertices();
        glEnd();
        glDepthMask(GL_TRUE);
    }
    if (solid) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glDepthMask(GL_FALSE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColor3f(0, 0, 0);
        GlyphSidesAndFace();
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
    }
    if (mode == 1 && SyncIndex() >= 0) {
        glEnable(GL_CULL_FACE);
        glCullFace(kTextHiddenFaces);
        glColor3f(1, 1, 1);
        DrawTextGL(LargeBitmapFont(), 0.0f, -kFaceY, kTextSceneCentred, 0.15f, "%d", SyncIndex());
        glDisable(GL_CULL_FACE);
    }

    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT, GL_LINE);
    glColor4f(r, g, b, 1.0f);
    GlyphSidesAndFace();
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPopMatrix();

    // The field of view between the group's ray lengths.
    SyncGroupSettings group;
    if (mGroup) group = mGroup->GetSettings();
    const bool showFrustum = (group.showVolume == 1 && group.cameraFOV == 1) || ShowFieldOfView();
    const int width = mDevice ? mDevice->ImageWidth() : 0;
    const int height = mDevice ? mDevice->ImageHeight() : 0;
    const double sensorWidth = mDevice ? mDevice->ImagerWidthMillimeters() : 0.0;
    const double sensorHeight = mDevice ? mDevice->ImagerHeightMillimeters() : 0.0;
    const double fxmm = width > 0 ? std::fabs(c.fx / width) * sensorWidth : 0.0;
    const double fymm = height > 0 ? std::fabs(c.fy / height) * sensorHeight : 0.0;
    if (showFrustum && fxmm > 0.0 && fymm > 0.0) {
        const float hx = static_cast<float>(0.5 * sensorWidth / fxmm);
        const float hy = static_cast<float>(0.5 * sensorHeight / fymm);
        const float nearDistance = static_cast<float>(group.minimumRayLength);
        const float farDistance = static_cast<float>(group.maximumRayLength);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(r, g, b, static_cast<float>(group.fovIntensity / 100.0));
        glBegin(GL_LINES);
        for (float a : {-hx, hx}) {
            for (float bb : {-hy, hy}) {
                DirectionVertex(a, bb, farDistance);
                DirectionVertex(a, bb, nearDistance);
            }
        }
        glEnd();
        const int rows = RowSteps(width, height);
        SphericalOutline(hx, hy, farDistance, rows);
        SphericalOutline(hx, hy, nearDistance, rows);
        glDisable(GL_BLEND);
    }

    // The frame of the camera image projected from this camera, when the view
    // looks from it.
    if (ImageProjection() && mCore.SceneViewType() == cAppCore::kViewFromCamera && mCore.ViewedCamera() == this &&
        fxmm > 0.0 && width > 0 && height > 0) {
        const float distance = ImageProjectionDistance() / 1000.0f;
        const float ox = static_cast<float>((c.cx - width / 2.0) / width);
        const float oy = static_cast<float>((c.cy - height / 2.0) / height);
        const int rows = RowSteps(width, height);
        // The direction of the image-centred grid point (s, t) after the lens.
        auto direction = [&](float s, float t, float& a, float& b) {
            float xs = s, ys = t;
            DistortNormalizedPoint(xs, ys);
            a = static_cast<float>(sensorWidth * (xs + ox) / fxmm);
            b = static_cast<float>(sensorHeight * (ys + oy) / fxmm);
        };
        // The image on a grid of rows x 10 cells, each point through the lens.
        const unsigned texture = FrameTexture();
        if (texture != 0 && image != nullptr) {
            const float u = static_cast<float>(image->Width()) / static_cast<float>(image->TextureWidth());
            const float v = static_cast<float>(image->Height()) / static_cast<float>(image->TextureHeight());
            glColor3f(1, 1, 1);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glDisable(GL_BLEND);
            glDepthMask(GL_FALSE);
            for (int row = 0; row < rows; ++row) {
                const float t0 = static_cast<float>(row) / rows, t1 = static_cast<float>(row + 1) / rows;
                glBegin(GL_TRIANGLE_STRIP);
                for (int col = 0; col <= 10; ++col) {
                    const float sp = col / 10.0f;
                    for (float tp : {t0, t1}) {
                        float a, b2;
                        direction(sp - 0.5f, tp - 0.5f, a, b2);
                        glTexCoord2f((1 - sp) * u, (1 - tp) * v);
                        DirectionVertex(a, b2, distance);
                    }
                }
                glEnd();
            }
            glDepthMask(GL_TRUE);
            glDisable(GL_TEXTURE_2D);
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBegin(GL_LINES);
        for (float s : {-0.5f, 0.5f}) {
            for (float t : {-0.5f, 0.5f}) {
                float a, b2;
                direction(s, t, a, b2);
                glColor4f(0, 0, 0, 1);
                DirectionVertex(a, b2, distance / 2);
                glColor4f(0, 1, 1, 0.4f);
                DirectionVertex(a, b2, distance);
            }
        }
        glEnd();
        glColor4f(0, 1, 1, 0.5f);
        for (float s : {-0.5f, 0.5f}) {
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i <= rows; ++i) {
                float a, b2;
                direction(s, -0.5f + static_cast<float>(i) / rows, a, b2);
                DirectionVertex(a, b2, distance);
            }
            glEnd();
        }
        for (float t : {-0.5f, 0.5f}) {
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i <= 10; ++i) {
                float a, b2;
                direction(-0.5f + i / 10.0f, t, a, b2);
                DirectionVertex(a, b2, distance);
            }
            glEnd();
        }
        glDisable(GL_BLEND);
    }
    glPopMatrix();
}

void TrackerCamera::DrawLabel3D() {
    const CameraCalibration c = Calibration();
    const cDisplaySettings& display = mCore.DisplaySettings();
    PushPlacement(c);
    glScalef(0.7f, 0.7f, 0.7f);
    glTranslatef(0, 0, 0.04f);
    glColor3f(1.0f, 0.8f, 0.1f);
    glDepthFunc(GL_LESS);

    if (display.ShowCameraLabels == 1) {
        const float size = static_cast<float>(display.TextSize * 0.075 / 100.0);
        glEnable(GL_CULL_FACE);
        glCullFace(kTextHiddenFaces);
        glPushMatrix();
        glTranslatef(0, 0.09f, 0);
        glColor3f(1, 1, 1);
        char name[128] = {};
        if (mDevice) mDevice->CopyName(name, sizeof name);
        DrawStringGL(LargeBitmapFont(), 0, 0, name, kTextSceneCentred, size);
        glTranslatef(0, -0.18f, 0);
        const int index = SyncIndex();
        if (index < 0)
            DrawTextGL(LargeBitmapFont(), 0, -size, kTextSceneCentred, size, "No Sync");
        else if (!(mDevice && mDevice->IsEthernet()))
            DrawTextGL(LargeBitmapFont(), 0, -size, kTextSceneCentred, size, index == 1 ? "Master (#%d)" : "Slave (#%d)",
                       index);
        glPopMatrix();
        glDisable(GL_CULL_FACE);
    }

    if (IsSelected()) {
        glTranslatef(0, -0.09f, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glColor4f(1, 1, 0, 1);
        glBegin(GL_LINE_LOOP);
        glVertex3f(-kFaceX * 1.05f, kFaceY * 1.05f, 0);
        glVertex3f(-kFaceX * 1.05f, -kFaceY * 1.05f, 0);
        glVertex3f(kFaceX * 1.05f, -kFaceY * 1.05f, 0);
        glVertex3f(kFaceX * 1.05f, kFaceY * 1.05f, 0);
        glEnd();
        glDisable(GL_BLEND);
    } else if (const double identified = IdentifyTime(); identified != 0.0) {
        const int n = static_cast<int>((mCore.TimeStamp() - identified) * 6.0);
        if (n > 3) {
            mIdentifyTime = 0.0;
        } else if (n % 2 == 0) {
            glTranslatef(0, -0.09f, 0);
            glTranslatef(0, 0, 0.01f);
            glScalef(1.1f, 1.1f, 1.1f);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            glColor4f(1, 1, 0, 0.4f);
            GlyphSidesAndFace();
            glDisable(GL_BLEND);
        }
    }
    glPopMatrix();
}

void TrackerCamera::ApplyPoseTransform() {
    const CameraCalibration c = Calibration();
    const float* R = c.orientation;
    // [[R00, R10, -R20], [R01, R11, -R21], [-R02, -R12, R22]], column-major.
    const float m[16] = {R[0], R[1], -R[2], 0, R[3], R[4], -R[5], 0, -R[6], -R[7], R[8], 0, 0, 0, 0, 1};
    glRotatef(180, 0, 1, 0);
    glMultMatrixf(m);
    glTranslatef(-5.0f * c.position[0], -5.0f * c.position[1], 5.0f * c.position[2]);
}

void TrackerCamera::DrawLinearWandTrail(const float* points, int count, bool strip) {
    glColor4f(0, 1, 0, 0.6f);
    glLineWidth(4);
    if (strip) {
        bool open = false;
        for (int i = 0; i < count; ++i) {
            const float x = points[2 * i], y = points[2 * i + 1];
            if (x > 0) {
                if (!open) glBegin(GL_LINE_STRIP);
                open = true;
                glVertex2f(x + 0.5f, y + 0.5f);
            } else if (open) {
                glEnd();
                open = false;
            }
        }
        if (open) glEnd();
    } else {
        for (int i = 0; i < count; ++i) {
            const float x = points[2 * i] + 0.5f, y = points[2 * i + 1] + 0.5f;
            if (points[2 * i] == 0) continue;
            glBegin(GL_QUADS);
            glVertex2f(x - 10, y);
            glVertex2f(x, y - 10);
            glVertex2f(x + 10, y);
            glVertex2f(x, y + 10);
            glEnd();
        }
    }
    glLineWidth(1);
}
