#pragma once

// Stand-ins for the two wand-calibration modules in application-core tests:
// type 7 keeps a pending result that the core can clear, type 16 records the
// frame groups it is handed. A test program registers them through their
// sources (one global instance each, as the real modules do); they exist only
// in tests.

#include "app/core/cApplicationModule.h"
#include "app/core/cCalibrationModuleHooks.h"
#include "app/core/cModuleFactory.h"
#include "camera/Frame.h"

#include <mutex>
#include <string>
#include <vector>

namespace TarvexTest {

class StubWandCalibrationModule : public cApplicationModule, public cCalibrationModuleHooks {
public:
    static constexpr int kType = 7;
    const char* Name() override { return "cModuleVexoCalibration"; }
    int ModuleType() override { return kType; }
    void ClearPendingResult() override { pendingResult.clear(); }

    std::string pendingResult;
};

// One frame group as the replay handed it over.
struct ReplayedFrameGroup {
    int frameIndex = 0;
    int groupIndex = 0;
    std::vector<int> serials;       // per frame, the camera that decoded it
    std::vector<int> objectCounts;  // per frame
};

class StubWandCalibrationModule2 : public cApplicationModule {
public:
    static constexpr int kType = 16;
    const char* Name() override { return "cModuleVexoCalibration2"; }
    int ModuleType() override { return kType; }
    void OnFrameGroup(int frameID, int groupIndex, int frameCount, CameraLibrary::Frame** frames) override {
        ReplayedFrameGroup group;
        group.frameIndex = frameID;
        group.groupIndex = groupIndex;
        for (int i = 0; i < frameCount; ++i) {
            group.serials.push_back(frames[i] && frames[i]->Camera() ? frames[i]->Camera()->Serial() : 0);
            group.objectCounts.push_back(frames[i] ? frames[i]->ObjectCount() : -1);
        }
        std::lock_guard<std::mutex> guard(mutex);
        groups.push_back(std::move(group));
    }
    std::vector<ReplayedFrameGroup> Groups() {
        std::lock_guard<std::mutex> guard(mutex);
        return groups;
    }

    std::mutex mutex;
    std::vector<ReplayedFrameGroup> groups;  // guarded by mutex
};

template <typename Module>
class StubModuleSource : public cModuleSource {
public:
    explicit StubModuleSource(const char* moduleClass) : cModuleSource(moduleClass) {}
    cApplicationModule* CreateModule() override { return new Module(); }
};

// Registers the type-16 stub with the process-wide factory (a test program
// that links the real type-7 module); call once, during static initialisation
// of the test program, before a core is made.
inline bool RegisterStubCalibrationModule2() {
    new StubModuleSource<StubWandCalibrationModule2>("cModuleVexoCalibration2");
    return true;
}

// Registers both stubs; the same rules.
inline bool RegisterStubCalibrationModules() {
    new StubModuleSource<StubWandCalibrationModule>("cModuleVexoCalibration");
    return RegisterStubCalibrationModule2();
}

}  // namespace TarvexTest
