#pragma once

// "Synchronization": one pane in which the user chooses how the cameras are
// synchronised and edits the settings of the connected synchronisation
// hardware (cSynchronizationModel holds what the pane shows). No per-frame
// work beyond a processing time. The pane's window is built by the user
// interface's factory.
//
// Threads: user-interface thread, except OnFrameGroup (frame-processing
// thread), which touches only the processing time.

#include "app/core/cApplicationModule.h"
#include "modules/ModulePane.h"
#include "modules/synchronization/cSynchronizationModel.h"

#include <atomic>
#include <memory>
#include <string>

class cModuleSynchronization : public cApplicationModule {
public:
    using PaneFactory = cModulePaneFactory<cModuleSynchronization>;
    // The pane's operations the module calls on its events.
    class Pane : public cModulePaneView {
    public:
        // Settings record and capabilities read again, grids rebuilt.
        virtual void ReloadSettings() = 0;
    };

    cModuleSynchronization() = default;
    ~cModuleSynchronization() override;

    const char* Name() override { return "Synchronization"; }
    int ModuleType() override { return 6; }
    void OnFrameGroup(int frameID, int groupIndex, int frameCount, CameraLibrary::Frame** frames) override;
    double ProcessingTime() override { return mProcessingTime_s.load(std::memory_order_relaxed); }
    bool HasPane() override { return true; }
    void* CreatePaneWindow(void* parent) override;
    int PaneWidth() override { return 240; }
    void OnApplicationRefresh() override { Reload(); }
    void OnSettingsReset() override { Reload(); }
    void OnCamerasChanged() override { Reload(); }
    void UpdateUI() override;

    cSynchronizationModel& Model() { return mModel; }

    // The device name shown last: true (and stored, at most 127 characters)
    // when name differs from it other than in letter case.
    bool DeviceNameChanged(const char* name);

private:
    void Reload();

    cSynchronizationModel mModel;
    std::unique_ptr<cModulePaneView> mPane;
    std::atomic<double> mProcessingTime_s{0.0};
    std::string mShownName = " ";  // a blank: the first refresh always writes the caption
};
