// cAppCore: the 2-D camera view, every camera at once in a grid of cells.
// Each cell is drawn in its camera's image pixels (x right, y down, the
// caption band above the image at negative y): the cell background, the image
// or the marker centres by zoom and display mode, the lens visual, the
// identify blink, the overlays, the blocking-mask tint, the caption band with
// badge, sync index and video mode, the status outline and the reticle.

#include "app/cameras/CameraImage.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/cameras/cCameraViewGrid.h"
#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/gl/CameraViewOverlays.h"
#include "app/gl/GLToolkit.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "mocapcore/TimeManager.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The one TimeManager mode that switches the status outlines to their recording colours.
constexpr int kRecordingMode = 1;

// The button badge, made on first use in the views' context group and kept.
Surface& CameraViewBadge() {
    // A function-local static, so the badge is built once, on the first call, and each cell
    // afterwards draws from the same surface.
    static std::unique_ptr<Surface> badge = cAppCore::CreateCameraViewBadge();
    return *badge;
}

// Returns string literals, so the caller owns nothing and may keep the pointer.
const char* VideoModeLabel(CameraLibrary::Frame& frame) {
    switch (frame.FrameType()) {
        case 0: return "SEGMENT";
        case 1: return "GRAYSCALE";
        case 2: return "OBJECT";
        case 3: return "INTERLEAVED";
        case 4: return "PRECISION";
        case 5: return "BIT PRECISION";
        case 6: {
            // The limits are tested from the top down, so each test only needs its lower bound: a
            // quality of 60 fails 76, passes 51 and gives "STD MJPEG".
            const int q = frame.MJPEGQuality();
            if (q >= 76) return "HQ MJPEG";
            if (q >= 51) return "STD MJPEG";
            if (q >= 26) return "MJPEG";
            return "MIN MJPEG";
        }
        default: return "Unknown";
    }
}

// Acts on the texture bound at the time, and the setting stays with that texture until it is set
// again.
void SetMagnification(bool nearest) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
}

// The comparisons with 1 and 2 are exact: 1.5, 2.5 and 3.0 itself are smoothed, while everything
// above 3 shows hard texels.
bool NearestAtZoom(float zoom) { return zoom == 1.0f || zoom == 2.0f || zoom > 3.0f; }

// Only emits two vertices, so it has to be called between glBegin(GL_LINES) and glEnd.
void DrawLine(float x0, float y0, float x1, float y1) {
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
}

// All positions are fractions of the image size: at 640 x 480 the long horizontal axis runs from x
// = 80 to x = 560 at y = 240. Colour, blending and line width are the caller's, which lets the
// same shape serve as shadow and as line.
void Reticle(float W, float H) {
    glBegin(GL_LINES);
    DrawLine(0.125f * W, 0.35f * H, 0.125f * W, 0.65f * H);
    DrawLine(0.875f * W, 0.35f * H, 0.875f * W, 0.65f * H);
    DrawLine(0.35f * W, 0.125f * H, 0.65f * W, 0.125f * H);
    DrawLine(0.35f * W, 0.875f * H, 0.65f * W, 0.875f * H);
    DrawLine(0.25f * W, 0.45f * H, 0.25f * W, 0.55f * H);
    DrawLine(0.45f * W, 0.25f * H, 0.55f * W, 0.25f * H);
    DrawLine(0.75f * W, 0.45f * H, 0.75f * W, 0.55f * H);
    DrawLine(0.45f * W, 0.75f * H, 0.55f * W, 0.75f * H);
    DrawLine(0.125f * W, 0.5f * H, 0.875f * W, 0.5f * H);
    DrawLine(0.5f * W, 0.125f * H, 0.5f * W, 0.875f * H);
    glEnd();
}

