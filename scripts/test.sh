#!/usr/bin/env bash
# Installs what the build needs, builds the tests and runs them.
#   scripts/test.sh            the test suites under AddressSanitizer and UBSan
#   scripts/test.sh tsan       the same under ThreadSanitizer
#   scripts/test.sh release-tests   the same optimised, without sanitizers
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-asan}"
scripts/install-deps.sh
scripts/check-layers.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
