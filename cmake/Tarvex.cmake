# Shared build helpers: one call declares a subsystem library, one call
# declares the tests of a folder.

# Deleting an object whose type is incomplete there skips its destructor: an
# error, not a warning.
set(TARVEX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Werror=delete-incomplete)
# clang checks the lock annotations (core/ThreadSafety.h): a guarded member
# used without its lock, or a lock left held, fails the build.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND TARVEX_WARNINGS -Wthread-safety -Werror=thread-safety)
endif()

# The sanitizer builds keep line tables, which their reports need, and by
# default no more: full debug information makes compiling and linking them a
# good deal slower. -DTARVEX_SANITIZER_DEBUG_INFO=-g keeps the variables too,
# for a debugger.
set(TARVEX_SANITIZER_DEBUG_INFO -g1 CACHE STRING "Debug information of the sanitizer builds (-g1: lines only; -g: also variables)")
if(TARVEX_SANITIZE STREQUAL "thread")
  set(TARVEX_SANITIZER_FLAGS -fsanitize=thread ${TARVEX_SANITIZER_DEBUG_INFO} -O1)
elseif(TARVEX_SANITIZE)
  set(TARVEX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                             -fno-omit-frame-pointer ${TARVEX_SANITIZER_DEBUG_INFO} -O1)
else()
  set(TARVEX_SANITIZER_FLAGS "")
endif()
add_compile_options(${TARVEX_SANITIZER_FLAGS})
add_link_options(${TARVEX_SANITIZER_FLAGS})

# A library declared with BATCH compiles its sources TARVEX_LIBRARY_BATCH_SIZE
# at a time in one unit: a generated source in the build folder that includes
# them by their path below the source tree (so that the compiler cache finds it
# again from another folder). The files of such a library keep the names of
# their file-local helpers apart, as one unit asks (scripts/check-batch-names.py
# finds names that two of them define). A source with compile settings of its
# own (the source properties in TARVEX_SOURCE_COMPILE_PROPERTIES, set before
# the library is declared) is compiled alone with them; setting one on a
# batched source afterwards fails the configuration, as the batch would not
# take it.
set(TARVEX_LIBRARY_BATCH_SIZE 6 CACHE STRING "Sources of a BATCH library compiled together in one unit (1: each file alone)")
set(TARVEX_SOURCE_COMPILE_PROPERTIES
  COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS)

# _tarvex_own_compile_settings(<file> <result>): whether the source <file> has
# compile settings of its own.
function(_tarvex_own_compile_settings file result)
  set(own OFF)
  foreach(property IN LISTS TARVEX_SOURCE_COMPILE_PROPERTIES)
    get_source_file_property(value ${file} ${property})
    if(value)
      set(own ON)
    endif()
  endforeach()
  set(${result} ${own} PARENT_SCOPE)
endfunction()

# _tarvex_check_batched(<library> <files...>): run at the end of the folder
# that declared <library>: no batched file took compile settings of its own.
function(_tarvex_check_batched library)
  foreach(file IN LISTS ARGN)
    _tarvex_own_compile_settings(${file} own)
    if(own)
      message(FATAL_ERROR "tarvex_add_library(${library}): ${file} has compile settings of its "
                          "own, set after the library was declared: set them before, so that the "
                          "file is compiled alone with them, not in a batch")
    endif()
  endforeach()
endfunction()

# The headers that most library sources include, precompiled once per build
# and reused by every library of a kind (see _tarvex_library_precompiled):
# "std" the standard library's most used parts, "eigen" those and Eigen's,
# "qt" those and Qt's (a library that lists Qt6::Widgets or Eigen3::Eigen among
# its dependencies is of that kind). The compiler cache reuses compilations
# with a precompiled header only with sloppiness pch_defines and time_macros
# (see CMakeLists.txt).
set(TARVEX_LIBRARY_PRECOMPILED_HEADERS_std
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstring> <functional> <map>
  <memory> <mutex> <string> <thread> <vector>)
set(TARVEX_LIBRARY_PRECOMPILED_HEADERS_eigen ${TARVEX_LIBRARY_PRECOMPILED_HEADERS_std}
  <Eigen/Core> <Eigen/Geometry>)
set(TARVEX_LIBRARY_PRECOMPILED_HEADERS_qt ${TARVEX_LIBRARY_PRECOMPILED_HEADERS_std}
  <QtCore> <QtGui> <QtWidgets>)

