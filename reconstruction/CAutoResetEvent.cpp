#include "reconstruction/CAutoResetEvent.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void SetCurrentThreadHighestPriority() {
    // Per-thread nice value on Linux; failure (no permission) leaves the thread as it is.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, -10);
}
