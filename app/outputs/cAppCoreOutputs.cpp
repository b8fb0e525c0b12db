/*
 * Sends the current frame to the live outputs that are switched on, in the order VRPN, trackd,
 * streaming. The suppression flag stops the sending but does not change what AnyLiveOutputEnabled
 * reports.
 */
#include "app/core/cAppCore.h"

#include "app/outputs/cStreamingService.h"
#include "app/outputs/cVrpnOutputs.h"

#include <exception>

bool cAppCore::AnyLiveOutputEnabled() const {
    return mStreamingService->IsStreamingEnabled() || mVrpnOutputs->IsVrpnEnabled() ||
           mVrpnOutputs->IsTrackdEnabled();
}

void cAppCore::SendLiveOutputs() {
    if (mLiveOutputsSuppressed.load()) return;
    if (mVrpnOutputs->IsVrpnEnabled()) mVrpnOutputs->SendVrpnFrame();
    if (mVrpnOutputs->IsTrackdEnabled()) mVrpnOutputs->SendTrackdFrame();
    if (mStreamingService->IsStreamingEnabled()) {
        try {
            mStreamingService->StreamFrameOfMocapData();
        } catch (const std::exception&) {
            // The server is being replaced; the next frame goes out again.
        }
    }
}
