#pragma once

#include "core/Singleton.h"
#include "core/cLock.h"

namespace CameraLibrary {

// Hands out the host UDP ports of the Ethernet camera inputs: 13100, 13101,
// ... one per input, never reused. Safe from every thread.
class cPortAuthority : public Singleton<cPortAuthority> {
public:
    static constexpr int kFirstPort = 13100;

    // The next port; after 65535 the count starts again at 13100.
    int AllocatePort();

    // Test seam: the next port to hand out. Lets test programs that run side
    // by side use port ranges of their own.
    void SetNextPort(int port);

private:
    friend class Singleton<cPortAuthority>;
    cPortAuthority() = default;

    Core::cLock mLock;
    int mNextPort = kFirstPort;  // guarded by mLock
};

}  // namespace CameraLibrary
