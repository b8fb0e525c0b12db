// The camera view's verbose information texts, in the camera's image pixels.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/gl/CameraViewOverlays.h"
#include "app/gl/GLToolkit.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/HealthMonitor.h"
#include "core/Timecode.h"
#include "mocapcore/TimeManager.h"

#include <GL/gl.h>

namespace {

constexpr unsigned kLeft = kTextShadow;
constexpr unsigned kRight = kTextRight | kTextShadow;
constexpr unsigned kCentred = kTextCentre | kTextShadow;

const char* ModeText(CameraLibrary::Frame& frame) {
    switch (frame.FrameType()) {
        case 0: return "Segment Mode";
        case 1: return "Grayscale Mode";
        case 2: return "Object Mode";
        case 3: return "Interleaved Grayscale";
        case 4: return "Precision Mode";
        case 5: return "Bit Packed Precision";
        case 6: {
            const int q = frame.MJPEGQuality();
            if (q >= 76) return "HQ MJPEG";
            if (q >= 51) return "Standard MJPEG";
            if (q >= 26) return "MJPEG";
            return "Minimum MJPEG";
        }
        default: return "Unknown Mode";
    }
}

}  // namespace

void DrawCameraInformationTexts(cAppCore& core, TrackerCamera& camera, CameraLibrary::Frame* frame, float W,
                                float H) {
    const cDisplaySettings& display = core.DisplaySettings();
    if (!display.ShowBasicCameraInfo || !display.ShowVerboseCameraInfo || camera.Device() == nullptr) return;
    CameraLibrary::Camera& device = *camera.Device();
    const float L = W / 26, s = W / 32, g = L / 20, d = s - g, y0 = H / 240, v = 0.28125f * W;
    SyncGroupTelemetry telemetry;
    if (SyncGroup* group = core.CameraGroupAt(0)) telemetry = group->LastTelemetry();
    const bool valid = telemetry.hasTelemetry != 0;
    const bool recording = core.TimeManager() && core.TimeManager()->GetMode() == 1;
    auto recordingColour = [&] {
        if (!recording)
            glColor3f(1, 1, 1);
        else if (!valid || telemetry.recording)
            glColor3f(1, 0, 0);
        else
            glColor3f(1, 1, 0);
    };
    glEnable(GL_BLEND);

    if (frame) {
        recordingColour();
        DrawStringGL(LargeBitmapFont(), W / 128, y0, ModeText(*frame), kLeft, L);
        glColor3f(0.75f, 0.75f, 1.0f);
        const float x = W / 128 + W / 64;
        float y = y0 + L - g;
        auto line = [&](const char* label, const char* value, float valueX) {
            DrawStringGL(FixedBitmapFont(), x, y, label, kLeft, s);
            if (value) DrawStringGL(FixedBitmapFont(), valueX, y, value, kRight, s);
            y += d;
        };
        char value[96];
        if (valid && telemetry.timecode.valid) {
            CameraLibrary::Timecode::Format(telemetry.timecode, value, 81);
            line("Time Code", value, x + 1.25f * v);
        }
        std::snprintf(value, sizeof value, "%.4fs", frame->TimeStamp());
        line("Time", value, x + v);
        const double rate = device.DataRate();
        if (rate >= 1000000)
            std::snprintf(value, sizeof value, "%3.1fMB/s", rate / 1048576);
        else
            std::snprintf(value, sizeof value, "%3.1fKB/s", rate / 1024);
        line("Data Rate", value, x + v);
        std::snprintf(value, sizeof value, "%3d", frame->FrameID());
        line("Frame ID", value, x + v);
        std::snprintf(value, sizeof value, "%.0f", camera.ViewRefreshMeter().Rate());
        line("Visual FPS", value, x + v);
        line(valid ? "Sync Info" : "", valid ? "Valid" : nullptr, x + v);
        if (valid) {
            line("Recording", telemetry.recording ? "Yes" : "No", x + v);
            line("Ext Lock", telemetry.externalLock ? "Yes" : "No", x + v);
        }
        if (!frame->IsImageFrame() && !frame->IsEmpty()) {
            std::snprintf(value, sizeof value, "%3d", frame->ObjectCount());
            line("Objects", value, x + v);
        }
        y += d;
        if (frame->IsEmpty() && !frame->IsImageFrame()) line("Empty Frame", nullptr, 0);
        if (frame->IsCorrupt()) line("Corrupt Frame", nullptr, 0);
    }

    // Warnings at the bottom centre.
    float warning = H - 2 - 1.5f * d;
    if (core.ApplicationSettings().ActiveMarkerLabeling == 1) {
        glColor3f(1, 0.5f, 0);
        DrawStringGL(LargeBitmapFont(), W / 2, warning, "Tracking Active Beacon Markers", kCentred, s);
        warning -= d;
    }
    if (camera.IsBlockingVisibleMarkers()) {
        glColor3f(0.75f, 0.75f, 1.0f);
        DrawStringGL(LargeBitmapFont(), W / 2, warning, "...Auto Masking...", kCentred, s);
    }

    // Name and settings at the top right.
    recordingColour();
    DrawStringGL(LargeBitmapFont(), W - W / 128 - 2, y0, device.Name(), kRight, L);
    glColor3f(0.75f, 0.75f, 1.0f);
    const float labelX = W - W / 128 - W / 64;
    float y = y0 + L - g;
    auto setting = [&](const char* label, const char* value) {
        DrawStringGL(FixedBitmapFont(), labelX, y, label, kRight, s);
        if (value) DrawStringGL(FixedBitmapFont(), labelX - v, y, value, kLeft, s);
        y += d;
    };
    char value[32];
    if (device.AEC()) {
        setting("Automatic Exposure", nullptr);
    } else {
        std::snprintf(value, sizeof value, "%d", device.Exposure());
        setting("Exposure", value);
    }
    std::snprintf(value, sizeof value, "%d", camera.Threshold());
    setting("Threshold", value);
    std::snprintf(value, sizeof value, "%d", camera.Intensity());
    setting("Intensity", value);
    std::snprintf(value, sizeof value, "%d", device.FrameRate());
    setting("Frame Rate", value);
    if (device.AGC()) setting("Automatic Gain Control", nullptr);
    if (device.IsIRFilterAvailable()) setting(device.IRFilter() ? "IR Spectrum" : "Visible Spectrum", nullptr);
    if (device.IsContinuousIRAvailable() && device.ContinuousIR()) setting("Continuous IR Illumination", nullptr);
    if (device.IsQuietModeAvailable() && device.QuietMode()) setting("Silent Recording", nullptr);

    // Active health events at the bottom right.
    if (display.ShowCameraHealthInfo) {
        glColor3f(1, 0.3f, 0.3f);
        CameraLibrary::HealthMonitor& health = device.HealthMonitor();
        float hy = H - y0 - 1.5f * d;
        for (int code = 0; code < CameraLibrary::HealthMonitor::kEventCount; ++code) {
            if (!health.IsEventActive(code)) continue;
            const int count = health.Event(code).reportCount;
            char text[64];
            if (count >= 2)
                std::snprintf(text, sizeof text, "(%d) %s", count, health.EventText(code));
            else
                std::snprintf(text, sizeof text, "%s", health.EventText(code));
            DrawStringGL(LargeBitmapFont(), W - 0.0234375f * W, hy, text, kRight, s);
            hy -= d;
        }
    }
    glDisable(GL_BLEND);
}
