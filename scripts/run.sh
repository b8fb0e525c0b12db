#!/usr/bin/env bash
# Installs what the build needs, builds the program optimised and starts it.
# Arguments are passed on to the program (try --help), but for the emulator's
# --cameras N (1 to 24, default 8) and --rate HZ (its frame rate, default 100).
#
# With no tracking camera attached, the script first starts the device
# emulator (test infrastructure, not part of the program): eight emulated
# Ethernet cameras at 100 Hz (or as many as --cameras says, at --rate)
# filming a synthetic scene (moving markers, a rigid body and a walking
# subject) on the loopback subnet 127.0.77.0/24, and stops it when the
# program ends. The emulator writes the scene's project file (the cameras
# calibrated to the scene's rig, reconstruction on, the rigid body and the
# subject's skeleton as assets) to build/release/emulator/<scene>.qpj, and
# the program opens it once the cameras have settled, unless a file is named
# on the command line. TARVEX_EMULATOR_SCENE chooses the scene (default demo).
# It decides by looking for a USB device of the cameras' vendor ids (1f5e,
# 1f5f) in /sys/bus/usb/devices; Ethernet cameras cannot be seen from here, so
# TARVEX_EMULATOR=0 keeps the emulator off (and TARVEX_EMULATOR=1 starts it
# even with a USB camera attached). The program is told to look for cameras
# on the emulator's subnet through TARVEX_NETWORK_ADAPTERS, which names the
# adapter 127.0.77.10/255.255.255.0 in place of the machine's own.
set -euo pipefail
cd "$(dirname "$0")/.."

# The emulator's options are taken out; the rest goes to the program.
cameras=8
rate=100
arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cameras|--rate)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a number" >&2; exit 2; }
      value="$2"; option="$1"; shift 2 ;;
    --cameras=*|--rate=*) value="${1#*=}"; option="${1%%=*}"; shift ;;
    *) arguments+=("$1"); shift; continue ;;
  esac
  case "$value" in ''|*[!0-9]*) echo "run.sh: $option takes a number, not '$value'" >&2; exit 2 ;; esac
  if [ "$option" = --cameras ]; then cameras="$value"; else rate="$value"; fi
done
if [ "$cameras" -lt 1 ] || [ "$cameras" -gt 24 ]; then
  echo "run.sh: --cameras takes 1 to 24" >&2; exit 2
fi
if [ "$rate" -lt 1 ]; then echo "run.sh: --rate takes a rate above 0" >&2; exit 2; fi
set -- "${arguments[@]}"
scripts/install-deps.sh

program=build/release/ui/mainframe/tarvex
emulator=build/release/tools/device_emulator/tarvex-device-emulator
cmake --preset release -DTARVEX_BUILD_TOOLS=ON >/dev/null

for argument in "$@"; do
  case "$argument" in
    --help|-h|--version)
      cmake --build --preset release --target tarvex
      exec "$program" "$@" ;;
  esac
done
cmake --build --preset release --target tarvex tarvex-device-emulator

camera_attached() {
  local vendor
  for vendor in /sys/bus/usb/devices/*/idVendor; do
    [ -r "$vendor" ] || continue
    case "$(cat "$vendor")" in 1f5e|1f5f) return 0 ;; esac
  done
  return 1
}

use_emulator="${TARVEX_EMULATOR:-auto}"
if [ "$use_emulator" = auto ]; then
  if camera_attached; then use_emulator=0; else use_emulator=1; fi
fi
if [ "$use_emulator" != 1 ]; then
  exec "$program" "$@"
fi

# A file named on the command line is opened in place of the scene's project.
named_file=0
for argument in "$@"; do
  case "$argument" in -*) ;; *) named_file=1 ;; esac
done
scene="${TARVEX_EMULATOR_SCENE:-demo}"
project_folder="$PWD/build/release/emulator"
project="$project_folder/$scene.qpj"
mkdir -p "$project_folder"
project_arguments=()
if [ "$named_file" = 0 ]; then
  project_arguments=(--project "$project")
fi

subnet=127.0.77
ready=$(mktemp)
"$emulator" --scene "$subnet" --scene-name "$scene" --cameras "$cameras" --rate "$rate" \
  "${project_arguments[@]}" >"$ready" &
emulator_pid=$!
stop_emulator() {
  kill "$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" 2>/dev/null || true
  rm -f "$ready"
}
trap stop_emulator EXIT
trap 'exit 130' INT TERM
for _ in $(seq 100); do
  grep -q ready "$ready" && break
  kill -0 "$emulator_pid" 2>/dev/null || { echo "run.sh: the device emulator did not start" >&2; exit 1; }
  sleep 0.1
done
echo "run.sh: no camera attached; the device emulator's $cameras cameras film the $scene scene at $rate Hz on $subnet.0/24" >&2
program_arguments=("$@")
if [ "$named_file" = 0 ]; then
  program_arguments=("$@" "$project")
  echo "run.sh: the program opens $project (the emulated cameras calibrated) once they have settled" >&2
fi
TARVEX_NETWORK_ADAPTERS="emulator=$subnet.10/255.255.255.0" "$program" "${program_arguments[@]}"
