# The skeleton solver's per-frame marker clustering and prediction matching.
tarvex_add_benchmark(skeleton ${CMAKE_CURRENT_LIST_DIR}/skeleton_bench.cpp DEPS tarvex_skeleton)
# A skeleton's world matrices and markers per frame, against the same chain in Eigen.
find_package(Eigen3 REQUIRED NO_MODULE)
tarvex_add_benchmark(skeleton_model ${CMAKE_CURRENT_LIST_DIR}/skeleton_model_bench.cpp
  DEPS tarvex_skeleton Eigen3::Eigen)
# Fitting all bones of a 21-bone skeleton, against Eigen's umeyama per bone.
tarvex_add_benchmark(skeleton_fit ${CMAKE_CURRENT_LIST_DIR}/skeleton_fit_bench.cpp
  DEPS tarvex_skeleton Eigen3::Eigen)
