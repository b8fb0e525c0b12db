# Benchmarks of the live marker hand-off.
tarvex_add_benchmark(ActiveMarkerList ${CMAKE_CURRENT_LIST_DIR}/ActiveMarkerList_bench.cpp
                     DEPS tarvex_mocapcore)
