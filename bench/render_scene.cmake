# The scene's renderables: 24 cameras of the application core, 100 markers,
# rigid bodies and a skeleton in one view against the renderer's spine drawing
# the same spheres and body lines alone. Needs an X display:
#   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/bench_render_scene
find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGL OpenGLWidgets)
tarvex_add_benchmark(render_scene ${CMAKE_CURRENT_LIST_DIR}/render_scene_bench.cpp DEPS tarvex_render tarvex_app)
