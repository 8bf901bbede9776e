# talemo_test_area(<name> LABEL <label> DIRS <dir>... LIBS <lib>...)
# One test executable per area: every *_test.cpp under tests/<dir> goes into talemo_<name>_tests, linked
# with the layers named in LIBS (shared libraries in the test build) and the shared test support. CTest gets one entry per test suite
# (`<name>.<Suite>`, running `--gtest_filter=<Suite>.*`): a process per suite keeps start-up costs small
# while suites still run in parallel and a failure names its suite.
function(talemo_test_area name)
  cmake_parse_arguments(ARG "" "LABEL" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*_test.cpp")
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
  talemo_register_suites(${exe} ${name} ${ARG_LABEL})
endfunction()

# talemo_register_suites(<exe> <prefix> <label>)
# After each link the executable lists its tests; the list becomes a CTest script with one entry per suite.
function(talemo_register_suites exe prefix label)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake")
  set(environment "QT_QPA_PLATFORM=offscreen;TALEMO_SOURCE_DIR=${PROJECT_SOURCE_DIR};TALEMO_DISABLE_SOUND=1")
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DPREFIX=${prefix} -DLABEL=${label}
            "-DENVIRONMENT=${environment}" -DSHARD_SIZE=10 -DOUT=${script}
            -P "${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake"
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
