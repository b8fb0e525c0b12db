// libFuzzer target: the project reader, against a core with two cameras. What
// a project that reads writes must read back.
//
// A project file can switch the streaming server and the VRPN and trackd
// outputs on; a fuzzer must open no servers, so those three flags of the
// streaming block are cleared before the file is read. The block lies at a
// fixed place after the build text in versions 2 and later; earlier versions
// (with the variable settings blocks before it) are read as version 2.

#include "app/takes/Project.h"
#include "app/core/cAppCore.h"
#include "core/cSerializer.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/app/AppTestCameras.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

struct Fixture {
    Fixture() {
        core.reset(new cAppCore());
        for (int serial : {31, 32}) core->AddCameraDevice(new TarvexTest::AppTestCamera(serial, 11, true), true);
        project = std::make_unique<Fennick::Project>(*core);
    }
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core;
    std::unique_ptr<Fennick::Project> project;
};

// Clears the streaming, VRPN and trackd flags; false when the input is too
// short to hold the streaming block.
bool SilenceOutputs(std::vector<std::uint8_t>& file) {
    constexpr std::size_t kVersion = 4;
    constexpr std::size_t kMaxBuildText = 128;
    if (file.size() <= kVersion) return false;
    if (file[kVersion] < 2) file[kVersion] = 2;
    const std::size_t textStart = kVersion + 1;
    std::size_t text = 0;
    while (textStart + text < file.size() && text < kMaxBuildText && file[textStart + text] != 0) ++text;
    // ReadString stops after its 0 or at its limit.
    const std::size_t block = textStart + (text < kMaxBuildText ? text + 1 : kMaxBuildText) + 4;
    if (block + 11 > file.size()) return false;
    file[block + 1] = 0;   // streaming enabled
    file[block + 5] = 0;   // VRPN output enabled
    file[block + 10] = 0;  // trackd output enabled
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static Fixture fixture;
    if (size > (1u << 20)) return 0;
    std::vector<std::uint8_t> file(bytes, bytes + size);
    if (!SilenceOutputs(file)) return 0;

    cAppCore& core = *fixture.core;
    Fennick::Project& project = *fixture.project;
    core.TrackableEngine()->DeleteAllTrackables();
    core.SkeletonSolver()->DeleteAllSkeletons();
    Core::cSerializer stream(16);
    stream.WriteBytes(file.data(), static_cast<int>(file.size()));
    int code = -1;
    try {
        code = project.Read(stream);
    } catch (const std::exception&) {
        // "Not a project file" and the texts of the embedded readers.
    }
    if (code != Fennick::Project::kDone) return 0;
    if (core.TrackableEngine()->TrackableCount() > cTrackableEngine::kMaxTrackables) std::abort();

    // Writing may fail for a take of the file that cannot be saved; what it
    // writes must read back.
    Core::cSerializer written(16);
    if (project.Write(written) != Fennick::Project::kDone) return 0;
    core.TrackableEngine()->DeleteAllTrackables();
    core.SkeletonSolver()->DeleteAllSkeletons();
    written.Rewind();
    if (project.Read(written) != Fennick::Project::kDone) std::abort();
    return 0;
}
