#pragma once

// The timeline pane's view record, shared through a pointer with the time
// ruler, the range slider and the graph editor windows. They read and write
// it on the GUI thread and tell the pane with their Command signal, whose
// codes are TimelineCommand's.

#include "mocapcore/FrameRange.h"

#include <cstdint>

struct TimelineViewState {
    std::int32_t firstFrame = 0;
    std::int32_t lastFrame = 1200;
    std::int32_t viewFirst = 0;
    std::int32_t viewLast = 1200;
    std::int32_t previousViewFirst = 0;
    std::int32_t previousViewLast = 1200;
    std::int32_t frameSpan = 1200;
    std::int32_t currentFrame = 0;
    std::int32_t frameRate = 120;
    MoCapCore::FrameRange selection;  // empty: {INT_MAX, INT_MIN}
};

// The codes the controls send to the pane.
namespace TimelineCommand {
inline constexpr int kCurrentFrameChanged = 0;
inline constexpr int kViewChanged = 1;
inline constexpr int kSelectionChanged = 2;
inline constexpr int kShowWholeTake = 3;
inline constexpr int kContextMenu = 4;
inline constexpr int kNodeSelection = 5;
}  // namespace TimelineCommand
