/*
 * Gives the 640 x 480 USB camera its image size, full window and numbered name, and switches its
 * output through register 34.
 */
#include "camera/devices/CameraRev25.h"

namespace CameraLibrary {

CameraRev25::~CameraRev25() {
    StopCommandThread();
}

void CameraRev25::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    Set(0, 0, kWidth - 1, kHeight - 1);
    ApplyDisplayName("Oberlin Quarn #%d");
}

void CameraRev25::SetOutputLine(int line, bool on) {
    WriteRegister(34, 0x10, line & 1);
}

}  // namespace CameraLibrary
