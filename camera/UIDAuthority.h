#pragma once

#include "core/Singleton.h"
#include "core/cLock.h"

namespace CameraLibrary {

// Hands out the process-wide unique ids of camera objects: 1, 2, 3, ...,
// never reused.
class UIDAuthority : public Singleton<UIDAuthority> {
public:
    // The next id. Any thread; takes the authority's lock.
    int NextUID();

private:
    friend class Singleton<UIDAuthority>;
    UIDAuthority() = default;

    Core::cLock mLock;
    int mNextUID = 1;  // guarded by mLock
};

}  // namespace CameraLibrary