// The lens visual: the image's four corner regions of d x e texels
// magnified into the four quadrants, a cross, and over it the centre region
// magnified into a diamond with its outline.
void LensVisual(cAppCore& core, float W, float H, float tw, float th) {
    // Expects the camera image's texture bound and texturing enabled, and returns with texturing
    // disabled. The nearest filter stays on the texture; DrawCameraViews sets the filter again
    // before its next image quad.
    SetMagnification(true);
    // A higher level samples a smaller region and so magnifies more. At level 150 on a 640 x 480
    // image, d is 50 and e is 37.5; the 50 texels fill a quadrant 320 pixels wide, a magnification
    // of 6.4.
    const float d = static_cast<float>(200 - core.LensVisualLevel());
    const float e = d * H / W;
    // Takes the source rectangle in texels and the target in image pixels. Source edges are cut to
    // whole texels (37.5 becomes 37) and divided by the texture's size, not the image's, because
    // the texture may be larger than the image.
    auto region = [&](float x0, float y0, float x1, float y1, float qx0, float qy0, float qx1, float qy1) {
        const float texture[4] = {std::trunc(x0) / tw, std::trunc(y0) / th, std::trunc(x1) / tw, std::trunc(y1) / th};
        const float vertices[4] = {qx0, qy0, qx1, qy1};
        cAppCore::DrawTexturedQuad(texture, vertices);
    };
    // The texture is modulated by the current colour, so anything but white would tint the image.
    glColor4f(1, 1, 1, 1);
    region(0, 0, d, e, 0, 0, W / 2, H / 2);
    region(W - d, 0, W, e, W / 2, 0, W, H / 2);
    region(0, H - e, d, H, 0, H / 2, W / 2, H);
    region(W - d, H - e, W, H, W / 2, H / 2, W, H);
    // The cross goes under the diamond, which shows the centre unmarked.
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.6f, 0.8f, 1.0f, 1.0f);
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    DrawLine(W / 2, 0, W / 2, H);
    DrawLine(0, H / 2, W, H / 2);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    // Back to white, or the cross's blue would tint the diamond.
    glColor4f(1, 1, 1, 1);
    const float cx = W / 2, cy = H / 2;
    // The diamond of texels is d wide and e high and is drawn W / 2 wide and H / 2 high, which
    // gives the same magnification as the quadrants. Each corner pairs one texture coordinate with
    // one vertex, in the same order as the outline below.
    glBegin(GL_QUADS);
    glTexCoord2f(cx / tw, (cy - e / 2) / th);
    glVertex2f(W / 2, H / 4);
    glTexCoord2f((cx + d / 2) / tw, cy / th);
    glVertex2f(3 * W / 4, H / 2);
    glTexCoord2f(cx / tw, (cy + e / 2) / th);
    glVertex2f(W / 2, 3 * H / 4);
    glTexCoord2f((cx - d / 2) / tw, cy / th);
    glVertex2f(W / 4, H / 2);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.6f, 0.8f, 1.0f, 1.0f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(W / 2, H / 4);
    glVertex2f(3 * W / 4, H / 2);
    glVertex2f(W / 2, 3 * H / 4);
    glVertex2f(W / 4, H / 2);
    glEnd();
}

}  // namespace

// Builds one 192 x 32 surface holding three 64-pixel faces side by side. The pixels are white and
// only their alpha varies, so the colour set when drawing decides the badge's brightness. The
// caller owns the result.
std::unique_ptr<Surface> cAppCore::CreateCameraViewBadge() {
    auto badge = std::make_unique<Surface>(192, 32, true);
    badge->CreateBuffer();
    unsigned char* pixels = badge->Buffer();
    // Rows are as long as the texture is wide, which need not be the 192 pixels of the badge.
    const int stride = badge->TextureWidth() * 4;
    // Per face (normal, pressed, highlighted) the alpha of its body and of
    // its rim.
    const float body[3] = {0.9f, 0.55f, 1.0f}, rim[3] = {0.45f, 0.3f, 0.6f};
    for (int face = 0; face < 3; ++face) {
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) {
                // A pill: a rectangle with half-circle ends.
                const float cx = x < 16 ? 16.0f : x > 47 ? 47.0f : static_cast<float>(x);
                // Distance from the pill's centre line, or from the centre of the nearer end
                // circle. In the straight part row 0 gives 15.5 (transparent), row 1 gives 14.5
                // (rim) and row 2 gives 13.5 (body), so the rim there is one pixel thick.
                const float d = std::hypot(x + 0.5f - (cx + 0.5f), y + 0.5f - 16.0f);
                // Fades from opaque to clear between distances 14.5 and 15.5, which smooths the
                // round ends.
                const float edge = std::clamp(15.5f - d, 0.0f, 1.0f);
                const float alpha = edge * (d > 13.5f ? rim[face] : body[face]);
                unsigned char* p = pixels + y * stride + (face * 64 + x) * 4;
                p[0] = p[1] = p[2] = 255;
                // Adding 0.5 rounds to the nearest value: a rim alpha of 0.45 is 114.75 and is
                // stored as 115.
                p[3] = static_cast<unsigned char>(alpha * 255.0f + 0.5f);
            }
        }
    }
    badge->SetDirty();
    return badge;
}

