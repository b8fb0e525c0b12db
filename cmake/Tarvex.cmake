# Shared build helpers: one call declares a subsystem library, one call
# declares the tests of a folder.

set(TARVEX_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(TARVEX_SANITIZE STREQUAL "thread")
  set(TARVEX_SANITIZER_FLAGS -fsanitize=thread -g -O1)
elseif(TARVEX_SANITIZE)
  set(TARVEX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                             -fno-omit-frame-pointer -g -O1)
else()
  set(TARVEX_SANITIZER_FLAGS "")
endif()
add_compile_options(${TARVEX_SANITIZER_FLAGS})
add_link_options(${TARVEX_SANITIZER_FLAGS})

# tarvex_add_library(<name> [SOURCES files...] [PUBLIC_DEPS libs...] [PRIVATE_DEPS libs...])
# Declares the static library tarvex_<name>. Without SOURCES, every .cpp file of
# the calling folder is compiled.
function(tarvex_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
endfunction()

# tarvex_add_tests(<subsystem> DEPS libs...)
# Every <Class>_test.cpp file of the calling folder becomes one test program,
# registered with CTest as <subsystem>/<Class>.
function(tarvex_add_tests subsystem)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(file IN LISTS test_files)
    get_filename_component(stem ${file} NAME_WE)
    string(REGEX REPLACE "_test$" "" class ${stem})
    set(target ${subsystem}_${class}_test)
    string(REPLACE "/" "_" target ${target})
    add_executable(${target} ${file})
    target_compile_options(${target} PRIVATE ${TARVEX_WARNINGS})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${subsystem}/${class} COMMAND ${target})
    # No test may reach a real network adapter by accident (see NetworkAdapters.h).
    # OpenMP workers sleep rather than spin between loops: tests run side by side,
    # and spinning workers of one test starve the others (and themselves).
    set_tests_properties(${subsystem}/${class} PROPERTIES TIMEOUT 300
                         ENVIRONMENT "TARVEX_NETWORK_ADAPTERS=none;OMP_WAIT_POLICY=PASSIVE")
  endforeach()
endfunction()

# tarvex_add_benchmark(<name> <source> DEPS libs...)
function(tarvex_add_benchmark name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(bench_${name} ${source})
  target_compile_options(bench_${name} PRIVATE ${TARVEX_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
