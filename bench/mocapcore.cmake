# Benchmarks of the data model.
tarvex_add_benchmark(Channel ${CMAKE_CURRENT_LIST_DIR}/Channel_bench.cpp DEPS tarvex_mocapcore)
