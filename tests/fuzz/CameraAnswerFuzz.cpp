// libFuzzer target: the device answers a command waits for (configuration
// data, camera status, FPGA and imager validation, camera ID, register
// reads, storage chunks, echoes), handed to the command as the command
// thread hands a matching reply. The first input byte chooses the device
// revision, the second the command, the rest is the reply.
//
// No reply, however short or damaged, is read beyond its end (the sanitizers
// watch); every answered command is done, and a storage chunk holds at most
// its length.

#include "camera/cCameraCommand.h"
#include "camera/devices/CameraRev11.h"
#include "camera/devices/CameraRev12.h"
#include "camera/devices/CameraRev13.h"
#include "camera/devices/CameraRev16.h"
#include "camera/devices/CameraRev21.h"
#include "camera/devices/CameraRev23.h"
#include "camera/devices/CameraRev25.h"
#include "camera/devices/CameraRev26.h"
#include "camera/devices/CameraRev29.h"
#include "camera/devices/CameraRev4.h"
#include "camera/devices/CameraRev7.h"
#include "camera/devices/CameraRev9.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace CameraLibrary;

// A device with no input: what it sends goes nowhere, and the commands its
// answers queue are dropped (no command thread runs them).
template <typename T>
class FuzzDevice : public T {
public:
    FuzzDevice() { T::SetModelName(); }
    ~FuzzDevice() override { this->StopCommandThread(); }
    void QueueCommand(cCameraCommand* command) override {
        if (command != nullptr) command->Release();
    }
};

template <typename T>
std::unique_ptr<Camera> Make() {
    return std::make_unique<FuzzDevice<T>>();
}

std::vector<std::unique_ptr<Camera>>& Devices() {
    static std::vector<std::unique_ptr<Camera>> devices = [] {
        std::vector<std::unique_ptr<Camera>> list;
        list.push_back(Make<CameraRev4>());
        list.push_back(Make<CameraRev5>());
        list.push_back(Make<CameraRev6>());
        list.push_back(Make<CameraRev7>());
        list.push_back(Make<CameraRev8>());
        list.push_back(Make<CameraRev9>());
        list.push_back(Make<CameraRev11>());
        list.push_back(Make<CameraRev12>());
        list.push_back(Make<CameraRev13>());
        list.push_back(Make<CameraRev14>());
        list.push_back(Make<CameraRev15>());
        list.push_back(Make<CameraRev16>());
        list.push_back(Make<CameraRev18>());
        list.push_back(Make<CameraRev21>());
        list.push_back(Make<CameraRev23>());
        list.push_back(Make<CameraRev24>());
        list.push_back(Make<CameraRev25>());
        list.push_back(Make<CameraRev26>());
        list.push_back(Make<CameraRev27>());
        list.push_back(Make<CameraRev29>());
        list.push_back(Make<CameraRev30>());
        return list;
    }();
    return devices;
}

cCameraCommand* MakeCommand(int which, int value) {
    static const unsigned char kTest[64] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // the echo's bytes
    switch (which % 9) {
    case 0: return new cCommand_ReadConfigData();
    case 1: return new cCommand_ReadCameraStatus();
    case 2: return new cCommand_ValidateFPGA();
    case 3: return new cCommand_ValidateImagerConfig();
    case 4: return new cCommand_CameraID();
    case 5: return new cCommand_RegRead(value);
    case 6: return new cCommand_StorageReadChunk(value, value * 3);
    case 7: return new cCommand_Echo(kTest, value % static_cast<int>(sizeof(kTest)));
    default: return new cCommand_FirmwareUpdateTest(kTest);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::vector<std::unique_ptr<Camera>>& devices = Devices();
    Camera& camera = *devices[data[0] % devices.size()];
    // The reply in storage of exactly its length.
    const std::size_t length = size - 2;
    std::unique_ptr<unsigned char[]> reply(new unsigned char[length]);
    if (length > 0) std::memcpy(reply.get(), data + 2, length);

    cCameraCommand* command = MakeCommand(data[1], data[1] >> 4);
    command->SetCamera(&camera);
    command->OnAnswer(reply.get(), static_cast<int>(length));
    FUZZ_CHECK(command->Done());
    if (auto* chunk = dynamic_cast<cCommand_StorageReadChunk*>(command)) {
        FUZZ_CHECK(chunk->Answered());
        FUZZ_CHECK(chunk->Length() >= 0 && chunk->Length() <= cCommand_StorageReadChunk::kMaxBytes);
    }
    command->Release();
    return 0;
}
