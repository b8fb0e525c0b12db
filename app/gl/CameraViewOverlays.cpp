/*
 * Draws the optional graphics and texts that mark what a camera detected, straight over its image.
 * Display settings choose the overlays; most of them walk the objects of the frame passed in and
 * work in image pixels, adding half a pixel to reach the pixel's centre. The marker backprojection
 * also needs the core's marker list and time manager, and the distortion grid needs just the
 * camera's lens mapping. Blocks that need blending enable it and disable it again, so they can be
 * reordered without carrying that state along. Separately, CellToImageFractions maps a position in
 * a view cell to a position in the image.
 */
#include "app/gl/CameraViewOverlays.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/SyncGroupSettings.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/gl/GLToolkit.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "camera/modules/cModuleTrefoil.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kMaxFilterLabels = 100;
// The views draw top-down (y grows downwards), so the text is flipped to
// stand upright: no kTextKeepYUp.
constexpr unsigned kCentredShadow = kTextCentre | kTextShadow;
constexpr unsigned kLeftShadow = kTextShadow;
constexpr unsigned kRightShadow = kTextRight | kTextShadow;

// The half length is measured from the centre, so a value of 20 gives arms 40 pixels long in
// total. The colour is whatever the caller set last.
void Cross(float x, float y, float half) {
    glBegin(GL_LINES);
    glVertex2f(x - half, y);
    glVertex2f(x + half, y);
    glVertex2f(x, y - half);
    glVertex2f(x, y + half);
    glEnd();
}

void MarkerColour(int i, bool posit) {
    switch (i) {
        case 0: glColor4f(1, 0, 0, 0.8f); break;
        case 1: glColor4f(0, 1, 0, 0.8f); break;
        case 2: glColor4f(0, 0, 1, 0.8f); break;
        default:
            if (posit)
                glColor4f(1, 1, 0, 0.6f);
            else
                glColor4f(1, 1, 1, 0.6f);
    }
}

// A camera outside any group has no filter to fail, so its objects all pass.
bool PassesFilter(TrackerCamera& camera, CameraLibrary::FrameObject& object) {
    SyncGroup* group = camera.Group();
    return group == nullptr || group->PassesObjectFilter(object);
}

