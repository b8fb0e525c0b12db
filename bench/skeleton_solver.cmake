# The skeleton solver's live step, inline, for 1, 2 and 4 walking subjects, as a
# share of the 240 Hz frame period.
tarvex_add_benchmark(skeleton_solver ${CMAKE_CURRENT_LIST_DIR}/skeleton_solver_bench.cpp
  DEPS tarvex_skeleton tarvex_synthetic_scene)
