# The application core's live path: synthetic camera frames of moving rigid
# bodies, walking subjects and loose markers through the camera groups,
# reconstruction, the live markers, the skeletons and the rigid bodies, against
# the reconstruction alone.
find_package(Eigen3 REQUIRED NO_MODULE)
tarvex_add_benchmark(app_live_path ${CMAKE_CURRENT_LIST_DIR}/app_bench.cpp
  DEPS tarvex_app tarvex_synthetic_scene Eigen3::Eigen)
