# Both wand-calibration variants on 8 cameras x 2000 wand samples, each against
# a Ceres bundle adjustment of the same observations.
find_package(Ceres REQUIRED)
tarvex_add_benchmark(calibration ${CMAKE_CURRENT_LIST_DIR}/calibration_bench.cpp
  DEPS tarvex_calibration tarvex_synthetic_scene Ceres::ceres)
