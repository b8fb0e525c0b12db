#!/usr/bin/env bash
# Builds every libFuzzer target of the readers (clang, preset "fuzz") and runs
# each for a bounded time on a copy of its committed seed inputs
# (tests/fuzz/corpus/<target>/), several targets at once:
#   scripts/fuzz.sh [seconds]     seconds per target, default 60
#   scripts/fuzz.sh 600 app_take_fuzz camera_mjpeg_fuzz    only these targets
# Fails when a target crashes, leaks, breaks one of its own checks, hangs or
# reports anything under AddressSanitizer or UBSan, and when a fuzz target has
# no seed folder. The committed seeds are never grown; what a failing run
# found is kept in build/fuzz/findings/<target>/ with the run's log.
# TARVEX_FUZZ_JOBS sets how many targets run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-60}"
shift || true
jobs="${TARVEX_FUZZ_JOBS:-$(nproc)}"
corpus="$root/tests/fuzz/corpus"
findings="$root/build/fuzz/findings"

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
# Every executable target named *_fuzz of the fuzz build.
mapfile -t all < <(ninja -C build/fuzz -t targets all | sed -n 's/^\([a-z0-9_]*_fuzz\): phony$/\1/p' |
                   grep -v '^cmake_object_order' | sort -u)
if [ "$#" -gt 0 ]; then targets=("$@"); else targets=("${all[@]}"); fi
for t in "${targets[@]}"; do
  if [ ! -d "$corpus/$t" ] || [ -z "$(ls -A "$corpus/$t")" ]; then
    echo "fuzz: $t has no seed inputs in tests/fuzz/corpus/$t" >&2
    exit 1
  fi
done
cmake --build --preset fuzz -j "${TARVEX_JOBS:-3}" --target "${targets[@]}"

# The targets write their files many times a second: a memory file system keeps
# that fast where there is one.
scratch="$(mktemp -d -p /dev/shm tarvex-fuzz.XXXXXX 2>/dev/null || mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
rm -rf "$findings"

run_one() {
  local t="$1" exe work
  exe="$(find "$root/build/fuzz/tests" -type f -name "$t" -perm -u+x | head -n 1)"
  work="$scratch/$t"
  mkdir -p "$work/corpus" "$work/home/.config" "$work/home/.local/share" "$work/artifacts" "$work/tmp"
  cp -r "$corpus/$t/." "$work/corpus/"
  local started=$SECONDS status=0
  # Each target runs in its own folder with its own home: the readers of user
  # files and the application core find only what the target writes there.
  (cd "$work" && TMPDIR="$work/tmp" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
     XDG_DATA_HOME="$work/home/.local/share" TARVEX_NETWORK_ADAPTERS=none OMP_WAIT_POLICY=PASSIVE \
     ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1" \
     UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
     timeout -k 10 $((seconds * 3 + 120)) "$exe" -max_total_time="$seconds" -timeout=60 \
       -rss_limit_mb=2048 -print_funcs=0 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
       "$work/corpus" >"$work/log" 2>&1) || status=$?
  if [ "$status" -eq 0 ] && grep -qE 'ERROR: (Address|Leak|Memory|Thread)Sanitizer|runtime error:' "$work/log"; then
    status=99
  fi
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)"
  if [ "$status" -eq 0 ]; then
    printf 'fuzz: %-32s clean   %8s runs in %3ds\n' "$t" "${runs:-?}" $((SECONDS - started))
  else
    mkdir -p "$findings/$t"
    cp "$work/log" "$findings/$t/log"
    cp -r "$work/artifacts/." "$findings/$t/" 2>/dev/null || true
    printf 'fuzz: %-32s FAILED  (exit %d; log and inputs in build/fuzz/findings/%s)\n' "$t" "$status" "$t"
    grep -E 'ERROR:|SUMMARY:|runtime error:|deadly signal|Test unit written' "$work/log" | head -n 8 | sed 's/^/    /'
    return 1
  fi
}
export -f run_one
export root scratch corpus findings seconds

started=$SECONDS
failed=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || failed=1
echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at once: $((SECONDS - started))s"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: FAILED (see build/fuzz/findings/)" >&2
  exit 1
fi
