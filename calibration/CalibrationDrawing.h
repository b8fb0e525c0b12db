#pragma once

// What the wand calibration draws into the views while it runs: the overlay
// of a 2-D camera view (the wand samples while wanding; the projection and
// observation zigzags, the centre and principal-point crosses and the
// distortion grid while solving) and the 3-D drawing in OpenGL and through
// the renderer (sample trails, triangulated wand points and camera glyphs
// while wanding; the published camera glyphs, pose trials and projection
// errors while solving).
//
// A drawing is made in two steps: a copy of what it shows is taken from the
// engine under the module's holder lock (and, for the published results, the
// engine's display lock), see CalibrationDrawingCopy.h; the copy is then drawn
// with no lock held, so frame groups that try the holder lock while a view
// draws seldom find it busy.
//
// Threads: the copies where the holder lock is held; the drawing on the GUI
// thread with a compatibility-profile OpenGL context current.

#include "calibration/cLensRecord.h"

#include <array>
#include <cstdint>
#include <vector>

using cPoint2f = std::array<float, 2>;
using cPoint3f = std::array<float, 3>;

// A colour with red, green, blue and alpha from 0 to 1.
struct cColour4f {
    float r = 1, g = 1, b = 1, a = 1;
};

// A 32-bit colour, red in the lowest byte, then green, blue and alpha.
cColour4f ColourFromBytes(std::uint32_t colour);
// The residual colour of a ray gap (metres): translucent blue at 0 to opaque
// red at the scale (millimetres) and beyond.
cColour4f ResidualColour(double gap, double residualScale_mm);
// The colour of a wand-length error (metres): translucent blue at 0 to
// translucent orange at the scale (millimetres); opaque red above it.
cColour4f WandErrorColour(double error, double wandScale_mm);
// glColor4f of those colours.
void SetResidualColourGL(double gap, double residualScale_mm);
void SetWandErrorColourGL(double error, double wandScale_mm);

// Three diamonds of half-size `size` through (x, y, z), one in each coordinate
// plane, in the current colour.
void DrawMarkerGL(float x, float y, float z, float size);

// A camera pose: the position (metres) and the orientation, camera to world,
// row-major. The camera looks along its own -z axis.
struct cGlyphPose {
    float position[3] = {0, 0, 0};
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};
// The white wireframe pyramid of a camera: apex at (0, 0, 0.128) and base
// corners (+-0.08, +-0.06, -0.032) in the camera's frame, placed at its pose.
void DrawCameraGlyphGL(const cGlyphPose& pose);
// The glyph's apex and base corners in world coordinates (apex first).
std::array<cPoint3f, 5> CameraGlyphCorners(const cGlyphPose& pose);

// The lines of the distortion grid of an image W x H with the principal point
// of lens: strips of constant y first (over every x), then strips of constant
// x (over every y); each point before distortion.
struct cDistortionGrid {
    std::vector<float> xs, ys;
};
cDistortionGrid DistortionGridPositions(const cLensRecord& lens, float W, float H);

// One wand sample of the wanding overlay: first and second end in image
// pixels and the sample's weight.
struct cOverlaySample {
    cPoint2f first{}, second{};
    float weight = 1.0f;
};

// One entry of the solver zigzags: observed ends and projections, pixels.
struct cOverlayResidual {
    cPoint2f observed[2]{};
    cPoint2f projection[2]{};
};

// What the overlay of one camera view shows.
struct cCameraOverlay {
    bool found = false;  // the camera is one of the engine's
    int state = 0;       // the engine state
    cColour4f colour;    // the camera's colour (alpha 1)
    // Wanding (states 0 to 2): the samples to draw, already thinned and
    // limited to the valid ones, and the stationary points when blocking.
    std::vector<cOverlaySample> samples;
    std::vector<cPoint2f> stationary;
    // Solving: nothing unless showSolver.
    bool showSolver = false;
    bool showLensDistortion = false;
    bool valid = false;  // the published camera's valid flag
    std::vector<cOverlayResidual> residuals;
    cLensRecord lens;  // the published lens (principal point, distortion, image size)
    // The second variant maps the zigzags and crosses through the lens as
    // well as the grid.
    bool distortAll = false;
};

// The step through a list of `samples` wand samples when `cameras` cameras
// together draw about 20000 lines.
int WandingOverlayStep(int cameras, int samples);

// Draws the overlay in image pixels (the camera view's cell transform).
void DrawCameraOverlayGL(const cCameraOverlay& overlay);

// A line of the 3-D drawing with a colour at each end.
struct cLine3D {
    cPoint3f a{}, b{};
    cColour4f colourA, colourB;
};

// What the OpenGL 3-D drawing shows.
struct cScene3D {
    int state = 0;
    // Solving (showSolver on, state above 3 and not 9).
    std::vector<cGlyphPose> publishedCameras;   // showCameras
    std::vector<cPoint3f> poseTrials;           // world positions, showCameras
    struct ErrorPoint {
        cPoint3f first{}, second{};
        cColour4f firstColour, secondColour, lineColour;
    };
    std::vector<ErrorPoint> errorPoints;        // showProjectionError, states 5 to 8
    // Wanding (states 0 to 2).
    struct WandPair {
        cPoint3f first{}, second{};
        float alpha = 1.0f;
    };
    std::vector<WandPair> wandPoints;           // the engine's triangulated pairs
    std::vector<cLine3D> trails;                // the cameras' sample trails
    std::vector<cGlyphPose> liveCameras;        // glyphs at the live poses
};

// Draws the scene in world metres (the 3-D view's module pass).
void DrawScene3DGL(const cScene3D& scene);
// The same through the renderer (the Direct3D view's module pass): technique
// 24, pose trials at alpha 0.5 without culling, the wand points as lines only,
// glyphs in wireframe.
class CDXEngine;
void DrawScene3DD3D(CDXEngine& engine, const cScene3D& scene);
