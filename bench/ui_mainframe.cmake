# The main window's frame worker: from a frame-group signal to the worker's
# return from the core's frame step, against the same step called directly.
find_package(Eigen3 REQUIRED NO_MODULE)
tarvex_add_benchmark(ui_mainframe_frame_worker ${CMAKE_CURRENT_LIST_DIR}/ui_mainframe_bench.cpp
  DEPS tarvex_ui_mainframe tarvex_app tarvex_synthetic_scene Eigen3::Eigen)
