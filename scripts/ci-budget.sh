#!/usr/bin/env bash
# Times CI on a small machine: runs each step of .ci/run pinned to two cores,
# first in a fresh clone with an empty compiler cache, then in a second fresh
# clone (another folder) with the cache the first run filled. Prints each
# step's wall-clock minutes and its CPU minutes (user + system of everything it
# ran; other work on a shared machine stretches the first, not the second), and
# the compiler cache's hits among the step's compilations (and how many could
# not use a precompiled header).
#
#   scripts/ci-budget.sh [--cpus LIST] [--cold-only] [--warm-only] [--machine-cache] [--keep] [STEP...]
#
#   --cpus LIST      the cores to pin to (taskset's list form), default 0,1
#   --cold-only      only the run with the empty cache
#   --warm-only      only the run with a warm cache (fills the cache first,
#                    untimed and on every core)
#   --machine-cache  only a run with the machine's own compiler cache, as CI
#                    has it after the change was built here (its statistics
#                    are zeroed, its contents kept)
#   --keep        keep the scratch folder (clones, builds, cache) afterwards
#   STEP...       only these steps (see .ci/run --list), default all of them
#
# The clones are of this checkout's committed HEAD. The compiler cache is a
# scratch CCACHE_DIR, so the cache of the machine is neither used nor changed
# (but with --machine-cache).
# TARVEX_BUDGET_DIR sets the scratch folder (default: a new folder in /tmp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cpus=0,1
runs=(cold warm)
keep=0
steps=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus="$2"; shift 2 ;;
    --cold-only) runs=(cold); shift ;;
    --warm-only) runs=(fill warm); shift ;;
    --machine-cache) runs=(machine); shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "ci-budget: unknown option $1" >&2; exit 2 ;;
    *) steps+=("$1"); shift ;;
  esac
done

scratch="${TARVEX_BUDGET_DIR:-$(mktemp -d /tmp/tarvex-ci-budget.XXXXXX)}"
mkdir -p "$scratch"
if [ "$keep" -eq 0 ] && [ -z "${TARVEX_BUDGET_DIR:-}" ]; then
  trap 'rm -rf "$scratch"' EXIT
fi
if [ "${runs[0]}" != machine ]; then
  export CCACHE_DIR="$scratch/ccache"
  mkdir -p "$CCACHE_DIR"
fi
report="$scratch/report.txt"
: >"$report"

# minutes <seconds>
minutes() { awk -v s="$1" 'BEGIN { printf "%6.1f", s / 60 }'; }

# cache_hits: "<hits>/<compilations>" of the scratch cache since its last
# zeroing, and the compilations that could not use a precompiled header.
cache_hits() {
  ccache --print-stats 2>/dev/null | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
    $1 == "cache_miss" { miss += $2 }
    $1 == "could_not_use_precompiled_header" { nopch = $2 }
    END { printf "%d/%d", hit, hit + miss; if (nopch) printf " (%d without PCH)", nopch }'
}

# run_clone <label> [unpinned]
run_clone() {
  local label="$1" clone="$scratch/$1" pin=(taskset -c "$cpus")
  if [ "${2:-}" = unpinned ]; then pin=(); fi
  rm -rf "$clone"
  git clone -q --no-hardlinks "$root" "$clone"
  local list=("${steps[@]}")
  if [ ${#list[@]} -eq 0 ]; then
    mapfile -t list < <("$clone/.ci/run" --list)
  fi
  local total_wall=0 total_cpu=0 status=0
  printf '%-8s %-16s %8s %8s  %s\n' "$label" step "wall min" "CPU min" "cache hits" | tee -a "$report"
  for step in "${list[@]}"; do
    local log="$scratch/$label-$step.log" times_file="$scratch/$label-$step.time" rc=0
    ccache --zero-stats >/dev/null 2>&1 || true
    # bash's time keyword: real, user and system seconds of the step and all it waited for.
    { TIMEFORMAT='%R %U %S'; time (cd "$clone" && "${pin[@]}" .ci/run "$step" >"$log" 2>&1) ; } \
      2>"$times_file" || rc=$?
    local wall user sys cpu
    read -r wall user sys <"$times_file"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
    total_wall=$(awk -v a="$total_wall" -v b="$wall" 'BEGIN { print a + b }')
    total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { print a + b }')
    local note="" hits
    if [ "$rc" -ne 0 ]; then note="  FAILED (exit $rc, see $log)"; status=1; fi
    hits=$(cache_hits)
    printf '%-8s %-16s %8s %8s  %s%s\n' "$label" "$step" "$(minutes "$wall")" "$(minutes "$cpu")" "$hits" "$note" \
      | tee -a "$report"
  done
  printf '%-8s %-16s %8s %8s\n' "$label" total "$(minutes "$total_wall")" "$(minutes "$total_cpu")" \
    | tee -a "$report"
  return $status
}

echo "Pinned to cores $cpus; scratch folder $scratch"
overall=0
for run in "${runs[@]}"; do
  if [ "$run" = fill ]; then
    echo "Filling the cache (not timed)..."
    run_clone fill unpinned >/dev/null || overall=1
    rm -rf "$scratch/fill"
    continue
  fi
  run_clone "$run" || overall=1
  if [ "$keep" -eq 0 ]; then rm -rf "${scratch:?}/$run"; fi
done
exit $overall
