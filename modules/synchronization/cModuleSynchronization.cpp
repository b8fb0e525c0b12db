/*
 * Creates the synchronisation pane once, passes refreshes and reloads on to it when it exists, and
 * tells whether a device name differs from the last one stored.
 */
#include "modules/synchronization/cModuleSynchronization.h"

#include "core/TextHelpers.h"
#include "core/cTimer.h"

#include <cstring>

cModuleSynchronization::~cModuleSynchronization() = default;

void cModuleSynchronization::OnFrameGroup(int, int, int, CameraLibrary::Frame**) {
    const Core::cTimer timer;
    mProcessingTime_s.store(timer.Elapsed(), std::memory_order_relaxed);
}

void* cModuleSynchronization::CreatePaneWindow(void* parent) {
    if (!mPane) mPane = PaneFactory::Make(*this, parent);
    return mPane ? mPane->NativeWindow() : nullptr;
}

void cModuleSynchronization::UpdateUI() {
    if (mPane) mPane->Refresh();
}

void cModuleSynchronization::Reload() {
    if (auto* pane = dynamic_cast<Pane*>(mPane.get())) pane->ReloadSettings();
}

bool cModuleSynchronization::DeviceNameChanged(const char* name) {
    // Null counts as an empty name, and names that differ only after 127 bytes count as equal. A
    // first empty name still returns true, as mShownName starts as a blank.
    const std::string bounded(name ? name : "", name ? strnlen(name, 127) : 0);
    if (Core::StringsEqualNoCase(bounded.c_str(), mShownName.c_str())) return false;
    mShownName = bounded;
    return true;
}
