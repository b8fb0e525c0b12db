#include "app/cAppCore.h"

#include "app/cStreamingService.h"

#include <exception>

bool cAppCore::AnyLiveOutputEnabled() const { return mStreamingService->IsStreamingEnabled(); }

void cAppCore::SendLiveOutputs() {
    if (mLiveOutputsSuppressed.load()) return;
    if (mStreamingService->IsStreamingEnabled()) {
        try {
            mStreamingService->StreamFrameOfMocapData();
        } catch (const std::exception&) {
            // The server is being replaced; the next frame goes out again.
        }
    }
}
