include_guard(GLOBAL)
find_package(Qt6 REQUIRED COMPONENTS Widgets)

# The main of the user-interface test programs: a QApplication on the
# offscreen platform (unless QT_QPA_PLATFORM says otherwise), and any Qt
# warning fails the running test; Qt's headers precompiled.
tarvex_add_test_main(tarvex_qt_test_main ${CMAKE_CURRENT_LIST_DIR}/QtTestMain.cpp QT
  DEPS Qt6::Widgets PRECOMPILE <QtCore> <QtGui> <QtWidgets>)
# Qt's OpenGL headers, among those, read GL_GLEXT_PROTOTYPES, which the renderer
# defines for whatever uses it: every user-interface test is compiled with it,
# so that one precompiled header serves those that draw and those that do not.
target_compile_definitions(tarvex_qt_test_main PUBLIC GL_GLEXT_PROTOTYPES)

# tarvex_add_qt_tests(<subsystem> DEPS libs... [SEPARATE files...] [XVFB]): as tarvex_add_tests, with
# the Qt test main instead of the plain one, and Qt's moc over the test files
# and the folder's headers (shared test headers may declare QObject classes).
# XVFB: the tests draw with OpenGL and run on an X server of their own
# (scripts/xvfb-test.sh, which lets the server pick a free display: xvfb-run -a
# runs out of display numbers to try when many tests start at once; 24-bit
# screen, Mesa's software renderer) instead of the offscreen platform.
set(XVFB_RUN ${PROJECT_SOURCE_DIR}/scripts/xvfb-test.sh)
function(tarvex_add_qt_tests subsystem)
  cmake_parse_arguments(ARG "XVFB" "" "DEPS;SEPARATE" ${ARGN})
  file(GLOB test_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_XVFB)
    # Mesa keeps two small blocks of its GLX state to the end of the
    # process; the fast unwinder cannot see past Mesa's frames, so no
    # suppression can name them (and the slow one makes a test take
    # minutes): leak checking is off for these programs only. llvmpipe
    # rasterises in the drawing thread: with its own thread pool, closing the
    # X display at the end of a program now and then waits forever for a
    # rasteriser thread that waits on its pool's barrier (seen under load).
    set(platform QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0
                 ASAN_OPTIONS=detect_leaks=0)
  else()
    set(platform QT_QPA_PLATFORM=offscreen)
  endif()
  tarvex_add_tests(${subsystem} DEPS ${ARG_DEPS} Qt6::Widgets AUTOMOC
    MAIN tarvex_qt_test_main
    PROGRAM_SOURCES ${test_headers}
    ENVIRONMENT ${platform}
    SEPARATE ${ARG_SEPARATE})
  if(ARG_XVFB)
    # Each file's test runs its program on that server (see tarvex_add_tests):
    # the batched files through the folder's program, the separate ones
    # through their object libraries.
    set(emulator "${XVFB_RUN};-a;-s;-screen 0 1280x1024x24")
    set_target_properties(${TARVEX_TEST_PROGRAM} PROPERTIES TARVEX_TEST_EMULATOR "${emulator}")
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "OBJECT_LIBRARY")
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
      endif()
    endforeach()
  endif()
  set(TARVEX_TEST_PROGRAM ${TARVEX_TEST_PROGRAM} PARENT_SCOPE)
endfunction()
