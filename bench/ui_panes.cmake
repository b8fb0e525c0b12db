# The device panes' tick work: the camera records' refresh and the status
# log's rebuild against filling a plain item model with the same rows.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
tarvex_add_benchmark(ui_panes_tick ${CMAKE_CURRENT_LIST_DIR}/ui_panes_bench.cpp
  DEPS tarvex_ui_panes Qt6::Widgets)
