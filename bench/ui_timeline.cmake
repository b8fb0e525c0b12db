# The graph editor: the cursor-only update of a Tracks View with 1,000 markers
# against a full render of the same view, in the same run. Needs an X display:
# xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/bench_ui_timeline_cursor
find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGL OpenGLWidgets)
tarvex_add_benchmark(ui_timeline_cursor ${CMAKE_CURRENT_LIST_DIR}/ui_timeline_bench.cpp DEPS tarvex_ui_timeline)
