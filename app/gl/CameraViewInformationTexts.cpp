// The camera view's verbose information texts, in the camera's image pixels.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/gl/CameraViewOverlays.h"
#include "app/gl/GLToolkit.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/HealthMonitor.h"
#include "camera/modules/cModuleSync.h"
#include "core/Timecode.h"
#include "mocapcore/TimeManager.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gathers a camera's state into plain lists of text lines, then draws those lists around the edges
// of its image. The functions that build the lists make no GL calls, so wording and order can be
// changed apart from the layout. For the sync and device block the data is first copied into a
// figures struct, and the lines are made from that copy alone. DrawCameraInformationTexts ties
// them together, derives its text sizes from the image width, and needs a current GL context whose
// coordinates are image pixels with y growing downwards.
constexpr unsigned kLeft = kTextShadow;
constexpr unsigned kRight = kTextRight | kTextShadow;
constexpr unsigned kCentred = kTextCentre | kTextShadow;

// The result points at a string literal, so the caller may keep it and must not free it. A frame
// type without a case gives "Unknown Mode".
const char* ModeText(CameraLibrary::Frame& frame) {
    switch (frame.FrameType()) {
        case 0: return "Segment Mode";
        case 1: return "Grayscale Mode";
        case 2: return "Object Mode";
        case 3: return "Interleaved Grayscale";
        case 4: return "Precision Mode";
        case 5: return "Bit Packed Precision";
        case 6: {
            // The tests run from high to low, so each needs only its lower bound: a quality of 60
            // fails the first, passes the second and gives "Standard MJPEG".
            const int q = frame.MJPEGQuality();
            if (q >= 76) return "HQ MJPEG";
            if (q >= 51) return "Standard MJPEG";
            if (q >= 26) return "MJPEG";
            return "Minimum MJPEG";
        }
        default: return "Unknown Mode";
    }
}

const float kStatusColour[3] = {0.75f, 0.75f, 1.0f};
const float kWarningColour[3] = {1.0f, 0.3f, 0.3f};
const float kVersionColour[3] = {0.9f, 0.9f, 1.0f};

// The colour parameter is a reference to an array of exactly three floats, so an array of another
// length does not compile. The scale applies to both the text size and the step to the next line,
// and valueOffset is a fraction of the image width, not pixels.
cCameraInfoLine InfoLine(std::string label, const float (&colour)[3], std::string value = {}, float scale = 1.0f,
                     float valueOffset = 0.0f) {
    cCameraInfoLine line;
    line.label = std::move(label);
    line.value = std::move(value);
    line.r = colour[0];
    line.g = colour[1];
    line.b = colour[2];
    line.scale = scale;
    line.valueOffset = valueOffset;
    return line;
}

// Four bytes of at most 255 need 15 characters and the terminator, so the buffer cannot overflow.
// The return copies the local buffer into a string.
std::string Version(const unsigned char (&bytes)[4]) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

}  // namespace

