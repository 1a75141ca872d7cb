# Precompiled: the standard library and JSON, which nearly every file uses.
set(PARLIX_PCH_HEADERS <string> <string_view> <vector> <map> <unordered_map> <memory>
    <functional> <optional> <mutex> <cstdint> <nlohmann/json.hpp>)

# One precompiled header serves every library and one every program (test
# programs and benchmarks; with the tests it adds gtest): a header of each
# target's own cost each target a compile of several seconds. Clang takes a
# header built with fewer -D definitions than the file's own, never one built
# with another position independence (-fPIC for libraries, -fPIE for
# programs) or thread setting. So the donors carry no definitions, the
# programs' donor is a program, and a target that a dependency gives -pthread
# keeps a header of its own.
set(PARLIX_PROGRAM_PCH_HEADERS ${PARLIX_PCH_HEADERS})
if(PARLIX_TESTS)
  list(APPEND PARLIX_PROGRAM_PCH_HEADERS <gtest/gtest.h>)
endif()
set(parlix_pch_source ${CMAKE_BINARY_DIR}/parlix_pch_donor.cpp)
file(WRITE ${parlix_pch_source} "int main() { return 0; }\n")
add_library(parlix_pch OBJECT ${parlix_pch_source})
target_precompile_headers(parlix_pch PRIVATE ${PARLIX_PCH_HEADERS})
add_executable(parlix_program_pch ${parlix_pch_source})
target_precompile_headers(parlix_program_pch PRIVATE ${PARLIX_PROGRAM_PCH_HEADERS})

# parlix_use_pch(<target> <donor>), after the target's links: the donor's
# header (parlix_pch for libraries, parlix_program_pch for programs), unless a
# library it links compiles with -pthread.
function(parlix_use_pch target donor)
  get_target_property(deps ${target} LINK_LIBRARIES)
  foreach(dep IN LISTS deps)
    if(TARGET ${dep})
      get_target_property(options ${dep} INTERFACE_COMPILE_OPTIONS)
      if(options AND "-pthread" IN_LIST options)
        get_target_property(headers ${donor} PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${headers})
        return()
      endif()
    endif()
  endforeach()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# Library files compile in batches too. Each keeps its file-local helpers in a
# namespace named after the file and names them with that namespace where it
# uses them, never through a using-directive at namespace scope: a directive
# would reach the files after it in the batch, and which files share a batch
# changes whenever a file is added.
function(parlix_unity_library name)
  if(PARLIX_UNITY_LIBRARIES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${PARLIX_UNITY_BATCH})
  endif()
endfunction()

# parlix_library(<name> [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...]
#                [EXCLUDE <regex>] [NO_RECURSE] [PROGRAM <file> <program-name>])
# One static library per folder: every .cpp of the folder (recursively unless
# NO_RECURSE) that is not a test, test support, fuzz target, benchmark or
# excluded by EXCLUDE.
#  - The .cpp files of a test/ folder below it form <name>_test_support, linked
#    only into tests, fuzz targets and benchmarks, never into production.
#  - The folder's *_test.cpp files form one test executable, <name>_tests,
#    registered with CTest.
#  - PROGRAM builds <program-name> from <file> against the library.
function(parlix_library name)
  cmake_parse_arguments(ARG "NO_RECURSE" "EXCLUDE" "DEPS;PRIVATE_DEPS;TEST_DEPS;PROGRAM" ${ARGN})
  if(ARG_NO_RECURSE)
    file(GLOB all_sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  else()
    file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  endif()
  set(program_source "")
  if(ARG_PROGRAM)
    list(GET ARG_PROGRAM 0 program_source)
    list(GET ARG_PROGRAM 1 program_name)
    get_filename_component(program_source ${program_source} ABSOLUTE)
  endif()
  set(lib_sources "")
  set(test_sources "")
  set(support_sources "")
  foreach(src IN LISTS all_sources)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    if(src STREQUAL program_source)
      # the program's own main
    elseif(ARG_EXCLUDE AND rel MATCHES "${ARG_EXCLUDE}")
      # built elsewhere
    elseif(rel MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(rel MATCHES "(^|/)test/")
      list(APPEND support_sources ${src})
    elseif(rel MATCHES "_fuzz\\.cpp$" OR rel MATCHES "(^|/)fuzz/" OR rel MATCHES "_bench\\.cpp$")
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
  parlix_use_pch(${name} parlix_pch)
  parlix_unity_library(${name})

  if(support_sources)
    add_library(${name}_test_support STATIC ${support_sources})
    target_link_libraries(${name}_test_support PUBLIC ${name})
    parlix_unity_library(${name}_test_support)
  endif()

  if(ARG_PROGRAM)
    add_executable(${program_name} ${program_source})
    target_link_libraries(${program_name} PRIVATE ${name})
  endif()

  if(PARLIX_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} parlix_testing GTest::gmock)
    # Tests find their fixtures in the source tree.
    target_compile_definitions(${name}_tests PRIVATE PARLIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(support_sources)
      target_link_libraries(${name}_tests PRIVATE ${name}_test_support)
    endif()
    parlix_use_pch(${name}_tests parlix_program_pch)
    # Test files compile in batches: gtest's and the fixtures' templates are
    # instantiated once a batch instead of once a file. That is why each test
    # file keeps its helpers in a namespace named after the file.
    if(PARLIX_UNITY_TESTS)
      set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON
                            UNITY_BUILD_BATCH_SIZE ${PARLIX_UNITY_BATCH})
    endif()
    parlix_test_program(${name}_tests)
  endif()
endfunction()

# parlix_feature(<folder> [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...])
# A feature folder in one line: the library parlix_<folder> over the layers
# every feature stands on (media, Utils, data, the UI and base platform), its
# test program parlix_<folder>_tests with the UI driver, the local service and
# the shared views' test support, and parlix_<folder>_test_support from its
# test/ folder. DEPS name only what the feature adds (another platform part,
# a feature header the design allows).
function(parlix_feature folder)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  set(exclude "")
  if(ARG_EXCLUDE)
    set(exclude EXCLUDE "${ARG_EXCLUDE}")
  endif()
  parlix_library(parlix_${folder} ${exclude}
    DEPS ${ARG_DEPS} parlix_media parlix_utils parlix_data parlix_ui parlix_base
    PRIVATE_DEPS ${ARG_PRIVATE_DEPS}
    TEST_DEPS ${ARG_TEST_DEPS} parlix_testing_ui parlix_service parlix_utils_test_support)
endfunction()
