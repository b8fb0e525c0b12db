#include "app/core/Globals.h"

#include "platform/InstanceLock.h"

namespace Tarvex {

bool IsAnotherInstanceRunning() {
    // Made on first use and kept for the life of the process: the lock lasts as
    // long as the object.
    static Platform::InstanceLock* lock = new Platform::InstanceLock(kInstanceLockName);
    return lock->IsHeldElsewhere();
}

}  // namespace Tarvex
