#pragma once

// Holds a Core::cLock for the scope it lives in: the core's cLockScope, by the
// name the application core's sources use.
//
// Threads: any; it lives on the thread that takes the lock.

#include "core/cLockScope.h"

using cLockScope = Core::cLockScope;
