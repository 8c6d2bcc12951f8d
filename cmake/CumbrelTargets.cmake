# Small helpers shared by every component's CMakeLists.txt.

# cumbrel_shared_library(NAME name OUTPUT_NAME file SOURCES ... LIBS ...)
# A deliverable shared library: symbols hidden unless the code marks them for export.
function(cumbrel_shared_library)
  cmake_parse_arguments(A "" "NAME;OUTPUT_NAME" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${A_NAME} SHARED ${A_SOURCES})
  set_target_properties(${A_NAME} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  if(A_OUTPUT_NAME)
    set_target_properties(${A_NAME} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME} PREFIX "")
  endif()
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  target_link_options(${A_NAME} PRIVATE -Wl,--no-undefined)
endfunction()

# cumbrel_glob_sources(VAR dir) — every .cpp/.c below dir, tests and benches left out.
function(cumbrel_glob_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER found EXCLUDE REGEX "(_test|_bench)\\.cpp$")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# cumbrel_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [SERIAL] [OWN_MAIN] [NO_TSAN])
# One GoogleTest executable per module; CTest runs its cases in parallel unless SERIAL.
# NO_TSAN leaves it out of the thread-sanitizer tree (tests on Qt or glib, which the
# sanitizer cannot see into).
function(cumbrel_add_test)
  cmake_parse_arguments(A "SERIAL;OWN_MAIN;NO_TSAN" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(CUMBREL_TSAN AND A_NO_TSAN)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} cumbrel_testkit GTest::gtest GTest::gmock)
  if(NOT A_OWN_MAIN)
    target_link_libraries(${A_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_sources(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tools/testkit/ipc_scope.cpp)
  if(CUMBREL_SANITIZE)
    target_sources(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tools/testkit/sanitizer/sanitizer_defaults.cpp)
  endif()
  if(CUMBREL_TSAN)
    target_sources(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tools/testkit/sanitizer/tsan_defaults.cpp)
  endif()
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  if(NOT A_LABELS)
    set(A_LABELS ${A_NAME})
  endif()
  set(props TIMEOUT ${A_TIMEOUT} LABELS ${A_LABELS})
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ${props}
    # Each variable as a property of its own: the discovered tests' property list splits a
    # semicolon inside one ENVIRONMENT value and would drop the second variable.
    ENVIRONMENT "CUMBREL_BUILD_DIR=${CMAKE_BINARY_DIR}"
    ENVIRONMENT_MODIFICATION "CUMBREL_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}")
endfunction()

# cumbrel_add_bench(NAME name SOURCES ... LIBS ...) — never run by CTest.
function(cumbrel_add_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark)
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
