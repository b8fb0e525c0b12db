# The 2-D camera view: 24 cameras of 100 objects each drawn by the core with
# every overlay on, against the same pass with the overlays off. Needs an X
# display (the offscreen platform offers no OpenGL context here):
# xvfb-run -a build/<preset>/bench/bench_camera_views
find_package(Qt6 REQUIRED COMPONENTS Gui OpenGL)
tarvex_add_benchmark(camera_views ${CMAKE_CURRENT_LIST_DIR}/camera_views_bench.cpp
  DEPS tarvex_app_gl tarvex_camera Qt6::Gui Qt6::OpenGL)
