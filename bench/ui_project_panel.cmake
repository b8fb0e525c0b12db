# The project panel's rebuild of a large project against filling a plain item
# model with the same rows.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
tarvex_add_benchmark(ui_project_panel_rebuild ${CMAKE_CURRENT_LIST_DIR}/ui_project_panel_bench.cpp
  DEPS tarvex_ui_panes Qt6::Widgets)
