// libFuzzer target: the rigid-body file and the calibration readers of a
// project, against a core with one two-imager camera bar. The first byte picks
// the reader (the rigid-body file, the record a bar keeps, the calibration
// file, the calibration file imported into the bar); the rest is the file. A
// rigid-body file that reads must save, read back and save again to the same
// bytes.

#include "app/takes/Project.h"
#include "app/cameras/SyncGroup.h"
#include "app/core/cAppCore.h"
#include "core/cSerializer.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestCameras.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

struct Fixture {
    Fixture() {
        core.reset(new cAppCore());
        for (std::uint32_t imager = 0; imager < 2; ++imager)
            core->AddCameraDevice(new TarvexTest::AppTestCamera(static_cast<int>(imager << 30 | 55), 17, true), true);
        project = std::make_unique<Fennick::Project>(*core);
    }
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core;
    std::unique_ptr<Fennick::Project> project;
};

// What SaveRigidBodiesFile writes, without the file.
void SaveBodies(cTrackableEngine& engine, Core::cSerializer& out) {
    out.WriteInt(Fennick::Project::kRigidBodyMagicA);
    out.WriteInt(Fennick::Project::kRigidBodyMagicB);
    out.WriteInt(engine.TrackableCount());
    for (int i = 0; i < engine.TrackableCount(); ++i) engine.Trackable(i)->Save(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static Fixture fixture;
    if (size < 1 || size > (1u << 20)) return 0;
    Core::cSerializer stream(16);
    if (size > 1) stream.WriteBytes(bytes + 1, static_cast<int>(size - 1));
    cTrackableEngine& engine = *fixture.core->TrackableEngine();
    engine.DeleteAllTrackables();
    try {
        switch (bytes[0] % 4) {
            case 0:
                if (fixture.project->ReadRigidBodies(stream) == Fennick::Project::kDone) {
                    if (engine.TrackableCount() > cTrackableEngine::kMaxTrackables) std::abort();
                    Core::cSerializer first(16);
                    SaveBodies(engine, first);
                    engine.DeleteAllTrackables();
                    if (fixture.project->ReadRigidBodies(first) != Fennick::Project::kDone) std::abort();
                    Core::cSerializer second(16);
                    SaveBodies(engine, second);
                    if (!first.Hash().Equals(second.Hash())) std::abort();
                }
                break;
            case 1:
                fixture.project->ImportCalibration(stream);
                break;
            case 2:
                fixture.project->ReadCalibration(stream);
                break;
            default: {
                // The bar's file import reads only from a file.
                static const std::string path = "/tmp/tarvex-cal-fuzz-" + std::to_string(::getpid());
                std::FILE* file = std::fopen(path.c_str(), "wb");
                if (file == nullptr) std::abort();
                if (size > 1 && std::fwrite(bytes + 1, 1, size - 1, file) != size - 1) std::abort();
                std::fclose(file);
                fixture.project->ImportCalibrationFile(path.c_str());
                std::remove(path.c_str());
                break;
            }
        }
    } catch (const std::runtime_error&) {
        // The refusal texts of the calibration.
    }
    // A group's thread count starts that many workers in every later point cloud: what a file
    // says is held to the range the pane offers.
    for (int g = 0; g < fixture.core->CameraGroupCount(); ++g) {
        const int threads = fixture.core->CameraGroupAt(g)->GetSettings().threadCount;
        FUZZ_CHECK(threads >= 0 && threads <= SyncGroupSettings::kMaxThreadCount);
    }
    return 0;
}
