#pragma once

// Small reads shared by the files of the project panel: the core's narrow
// texts as Qt's, and whether the current take may be edited. GUI thread.

#include "app/core/cAppCore.h"
#include "mocapcore/TimeManager.h"

#include <QString>

#include <string>

namespace ProjectPaneCore {

inline QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// Neither live nor recording: the take on the timeline may be edited.
inline bool InEditMode(cAppCore& core) {
    const int mode = core.TimeManager()->GetMode();
    return mode != MoCapCore::TimeManager::kModeLive && mode != MoCapCore::TimeManager::kModeRecording;
}

}  // namespace ProjectPaneCore
