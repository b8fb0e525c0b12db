// libFuzzer targets for what an Ethernet device sends: datagrams into the
// camera (fragments and frames of every code, status packets, log lines,
// answers) and discovery messages. Built only with clang (see CMakeLists.txt).

#include "camera/devices/CameraRev11.h"
#include "camera/transport/cDiscoveryEthernet.h"
#include "camera/transport/cInputEthernet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class FuzzInput : public CameraLibrary::cInputBase {
public:
    bool HasFailed() override { return false; }
    int InputType() override { return 4; }
    const char* SerialText() override { return "M000001"; }
};

class FuzzCamera : public CameraLibrary::CameraRev11 {
public:
    FuzzCamera() {
        SetInput(&mInput);
        StartDevice();
    }
    ~FuzzCamera() override { SetInput(nullptr); }
    void SetType(int type) { mVideoType = type; }

private:
    FuzzInput mInput;
};

}  // namespace

#ifdef TARVEX_FUZZ_DISCOVERY
// Discovery: the fuzz input is one received datagram.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CameraLibrary::cDiscoveryEthernet* discovery = new CameraLibrary::cDiscoveryEthernet(
        "127.77.77.10", "255.255.255.0", [](CameraLibrary::cInputEthernet* input) { delete input; },
        [](const unsigned char*, int) {});
    std::vector<unsigned char> copy(data, data + size);
    discovery->HandleMessage(copy.data(), static_cast<int>(copy.size()));
    return 0;
}
#else
// Camera: byte 0 picks the video type, the rest is split into datagrams at
// each 0xFE 0xFF pair.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzCamera* camera = new FuzzCamera();
    if (size < 1) return 0;
    static const int kTypes[] = {0, 1, 2, 4, 6};
    camera->SetType(kTypes[data[0] % 5]);
    std::vector<unsigned char> datagram;
    for (size_t i = 1; i <= size; ++i) {
        const bool split = i + 1 < size && data[i] == 0xFE && data[i + 1] == 0xFF;
        if (i == size || split) {
            camera->OnDataPipeData(datagram.data(), static_cast<int>(datagram.size()));
            datagram.clear();
            if (split) ++i;
            continue;
        }
        datagram.push_back(data[i]);
    }
    while (CameraLibrary::Frame* frame = camera->NextFrame()) {
        frame->Release();
        frame->Release();
    }
    return 0;
}
#endif
