# The per-frame hooks of the marker trajectorizer, the marker history and the
# volume accuracy tool on a frame of 100 markers, against the application
# core's live path for one frame of the same scene (camera frames through the
# camera group, reconstruction and the live markers), side by side.
find_package(Eigen3 REQUIRED NO_MODULE)
tarvex_add_benchmark(modules_hooks ${CMAKE_CURRENT_LIST_DIR}/modules_hooks_bench.cpp
  DEPS tarvex_modules tarvex_calibration tarvex_app tarvex_synthetic_scene Eigen3::Eigen)
