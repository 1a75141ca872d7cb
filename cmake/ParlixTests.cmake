# How a test program's tests are registered with CTest (see test_groups.py):
# one process per test file instead of one per test, except the tests on real
# time, which run one per process.
#
# Labels:
#   realtime  the test needs real time: SIP cores, the media relay, the mixing
#             room, tones heard through sinks, the browser. Each holds a
#             slot of the resource `realtime`; the scripts run CTest at twice
#             the cores with a slot a core (scripts/ctest-resources), so two of
#             them never share a core while mock-time tests fill the rest.
#             A plain `ctest` without that resource file runs them as any other test.
#   threads   the test runs code on real threads (scripts/stress and the
#             ThreadSanitizer run choose these).

# Test files (relative to the source root) whose tests run on real time.
set(PARLIX_REALTIME_TEST_FILES
  "^calls/.*_e2e_test\\.cpp$"
  "^calls/media/(MediaManager|RelayClient)_test\\.cpp$"
  "^service/(MediaRelay|ConferenceMixer|ConferenceBridge)_test\\.cpp$"
  "^sdk/Core/Manager/SIPManager_test\\.cpp$")
# Test files (relative to the source root) long enough to run one process per
# test suite, so no one process nears the time limit.
set(PARLIX_SPLIT_TEST_FILES
  "^testing/crawl/AppCrawl_test\\.cpp$")
# A test uses real threads when its name says so or its file starts threads,
# a local service or a socket's I/O thread.
set(PARLIX_THREADS_TEST_NAMES "Thread|RealQueue|RealDispatch|RealTime")
set(PARLIX_THREADS_TEST_SOURCES
  "std::thread|std::jthread|std::async|RealTimeLocalService|IoThread|ServiceHost|LocalService")

find_package(Python3 COMPONENTS Interpreter REQUIRED)

# parlix_test_program(<target>): registers the GoogleTest program <target>.
function(parlix_test_program target)
  list(JOIN PARLIX_REALTIME_TEST_FILES "|" realtime_files)
  list(JOIN PARLIX_SPLIT_TEST_FILES "|" split_files)
  # A sanitizer's build runs every test several times slower.
  math(EXPR timeout "300 * ${PARLIX_TIME_SCALE}")
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${ctest_file}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/test_groups.py
            --program $<TARGET_FILE:${target}> --out ${ctest_file}
            --source-root ${PROJECT_SOURCE_DIR} --working-directory ${CMAKE_CURRENT_BINARY_DIR}
            --realtime-files ${realtime_files}
            --split-files ${split_files}
            --threads-names ${PARLIX_THREADS_TEST_NAMES} --threads-sources ${PARLIX_THREADS_TEST_SOURCES}
            --timeout ${timeout}
    COMMENT "Listing the tests of ${target}"
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS \"${ctest_file}\")\n"
       "  include(\"${ctest_file}\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
