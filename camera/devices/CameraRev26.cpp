// CameraRev26, CameraRev29 and CameraRev30: the later Ethernet cameras.

#include "camera/devices/CameraRev26.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/cBlockControlRLE.h"
#include "camera/cCameraCommand.h"
#include "camera/devices/CameraRev29.h"
#include "camera/transport/LittleEndian.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace CameraLibrary {

CameraRev26::CameraRev26() {
    mRevision = 26;
    mImageWidth = 2048;
    mImageHeight = 2048;
    // CameraRev29 and CameraRev30 run this constructor too, so they start with the same 2048 x
    // 2048 mask.
    SetMask(new cBlockControlRLE(new cCameraLibraryBridge(this), 2048, 2048, 4));
}

CameraRev26::~CameraRev26() {
    // Stops the thread while the object is still a CameraRev26. Once this body ends, virtual calls
    // reach the base class, so a command still running would miss the overrides here.
    StopCommandThread();
}

void CameraRev26::DefaultLensParameters(LensParameters& out) {
    out.focalLength = 2170.0;
    out.centerX = ImageWidth() / 2;
    out.centerY = ImageHeight() / 2;
}

void CameraRev26::DefaultDistortion(double out[3]) {
    out[0] = 0.1;
    out[1] = -0.24;
    out[2] = 0;
}

// ---- status ring and gain ----

std::vector<unsigned char> CameraRev26::BuildStatusRingPacket(const uint32_t* colours, int count) {
    std::vector<unsigned char> packet(kRingPacketSize, 0);
    LittleEndian::Put16(packet.data(), 45);
    LittleEndian::Put32(packet.data() + 4, 1);
    // A null colour array counts as zero lights and gives an all-dark packet; a count of 40 is cut
    // to 16.
    const int lights = colours ? std::clamp(count, 0, kRingLights) : 0;
    auto channel = [&](int light, int c) -> int {
        // Channel 0 is red, 1 green and 2 blue: 0x102030 gives 0x10, 0x20 and 0x30.
        return light < lights ? static_cast<int>((colours[light] >> (16 - 8 * c)) & 0xFF) : 0;
    };
    for (int c = 0; c < 3; ++c) {
        // The first two distinct non-zero values of the channel, in order.
        int palette[2] = {0, 0};
        int found = 0;
        for (int light = 0; light < lights && found < 2; ++light) {
            const int v = channel(light, c);
            if (v != 0 && (found == 0 || v != palette[0])) palette[found++] = v;
        }
        LittleEndian::Put32(packet.data() + 8 + 8 * c, static_cast<uint32_t>(palette[0]));
        LittleEndian::Put32(packet.data() + 12 + 8 * c, static_cast<uint32_t>(palette[1]));
        for (int light = 0; light < kRingLights; ++light) {
            const int v = channel(light, c);
            unsigned char code = 0;
            // Code 2 picks the first palette value and 3 the second, whichever is nearer; a tie
            // goes to 3. With lights of 200, 100 and 150 the palette is 200 and 100, so the codes
            // are 2, 3 and 3. Zero keeps code 0 and stays dark.
            if (v != 0) code = std::abs(v - palette[0]) < std::abs(v - palette[1]) ? 2 : 3;
            // The palettes fill bytes 8 to 31 and the codes follow, three per light. Light 15,
            // channel 2 lands on byte 79, the last of the packet.
            packet[32 + 3 * light + c] = code;
        }
    }
    return packet;
}

void CameraRev26::SetStatusRingColors(const uint32_t* colours, int count) {
    const std::vector<unsigned char> packet = BuildStatusRingPacket(colours, count);
    SendPacket(packet.data(), static_cast<int>(packet.size()));
}

void CameraRev26::ApplyImagerGain() {
    SendValue(46, static_cast<uint32_t>(std::clamp(mImagerGain, 0, 7)));
}

