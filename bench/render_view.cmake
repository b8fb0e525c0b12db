# One frame of the start-up 3D view (grid and eight cameras, 1920 x 1050) drawn
# by its renderables against a plain OpenGL loop drawing the same geometry.
# Needs an X display:
#   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/bench_render_view
find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGL OpenGLWidgets)
tarvex_add_benchmark(render_view ${CMAKE_CURRENT_LIST_DIR}/render_view_bench.cpp DEPS tarvex_render tarvex_app)
