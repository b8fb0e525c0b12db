# Benchmarks of the editing operations on a large take.
tarvex_add_benchmark(mocapcore_ops ${CMAKE_CURRENT_LIST_DIR}/mocapcore_ops_bench.cpp
  DEPS tarvex_mocapcore)
