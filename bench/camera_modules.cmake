# Single-camera modules: the clip's Kalman smoothing bank against a plain
# Eigen Kalman filter, and the three-marker solve against OpenCV's P3P.
find_package(Eigen3 REQUIRED NO_MODULE)
find_library(TARVEX_OPENCV_calib3d opencv_calib3d REQUIRED)
tarvex_add_benchmark(camera_modules ${CMAKE_CURRENT_LIST_DIR}/camera_modules_bench.cpp
  DEPS tarvex_camera Eigen3::Eigen ${TARVEX_OPENCV_calib3d} ${TARVEX_OPENCV_core})
target_include_directories(bench_camera_modules SYSTEM PRIVATE ${TARVEX_OPENCV_INCLUDE_DIR})
