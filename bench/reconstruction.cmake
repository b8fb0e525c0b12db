# The two reconstruction engines on synthetic frames, against each other and a
# naive triangulation of the same rays with known correspondences.
find_package(Eigen3 REQUIRED NO_MODULE)
tarvex_add_benchmark(reconstruction ${CMAKE_CURRENT_LIST_DIR}/reconstruction_bench.cpp
  DEPS tarvex_reconstruction tarvex_synthetic_scene Eigen3::Eigen)
