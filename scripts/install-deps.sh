#!/usr/bin/env bash
# Installs every Debian package that building and testing Tarvex needs.
# Idempotent: packages already installed are skipped, and the package lists
# are refreshed only when something has to be installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang-format lld
  # ThreadSanitizer check of the OpenMP loops (scripts/tsan-openmp.sh)
  clang libomp-14-dev
  # libFuzzer targets of the file readers (tests/fuzz)
  libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # calibration benchmark: the reference bundle adjustment
  libceres-dev
  # core
  libssl-dev zlib1g-dev libminizip-dev
  # USB cameras
  libusb-1.0-0-dev
  # data model
  uuid-dev libeigen3-dev
  # camera library: Kalman filters of the smoothing filters, pose benchmark
  libopencv-core-dev libopencv-imgproc-dev libopencv-video-dev libopencv-calib3d-dev
  # camera library: MJPEG decoders
  libjpeg62-turbo-dev libturbojpeg0-dev
  # application core: defaults.xml
  libtinyxml-dev
  # streaming tests: a client written with Python's standard library
  python3
  # export tests: the files are read by other programs' readers
  ffmpeg python3-pil assimp-utils
  # BVH export test: three's BVH loader (from the npm registry, pinned) under Node
  nodejs
  # user interface: Qt 6 Widgets and OpenGL; the GUI tests run headless
  qt6-base-dev libqt6opengl6-dev xvfb xauth libgl1-mesa-dri fonts-liberation2
  # the record countdown's voice (Qt Multimedia; silent without an audio server)
  qt6-multimedia-dev
  # the commands' icons, drawn as SVG
  qt6-svg-dev
  # the core's OpenGL drawing: GLU, and the faces and rasteriser of its built-in fonts
  libglu1-mesa-dev libstb-dev fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Some Node.js packages bring npm with them; Debian's nodejs does not.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
