# A camera group's coverage grid (24 cameras, resolution 60) against a plain
# loop of the same frustum tests.
find_package(Eigen3 REQUIRED NO_MODULE)
tarvex_add_benchmark(app_coverage ${CMAKE_CURRENT_LIST_DIR}/app_coverage_bench.cpp
  DEPS tarvex_app tarvex_synthetic_scene Eigen3::Eigen)
