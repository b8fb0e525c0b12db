# The select tool: a rectangle selection over 1,000 markers, 32 rigid bodies and
# two skeletons against a plain loop testing the same points against the same
# four planes. Needs no display.
find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGL OpenGLWidgets)
tarvex_add_benchmark(render_select ${CMAKE_CURRENT_LIST_DIR}/render_select_bench.cpp DEPS tarvex_render)
