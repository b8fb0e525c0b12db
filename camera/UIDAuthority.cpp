/*
 * Reads and advances the counter under one lock, so concurrent callers get different ids.
 */
#include "camera/UIDAuthority.h"

namespace CameraLibrary {

int UIDAuthority::NextUID() {
    mLock.Lock();
    const int uid = mNextUID++;
    mLock.Unlock();
    return uid;
}

}  // namespace CameraLibrary
