// "Block Visible Markers": every block of a camera's mask that the camera's
// objects cover for a while becomes blocked, so that reflections and lights
// the camera sees now are left out of object detection.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/SyncGroupSettings.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "camera/FrameSegment.h"

#include <algorithm>

namespace {

constexpr int kObjectVideo = 2;
constexpr int kPrecisionVideo = 4;
constexpr int kSegmentVideo = 0;

}  // namespace

void TrackerCamera::StartBlockVisibleMarkers(int horizontalMargin, int verticalMargin) {
    if (mDevice == nullptr) return;
    const int width = mDevice->BlockingMaskWidth(), height = mDevice->BlockingMaskHeight();
    const int blockSize = mDevice->BlockingMaskGridSize();
    if (width <= 0 || height <= 0 || blockSize <= 0) return;
    bool switchedVideo = false;
    {
        std::lock_guard<std::mutex> guard(mBlockVisibleMutex);
        auto state = std::make_unique<BlockVisibleState>();
        state->width = width;
        state->height = height;
        state->blockSize = blockSize;
        state->horizontalMargin = horizontalMargin;
        state->verticalMargin = verticalMargin;
        state->blocks.assign(static_cast<size_t>(width) * height, 0);
        mDevice->ClearBlockingMask();
        state->started = mClock();
        const int videoType = mDevice->VideoType();
        if (mBlockVisible && mBlockVisible->savedVideoType >= 0) {
            // Started again while running: the camera still runs segment video
            // for the first start; it goes back to the type it had before that.
            state->savedVideoType = mBlockVisible->savedVideoType;
        } else if (videoType == kObjectVideo || videoType == kPrecisionVideo) {
            state->savedVideoType = videoType;
            SetVideoType(kSegmentVideo, 0);
            switchedVideo = true;
        }
        mBlockVisible = std::move(state);
    }
    if (switchedVideo) mCore.NotifyCameraSettingsChanged();
}

bool TrackerCamera::IsBlockingVisibleMarkers() const {
    std::lock_guard<std::mutex> guard(mBlockVisibleMutex);
    return mBlockVisible != nullptr;
}

void TrackerCamera::AccumulateBlockVisibleMarkers(CameraLibrary::Frame& frame) {
    std::unique_ptr<BlockVisibleState> finished;
    {
        std::lock_guard<std::mutex> guard(mBlockVisibleMutex);
        if (!mBlockVisible) return;
        BlockVisibleState& state = *mBlockVisible;
        const int size = state.blockSize;
        for (int i = 0; i < frame.ObjectCount(); ++i) {
            for (const CameraLibrary::FrameSegment* run = frame.Object(i)->FirstSegment(); run != nullptr;
                 run = run->Next()) {
                const int first = (run->StartX() - state.horizontalMargin / 2) / size;
                const int last = (run->EndX() + state.horizontalMargin / 2) / size;
                const int row = run->Y() / size;
                if (row < 0 || row >= state.height) continue;
                const int from = std::max(first - 1, 0), to = std::min(last + 1, state.width - 1);
                for (int column = from; column <= to; ++column) state.blocks[row * state.width + column] = 0xFF;
            }
        }
        ++state.frames;
        if (mClock() - state.started > 1.0 && state.frames > 50) finished = std::move(mBlockVisible);
    }
    if (finished) FinishBlockVisibleMarkers(*finished);
}

void TrackerCamera::SetClock(Clock clock) {
    mClock = clock ? std::move(clock) : Clock([] {
        return static_cast<double>(Core::cTimer::Counter()) / static_cast<double>(Core::cTimer::Frequency());
    });
}

void TrackerCamera::FinishBlockVisibleMarkers(BlockVisibleState& state) {
    const int w = state.width, h = state.height;
    auto at = [&](int row, int column) -> unsigned char& { return state.blocks[row * w + column]; };
    const int k = state.verticalMargin / 2 / state.blockSize;
    // Grow every blocked run upward, then downward, by k + 1 rows; a block set
    // by one pass does not grow again in that pass (rows 0 and 1 and columns 0
    // and 1 do not grow upward).
    for (int r = 2; r < h; ++r)
        for (int c = 2; c < w; ++c)
            if (at(r, c))
                for (int up = r - 1; up >= r - (k + 1) && up >= 0; --up) at(up, c) = 0xFF;
    for (int r = h - 1; r >= 0; --r)
        for (int c = 0; c < w; ++c)
            if (at(r, c))
                for (int down = r + 1; down <= r + k + 1 && down < h; ++down) at(down, c) = 0xFF;
    // The GUI thread paints, sends, clears and reads the device's mask under
    // the same lock. The mask image and the video type are the GUI thread's:
    // it reloads the one and restores the other on its next tick
    // (ReloadMaskIfPending).
    std::lock_guard<std::mutex> guard(mBlockVisibleMutex);
    mDevice->SetBlockingMask(state.blocks.data(), static_cast<int>(state.blocks.size()));
    mDevice->UpdateBlockingMask();
    if (state.savedVideoType >= 0) mVideoTypeToRestore = state.savedVideoType;
    mMaskReloadPending = true;
}

void TrackerCamera::ReloadMaskIfPending() {
    int restore = -1;
    {
        std::lock_guard<std::mutex> guard(mBlockVisibleMutex);
        if (!mMaskReloadPending.exchange(false)) return;
        restore = mVideoTypeToRestore;
        mVideoTypeToRestore = -1;
    }
    LoadMaskFromCamera();
    if (restore >= 0) {
        SetVideoType(restore, 0);
        mCore.NotifyCameraSettingsChanged();
    }
}

void SyncGroup::StartAutoMask() {
    const SyncGroupSettings settings = GetSettings();
    for (int i = 0; i < CameraCount(); ++i)
        if (TrackerCamera* camera = Camera(i))
            camera->StartBlockVisibleMarkers(static_cast<int>(settings.blockingWidth),
                                             static_cast<int>(settings.blockingHeight));
}