# _tarvex_library_precompiled(<library> <deps...>): has the static <library>
# reuse the precompiled headers of its kind, made by the object library
# tarvex_library_pch_<kind> on first use. GCC uses a precompiled header only
# where every macro defined when it was made is defined alike and no macro it
# reads is defined otherwise (it falls back to the headers, with a warning of
# -Winvalid-pch, where not): the "qt" kind is made with the macros of Qt's
# Widgets alone, which every Qt library has, and with GL_GLEXT_PROTOTYPES,
# which Qt's OpenGL headers read and the renderer defines for what uses it, so
# every Qt library is compiled with it. A library on OpenMP (whose _OPENMP Eigen
# reads) keeps its headers. The clang builds (ThreadSanitizer, fuzzing) compile
# without: clang's precompiled headers hold the absolute paths of their
# headers, so that a build in another folder would find no compilation that
# used one in the compiler cache.
function(_tarvex_library_precompiled library)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR "OpenMP::OpenMP_CXX" IN_LIST ARGN)
    return()
  endif()
  set(kind std)
  if("Qt6::Widgets" IN_LIST ARGN)
    set(kind qt)
  elseif("Eigen3::Eigen" IN_LIST ARGN)
    set(kind eigen)
  endif()
  set(provider tarvex_library_pch_${kind})
  if(NOT TARGET ${provider})
    set(source ${PROJECT_BINARY_DIR}/library_pch/${kind}.cpp)
    file(CONFIGURE OUTPUT ${source}
         CONTENT "// Generated by the build (see cmake/Tarvex.cmake): makes the libraries' precompiled headers.\n")
    add_library(${provider} OBJECT ${source})
    target_compile_options(${provider} PRIVATE ${TARVEX_WARNINGS})
    if(kind STREQUAL qt)
      target_link_libraries(${provider} PRIVATE Qt6::Widgets)
      target_compile_definitions(${provider} PRIVATE GL_GLEXT_PROTOTYPES)
    elseif(kind STREQUAL eigen)
      target_link_libraries(${provider} PRIVATE Eigen3::Eigen)
    endif()
    target_precompile_headers(${provider} PRIVATE ${TARVEX_LIBRARY_PRECOMPILED_HEADERS_${kind}})
  endif()
  if(kind STREQUAL qt)
    target_compile_definitions(${library} PRIVATE GL_GLEXT_PROTOTYPES)
  endif()
  target_precompile_headers(${library} REUSE_FROM ${provider})
endfunction()

