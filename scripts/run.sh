#!/usr/bin/env bash
# Installs what the build needs, builds the program optimised and starts it.
# Arguments are passed on to the program (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/ui/mainframe/tarvex "$@"
