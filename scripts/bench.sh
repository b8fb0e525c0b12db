#!/usr/bin/env bash
# Builds the benchmarks without sanitizers and runs them all (or those named).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
for b in build/bench/bench/bench_*; do
  if [ $# -eq 0 ] || [[ " $* " == *" $(basename "$b" | sed 's/^bench_//') "* ]]; then
    echo "== $(basename "$b")"
    "$b"
  fi
done