void CameraRev26::ApplyVideoType(int value) {
    int code;
    switch (value) {
        case 0: code = 0x1000; break;
        case 1: code = 0x1001; break;
        case 2:
        case 4: code = 0x1005; break;
        case 6: code = 0x1003; break;
        // An unlisted type leaves the device, the stored type and the frame size as they were.
        default: return;
    }
    if (value == kFramePrecision) mVideoType = kFrameObject;
    SendValue(17, static_cast<uint32_t>(code));
    UpdateFrameSize();
}

// ---- start-up ----

void CameraRev26::AfterBitstreamUpload() {
    const unsigned char test[10] = {};
    QueueCommand(new cCommand_FirmwareUpdateTest(test));
}

void CameraRev26::InitializeModelSettings() {
    FormatName("Halden #%d", Serial());
    // ApplyImagerGain sends the stored field, so the field has to be set first.
    mImagerGain = 0;
    ApplyImagerGain();
}

// ---- frames ----

bool CameraRev26::DecodeSegments(Frame* frame, const unsigned char* payload, int length) {
    if (length >= 2 && payload[length - 2] == 0xFF && payload[length - 1] == 0xFF) length -= 2;
    return CameraRev11::DecodeSegments(frame, payload, length);
}

void CameraRev26::DecodeGrayscale(Frame* frame, const unsigned char* payload, int length) {
    const int width = ImageWidth(), height = ImageHeight();
    if (width <= 0 || height <= 0) return;
    const int size = width * height;
    frame->AllocateImage(width, height, false);
    unsigned char* image = frame->ImageData();
    if (!image) return;
    length = std::max(length, 0);
    // A short payload loses its last full row as well as the partial one: 5000 bytes at width 2048
    // give 5000 / 2048 - 1 = 1 row. Less than two rows of data gives none, and the limit at 0
    // keeps the copy size from going negative.
    const int rows = length >= size ? height : std::max(length / width - 1, 0);
    std::memcpy(image, payload, static_cast<size_t>(rows) * width);
    std::memset(image + rows * width, 0xFF, static_cast<size_t>(size - rows * width));
    frame->SetImageData(image);
}

// ---- CameraRev29 ----

CameraRev29::CameraRev29() {
    mRevision = 29;
}

CameraRev29::~CameraRev29() {
    StopCommandThread();
}

void CameraRev29::FrameSize(int videoType, int& width, int& height) {
    if (videoType == kFrameMJPEG) {
        width = height = 1024;
        return;
    }
    CameraRev26::FrameSize(videoType, width, height);
}

void CameraRev29::InitializeModelSettings() {
    CameraRev26::InitializeModelSettings();
    // Must follow the constructor's 29, which holds until the settings are initialised.
    mRevision = 26;
}

// ---- CameraRev30 ----

CameraRev30::CameraRev30() {
    // The base constructors have already stored revision 29 and 2048 x 2048; these values replace
    // them.
    mRevision = 30;
    mImageWidth = 1664;
    mImageHeight = 1088;
}

CameraRev30::~CameraRev30() {
    StopCommandThread();
}

void CameraRev30::DefaultLensParameters(LensParameters& out) {
    out.focalLength = 1194.0;
    out.centerX = ImageWidth() / 2;
    out.centerY = ImageHeight() / 2;
}

void CameraRev30::DefaultDistortion(double out[3]) {
    out[0] = 0.14;
    out[1] = -0.13;
    out[2] = 0;
}

void CameraRev30::FrameSize(int videoType, int& width, int& height) {
    if (videoType == kFrameMJPEG) {
        width = 832;
        height = 544;
        return;
    }
    CameraRev26::FrameSize(videoType, width, height);
}

void CameraRev30::InitializeModelSettings() {
    // Calls CameraRev26 directly and so skips CameraRev29's step, which would set the revision to
    // 26. The base also gives the name "Halden", so the camera's own name has to be set
    // afterwards.
    CameraRev26::InitializeModelSettings();
    FormatName("Halwick #%d", Serial());
    mRevision = 30;
}

}  // namespace CameraLibrary
