#pragma once

// The layers of the 2-D camera view that cAppCore::DrawCameraViews lays over
// a cell, each drawn in the camera's image pixels of the cell transform:
// marks on the frame's 2-D objects and calibration aids inside the image,
// the objects' texts. GUI thread, a compatibility context current.

#include "app/cameras/CameraViewPointer.h"
#include "camera/Camera.h"

#include <string>
#include <vector>

class cAppCore;
class TrackerCamera;

namespace CameraLibrary {
class Camera;
class Frame;
class HealthMonitor;
struct FrameDelivery;
}  // namespace CameraLibrary

// What one camera view pass knows of the mouse.
struct cCameraViewPass {
    float zoom = 1.0f;
    bool buttonHeld = false;
    int hoveredCell = -1;  // the cell under the mouse, -1 none
    float hoveredU = 0, hoveredV = 0;  // fractions of that camera's image
    cCameraPointerRegion region;
    const cCameraDragShape* drag = nullptr;
};

// Converts fractions (u, v) of a gw x gh cell image area into fractions of
// the camera's window fitted into it with its aspect kept (no GL).
void CellToImageFractions(CameraLibrary::Camera& device, double gw, double gh, float& u, float& v);

// Inside the image, after the marker centres and before the mask tint:
// object extents, clip markers, backprojected 3-D markers, distortion grid,
// centroids, filter marks, circularity.
void DrawCameraImageOverlays(cAppCore& core, TrackerCamera& camera, CameraLibrary::Frame& frame, float W, float H);
// After the caption and reticle: object numbers and value blocks.
void DrawCameraObjectTexts(cAppCore& core, TrackerCamera& camera, CameraLibrary::Frame& frame, float W, float H);
// Following the mouse (after the object texts, before the information
// texts): the drag shape of the view's mask tools in its cell and, with
// "Pixel Inspection", the cursor cross-hair and the marked rectangle with its
// pixel grid, intensity histograms and values. n is the cell (display slot);
// frame may be null.
void DrawCameraPointerOverlays(cAppCore& core, TrackerCamera& camera, int n, CameraLibrary::Frame* frame, float W,
                               float H, const cCameraViewPass& pass);
// The frame delivery chart of a camera's group: the log's records (the
// newest first, as the group's synchroniser lists them) over the last 100 ms
// by the delivering camera's sync index, the records of syncIndex in orange.
// Nothing with fewer than two records.
void DrawFrameDeliveryChart(cAppCore& core, int syncIndex, const std::vector<CameraLibrary::FrameDelivery>& log,
                            float W, float H);
// "Camera Info Overlay" with "Verbose Camera Info": the video mode and the
// stream's figures (top left, with a frame), the warnings (bottom centre),
// the name and settings (top right) and, with "Camera Health Info", the
// active health events (bottom right). frame may be null.
void DrawCameraInformationTexts(cAppCore& core, TrackerCamera& camera, CameraLibrary::Frame* frame, float W, float H);

// One line of a cell's information texts: a label, a value (may be empty;
// both empty is an empty line), their colour, the text size and line step as
// a share of the block's own, and the value column's offset from the labels
// as a share of the camera image width.
struct cCameraInfoLine {
    std::string label, value;
    float r = 0, g = 0, b = 0;
    float scale = 1.0f;
    float valueOffset = 0.0f;
};

// What the bottom-left block tells of a camera and its camera group.
struct cCameraStatusFigures {
    double frameStamp = 0;   // seconds: the group's last processed frame group
    double frameSpread = 0;  // seconds: the group's synchroniser
    double frameTime = 0;    // seconds: the camera's frame within that group
    int syncState = 0;       // the synchroniser's: 0 none, 1 error, 2 hardware
    bool networkLink = false;
    int revision = 0;
    unsigned char logicVersion[4] = {};
    unsigned char firmwareVersion[4] = {};
    // A camera with a network link: its boot loader and packet statistics.
    unsigned char bootloaderVersion[4] = {};
    CameraLibrary::Camera::PacketStatistics packets;
};
// Gathered from the camera, its group and the group's synchroniser (a
// camera without a group: no stamp, spread or sync).
cCameraStatusFigures CameraStatusFigures(TrackerCamera& camera);
// The top-right block's settings lines, top down (an empty label is an empty
// line): exposure, threshold and intensity (the camera's own), frame rate,
// the switches that are on, temperature, fan and link when the camera
// reports them, and the custom-bitstream figure.
std::vector<cCameraInfoLine> CameraSettingLines(CameraLibrary::Camera& device, int threshold, int intensity);
// The bottom-left block's lines, the bottom one first.
std::vector<cCameraInfoLine> CameraStatusLines(const cCameraStatusFigures& figures);
// The texts of the active health events of the camera, then of its group's
// synchroniser (may be null), the bottom one first: the event's text, or
// "(count) text" for an event reported twice or more.
std::vector<std::string> HealthEventLines(CameraLibrary::HealthMonitor& camera,
                                          CameraLibrary::HealthMonitor* synchroniser);
