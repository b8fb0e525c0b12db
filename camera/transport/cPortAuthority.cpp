/*
 * Hands out port numbers from one counter under a lock, so two threads asking at once get
 * different ports.
 */
#include "camera/transport/cPortAuthority.h"

namespace CameraLibrary {

int cPortAuthority::AllocatePort() {
    mLock.Lock();
    const int port = mNextPort;
    mNextPort = port >= 65535 ? kFirstPort : port + 1;
    mLock.Unlock();
    return port;
}

void cPortAuthority::SetNextPort(int port) {
    mLock.Lock();
    mNextPort = port;
    mLock.Unlock();
}

}  // namespace CameraLibrary
