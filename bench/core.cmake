# Benchmarks of the core layer.
tarvex_add_benchmark(cSerializer ${CMAKE_CURRENT_LIST_DIR}/cSerializer_bench.cpp DEPS tarvex_core)