# tarvex_add_library(<name> [SOURCES files...] [PUBLIC_DEPS libs...] [PRIVATE_DEPS libs...] [BATCH])
# Declares the static library tarvex_<name>. Without SOURCES, every .cpp file of
# the calling folder is compiled. Its sources reuse the precompiled headers of
# its kind (see _tarvex_library_precompiled); a source with the source property
# SKIP_PRECOMPILE_HEADERS set before is compiled alone without.
function(tarvex_add_library name)
  cmake_parse_arguments(ARG "BATCH" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(ARG_BATCH AND TARVEX_LIBRARY_BATCH_SIZE GREATER 1)
    # Sources made by the build stay apart: they are outside the source tree;
    # so do sources with compile settings of their own.
    set(batches "")
    set(sources "")
    foreach(file IN LISTS ARG_SOURCES)
      get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      string(FIND "${file}" "${PROJECT_SOURCE_DIR}/" at)
      set(own OFF)
      if(EXISTS ${file})
        _tarvex_own_compile_settings(${file} own)
      endif()
      if(file MATCHES "\\.cpp$" AND at EQUAL 0 AND EXISTS ${file} AND NOT own)
        list(APPEND sources ${file})
      else()
        list(APPEND batches ${file})
      endif()
    endforeach()
    set(ARG_SOURCES ${sources})
    if(sources)
      # The arguments of a deferred call are read when it runs: written out now.
      list(JOIN sources "]] [[" quoted)
      cmake_language(EVAL CODE "cmake_language(DEFER CALL _tarvex_check_batched [[${name}]] [[${quoted}]])")
    endif()
    list(SORT ARG_SOURCES)
    set(batch 0)
    while(ARG_SOURCES)
      list(LENGTH ARG_SOURCES count)
      if(count GREATER TARVEX_LIBRARY_BATCH_SIZE)
        list(SUBLIST ARG_SOURCES 0 ${TARVEX_LIBRARY_BATCH_SIZE} files)
        list(SUBLIST ARG_SOURCES ${TARVEX_LIBRARY_BATCH_SIZE} -1 ARG_SOURCES)
      else()
        set(files ${ARG_SOURCES})
        set(ARG_SOURCES "")
      endif()
      set(text "// Generated by the build (see cmake/Tarvex.cmake): sources compiled as one.\n")
      foreach(file IN LISTS files)
        file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${file})
        string(APPEND text "#include \"${path}\"\n")
      endforeach()
      set(source ${CMAKE_CURRENT_BINARY_DIR}/tarvex_${name}_batch${batch}.cpp)
      file(CONFIGURE OUTPUT ${source} CONTENT "${text}" @ONLY)
      # The files stay sources, not compiled there but read by moc.
      set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
      list(APPEND batches ${source} ${files})
      math(EXPR batch "${batch} + 1")
    endwhile()
    set(ARG_SOURCES ${batches})
  endif()
  add_library(tarvex_${name} STATIC ${ARG_SOURCES})
  target_include_directories(tarvex_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(tarvex_${name} PRIVATE ${TARVEX_WARNINGS})
  target_link_libraries(tarvex_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  # The fuzz build (tests/fuzz, clang only) instruments every library, so each
  # reader's fuzzer is guided by coverage of the code it reaches.
  if(TARVEX_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(tarvex_${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  _tarvex_library_precompiled(tarvex_${name} ${ARG_PUBLIC_DEPS} ${ARG_PRIVATE_DEPS})
endfunction()

# The headers every test file is compiled with, precompiled once per build:
# the test framework and the standard library's most used parts. A test main
# (tarvex_add_test_main) may add heavy headers of its own (Eigen, Qt). The
# compiler cache reuses compilations with a precompiled header only with
# sloppiness pch_defines and time_macros (see CMakeLists.txt).
set(TARVEX_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <set> <sstream> <string>
  <thread> <unordered_map> <vector>)

# _tarvex_test_objects(<target> <automoc>): compiles the object library
# <target> as for a test program: position-independent as an executable, not as
# a shared library (Qt's libraries ask the latter of what uses them).
# In the AddressSanitizer build the test files themselves leave out UBSan's
# checks, which cost a test file about as much to compile as everything else
# together; the libraries they test keep both sanitizers, and the test files
# keep AddressSanitizer. With GCC they are optimised for debugging (-Og) there,
# not with the libraries' -O1: a test file's code (assertions, fixtures) does
# little of a test's work, and -O1 took half as long again to compile it.
function(_tarvex_test_objects target automoc)
  if(NOT automoc)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} BEFORE PRIVATE -fPIE)
  endif()
  target_compile_options(${target} PRIVATE ${TARVEX_WARNINGS})
  if(TARVEX_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_compile_options(${target} PRIVATE -Og)
    endif()
  endif()
endfunction()

# tarvex_add_test_main(<name> <source> [DEPS libs...] [PRECOMPILE headers...] [QT])
# The object library <name>: a test programs' main, compiled once, and the
# precompiled headers (TARVEX_TEST_PRECOMPILED_HEADERS and PRECOMPILE, in the
# form <Eigen/Core>) that the test files of the programs using it reuse. DEPS
# give the include folders those headers need; QT: the main and the files are
# compiled as Qt asks.
function(tarvex_add_test_main name source)
  cmake_parse_arguments(ARG "QT" "" "DEPS;PRECOMPILE" ${ARGN})
  add_library(${name} OBJECT ${source})
  _tarvex_test_objects(${name} "${ARG_QT}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # clang's precompiled headers hold the absolute paths of their headers, so
  # that a build in another folder (CI's fresh clone) would find no compilation
  # that used one in the compiler cache: the clang builds (ThreadSanitizer,
  # fuzzing) compile the test files without.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_precompile_headers(${name} PRIVATE ${TARVEX_TEST_PRECOMPILED_HEADERS} ${ARG_PRECOMPILE})
  endif()
  set_target_properties(${name} PROPERTIES TARVEX_QT "${ARG_QT}")
endfunction()

# _tarvex_test_program(<program> <main> <deps> <sources> <automoc> <qt>): a test
# program of tarvex_add_tests, made of the test main and further sources; the
# test files' objects are linked to it afterwards (an object library linked
# directly brings its objects).
function(_tarvex_test_program program main deps sources automoc qt)
  add_executable(${program} ${sources})
  _tarvex_test_objects(${program} "${qt}")
  target_link_libraries(${program} PRIVATE ${deps} ${main})
  if(automoc)
    set_target_properties(${program} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# A build may take only some test files: TARVEX_TEST_FILES, a regular
# expression over the CTest names, chooses them (empty: all).
set(TARVEX_TEST_FILES "" CACHE STRING "Regular expression choosing the tests to build by CTest name (empty: all)")

# Timing-sensitive test files carry the CTest label "timing": those that start
# or wait on threads, OpenMP loops, sockets, child programs, clocks or timers,
# and those that solve a smaller problem under the sanitizers
# (TARVEX_SANITIZED_BUILD). A file is recognised by its text matching
# TARVEX_TIMING_TEST_PATTERN (read at configure time, which an edit of a test
# file brings about). The sanitizers hide
# timing faults by slowing everything down, so the optimised CI step
# (preset release-timing) builds and runs these files only, with
# TARVEX_TIMING_TESTS_ONLY.
set(TARVEX_TIMING_TEST_PATTERN
  "thread|Thread|WaitFor|wait_for|wait_until|sleep_for|steady_clock|QTimer|qWait|[Ss]ocket|Emulator|omp_|WorkerPool|std::async|std::future|[Tt]imeout|TARVEX_SANITIZED_BUILD")
option(TARVEX_TIMING_TESTS_ONLY "Build and register only the timing-sensitive test files (label timing)" OFF)

# Test files are compiled in batches: one compilation of TARVEX_TEST_BATCH_SIZE
# files of a folder pays for the framework's, Qt's and the libraries' headers,
# and the code generated from them, once instead of once a file (about half the
# compiling of a cold build). A batch is a generated source in the build folder
# that includes its files by their path below the source tree (so that the
# compiler cache finds it again from another folder): first every header its
# files include, then each file inside a namespace of its own
# (tarvex_test_<file>), so that the files' helpers, anonymous namespaces and
# using-directives stay apart as if compiled alone. A file that reopens a
# namespace of the libraries at its top (to reach a test peer, say) cannot be
# wrapped so: it comes last in its batch, as it stands, at most one in a batch.
set(TARVEX_TEST_BATCH_SIZE 6 CACHE STRING "Test files of a folder compiled together in one unit (1: each file alone)")

# _tarvex_test_batch_source(<output> <files...>): writes the batch source
# <output> (only when its text changes) for the test files given, the one to
# leave unwrapped last.
function(_tarvex_test_batch_source output)
  set(headers "")
  set(body "")
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${file})
    get_property(open SOURCE ${file} PROPERTY TARVEX_OPENS_NAMESPACE)
    if(open)
      string(APPEND body "#include \"${path}\"\n")
      continue()
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*(<[^>]+>|\"[^\"]+\")")
    get_filename_component(folder ${file} DIRECTORY)
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" header "${line}")
      string(REGEX REPLACE "^(<[^>]+>|\"[^\"]+\").*$" "\\1" header "${header}")
      if(header MATCHES "\\.moc\"$")
        continue()  # Qt's moc output for the file's own classes: in place
      endif()
      if(header MATCHES "^\"(.*)\"$")
        # A header beside the file: found there first, as the compiler would.
        set(beside ${folder}/${CMAKE_MATCH_1})
        if(EXISTS ${beside})
          file(RELATIVE_PATH local ${PROJECT_SOURCE_DIR} ${beside})
          set(header "\"${local}\"")
        endif()
      endif()
      if(NOT header IN_LIST headers)
        list(APPEND headers "${header}")
      endif()
    endforeach()
    get_filename_component(stem ${file} NAME_WE)
    string(MAKE_C_IDENTIFIER "tarvex_test_${stem}" wrapper)
    string(APPEND body "namespace ${wrapper} {\n#include \"${path}\"\n}  // namespace ${wrapper}\n")
  endforeach()
  set(text "// Generated by the build (see cmake/Tarvex.cmake): test files compiled as one.\n")
  foreach(header IN LISTS headers)
    string(APPEND text "#include ${header}\n")
  endforeach()
  string(APPEND text "${body}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()

# _tarvex_test_object_library(<target> <main> <deps> <automoc> <qt> <sources...>):
# the object library of one test file or of one batch.
function(_tarvex_test_object_library target main deps automoc qt)
  add_library(${target} OBJECT ${ARGN})
  _tarvex_test_objects(${target} "${qt}")
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_precompile_headers(${target} REUSE_FROM ${main})
  endif()
  target_link_libraries(${target} PRIVATE ${deps} ${main})
  # A test that runs minutes under the sanitizers solves a smaller problem
  # there, with the same assertions: its file asks with #ifdef
  # TARVEX_SANITIZED_BUILD, and keeps the full size in the optimised build.
  if(TARVEX_SANITIZE)
    target_compile_definitions(${target} PRIVATE TARVEX_SANITIZED_BUILD)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(automoc)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# tarvex_add_tests(<subsystem> DEPS libs... [MAIN test-main] [PROGRAM_SOURCES files...]
#                  [ENVIRONMENT vars...] [SEPARATE files...] [AUTOMOC])
# All <Class>_test.cpp files of the calling folder are linked into one test
# program, tests_<folder> (its name is in TARVEX_TEST_PROGRAM afterwards), and
# each file is registered with CTest as <subsystem>/<Class>: that test runs the
# program with --test-file=<Class>_test.cpp, which selects the tests defined in
# that file (tests/TestFiles.h). The files are compiled in batches (see
# TARVEX_TEST_BATCH_SIZE). A new test file dropped into the folder is picked up
# at the next build. The files of a folder share one program: keep each file's
# helpers in an anonymous namespace.
#   MAIN             the programs' main and precompiled headers, made with
#                    tarvex_add_test_main (default tarvex_test_main;
#                    tarvex_test_main_eigen adds Eigen's headers, see
#                    tests/CMakeLists.txt)
#   PROGRAM_SOURCES  further sources compiled once into the program
#   ENVIRONMENT      more environment for the tests, beside the defaults
#   SEPARATE         files compiled alone, as the object library
#                    <subsystem>_<Class>_test ("/" made "_"), which takes the
#                    file's own compile definitions, libraries, dependencies
#                    and properties (a CROSSCOMPILING_EMULATOR to run its test
#                    under) with the target_* commands
#   AUTOMOC          Qt's moc runs over the test files and program sources
function(tarvex_add_tests subsystem)
  cmake_parse_arguments(ARG "AUTOMOC" "MAIN" "DEPS;PROGRAM_SOURCES;ENVIRONMENT;SEPARATE" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN tarvex_test_main)
  endif()
  get_target_property(qt ${ARG_MAIN} TARVEX_QT)
  set(environment "")
  foreach(variable IN LISTS ARG_ENVIRONMENT)
    string(APPEND environment ";${variable}")
  endforeach()
  file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  # What is read from the files here (their headers for the batches, their
  # labels, their own programs) follows each edit: an edit configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${test_files})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" program "tests_${folder}")
  foreach(name IN LISTS ARG_SEPARATE)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name})
      message(FATAL_ERROR "tarvex_add_tests(${subsystem}): no test file ${name} to compile separately")
    endif()
  endforeach()

  _tarvex_test_program(${program} "${ARG_MAIN}" "${ARG_DEPS}" "${ARG_PROGRAM_SOURCES}" "${ARG_AUTOMOC}" "${qt}")
  set(program_used OFF)

  # Which files run in which program, which are built, and which are batched.
  set(wrapped "")
  set(opening "")
  foreach(file IN LISTS test_files)
    get_filename_component(name ${file} NAME)
    get_filename_component(stem ${file} NAME_WE)
    string(REGEX REPLACE "_test$" "" class ${stem})
    set(target ${subsystem}_${class}_test)
    string(REPLACE "/" "_" target ${target})
    file(READ ${file} content)
    # A file that changes the whole program it is in gets a program of its own:
    # one that replaces the allocation operators or sets the sanitizers'
    # defaults, and one that registers application modules with the
    # process-wide module factory (every core made in the program would create
    # them, in the tests of the other files too), or the program's panes with
    # the main window's pane factories (every main window would get them).
    set(file_program ${program})
    if(content MATCHES "operator new|operator delete|san_default_options|san_default_suppressions|cModuleSource|RegisterStubCalibrationModule|RegisterModulePanes|Panes::Register\\(")
      set(file_program ${program}_${class})
      _tarvex_test_program(${file_program} "${ARG_MAIN}" "${ARG_DEPS}" "${ARG_PROGRAM_SOURCES}" "${ARG_AUTOMOC}" "${qt}")
    endif()
    set(timing OFF)
    if(content MATCHES "${TARVEX_TIMING_TEST_PATTERN}")
      set(timing ON)
    endif()
    set(chosen ON)
    if((TARVEX_TEST_FILES AND NOT "${subsystem}/${class}" MATCHES "${TARVEX_TEST_FILES}")
       OR (TARVEX_TIMING_TESTS_ONLY AND NOT timing))
      set(chosen OFF)
    endif()
    set(separate OFF)
    if(name IN_LIST ARG_SEPARATE OR NOT file_program STREQUAL program OR TARVEX_TEST_BATCH_SIZE LESS_EQUAL 1)
      set(separate ON)
    endif()

    if(separate)
      _tarvex_test_object_library(${target} "${ARG_MAIN}" "${ARG_DEPS}" "${ARG_AUTOMOC}" "${qt}" ${file})
      set(object_target ${target})
      if(chosen)
        target_link_libraries(${file_program} PRIVATE ${target})
      else()
        # Not chosen for this build: neither compiled nor run.
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
        if(NOT file_program STREQUAL program)
          set_target_properties(${file_program} PROPERTIES EXCLUDE_FROM_ALL ON)
        endif()
      endif()
    elseif(chosen)
      if(content MATCHES "(^|\n)namespace[ \t]+[A-Za-z_][A-Za-z_0-9:]*[ \t]*{")
        set_property(SOURCE ${file} PROPERTY TARVEX_OPENS_NAMESPACE ON)
        list(APPEND opening ${file})
      else()
        list(APPEND wrapped ${file})
      endif()
    endif()
    if(chosen AND file_program STREQUAL program)
      set(program_used ON)
    endif()

    # A file's object library or batch may name a program to run the test under
    # (its CROSSCOMPILING_EMULATOR property, e.g. xvfb-run), as for a program of
    # its own; a batch's is the folder's (see tarvex_add_qt_tests).
    if(separate)
      set(emulator $<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>)
    else()
      set(emulator $<TARGET_PROPERTY:${program},TARVEX_TEST_EMULATOR>)
    endif()
    add_test(NAME ${subsystem}/${class}
             COMMAND ${emulator} $<TARGET_FILE:${file_program}> --test-file=${name}
             COMMAND_EXPAND_LISTS)
    if(timing)
      set_tests_properties(${subsystem}/${class} PROPERTIES LABELS timing)
    endif()
    if(NOT chosen)
      set_tests_properties(${subsystem}/${class} PROPERTIES DISABLED ON)
    endif()
    # No test may reach a real network adapter by accident (see NetworkAdapters.h).
    # OpenMP workers sleep rather than spin between loops: tests run side by side,
    # and spinning workers of one test starve the others (and themselves).
    # Paths of the build and the source tree reach the tests in their
    # environment, never compiled in (tests/support/TestPaths.h): a compiled
    # path would make every build folder recompile the file.
    set_tests_properties(${subsystem}/${class} PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVEX_NETWORK_ADAPTERS=none;OMP_WAIT_POLICY=PASSIVE;TARVEX_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/screenshots${environment}")
  endforeach()

  # The batches: up to TARVEX_TEST_BATCH_SIZE files, of which at most one (the
  # last) reopens a namespace.
  set(batch 0)
  while(wrapped OR opening)
    set(files "")
    list(LENGTH wrapped count)
    if(opening)
      math(EXPR take "${TARVEX_TEST_BATCH_SIZE} - 1")
    else()
      set(take ${TARVEX_TEST_BATCH_SIZE})
    endif()
    if(take GREATER count)
      set(take ${count})
    endif()
    if(take EQUAL count)
      set(files ${wrapped})
      set(wrapped "")
    elseif(take GREATER 0)
      list(SUBLIST wrapped 0 ${take} files)
      list(SUBLIST wrapped ${take} -1 wrapped)
    endif()
    if(opening)
      list(POP_FRONT opening last)
      list(APPEND files ${last})
    endif()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${program}_batch${batch}.cpp)
    _tarvex_test_batch_source(${source} ${files})
    set(target ${program}_batch${batch})
    # The files themselves are the batch's sources too, not compiled there but
    # read by moc and the build's dependency scan.
    set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
    _tarvex_test_object_library(${target} "${ARG_MAIN}" "${ARG_DEPS}" "${ARG_AUTOMOC}" "${qt}" ${source} ${files})
    target_link_libraries(${program} PRIVATE ${target})
    math(EXPR batch "${batch} + 1")
  endwhile()

  if(NOT program_used AND (TARVEX_TEST_FILES OR TARVEX_TIMING_TESTS_ONLY))
    # No file of this build runs in the folder's program.
    set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set(TARVEX_TEST_PROGRAM ${program} PARENT_SCOPE)
endfunction()

# tarvex_add_benchmark(<name> <source> DEPS libs...)
function(tarvex_add_benchmark name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(bench_${name} ${source})
  target_compile_options(bench_${name} PRIVATE ${TARVEX_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
