include_guard(GLOBAL)
find_package(Qt6 REQUIRED COMPONENTS Widgets)

# The main of every user-interface test program: a QApplication on the
# offscreen platform (unless QT_QPA_PLATFORM says otherwise), and any Qt
# warning fails the running test.
add_library(tarvex_qt_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/QtTestMain.cpp)
target_link_libraries(tarvex_qt_test_main PUBLIC Qt6::Widgets GTest::gtest)

# tarvex_add_qt_tests(<subsystem> DEPS libs... [XVFB]): as tarvex_add_tests, with
# the Qt test main instead of GoogleTest's. XVFB: the tests draw with OpenGL and
# run on an X server of their own (xvfb-run -a, 24-bit screen, Mesa's software
# renderer) instead of the offscreen platform.
find_program(XVFB_RUN xvfb-run)
function(tarvex_add_qt_tests subsystem)
  cmake_parse_arguments(ARG "XVFB" "" "DEPS" ${ARGN})
  file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  # Shared test headers may declare QObject classes: every program gets them moc'ed.
  file(GLOB test_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(file IN LISTS test_files)
    get_filename_component(stem ${file} NAME_WE)
    string(REGEX REPLACE "_test$" "" class ${stem})
    string(REPLACE "/" "_" target ${subsystem}_${class}_test)
    add_executable(${target} ${file} ${test_headers} $<TARGET_OBJECTS:tarvex_qt_test_main>)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_compile_options(${target} PRIVATE ${TARVEX_WARNINGS})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} Qt6::Widgets GTest::gtest GTest::gmock)
    target_compile_definitions(${target} PRIVATE TARVEX_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/screenshots")
    if(ARG_XVFB)
      add_test(NAME ${subsystem}/${class}
               COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${target}>)
      # Mesa keeps two small blocks of its GLX state to the end of the
      # process; the fast unwinder cannot see past Mesa's frames, so no
      # suppression can name them (and the slow one makes a test take
      # minutes): leak checking is off for these programs only.
      set(platform "QT_QPA_PLATFORM=xcb;LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe;ASAN_OPTIONS=detect_leaks=0")
    else()
      add_test(NAME ${subsystem}/${class} COMMAND ${target})
      set(platform "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${subsystem}/${class} PROPERTIES TIMEOUT 300
                         ENVIRONMENT "${platform};TARVEX_NETWORK_ADAPTERS=none")
  endforeach()
endfunction()