// One line strip per row and column of the distortion grid; a strip ends at
// the first mapped point outside the image after a point inside it.
void DistortionGrid(const cDisplaySettings& display, TrackerCamera& camera, float W, float H) {
    // The setting is clamped before the cast, so huge or negative values still give 1 to 1000
    // columns.
    const int n = static_cast<int>(std::clamp(display.DistortionOverlayResolution, 1.0, 1000.0));
    // Rows follow the image's proportions, rounded down: 640 by 480 with 10 columns gives 7 rows.
    // One column on an image wider than high gives 0 rows, and the check below then stops before
    // dividing by it.
    const int m = static_cast<int>(H * n / W);
    if (n < 1 || m < 1) return;
    const float dx = W / n, dy = H / m;
    // The integer halves make one line of each direction pass through the image centre, also for
    // odd counts. In the 640 by 480 case dy is 68.57 and y0 is 34.29, so the fourth row lies at
    // 240.
    const float x0 = W / 2 - (n / 2) * dx, y0 = H / 2 - (m / 2) * dy;
    const std::uint32_t colour = display.DistortionOverlayColor;
    glEnable(GL_BLEND);
    // Red is in the lowest byte, then green, then blue. The transparency setting is used as alpha,
    // so 100 gives an alpha of 1 and 0 an invisible grid.
    glColor4f((colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f,
              static_cast<float>(display.DistortionOverlayTransparency / 100.0));
    const bool predistort = display.ShowAsPredistortion != 0;
    // Each point is computed afresh from its index because the lens mapping overwrites x and y.
    // The end test uses the unmapped position, so the loop finishes even if the mapping throws
    // points far outside the image.
    auto strip = [&](bool alongX, float fixed) {
        glBegin(GL_LINE_STRIP);
        bool inside = false;
        for (int i = 0;; ++i) {
            float x = alongX ? x0 + i * dx : fixed;
            float y = alongX ? fixed : y0 + i * dy;
            if ((alongX ? x : y) > (alongX ? W : H)) break;
            if (predistort)
                camera.DistortPoint(x, y);
            else
                camera.UndistortPoint(x, y);
            if (x >= 0 && x <= W && y >= 0 && y <= H) {
                glVertex2f(x, y);
                inside = true;
            } else if (inside) {
                // Leaves the loop but still reaches glEnd, which must close each strip before the
                // next glBegin.
                break;
            }
        }
        glEnd();
    };
    for (float y = y0; y <= H; y += dy) strip(true, y);
    for (float x = x0; x <= W; x += dx) strip(false, x);
    glDisable(GL_BLEND);
}

// The selected 3-D markers taken into the camera's image; points behind the
// camera, off the image or at negative coordinates are skipped.
void BackprojectedMarkers(cAppCore& core, const cDisplaySettings& display, TrackerCamera& camera,
                          CameraLibrary::Frame& frame, float W, float H) {
    MoCapCore::ActiveMarkerList* list = core.ActiveMarkerList();
    if (list == nullptr || core.TimeManager() == nullptr) return;
    MoCapCore::MarkerHandle current = list->CurrentMarkers();
    MoCapCore::MarkerHandle selected = list->SelectedMarkers();
    // With nothing selected the function returns before any GL state changes.
    if (!selected || selected->empty()) return;
    const CameraCalibration calibration = camera.Calibration();
    const int frameNumber = core.TimeManager()->CurrentFrame();
    const float match = static_cast<float>(display.MissingRayThreshold);
    glEnable(GL_BLEND);
    for (const MoCapCore::RealMarker* marker : *selected) {
        const MoCapCore::Vector3<float> p = marker->PositionAt(frameNumber);
        float x = p.x, y = p.y, z = p.z;
        camera.WorldToCamera(x, y, z);
        // A camera looks along its own -z axis: a point it sees has z < 0
        // (and the division by z turns the picture upright).
        if (!(z < 0)) continue;
        // With the focal length's sign dropped, only the negative z turns the axes. For example x
        // = -0.5, z = -2, fx = 800 and cx = 320 give 0.25 * 800 + 320 = 520.
        x = static_cast<float>(x / z * std::fabs(calibration.fx) + calibration.cx);
        y = static_cast<float>(y / z * std::fabs(calibration.fy) + calibration.cy);
        camera.UndistortPoint(x, y);
        // Written as a negated test so that a NaN coordinate is skipped too, since comparisons
        // with NaN are false.
        if (!(x >= 0 && x < W && y >= 0 && y < H)) continue;
        bool matched = false;
        for (int i = 0; i < frame.ObjectCount() && !matched; ++i) {
            CameraLibrary::FrameObject& object = *frame.Object(i);
            // Compares each axis by itself, so the search area is a square. With a threshold of 5,
            // an offset of 4 in both axes matches although the distance is 5.66; a threshold of 0
            // matches nothing.
            matched = std::fabs(object.X() - x) < match && std::fabs(object.Y() - y) < match;
        }
        const float cx = x + 0.5f, cy = y + 0.5f;
        glColor4f(1, 1, 0, 0.6f);
        // A marker with a detected object nearby gets a full cross. One without gets a cross with
        // an open middle and a darker diamond around it, so missing rays stand out.
        if (matched) {
            Cross(cx, cy, 20);
            continue;
        }
        glBegin(GL_LINES);
        glVertex2f(cx - 20, cy);
        glVertex2f(cx - 10, cy);
        glVertex2f(cx + 20, cy);
        glVertex2f(cx + 10, cy);
        glVertex2f(cx, cy - 20);
        glVertex2f(cx, cy - 10);
        glVertex2f(cx, cy + 20);
        glVertex2f(cx, cy + 10);
        glEnd();
        glColor4f(0.5f, 0.5f, 0, 0.6f);
        glBegin(GL_LINE_LOOP);
        glVertex2f(cx - 20, cy);
        glVertex2f(cx, cy - 20);
        glVertex2f(cx + 20, cy);
        glVertex2f(cx, cy + 20);
        glEnd();
    }
    glDisable(GL_BLEND);
}

}  // namespace

// Corrects u and v in place for an image fitted into a cell of another shape. They are left
// unchanged when the sizes are equal or one is not positive. Results may fall below 0 or above 1,
// which means the point lies in the empty border beside the image.
void CellToImageFractions(CameraLibrary::Camera& device, double gw, double gh, float& u, float& v) {
    const double w = device.Width(), h = device.Height();
    if ((w == gw && h == gh) || w <= 0 || h <= 0 || gw <= 0 || gh <= 0) return;
    // A relatively wider image fills the cell's width and leaves borders above and below. For 1000
    // by 500 in a 500 by 500 cell the factor is 1 / 0.5 = 2, so v = 0.25 becomes 0 and v = 0.75
    // becomes 1. Equal proportions take the other branch with a factor of 1.
    if (w / h > gw / gh)
        v = static_cast<float>((v - 0.5) * (gh / h) / (gw / w) + 0.5);
    else
        u = static_cast<float>((u - 0.5) * (gw / w) / (gh / h) + 0.5);
}

