# The program's dark chrome: painting the demo window in the program's style
# against the same window built from plain Qt widgets in Qt's Fusion style.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
tarvex_add_benchmark(ui_widgets_paint ${CMAKE_CURRENT_LIST_DIR}/ui_widgets_bench.cpp
  DEPS tarvex_widget_demo tarvex_ui_widgets Qt6::Widgets)
