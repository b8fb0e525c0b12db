#!/usr/bin/env bash
# Runs the tests of the code with OpenMP loops under ThreadSanitizer, built with
# clang against LLVM's OpenMP run time, whose ThreadSanitizer tool (libarcher)
# tells the sanitizer about the run time's own barriers and forks. GCC's run
# time has no such support: under GCC's ThreadSanitizer build those loops run
# serially (see reconstruction/CMakeLists.txt and calibration/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset tsan-openmp >/dev/null
cmake --build --preset tsan-openmp -j "${TARVEX_JOBS:-3}" --target \
  reconstruction_CPointCloudEngine2_test reconstruction_CPointCloudEngine2Tracks_test \
  calibration_cCalibrationSolver2_test
ctest --preset tsan-openmp -R '^(reconstruction/CPointCloudEngine2|calibration/cCalibrationSolver2$)'