// Later blocks paint over earlier ones, so their order decides what stays visible where overlays
// meet.
void DrawCameraImageOverlays(cAppCore& core, TrackerCamera& camera, CameraLibrary::Frame& frame, float W, float H) {
    const cDisplaySettings& display = core.DisplaySettings();
    const int count = frame.ObjectCount();
    const bool objectFrame = frame.FrameType() == 2;
    const bool precision = frame.FrameType() == 4;
    glLineWidth(1.0f);

    if (display.ShowMarkerBoundaries) {
        glEnable(GL_BLEND);
        glColor4f(1, 1, 0, 0.6f);
        for (int i = 0; i < count; ++i) {
            CameraLibrary::FrameObject& object = *frame.Object(i);
            if (objectFrame) {
                // Object frames get a square sized from the area instead of the bounds: half its
                // side is the radius of a circle of that area, so 314.16 pixels give 10. The max
                // keeps a negative area out of the square root.
                const float half = std::sqrt(std::max(object.Area(), 0.0f) / 3.14159265f);
                const float x = object.X() + 0.5f, y = object.Y() + 0.5f;
                core.DrawRectOutline(x - half, y - half, x + half, y + half);
            } else {
                // Right and bottom are the last pixels inside the object, so one is added to reach
                // their outer edge: 10 to 19 is drawn from 10 to 20.
                core.DrawRectOutline(static_cast<float>(object.Left()), static_cast<float>(object.Top()),
                                     static_cast<float>(object.Right() + 1), static_cast<float>(object.Bottom() + 1));
            }
        }
        glDisable(GL_BLEND);
    }

    // At least three points are required because the loop asks for the positions 0, 1 and 2.
    if (CameraLibrary::cModuleTrefoil* clip = camera.TrefoilModule();
        clip && clip->Settings().enabled && clip->Settings().highlight == 1 && clip->PointCount() >= 3) {
        glEnable(GL_BLEND);
        for (int i = 0; i < 3; ++i) {
            float x = 0, y = 0;
            clip->MarkerImagePosition(i, x, y);
            MarkerColour(i, false);
            Cross(x + 0.5f, y + 0.5f, 20);
        }
        glDisable(GL_BLEND);
    }

    if (display.BackprojectMarkers) BackprojectedMarkers(core, display, camera, frame, W, H);
    if (display.ShowDistortionMap) DistortionGrid(display, camera, W, H);

    if (display.ShowMarkerCentroids) {
        for (int i = 0; i < count; ++i) {
            CameraLibrary::FrameObject& object = *frame.Object(i);
            if (PassesFilter(camera, object))
                glColor3f(0.8f, 0.9f, 1.0f);
            else
                glColor3f(0.8f, 0, 0);
            Cross(object.X() + 0.5f, object.Y() + 0.5f, 15);
        }
    }

    if (display.ShowObjectFilter) {
        int labels = 0;
        // The defaults for a camera without a group are never compared with an object, since
        // PassesFilter then accepts each one and the loop skips it.
        const SyncGroupSettings settings = camera.Group() ? camera.Group()->GetSettings() : SyncGroupSettings{};
        for (int i = 0; i < count; ++i) {
            CameraLibrary::FrameObject& object = *frame.Object(i);
            if (PassesFilter(camera, object)) continue;
            const float x = object.X() + 0.5f, y = object.Y() + 0.5f;
            glColor3f(0.8f, 0, 0);
            glBegin(GL_LINES);
            glVertex2f(x - 4, y - 4);
            glVertex2f(x + 4, y + 4);
            glVertex2f(x + 4, y - 4);
            glVertex2f(x - 4, y + 4);
            glEnd();
            // The red cross is drawn for each rejected object, but only the first 100 get a text,
            // which limits the cost on a noisy image.
            if (labels++ >= kMaxFilterLabels) continue;
            // The filter gives just pass or fail, so the reason is worked out again here: an area
            // outside the limits is a size rejection, and anything else is put down to the circle
            // test.
            const bool size = object.Area() < settings.minimumPixels || object.Area() > settings.maximumPixels;
            DrawStringGL(LargeBitmapFont(), object.X(), object.Y() + 10, size ? "Size Filter" : "Circle Filter",
                         kCentredShadow, 8);
        }
    }

    if (display.ShowMarkerRoundness) {
        glEnable(GL_BLEND);
        for (int i = 0; i < count; ++i) {
            CameraLibrary::FrameObject& object = *frame.Object(i);
            const float x = object.X(), y = object.Y();
            // Precision frames are drawn with a margin of two pixels, and the second circle
            // further down then shows the object's own radius.
            const float r = object.Radius() + (precision ? 2.0f : 0.0f);
            // The shift to the object's centre covers just the spokes and circles. The texts come
            // after the matrix is restored and use image coordinates.
            glPushMatrix();
            glTranslatef(x + 0.5f, y + 0.5f, 0);
            glColor3f(1, 0.5f, 0.2f);
            // 0.707 is about the cosine of 45 degrees, so the diagonal spokes end on the same
            // circle as the upright ones: r = 10 gives 7.07 along each axis.
            const float d = 0.707f * r;
            glBegin(GL_LINES);
            glVertex2f(-r, 0);
            glVertex2f(r, 0);
            glVertex2f(0, -r);
            glVertex2f(0, r);
            glVertex2f(-d, -d);
            glVertex2f(d, d);
            glVertex2f(d, -d);
            glVertex2f(-d, d);
            glEnd();
            core.DrawCircleOutline(0, 0, r);
            if (precision && r > 2) core.DrawCircleOutline(0, 0, r - 2);
            glPopMatrix();
            float e[8];
            object.QuadrantExtents(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]);
            // Offsets from the object for the eight extents, in the order the call above fills
            // them: four above, then four below. A negative x offset also selects right alignment,
            // so text on both sides grows away from the centre.
            static const float kPlaces[8][2] = {{-3, -30}, {-23, -14}, {3, -30}, {23, -14},
                                                {-3, 20},  {-23, 4},   {3, 20},  {23, 4}};
            glColor3f(0.5f, 0.25f, 0.1f);
            for (int k = 0; k < 8; ++k)
                DrawTextGL(LargeBitmapFont(), x + kPlaces[k][0], y + kPlaces[k][1],
                           kPlaces[k][0] < 0 ? kRightShadow : kLeftShadow, 6, "%.2f", e[k]);
            // The number below the object is the smallest extent divided by the largest, so 4 and
            // 5 give 0.80 and equal extents give 1.00. All-zero extents print 0.00 instead of
            // dividing by zero.
            const float smallest = *std::min_element(e, e + 8), largest = *std::max_element(e, e + 8);
            glColor3f(1, 0.5f, 0.2f);
            DrawTextGL(LargeBitmapFont(), x, y + 30, kCentredShadow, 12, "%.2f",
                       largest != 0 ? smallest / largest : 0.0f);
        }
        glDisable(GL_BLEND);
    }

    if (display.ShowWandTrail) {
        // The trail is a flat list with two floats for each point, hence the halved size: 10
        // floats are 5 points. The local copy keeps the data valid during the draw call.
        const std::vector<float> trail = camera.LinearWandTrail();
        if (!trail.empty()) {
            glEnable(GL_BLEND);
            TrackerCamera::DrawLinearWandTrail(trail.data(), static_cast<int>(trail.size() / 2),
                                               camera.LinearWandTrailStrip());
            // Sets the width back to the value chosen at the top, so the trail's line width does
            // not reach later drawing.
            glLineWidth(1);
            glDisable(GL_BLEND);
        }
    }
}

