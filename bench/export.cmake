# The export writers on a long take against fwrite of the same bytes.
find_package(GTest REQUIRED)
tarvex_add_benchmark(export ${CMAKE_CURRENT_LIST_DIR}/export_bench.cpp
  DEPS tarvex_export GTest::gtest)
