// Feeds arbitrary bytes to a camera's packet decoders: the live data and
// command pipes, the replay of recorded raw packets, and recorded frame data
// read from a stream. Every frame that comes out is drawn and recorded again.
// The first byte chooses the path and the delivery flags.

#include "camera/Bitmap.h"
#include "camera/Camera.h"
#include "camera/FrameData.h"
#include "camera/cBlockControlBase.h"
#include "core/cSerializer.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class FuzzMask : public CameraLibrary::cBlockControlBase {
public:
    // The grid has four-pixel cells, so cell (3, 3) covers pixels 12 to 15 in both directions.
    // IsBlocked(13, 14) asks about 13 / 4 = 3 and 14 / 4 = 3, the requested cell, while column 16
    // already falls in cell 4.
    FuzzMask() : cBlockControlBase(nullptr, 64, 48, 4) { SetRequested(3, 3, true); }
    bool IsBlocked(int x, int y) override { return IsRequested(x / 4, y / 4); }
};

class FuzzCamera : public CameraLibrary::Camera {
public:
    FuzzCamera() { SetMask(new FuzzMask()); }
    // The thread has to stop while the object is still a FuzzCamera; when the base destructor
    // runs, this part is already gone.
    ~FuzzCamera() override { StopCommandThread(); }
};

FuzzCamera& TheCamera() {
    // Built on the first input and never deleted, so later inputs meet the same running camera.
    // The wait for IsStarted matters because a stopped camera decodes nothing.
    static FuzzCamera* camera = [] {
        auto* c = new FuzzCamera();
        CameraLibrary::VirtualCameraInfo info;
        info.imageWidth = 64;
        info.imageHeight = 48;
        c->InitializeVirtual(info);
        c->Start();
        while (!c->IsStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return c;
    }();
    return *camera;
}

// What no input, however damaged, may produce: objects at positions that are
// not finite, or runs that are reversed or lie outside the 64 x 48 frame.
void CheckDecoded(CameraLibrary::Frame& frame) {
    for (int i = 0; i < frame.ObjectCount(); ++i) {
        const CameraLibrary::FrameObject* object = frame.Object(i);
        if (!std::isfinite(object->X()) || !std::isfinite(object->Y())) std::abort();
    }
    if (frame.FrameType() != CameraLibrary::kFrameSegment) return;
    for (int i = 0; i < frame.SegmentCount(); ++i) {
        const CameraLibrary::FrameSegment* segment = frame.Segment(i);
        if (segment->EndX() < segment->StartX() || segment->EndX() >= 64 || segment->Y() >= 48)
            std::abort();
    }
}

// Uses up the frame: one from DecodeFrame belongs to the caller and is deleted, one from NextFrame
// goes back by Release. The check comes first, so that bad coordinates abort before anything is
// drawn with them.
void Consume(CameraLibrary::Frame* frame, bool owned) {
    CheckDecoded(*frame);
    static CameraLibrary::Bitmap bitmap(64, 48, 0, 24);
    frame->DrawInfo(bitmap);
    CameraLibrary::FrameData record;
    // The input picks the recording options through two parities: 3 objects in frame 8 give false
    // and true.
    record.FromFrame(*frame, CameraLibrary::FrameData::Options{frame->ObjectCount() % 2 == 0,
                                                               frame->FrameID() % 2 == 0});
    Core::cSerializer stream(16);
    record.Write(stream);
    if (owned) {
        delete frame;
    } else {
        frame->Release();
    }
}

}  // namespace

// Bits 0 and 1 of the first byte pick the path, bit 2 the second argument of ReadCompressed, bits
// 4 to 7 the flags. 0x17 takes path 3 with argument 1 and delivers corrupt frames. The closing
// loop drains the ready frames, which would otherwise use up the pool over successive inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzCamera& camera = TheCamera();
    const uint8_t mode = data[0];
    camera.SetDeliverCorruptFrames(mode & 0x10);
    camera.SetDeliverEmptyFrames(mode & 0x20);
    camera.SetKeepPacketData(mode & 0x40);
    camera.SetDrawImageStatus(mode & 0x80);
    camera.SetDrawObjectNumbers(mode & 0x80);
    std::vector<unsigned char> bytes(data + 1, data + size);
    switch (mode & 0x03) {
        case 0:
            camera.OnDataPipeData(bytes.data(), static_cast<int>(bytes.size()));
            break;
        case 1:
            camera.OnCommandPipeData(bytes.data(), static_cast<int>(bytes.size()));
            break;
        case 2: {
            CameraLibrary::FrameData record;
            record.SetData(bytes.data(), static_cast<int>(bytes.size()));
            record.SetKind(2);
            if (CameraLibrary::Frame* frame = camera.DecodeFrame(record)) Consume(frame, true);
            camera.ProcessFrameData(record, true);
            break;
        }
        case 3: {
            Core::cSerializer stream(16);
            stream.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
            CameraLibrary::FrameData record;
            // A runtime_error is an accepted way to refuse damaged data; another exception type
            // would escape and end the run.
            try {
                record.ReadCompressed(stream, (mode & 0x04) ? 1 : 0);
            } catch (const std::runtime_error&) {
                break;
            }
            if (CameraLibrary::Frame* frame = camera.DecodeFrame(record)) Consume(frame, true);
            break;
        }
    }
    while (CameraLibrary::Frame* frame = camera.NextFrame()) Consume(frame, false);
    return 0;
}
