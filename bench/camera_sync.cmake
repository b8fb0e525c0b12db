# Frame synchronisers and MJPEG decoders, each against a reference.
find_package(JPEG REQUIRED)
find_library(TARVEX_BENCH_TURBOJPEG turbojpeg REQUIRED)
tarvex_add_benchmark(camera_sync ${CMAKE_CURRENT_LIST_DIR}/camera_sync_bench.cpp
  DEPS tarvex_camera JPEG::JPEG ${TARVEX_BENCH_TURBOJPEG})
