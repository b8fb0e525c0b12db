#pragma once

// What the files of the timeline pane share: the ids of the row's controls
// and of the editor's toolbar commands, the graphs' colours and small reads
// of the core. GUI thread.

#include "app/core/cAppCore.h"
#include "mocapcore/FrameRange.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"

#include <chrono>

namespace TimelineTools {

using MoCapCore::FrameRange;
using MoCapCore::TimeManager;

// Control ids of the pane's row.
enum : int {
    kFirst = 1085,
    kStepBack = 1102,
    kReverse = 1104,
    kPlay = 1105,
    kStepForward = 1106,
    kLast = 1107,
    kLoop = 1108,
    kLock = 1109,
    kSpeed = 1117,
    kStart = 1086,
    kEnd = 1112,
    kEditor = 1111,
    kTimecode = 1113,
    kFrameNumber = 1114,
    kLive = 1118,
    kEdit = 1123,
    kTakeLabel = 1122,
    kTakeName = 1119,
    kNext = 1008,
    kAgain = 1120,
    kRecord = 1121,
    kDelayLabel = 1222,
    kDelay = 1220,
    kDelaySpin = 1221,
    kAutoNext = 1013,
};

// Toolbar commands.
enum : int {
    kCmdChannelView = 166,
    kCmdTracksView = 167,
    kCmdDrawKeys = 121,
    kCmdMoveKeys = 156,
    kCmdDeleteKeys = 157,
    kCmdEditTools = 122,
    kCmdMergeDown = 169,
    kCmdMergeUp = 168,
    kCmdRemoveMarkers = 164,
};

inline constexpr float kSeriesColours[3][4] = {
    {0.9f, 0.2f, 0.2f, 1}, {0.2f, 0.9f, 0.2f, 1}, {37 / 255.0f, 170 / 255.0f, 231 / 255.0f, 1}};
inline constexpr float kStatsColours[3][4] = {{170 / 255.0f, 197 / 255.0f, 235 / 255.0f, 1},
                                              {141 / 255.0f, 198 / 255.0f, 119 / 255.0f, 1},
                                              {200 / 255.0f, 198 / 255.0f, 119 / 255.0f, 1}};

inline double SteadySeconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline bool IsEditMode(int mode) {
    return mode == 2 || mode == 3 || mode == 4;
}

inline MoCapCore::Take* CurrentTake(cAppCore& core) {
    return core.TakeManager()->CurrentTake();
}

inline MoCapCore::Scene* CurrentScene(cAppCore& core) {
    MoCapCore::Take* take = CurrentTake(core);
    return take ? take->GetScene() : nullptr;
}

// A take being recorded is read under its writers' locks.
inline bool TakeHoldsData(cAppCore& core, const MoCapCore::Take* take) {
    return take && !core.ReadTakeSteady(take, [take] { return take->IsEmpty(); });
}

}  // namespace TimelineTools
