# The renderer: one view with 500 spheres and 2,000 lines drawn through the
# engine against the same geometry drawn by a minimal plain OpenGL loop. Needs
# an X display: xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/bench_render_frame
find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGL OpenGLWidgets)
tarvex_add_benchmark(render_frame ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp DEPS tarvex_render)
