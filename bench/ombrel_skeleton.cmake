# The joint-chain skeleton adapter: one inline solve per frame for 1, 2 and 4
# skeletons, as a share of the 240 Hz frame period.
tarvex_add_benchmark(ombrel_skeleton ${CMAKE_CURRENT_LIST_DIR}/ombrel_skeleton_bench.cpp DEPS tarvex_solver)
