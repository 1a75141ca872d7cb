# Precompiled per target: the standard library and JSON, which nearly every file uses.
set(PARLIX_PCH_HEADERS <string> <string_view> <vector> <map> <unordered_map> <memory>
    <functional> <optional> <mutex> <cstdint> <nlohmann/json.hpp>)

# parlix_library(<name> [DEPS ...] [PRIVATE_DEPS ...])
# One static library per folder: every .cpp of the folder (recursively) that is
# not a test, fuzz target or benchmark. The folder's *_test.cpp files form one
# test executable, <name>_tests, registered with CTest.
function(parlix_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(lib_sources "")
  set(test_sources "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(src MATCHES "_fuzz\\.cpp$" OR src MATCHES "/fuzz/" OR src MATCHES "_bench\\.cpp$")
      # built elsewhere
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  if(NOT lib_sources)
    # A folder whose code has not come yet still yields a linkable library.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${placeholder} "// no sources yet\n")
    list(APPEND lib_sources ${placeholder})
  endif()
  add_library(${name} STATIC ${lib_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_precompile_headers(${name} PRIVATE ${PARLIX_PCH_HEADERS})
  if(PARLIX_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} parlix_testing GTest::gmock)
    target_precompile_headers(${name}_tests PRIVATE ${PARLIX_PCH_HEADERS} <gtest/gtest.h>)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  endif()
endfunction()
