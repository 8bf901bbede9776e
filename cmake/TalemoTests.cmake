# talemo_test_area(<name> LABEL <label> DIRS <dir>... [LIBS <lib>...])
# One test executable per area: every *_test.cpp under tests/<dir> goes into talemo_<name>_tests,
# linked with the app library and the shared test support, and registered with CTest.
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
  target_link_libraries(${exe} PRIVATE talemo_app talemo_test_support GTest::gtest GTest::gmock ${ARG_LIBS})
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${name})
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TALEMO_SOURCE_DIR=${PROJECT_SOURCE_DIR};TALEMO_DISABLE_SOUND=1")
endfunction()
