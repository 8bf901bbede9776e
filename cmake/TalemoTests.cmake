# The session bus configuration of the test run: no service folders, so the bus activates nothing a test did
# not start itself (scripts/test runs the whole run on it; a test that starts a bus of its own uses it too).
set(TALEMO_TEST_BUS_CONFIG "${PROJECT_SOURCE_DIR}/tests/dbus/session.conf")

# talemo_test_area(<name> LABEL <label> DIRS <dir>... LIBS <lib>... [ISOLATE <suite>...])
# One test executable per area: every *_test.cpp under tests/<dir> goes into talemo_<name>_tests, linked
# with the layers named in LIBS (shared libraries in the test build) and the shared test support. CTest gets
# one entry per test suite or per run of small suites (`<name>.<A>+<B>`, running `--gtest_filter=A.*:B.*`),
# so suites still run in parallel, a failure names its suite, and few processes pay the sanitizer start-up.
# A suite named in ISOLATE always runs in a process of its own (one that leaves the process unusable for
# others, e.g. by closing the session bus a library holds); one named "bus:<suite>" also gets a session bus
# of its own.
function(talemo_test_area name)
  cmake_parse_arguments(ARG "" "LABEL" "DIRS;EXCLUDE;LIBS;ISOLATE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*_test.cpp")
    foreach(excluded IN LISTS ARG_EXCLUDE)
      list(FILTER found EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/${excluded}/")
    endforeach()
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  set(exe talemo_${name}_tests)
  add_executable(${exe} ${sources})
  talemo_unity(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} talemo_test_support GTest::gtest GTest::gmock)
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${name})
  endif()
  talemo_register_suites(${exe} ${name} ${ARG_LABEL} ${ARG_ISOLATE})
endfunction()

# talemo_register_suites(<exe> <prefix> <label> [<isolated suite>...])
# After each link the executable lists its tests; the list becomes a CTest script with one entry per suite.
function(talemo_register_suites exe prefix label)
  string(REPLACE ";" "," isolate "${ARGN}")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake")
  set(environment "QT_QPA_PLATFORM=offscreen;TALEMO_SOURCE_DIR=${PROJECT_SOURCE_DIR};TALEMO_DISABLE_SOUND=1")
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DPREFIX=${prefix} -DLABEL=${label}
            "-DENVIRONMENT=${environment}" "-DISOLATE=${isolate}" "-DBUS_CONFIG=${TALEMO_TEST_BUS_CONFIG}" -DSHARD_SIZE=10 -DOUT=${script}
            -P "${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake"
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