// Threshold and intensity are passed in, while the other values are read from the device. An
// optional feature the camera lacks adds no line, so the number of lines differs between cameras
// and callers must not rely on fixed positions.
std::vector<cCameraInfoLine> CameraSettingLines(CameraLibrary::Camera& device, int threshold, int intensity) {
    std::vector<cCameraInfoLine> lines;
    auto setting = [&lines](const char* label, std::string value = {}) {
        cCameraInfoLine line;
        line.label = label;
        line.value = std::move(value);
        line.r = 0.75f, line.g = 0.75f, line.b = 1.0f;
        lines.push_back(std::move(line));
    };
    // Takes exactly one value, whose type must suit the conversion in the format string, since
    // snprintf cannot convert it. Text beyond 63 characters is cut off.
    auto format = [](const char* format, auto value) {
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    if (device.AEC())
        setting("Automatic Exposure");
    else
        setting("Exposure", format("%d", device.Exposure()));
    setting("Threshold", format("%d", threshold));
    setting("Intensity", format("%d", intensity));
    setting("Frame Rate", format("%d", device.FrameRate()));
    if (device.AGC()) setting("Automatic Gain Control");
    if (device.IsIRFilterAvailable()) setting(device.IRFilter() ? "IR Spectrum" : "Visible Spectrum");
    if (device.IsContinuousIRAvailable() && device.ContinuousIR()) setting("Continuous IR Illumination");
    if (device.IsQuietModeAvailable() && device.QuietMode()) setting("Silent Recording");
    // An empty label with no value makes a blank row: the drawing loop skips both strings but
    // still moves down by one line.
    if (device.HasTemperature() || device.HasFan()) setting("");
    if (device.HasTemperature()) setting("Temperature", format("%.3f", static_cast<double>(device.Temperature())));
    // A fan that reports zero speed gets no line.
    if (device.HasFan() && device.FanSpeed() > 0)
        setting("Fan Speed", format("%.3f", static_cast<double>(device.FanSpeed())));
    if (device.HasLinkStatus()) setting("Link Status", device.IsPoEPlus() ? "PoE+" : "PoE");
    if (device.UsesCustomBitstream()) {
        setting("");
        // The difference is a fraction, so 0.125 is shown as 12.5%. The temporary string lives
        // until the end of the whole statement, long enough for setting to copy its characters.
        setting(format("%.1f%% Custom Bitstream", device.CustomBitstreamDifference() * 100).c_str());
    }
    return lines;
}

// Takes a snapshot, so the lines can be built without touching the camera again. A camera without
// a group or a device is accepted; the fields that depend on it then keep the values the struct
// starts with.
cCameraStatusFigures CameraStatusFigures(TrackerCamera& camera) {
    cCameraStatusFigures figures;
    figures.frameTime = camera.FrameTimeInGroup();
    if (SyncGroup* group = camera.Group()) {
        figures.frameStamp = group->LastGroupTimeStamp();
        // The group's sync health monitor is its active synchroniser itself
        // (a synchroniser is its own health monitor).
        auto& sync = static_cast<CameraLibrary::cModuleSync&>(group->SyncHealthMonitor());
        figures.frameSpread = sync.FrameSpread();
        figures.syncState = sync.SyncState();
    }
    if (CameraLibrary::Camera* device = camera.Device()) {
        figures.networkLink = device->HasLinkStatus();
        figures.revision = device->Revision();
        // The version accessors must give at least four readable bytes, because the copy length is
        // fixed.
        std::memcpy(figures.logicVersion, device->LogicVersion(), 4);
        std::memcpy(figures.firmwareVersion, device->FirmwareVersion(), 4);
        // The bootloader version and packet counts are filled only for a camera with link status.
        // CameraStatusLines reads them under the same flag, so the two conditions have to change
        // together.
        if (figures.networkLink) {
            std::memcpy(figures.bootloaderVersion, device->BootloaderVersion(), 4);
            figures.packets = device->LinkPacketStatistics();
        }
    }
    return figures;
}

// The order is bottom to top: the caller draws the first line lowest and stacks the later ones
// above it. The one text buffer is reused for each formatted line, which works because InfoLine
// receives a string copy of it.
std::vector<cCameraInfoLine> CameraStatusLines(const cCameraStatusFigures& figures) {
    std::vector<cCameraInfoLine> lines;
    char text[96];
    const float(&stampColour)[3] = figures.syncState == 1 ? kWarningColour : kStatusColour;
    std::snprintf(text, sizeof text, "Frame Stamp : %.3fs", figures.frameStamp);
    lines.push_back(InfoLine(text, stampColour));
    // Both times are in seconds and shown in milliseconds. A positive offset gets an explicit plus
    // sign, so 0.0005 prints as (+0.500ms); a negative one brings its own minus.
    std::snprintf(text, sizeof text,
                  figures.frameTime > 0 ? "Frame Spread: %.2fms (+%.3fms)" : "Frame Spread: %.2fms (%.3fms)",
                  figures.frameSpread * 1000, figures.frameTime * 1000);
    lines.push_back(InfoLine(text, stampColour));
    // State 1 is an error and state 2 hardware sync; other values count as no sync and also use
    // the warning colour. The two frame lines above turn to that colour for state 1 only.
    if (figures.syncState == 1)
        lines.push_back(InfoLine("Sync: Error", kWarningColour));
    else if (figures.syncState == 2)
        lines.push_back(InfoLine("Sync: Hardware", kStatusColour));
    else
        lines.push_back(InfoLine("Sync: None", kWarningColour));
    if (figures.networkLink) {
        // The link's figures, then the versions. "Bad Data" is the rate of
        // the fragments turned away, as "Out Of Band Data" is.
        constexpr float kSmall = 0.65f, kValues = 0.28125f;
        const CameraLibrary::Camera::PacketStatistics& p = figures.packets;
        // Formats into the shared buffer and adds one small row with the label at the left and the
        // number in the value column. The type of the value must match the format, as no check is
        // made here.
        auto figure = [&](const char* label, const char* format, auto value) {
            std::snprintf(text, sizeof text, format, value);
            lines.push_back(InfoLine(label, kVersionColour, text, kSmall, kValues));
        };
        lines.push_back(InfoLine("", kVersionColour, "", kSmall));
        figure("Out Of Band Data:", "%.3f KB/sec", p.outOfBandRate / 1000.0);
        figure("Bad Data:", "%.3f KB/sec", p.outOfBandRate / 1000.0);
        figure("Good Data:", "%.3f KB/sec", p.goodDataRate / 1000.0);
        figure("Aggregation Failures:", "%d", p.aggregationFailures);
        figure("Aggregation Successes:", "%d", p.aggregationSuccesses);
        figure("Packets Rejected:", "%d", p.packetsRejected);
        figure("Packets Accepted", "%d", p.packetsAccepted);
        lines.push_back(InfoLine("", kVersionColour, "", kSmall));
        lines.push_back(InfoLine("Logic Version", kVersionColour, Version(figures.logicVersion), kSmall, kValues));
        lines.push_back(InfoLine("Firmware Version", kVersionColour, Version(figures.firmwareVersion), kSmall, kValues));
        lines.push_back(
            InfoLine("Bootloader Version", kVersionColour, Version(figures.bootloaderVersion), kSmall, kValues));
    } else if (figures.revision > 20) {
        // Reached only by cameras without link status whose revision is 21 or higher. These rows
        // are full size, with a value column of their own: on an image 832 pixels wide it begins
        // 195 pixels right of the label.
        constexpr float kValues = 0.234375f;
        lines.push_back(InfoLine("", kVersionColour));
        lines.push_back(InfoLine("Logic Version", kVersionColour, Version(figures.logicVersion), 1.0f, kValues));
        lines.push_back(InfoLine("Firmware Version", kVersionColour, Version(figures.firmwareVersion), 1.0f, kValues));
    }
    return lines;
}

// The camera's events come first and the synchroniser's after them, each in rising code order. The
// synchroniser may be null, the camera may not.
std::vector<std::string> HealthEventLines(CameraLibrary::HealthMonitor& camera,
                                          CameraLibrary::HealthMonitor* synchroniser) {
    std::vector<std::string> lines;
    for (CameraLibrary::HealthMonitor* monitor : {&camera, synchroniser}) {
        if (monitor == nullptr) continue;
        for (int code = 0; code < CameraLibrary::HealthMonitor::kEventCount; ++code) {
            if (!monitor->IsEventActive(code)) continue;
            const CameraLibrary::HealthEvent& event = monitor->Event(code);
            char text[64];
            // The count is shown from the second report on, as in "(3) " before the text. The
            // precision argument stops reading at the end of the event's array, so its text needs
            // no terminator; the 64-byte buffer cuts longer lines.
            if (event.reportCount >= 2)
                std::snprintf(text, sizeof text, "(%d) %.*s", event.reportCount,
                              static_cast<int>(sizeof event.text), event.text);
            else
                std::snprintf(text, sizeof text, "%.*s", static_cast<int>(sizeof event.text), event.text);
            lines.push_back(text);
        }
    }
    return lines;
}

// Needs both the basic and the verbose setting and a camera with a device, otherwise nothing is
// drawn. A null frame is allowed and leaves out just the block at the top left.
void DrawCameraInformationTexts(cAppCore& core, TrackerCamera& camera, CameraLibrary::Frame* frame, float W,
                                float H) {
    const cDisplaySettings& display = core.DisplaySettings();
    if (!display.ShowBasicCameraInfo || !display.ShowVerboseCameraInfo || camera.Device() == nullptr) return;
    CameraLibrary::Camera& device = *camera.Device();
    // L is the heading size, s the text size, d the row step and v the width of the value column.
    // With W = 832 these are 32, 26, 24.4 and 234 pixels, so changing one divisor shifts the rows
    // of several blocks.
    const float L = W / 26, s = W / 32, g = L / 20, d = s - g, y0 = H / 240, v = 0.28125f * W;
    SyncGroupTelemetry telemetry;
    // Telemetry is read from the first group, whichever group this camera belongs to; the status
    // and health blocks further down use the camera's own group.
    if (SyncGroup* group = core.CameraGroupAt(0)) telemetry = group->LastTelemetry();
    const bool valid = telemetry.hasTelemetry != 0;
    const bool recording = core.TimeManager() && core.TimeManager()->GetMode() == 1;
    // White means not recording. Red means recording, either confirmed by the telemetry or with no
    // telemetry to ask, and yellow means the application records while valid telemetry says the
    // device does not.
    auto recordingColour = [&] {
        if (!recording)
            glColor3f(1, 1, 1);
        else if (!valid || telemetry.recording)
            glColor3f(1, 0, 0);
        else
            glColor3f(1, 1, 0);
    };
    // Blending stays on for all the blocks below and is switched off at the end, so an early
    // return added in between would leave it enabled for later drawing.
    glEnable(GL_BLEND);

    if (frame) {
        recordingColour();
        DrawStringGL(LargeBitmapFont(), W / 128, y0, ModeText(*frame), kLeft, L);
        glColor3f(0.75f, 0.75f, 1.0f);
        const float x = W / 128 + W / 64;
        float y = y0 + L - g;
        // The value is right-aligned and ends at valueX, so numbers of different length line up. A
        // null value draws the label alone, and y moves on in either case.
        auto line = [&](const char* label, const char* value, float valueX) {
            DrawStringGL(FixedBitmapFont(), x, y, label, kLeft, s);
            if (value) DrawStringGL(FixedBitmapFont(), valueX, y, value, kRight, s);
            y += d;
        };
        char value[96];
        if (valid && telemetry.timecode.valid) {
            CameraLibrary::Timecode::Format(telemetry.timecode, value, 81);
            // The time code is wider than the other values, so its right edge lies a quarter of a
            // column further out: 292.5 instead of 234 pixels from x at W = 832.
            line("Time Code", value, x + 1.25f * v);
        }
        std::snprintf(value, sizeof value, "%.4fs", frame->TimeStamp());
        line("Time", value, x + v);
        const double rate = device.DataRate();
        // The unit changes at 1000000 bytes but the divisor is 1048576, so a rate of 1000000
        // divides to 0.95 and is shown as 1.0MB/s.
        if (rate >= 1000000)
            std::snprintf(value, sizeof value, "%3.1fMB/s", rate / 1048576);
        else
            std::snprintf(value, sizeof value, "%3.1fKB/s", rate / 1024);
        line("Data Rate", value, x + v);
        std::snprintf(value, sizeof value, "%3d", frame->FrameID());
        line("Frame ID", value, x + v);
        std::snprintf(value, sizeof value, "%.0f", camera.ViewRefreshMeter().Rate());
        line("Visual FPS", value, x + v);
        // Without telemetry an empty row is still used up, so the rows below move by the two
        // missing telemetry rows and not by three.
        line(valid ? "Sync Info" : "", valid ? "Valid" : nullptr, x + v);
        if (valid) {
            line("Recording", telemetry.recording ? "Yes" : "No", x + v);
            line("Ext Lock", telemetry.externalLock ? "Yes" : "No", x + v);
        }
        if (!frame->IsImageFrame() && !frame->IsEmpty()) {
            std::snprintf(value, sizeof value, "%3d", frame->ObjectCount());
            line("Objects", value, x + v);
        }
        // Leaves one blank row between the figures and the notes on empty or corrupt frames.
        y += d;
        if (frame->IsEmpty() && !frame->IsImageFrame()) line("Empty Frame", nullptr, 0);
        if (frame->IsCorrupt()) line("Corrupt Frame", nullptr, 0);
    }

    // Warnings at the bottom centre.
    float warning = H - 2 - 1.5f * d;
    // Warnings stack upwards from the bottom. The position moves only when this one is drawn, so
    // the masking text takes the lowest row when it stands alone.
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
    for (const cCameraInfoLine& line : CameraSettingLines(device, camera.Threshold(), camera.Intensity())) {
        if (!line.label.empty()) DrawStringGL(FixedBitmapFont(), labelX, y, line.label.c_str(), kRight, s);
        // Labels end at labelX and values start v to the left of it, so a long label grows towards
        // its value.
        if (!line.value.empty()) DrawStringGL(FixedBitmapFont(), labelX - v, y, line.value.c_str(), kLeft, s);
        y += d;
    }

    // Sync and device figures at the bottom left.
    {
        const float x = W / 64;
        float by = H - 2 - 1.5f * d;
        for (const cCameraInfoLine& line : CameraStatusLines(CameraStatusFigures(camera))) {
            glColor3f(line.r, line.g, line.b);
            // Scaling the step along with the text keeps small rows tight: at W = 832 a scale of
            // 0.65 gives text of 16.9 pixels and a step of about 15.9.
            const float size = s * line.scale;
            if (!line.label.empty()) DrawStringGL(FixedBitmapFont(), x, by, line.label.c_str(), kLeft, size);
            if (!line.value.empty())
                DrawStringGL(FixedBitmapFont(), x + line.valueOffset * W, by, line.value.c_str(), kLeft, size);
            by -= d * line.scale;
        }
    }

    // Active health events of the camera and of its group's synchroniser at
    // the bottom right.
    if (display.ShowCameraHealthInfo) {
        glColor3f(1, 0.3f, 0.3f);
        SyncGroup* group = camera.Group();
        float hy = H - y0 - 1.5f * d;
        // The list is a temporary that the loop keeps alive until it ends. Without a group the
        // synchroniser is passed as null and only the camera's own events appear. The rows run
        // upwards from the bottom edge.
        for (const std::string& text :
             HealthEventLines(device.HealthMonitor(), group ? &group->SyncHealthMonitor() : nullptr)) {
            DrawStringGL(LargeBitmapFont(), W - 0.0234375f * W, hy, text.c_str(), kRight, s);
            hy -= d;
        }
    }
    glDisable(GL_BLEND);
}
