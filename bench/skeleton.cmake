# The skeleton solver's per-frame marker clustering and prediction matching.
tarvex_add_benchmark(skeleton ${CMAKE_CURRENT_LIST_DIR}/skeleton_bench.cpp DEPS tarvex_skeleton)