void DrawCameraObjectTexts(cAppCore& core, TrackerCamera& camera, CameraLibrary::Frame& frame, float, float) {
    const cDisplaySettings& display = core.DisplaySettings();
    const int count = frame.ObjectCount();
    if (display.ShowObjectNumbers) {
        glColor3f(1, 1, 1);
        for (int i = 0; i < count; ++i) {
            CameraLibrary::FrameObject& object = *frame.Object(i);
            // The number is the object's index in this frame, not its label, so the same marker
            // can carry another number in the next frame.
            DrawTextGL(LargeBitmapFont(), object.X() + 3, object.Y() + 1, kLeftShadow, 12, "%d", i);
        }
    }
    const bool values = display.ShowMarkerLabel || display.ShowMarkerCoordinates || display.ShowMarkerSize ||
                        display.ShowMarkerAspectRatio || display.ShowMarkerRoundness;
    // Leaves before the loop when no value is wanted, which saves asking the filter about each
    // object.
    if (!values) return;
    for (int i = 0; i < count; ++i) {
        CameraLibrary::FrameObject& object = *frame.Object(i);
        if (PassesFilter(camera, object))
            glColor3f(0.8f, 0.9f, 1.0f);
        else
            glColor3f(0.8f, 0, 0);
        const float x = object.X() + 3;
        float y = object.Y() - 12;
        // Prints one row and moves down by 11 pixels, so settings that are off leave no gap. For
        // an object at y = 100 the first row printed is at 88 and the second at 99, whichever
        // settings they belong to.
        auto line = [&](auto... args) {
            DrawTextGL(FixedBitmapFont(), x, y, kLeftShadow, 12, args...);
            y += 11;
        };
        if (display.ShowMarkerCoordinates) line("Position: %.3f,%.3f", object.X(), object.Y());
        if (display.ShowMarkerAspectRatio) line("Aspect: %.2f", object.Aspect());
        if (display.ShowMarkerSize) line("Size: %.2f", object.Area());
        if (display.ShowMarkerLabel) line("Label: %d", object.Label());
        if (display.ShowMarkerRoundness) line("Circle: %.2f", object.Roundness());
    }
}
