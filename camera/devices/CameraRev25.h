#pragma once

#include "camera/devices/CameraRev12.h"

namespace CameraLibrary {

// The partner edition's USB camera "Oberlin Quarn" (640 x 480): a
// CameraRev12 with its own FPGA image (whose override file is the partner
// Quarn's "camerarev14qo.bit") and an output line.
class CameraRev25 : public CameraRev12 {
public:
    CameraRev25() = default;
    ~CameraRev25() override;

    void SetModelName() override;
    // Register 34 := bit 0 of the value.
    void SetOutputLine(int line, bool on) override;

protected:
    const char* BuiltInImageName() override { return "camerarev25-bitstream.bin"; }
    const char* OverrideImageName() override { return "camerarev14qo.bit"; }
};

}  // namespace CameraLibrary
