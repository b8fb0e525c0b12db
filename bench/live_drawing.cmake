# One frame of the live 2D camera grid (eight cameras, 1920 x 1080) against a
# plain OpenGL loop drawing the same quads. Needs an X display (the offscreen
# platform offers no OpenGL context here):
# xvfb-run -a build/<preset>/bench/bench_live_drawing
find_package(Qt6 REQUIRED COMPONENTS Gui OpenGL)
tarvex_add_benchmark(live_drawing ${CMAKE_CURRENT_LIST_DIR}/live_drawing_bench.cpp
  DEPS tarvex_app_gl tarvex_camera Qt6::Gui Qt6::OpenGL)
