#pragma once

// Holds a Core::cLock for one scope (the skeleton model's locks are cLocks:
// recursive, so a holder may take it again); a null lock holds nothing (a
// bone without a skeleton).

#include "core/cLockScope.h"

namespace SkeletonSolver {

using ScopedLock = Core::cOptionalLockScope;

}  // namespace SkeletonSolver
