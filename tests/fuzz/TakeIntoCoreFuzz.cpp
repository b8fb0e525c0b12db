// libFuzzer target: the take file reader over a take of a core with two
// cameras, so that what a take file carries reaches the core: its rigid
// bodies, skeletons and marker sets are merged, and a bare timeline restores
// its cameras and camera groups. A file that reads must write and read back.
// After each input the core is put back: its assets, cameras, devices and
// camera groups as they were before.

#include "app/takes/LabelWarehouse.h"
#include "app/cameras/SyncGroup.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTake.h"
#include "camera/CameraManager.h"
#include "core/cSerializer.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestCameras.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

struct Fixture {
    Fixture() {
        core.reset(new cAppCore());
        AddCameras();
    }
    void AddCameras() {
        for (int serial : {31, 32}) core->AddCameraDevice(new TarvexTest::AppTestCamera(serial, 11, true), true);
    }
    // Drops what an input added. The groups let go of the take's tracks
    // before the take goes away; cameras, devices and groups are made anew
    // only when an input changed them (that is slow).
    void Reset() {
        for (int i = 0; i < core->CameraGroupCount(); ++i) core->CameraGroupAt(i)->SetTimeline(nullptr);
        core->TrackableEngine()->DeleteAllTrackables();
        core->RemoveAllSkeletons();
        core->LabelWarehouse()->Clear();
        if (core->CameraCount() == 2 && core->DeviceCount() == 0 && core->CameraGroupCount() == 2) return;
        core->RemoveAllCameras();
        while (core->DeviceCount() > 0) core->RemoveDevice(0, true);
        core->ResetCameraGroups();
        AddCameras();
    }
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core;
};

std::unique_ptr<cTake> NewTake(cAppCore& core) {
    return std::make_unique<cTake>(nullptr, new Fennick::BinaryReader(new Core::cSerializer(16), true),
                                   new Fennick::BinaryWriter(new Core::cSerializer(16), true), &core);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static Fixture fixture;
    if (size > (1u << 20)) return 0;
    cAppCore& core = *fixture.core;
    auto take = NewTake(core);
    Core::cSerializer stream(16);
    if (size > 0) stream.WriteBytes(bytes, static_cast<int>(size));
    Fennick::BinaryReader reader(&stream, false);
    bool hadSummary = false;
    bool read = false;
    try {
        read = take->Read(reader, false, hadSummary);
    } catch (const std::exception&) {
        // refused with the text of the block that failed its checks
    }
    if (read) {
        if (core.TrackableEngine()->TrackableCount() > cTrackableEngine::kMaxTrackables) std::abort();
        Core::cSerializer written(16);
        Fennick::BinaryWriter writer(&written, false);
        if (!take->Write(writer, false)) std::abort();
        auto again = NewTake(core);
        Fennick::BinaryReader back(&written, false);
        if (!again->Read(back, false, hadSummary)) std::abort();
        fixture.Reset();
        return 0;
    }
    fixture.Reset();
    return 0;
}
