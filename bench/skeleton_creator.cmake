# Skeleton creation per template on a frame of 100 markers, against the 240 Hz frame period.
tarvex_add_benchmark(skeleton_creator ${CMAKE_CURRENT_LIST_DIR}/skeleton_creator_bench.cpp
  DEPS tarvex_skeleton tarvex_synthetic_scene)
