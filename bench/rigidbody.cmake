# 32 rigid bodies per frame among distractor markers, against an Eigen Umeyama
# fit of the same markers with known correspondences.
find_package(Eigen3 REQUIRED NO_MODULE)
tarvex_add_benchmark(rigidbody ${CMAKE_CURRENT_LIST_DIR}/rigidbody_bench.cpp
  DEPS tarvex_reconstruction tarvex_synthetic_scene Eigen3::Eigen)
