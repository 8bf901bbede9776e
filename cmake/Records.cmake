# Record generation: *.records schemas are turned into a header and a source file in the build tree by
# tools/recordgen (see tools/recordgen/README.md).
#
# talemo_generate_records(<target> [ROOT <dir>] [OUT <dir>] [DIRS <dir>...] [USING <library>...])
#   Generates every schema under ROOT (default: src/) into OUT (default: <build>/generated), keeping the
#   schema's path below ROOT: src/core/contracts/user.records gives core/contracts/user.gen.h and .gen.cpp,
#   included as "core/contracts/user.gen.h". OUT becomes a public include folder of <target>.
#   Imports inside a schema are looked up under ROOT first, then under src/, so a schema of tests may import
#   the application's schemas; headers beside such schemas are found by their names. Each output is rebuilt
#   when its schema, an imported schema or the generator changes. DIRS (folders below ROOT) limits the
#   schemas to those folders, so each layer generates its own records.
#   The generated sources are compiled in an object library <target>_records, in unity batches (they share
#   the heavy JSON headers), and linked into <target>. USING names the libraries whose headers they need
#   besides Qt Core and the JSON library (the tests' records name talemo_app for the application's records).
function(talemo_generate_records target)
  cmake_parse_arguments(ARG "" "ROOT;OUT" "USING;DIRS" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT "${PROJECT_SOURCE_DIR}/src")
  endif()
  if(NOT ARG_OUT)
    set(ARG_OUT "${PROJECT_BINARY_DIR}/generated")
  endif()
  if(ARG_DIRS)
    set(schemas)
    foreach(dir IN LISTS ARG_DIRS)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS "${ARG_ROOT}/${dir}/*.records")
      list(APPEND schemas ${found})
    endforeach()
  else()
    file(GLOB_RECURSE schemas CONFIGURE_DEPENDS "${ARG_ROOT}/*.records")
  endif()
  file(GLOB_RECURSE generator_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tools/recordgen/*.py")
  set(import_args --import-root "${ARG_ROOT}")
  if(NOT ARG_ROOT STREQUAL "${PROJECT_SOURCE_DIR}/src")
    list(APPEND import_args --import-root "${PROJECT_SOURCE_DIR}/src")
  endif()
  set(outputs)
  foreach(schema IN LISTS schemas)
    file(RELATIVE_PATH rel "${ARG_ROOT}" "${schema}")
    string(REGEX REPLACE "\\.records$" "" stem "${rel}")
    set(h "${ARG_OUT}/${stem}.gen.h")
    set(cpp "${ARG_OUT}/${stem}.gen.cpp")
    set(dep "${ARG_OUT}/${stem}.gen.d")
    add_custom_command(
      OUTPUT "${h}" "${cpp}"
      COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/recordgen/recordgen.py"
              --schema "${schema}" --header "${h}" --source "${cpp}" --include-name "${stem}.gen.h"
              ${import_args} --depfile "${dep}"
      DEPENDS "${schema}" ${generator_sources}
      DEPFILE "${dep}"
      COMMENT "recordgen ${rel}"
      VERBATIM)
    list(APPEND outputs "${h}" "${cpp}")
  endforeach()
  target_include_directories(${target} PUBLIC "${ARG_OUT}")
  if(NOT outputs)
    return()
  endif()

  set(records ${target}_records)
  add_library(${records} OBJECT ${outputs})
  set_target_properties(${records} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    AUTOMOC OFF
    UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${records} PRIVATE "${ARG_OUT}" "${PROJECT_SOURCE_DIR}/src" "${ARG_ROOT}")
  target_compile_definitions(${records} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_link_libraries(${records} PRIVATE Qt6::Core nlohmann_json::nlohmann_json ${ARG_USING})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${records}>)
  if(NOT ARG_ROOT STREQUAL "${PROJECT_SOURCE_DIR}/src")
    # Hand-written headers that such schemas name with "extern" sit beside them.
    target_include_directories(${target} PRIVATE "${ARG_ROOT}")
  endif()
endfunction()
