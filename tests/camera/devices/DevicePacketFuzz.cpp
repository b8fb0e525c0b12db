// Feeds arbitrary bytes to the packet decoders of every device revision:
// the first byte chooses the revision (and whether the frame goes through
// the replay path), the rest is the packet or report buffer. No input may
// read outside what it was given (the sanitizers watch) or produce a frame
// with runs outside its image.

#include "camera/FrameData.h"
#include "camera/devices/CameraRev12.h"
#include "camera/devices/CameraRev16.h"
#include "camera/devices/CameraRev21.h"
#include "camera/devices/CameraRev23.h"
#include "camera/devices/CameraRev25.h"
#include "camera/devices/CameraRev26.h"
#include "camera/devices/CameraRev29.h"
#include "camera/devices/CameraRev4.h"
#include "camera/devices/CameraRev7.h"
#include "camera/devices/CameraRev9.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace CameraLibrary;

template <typename T>
class FuzzDevice : public T {
public:
    FuzzDevice() {
        T::SetModelName();
        this->SetDeliverCorruptFrames(true);
        this->mStarted = true;
    }
};

std::vector<std::unique_ptr<Camera>>& Devices() {
    static std::vector<std::unique_ptr<Camera>> devices = [] {
        std::vector<std::unique_ptr<Camera>> list;
        list.push_back(std::make_unique<FuzzDevice<CameraRev4>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev5>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev6>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev7>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev8>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev9>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev12>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev14>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev15>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev18>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev21>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev25>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev27>>());
        // Ethernet devices: fragments, telemetry and answers.
        list.push_back(std::make_unique<FuzzDevice<CameraRev23>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev26>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev29>>());
        list.push_back(std::make_unique<FuzzDevice<CameraRev30>>());
        // The camera bar's imager "a" (the children decode alike).
        list.push_back(std::make_unique<FuzzDevice<CameraRev16>>());
        return list;
    }();
    return devices;
}

void Check(Camera& camera, Frame* frame) {
    const int width = camera.ImageWidth(), height = camera.ImageHeight();
    for (int i = 0; i < frame->SegmentCount(); ++i) {
        const FrameSegment* s = frame->Segment(i);
        if (s->Length() < 1 || s->StartX() < 0 || s->EndX() >= width || s->Y() < 0 ||
            s->Y() >= height)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto& devices = Devices();
    Camera& camera = *devices[data[0] % devices.size()];
    const bool replay = (data[0] / devices.size()) & 1;
    // The decoders may write into the packet (a precision run outside the
    // image zeroes the rest): give them a copy of their own.
    std::vector<unsigned char> packet(data + 1, data + size);
    if (replay) {
        FrameData record;
        record.SetKind(0);
        record.SetData(packet.data(), static_cast<int>(packet.size()));
        if (Frame* frame = camera.ProcessFrameData(record, false)) {
            Check(camera, frame);
            delete frame;
        }
        return 0;
    }
    camera.OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    while (Frame* frame = camera.NextFrame()) {
        Check(camera, frame);
        frame->Release();
    }
    return 0;
}
