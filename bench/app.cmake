# The application core's live path: synthetic frame groups through the camera
# groups, reconstruction and the core's frame processing to live markers and
# rigid bodies, against the reconstruction alone.
find_package(Eigen3 REQUIRED NO_MODULE)
tarvex_add_benchmark(app_live_path ${CMAKE_CURRENT_LIST_DIR}/app_bench.cpp
  DEPS tarvex_app tarvex_synthetic_scene Eigen3::Eigen)