// Draws one frame of the whole view and needs a current OpenGL context. displayOrder maps a cell's
// index to a camera's index and must hold at least CameraCount() entries. The grid is reloaded
// here, so its earlier layout is not kept.
void cAppCore::DrawCameraViews(cCameraViewGrid& grid, int width, int height, int panX, int panY, float zoom,
                               int mouseX, int mouseY, bool buttonHeld, const std::int16_t* displayOrder,
                               const cCameraDragShape& drag) {
    const cDisplaySettings& display = DisplaySettings();
    const std::uint32_t background = display.Background2DColor;
    // The colour is packed with red in the lowest byte: 0xFF8000 gives red 0, green 128 / 255 and
    // blue 1.
    glClearColor(static_cast<float>(background & 0xFF) / 255.0f, static_cast<float>((background >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((background >> 16) & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const int cameraCount = CameraCount();
    // Comes after the clear, so a view without cameras still shows its background, and before the
    // state changes that the end of the method undoes.
    if (cameraCount < 1 || width < 10 || height < 10) return;
    // From here on only the clamped zoom is used, for the grid, the filters and the division by
    // zoom at the reticle.
    zoom = static_cast<float>(cCameraViewGrid::ClampZoom(zoom));

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one window pixel, with the origin at the top left and y pointing down, which
    // matches mouse and image coordinates.
    glOrtho(0, width, height, 0, 100, -100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Must precede the hit test, the cell rectangles and the caption sizes, which are all read
    // from the grid.
    LoadCameraGrid(grid, width, height, panX, panY, zoom);
    const double gw = grid.ImageWidth(), gh = grid.ImageHeight();

    // The hovered point, converted from the cell's fractions to the fractions
    // of the camera's image, which is fitted into the cell with its aspect.
    cCameraViewPass pass;
    pass.zoom = zoom;
    pass.buttonHeld = buttonHeld;
    pass.drag = &drag;
    {
        int cell = -1;
        float u = 0, v = 0;
        if (!grid.HitTest(mouseX, mouseY, cell, u, v)) cell = -1;
        // The range check protects displayOrder from a cell index without a camera. The fractions
        // are converted in place, and only if that camera has a device.
        if (cell >= 0 && cell < cameraCount) {
            if (TrackerCamera* camera = CameraAt(displayOrder[cell]); camera && camera->Device())
                CellToImageFractions(*camera->Device(), gw, gh, u, v);
        }
        pass.hoveredCell = cell;
        pass.hoveredU = u;
        pass.hoveredV = v;
        // Updated once per draw, before the loop, so that all cells work with the same pointer
        // region.
        mPointerRegion.Update(cell, u, v, buttonHeld, MaxCameraWidth(), MaxCameraHeight());
        pass.region = mPointerRegion;
    }

    // The zoom above which images replace marker circles. Mode 1 gives 0, so images show at any
    // positive zoom; mode 2 gives 1000, leaving textures to image frames; otherwise the setting is
    // a percentage, so 50 means a zoom of 0.5.
    const double threshold = display.MultiCameraDisplayMode == 1   ? 0.0
                             : display.MultiCameraDisplayMode == 2 ? 1000.0
                                                                   : display.LodThreshold / 100.0;
    const bool recording = TimeManager() && TimeManager()->GetMode() == kRecordingMode;
    SyncGroupTelemetry telemetry;
    if (SyncGroup* group = CameraGroupAt(0)) telemetry = group->LastTelemetry();
    // Without telemetry the outline falls back to the red recording colour.
    const bool redRecording = !telemetry.hasTelemetry || telemetry.recording;
    // Read once, so cameras identified at the same moment blink in step.
    const double now = CameraViewTime();
    const float captionScale = static_cast<float>(grid.CaptionScale(zoom));

    for (int n = 0; n < cameraCount; ++n) {
        TrackerCamera* camera = CameraAt(displayOrder[n]);
        // Skips before a frame is acquired or a matrix pushed, so there is nothing to undo. The
        // cell stays empty.
        if (camera == nullptr || camera->Device() == nullptr) continue;
        CameraLibrary::Camera& device = *camera->Device();
        // May be null, which later steps check for. An acquired frame is released at the end of
        // this pass, so an early exit added in between would have to release it and pop the
        // matrix.
        CameraLibrary::Frame* frame = camera->AcquireLatestFrame();
        const float W = static_cast<float>(device.ImageWidth());
        const float H = static_cast<float>(device.ImageHeight());
        const bool usable = camera->ReconstructionMode() == TrackerCamera::kReconstruction;

        glPushMatrix();
        double left, top, right, bottom;
        grid.CellRect(n, left, top, right, bottom);
        // OpenGL applies these transforms to a vertex in reverse order: rotation in image pixels
        // first, then the fit, the centring in the cell, the zoom and last the cell's position.
        glTranslated(left, top, 0);
        glScalef(zoom, zoom, 1);
        const double s = W > 0 && H > 0 ? grid.ImageFitScale(W, H) : 1.0;
        // Centres the fitted image: one 480 wide in a cell 640 wide moves right by 80.
        glTranslated((gw - W * s) / 2, (gh - H * s) / 2, 0);
        glScaled(s, s, 1);
        // Turns about the image centre, in degrees. The caption band and all overlays use the same
        // matrix and turn with it.
        if (camera->ViewRotation() != 0.0f) {
            const float cx = static_cast<float>(static_cast<int>(W) / 2), cy = static_cast<float>(static_cast<int>(H) / 2);
            glTranslatef(cx, cy, 0);
            glRotatef(camera->ViewRotation(), 0, 0, 1);
            glTranslatef(-cx, -cy, 0);
        }
        float c = static_cast<float>(grid.CaptionHeight());
        float r = static_cast<float>(grid.CaptionCornerRadius());
        float f = static_cast<float>(grid.FooterHeight());
        // An image narrower than the cell gets a smaller caption: with W = 320 and gw = 640 the
        // band, corner radius and footer are halved. Badge and caption text are sized from c and
        // follow.
        if (W < gw) {
            const float k = static_cast<float>(W / gw);
            c *= k;
            r *= k;
            f *= k;
        }

        // Cell background.
        glBegin(GL_TRIANGLE_FAN);
        DrawRoundedBar(W, H, c, r, f, 2.0f, 0, 0);
        glEnd();

        // A cell wholly outside the window skips its image, markers and mask, and with them the
        // texture uploads.
        const bool visible = right > 0 && bottom > 0 && left < width && top < height;
        if (visible) {
            bool textured = false;
            const bool imageFrame = frame && frame->IsImageFrame();
            // Object frames (type 2) never take this path; image frames take it at any zoom.
            if (usable && frame && frame->FrameType() != 2 && (zoom > threshold || imageFrame)) {
                // Uploads changed pixels first and returns 0 when there is no view image, in which
                // case the black fill below is drawn. It does not bind the texture on every call,
                // hence the explicit bind.
                const unsigned texture = camera->FrameTexture();
                const CameraImage* image = camera->ViewImage();
                if (texture != 0 && image != nullptr) {
                    textured = true;
                    const float tw = static_cast<float>(image->TextureWidth());
                    const float th = static_cast<float>(image->TextureHeight());
                    glEnable(GL_TEXTURE_2D);
                    glBindTexture(GL_TEXTURE_2D, texture);
                    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                    // Set for each draw, because the filter depends on the zoom and LensVisual may
                    // have changed it.
                    SetMagnification(NearestAtZoom(zoom));
                    glColor4f(1, 1, 1, 1);
                    if (device.Revision() == 21) {
                        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                        const float x0 = static_cast<float>(device.Left()), y0 = static_cast<float>(device.Top());
                        const float w = static_cast<float>(device.Width()), h = static_cast<float>(device.Height());
                        // When the device's window covers only part of the image, the whole area
                        // is darkened first and the window is then drawn over it at its own
                        // position.
                        if (x0 > 0 || y0 > 0 || x0 + w < W || y0 + h < H) {
                            glDisable(GL_TEXTURE_2D);
                            glEnable(GL_BLEND);
                            glColor4f(0, 0, 0, 0.75f);
                            DrawFilledRect(0, 0, W, H);
                            glDisable(GL_BLEND);
                            glEnable(GL_TEXTURE_2D);
                            glColor4f(1, 1, 1, 1);
                        }
                        // The window's pixels start at the texture's origin: a width of 320 in a
                        // texture 512 wide samples from 0 to 0.625.
                        const float t[4] = {0, 0, w / tw, h / th};
                        const float v[4] = {x0, y0, x0 + w, y0 + h};
                        DrawTexturedQuad(t, v);
                    } else {
                        // Samples the frame's own size but fills W x H, so a frame of a different
                        // size is stretched to the image.
                        const float t[4] = {0, 0, camera->FrameWidth() / tw, camera->FrameHeight() / th};
                        const float v[4] = {0, 0, W, H};
                        DrawTexturedQuad(t, v);
                    }
                    if (LensVisualEnabled() && H > 0) {
                        LensVisual(*this, W, H, tw, th);
                    }
                    glDisable(GL_TEXTURE_2D);
                }
            }
            if (!textured) {
                glColor4f(0, 0, 0, 1);
                DrawFilledRect(0, 0, W, H);
            }

            // Identify blink: two yellow flashes in two thirds of a second.
            const double identified = camera->IdentifyTime();
            if (identified > 0) {
                // Counts sixths of a second: steps 0 and 2 are lit, 1 and 3 are dark, and step 4
                // ends the blink.
                const long long k = static_cast<long long>(std::trunc((now - identified) * 6));
                if (k > 3) {
                    camera->ClearIdentify();
                } else if (k % 2 == 0) {
                    glEnable(GL_BLEND);
                    glColor4f(1, 1, 0, 0.7f);
                    DrawFilledRect(0, 0, W, H);
                    glDisable(GL_BLEND);
                }
            }

            // Independent of the texture above: below the threshold an image frame gets its
            // circles on top of its image.
            if (frame && (zoom < threshold || frame->FrameType() == 2)) {
                if (!textured) camera->CountViewRefresh();
                const float grey = device.VideoType() == 4 ? 1.0f : 0.862f;
                glColor3f(grey, grey, grey);
                for (int i = 0; i < frame->ObjectCount(); ++i) {
                    CameraLibrary::FrameObject& object = *frame->Object(i);
                    if (!(object.Area() > 0)) continue;
                    const float x = std::clamp(object.X(), 0.0f, W), y = std::clamp(object.Y(), 0.0f, H);
                    // Keeps the circle inside the image: a radius of 5 at x = 3 shrinks to 3, and
                    // an object on the border gets radius 0.
                    const float radius = std::min({object.Radius(), x, y, W - x, H - y});
                    DrawFilledCircle(x + 0.5f, y + 0.5f, radius);
                }
            }

            if (frame) DrawCameraImageOverlays(*this, *camera, *frame, W, H);

            if (camera->BlockingMaskEnabled()) {
                // This call loads the mask from the camera if there is none yet, so MaskImage()
                // has to be read after it.
                const unsigned mask = camera->MaskTexture();
                const CameraImage* image = camera->MaskImage();
                if (mask != 0 && image != nullptr) {
                    const float block = static_cast<float>(device.BlockingMaskGridSize());
                    glEnable(GL_TEXTURE_2D);
                    glBindTexture(GL_TEXTURE_2D, mask);
                    // One texel stands for one block, so smoothing would blur the block edges.
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                    glEnable(GL_BLEND);
                    // Additive blending: an opaque texel adds 0.6 red to what is already drawn, a
                    // clear one adds nothing. The normal blend function is set only once before
                    // the loop, so it must be restored below.
                    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
                    glColor4f(0.6f, 0, 0, 1);
                    const float t[4] = {0, 0, static_cast<float>(image->Width()) / image->TextureWidth(),
                                        static_cast<float>(image->Height()) / image->TextureHeight()};
                    // Block counts times block size give image pixels: 80 blocks of 8 cover 640.
                    const float v[4] = {0, 0, device.BlockingMaskWidth() * block, device.BlockingMaskHeight() * block};
                    DrawTexturedQuad(t, v);
                    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    glDisable(GL_BLEND);
                    glDisable(GL_TEXTURE_2D);
                }
            }
        }

        // Caption band, its fading outline and the status outline.
        const float o = -2.0f / captionScale;
        glColor4f(0, 0, 0, 1);
        glBegin(GL_TRIANGLE_FAN);
        // The fan's centre, inside the band; the bar's vertices that follow form its rim.
        glVertex2f(W / 2, -c + r);
        DrawRoundedBar(W, 0, c, r, 0, o, 0, 0);
        glEnd();
        glLineWidth(0.1f);
        glBegin(GL_LINE_LOOP);
        DrawRoundedBar(W, 0, c, r, 0, o, 0x262626, 0x000000);
        glEnd();
        bool outline = false;
        std::uint32_t outlineColour = 0;
        // Packs in the same byte order as the background colour, red lowest: (1, 0.5, 0) becomes
        // 0x0080FF.
        auto pack = [](float red, float green, float blue) {
            return static_cast<std::uint32_t>(red * 255.0f + 0.5f) |
                   (static_cast<std::uint32_t>(green * 255.0f + 0.5f) << 8) |
                   (static_cast<std::uint32_t>(blue * 255.0f + 0.5f) << 16);
        };
        // Recording takes precedence over selection. A red outline turns orange on a selected
        // camera (green 0 becomes 0.5), while a yellow one stays yellow.
        if (recording) {
            float g = redRecording ? 0.0f : 1.0f;
            if (camera->IsSelected()) g = (g + 1.0f) / 2.0f;
            outline = true;
            outlineColour = pack(1.0f, g, 0.0f);
        } else if (camera->IsSelected()) {
            outline = true;
            outlineColour = pack(1.0f, 1.0f, 0.0f);
        }
        if (outline) {
            glBegin(GL_LINE_LOOP);
            DrawRoundedBar(W, H, c, r, f, o, outlineColour, outlineColour);
            glEnd();
        }

        const int syncIndex = camera->SyncIndex();
        // A negative index leaves out the badge, the number and the video mode label together.
        if (syncIndex >= 0) {
            const float b = 0.55f * c;
            // The badge is twice as wide as high and centred vertically in the band: with c = 40
            // it is 44 x 22, spans y from -31 to -9 and ends 14 pixels before the right edge.
            const float bx = W - 0.35f * c - 2 * b, by = -0.5f * c - 0.5f * b;
            const float grow = 4.0f / captionScale;
            float mu = 0, mv = 0;
            // The pass holds fractions for the hovered cell only, so each cell converts the mouse
            // position into its own image pixels.
            grid.ToCellCoordinates(mouseX, mouseY, n, mu, mv);
            CellToImageFractions(device, gw, gh, mu, mv);
            const float mx = mu * W, my = mv * H;
            const bool hot = mx >= bx - grow && mx <= bx + 2 * b + grow && my >= by - grow && my <= by + b + grow;
            Surface& badge = CameraViewBadge();
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, badge.Texture());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glEnable(GL_BLEND);
            const float grey = usable ? 1.0f : 0.5f;
            glColor4f(grey, grey, grey, 1);
            // The highlighted face is the third one and starts at 128.
            const float x0 = hot ? 128.0f : 0.0f;
            const float t[4] = {badge.TexCoordU(x0), badge.TexCoordV(0), badge.TexCoordU(x0 + 64), badge.TexCoordV(32)};
            const float v[4] = {bx, by, bx + 2 * b, by + b};
            DrawTexturedQuad(t, v);
            glDisable(GL_TEXTURE_2D);
            const float number = usable ? 0.8f : 0.4f;
            glColor4f(number, number, number, 1);
            DrawTextGL(LargeBitmapFont(), 0.55f * c, -0.5f * c - 0.375f * c, 0, 0.75f * c, "%d", syncIndex);
            if (frame) {
                const float label = usable ? 0.6f : 0.3f;
                glColor4f(label, label, label, 1);
                DrawStringGL(LargeBitmapFont(), 1.4f * c, -c + (c - 0.6f * c) / 2, VideoModeLabel(*frame), kTextShadow,
                             0.6f * c);
            }
            glDisable(GL_BLEND);
        }

        if (display.ShowReticles || (ButtonImageModeActive() && ApplicationSettings().AimingCrosshairs)) {
            glEnable(GL_BLEND);
            glLineWidth(1.0f);
            glPushMatrix();
            // The shadow is shifted by one window pixel at a fit scale of 1, whatever the zoom: at
            // zoom 2 the offset is half an image pixel.
            glTranslatef(1.0f / zoom, 1.0f / zoom, 0);
            glColor4f(0, 0, 0, 0.3f);
            Reticle(W, H);
            glPopMatrix();
            glColor4f(1, 1, 1, 0.5f);
            Reticle(W, H);
            glDisable(GL_BLEND);
        }

        if (frame) DrawCameraObjectTexts(*this, *camera, *frame, W, H);
        // Unlike the object texts, this call and the two after it are also made without a frame
        // and receive a null pointer.
        DrawCameraPointerOverlays(*this, *camera, n, frame, W, H, pass);
        DrawCameraInformationTexts(*this, *camera, frame, W, H);

        // Modules draw last, over everything else in the cell, with image pixels as their
        // coordinates. The frame is released right after them.
        for (int i = 0; i < ModuleCount(); ++i)
            if (cApplicationModule* module = ModuleAt(i)) module->DrawCameraView(&device, frame);

        glPopMatrix();
        if (frame) frame->Release();
    }
    // Restores the line width and the depth test for whatever is drawn after the camera views.
    glLineWidth(1.0f);
    glEnable(GL_DEPTH_TEST);
}
