# The ball finder on a 640 x 480 frame with a 100 x 100 search window, with and
# without RANSAC, against OpenCV's Canny and contour search on the same window.
tarvex_add_benchmark(modules ${CMAKE_CURRENT_LIST_DIR}/modules_bench.cpp
  DEPS tarvex_modules tarvex_synthetic_scene)
