# talemo_unity(<target> <source>...)
# With TALEMO_UNITY, compiles the target's sources in batches of at most eight (a unity build). Batches are
# chosen by tools/unity_groups.py so that no two sources of a batch define the same file-local name and each
# source sees only the using-directives it names; sources that define macros, and sources not named here
# (generated ones), compile alone.
function(talemo_unity target)
  if(NOT TALEMO_UNITY)
    return()
  endif()
  set(cpp_sources ${ARGN})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(NOT cpp_sources)
    return()
  endif()
  # A change of the batching script re-runs the configure step, as a changed source list does.
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/tools/unity_groups.py")
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/unity_groups.py" 8 ${cpp_sources}
    OUTPUT_VARIABLE assignment
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tools/unity_groups.py failed for ${target}")
  endif()
  string(REPLACE "\n" ";" lines "${assignment}")
  # A batch includes its sources in the target's source order: give the target the order printed.
  get_target_property(ordered ${target} SOURCES)
  list(REMOVE_ITEM ordered ${cpp_sources})
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9]+|-) (.+)$")
      list(APPEND ordered "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${ordered})
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9]+|-) (.+)$")
      if(CMAKE_MATCH_1 STREQUAL "-")
        set_source_files_properties("${CMAKE_MATCH_2}" TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      else()
        set_source_files_properties("${CMAKE_MATCH_2}" TARGET_DIRECTORY ${target}
          PROPERTIES UNITY_GROUP "${target}_${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
