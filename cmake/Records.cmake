# Record generation: *.records schemas are turned into a header and a source file in the build tree by
# tools/recordgen (see tools/recordgen/README.md).
#
# talemo_generate_records(<target> [ROOT <dir>] [OUT <dir>])
#   Generates every schema under ROOT (default: src/) into OUT (default: <build>/generated), keeping the
#   schema's path below ROOT: src/core/contracts/user.records gives core/contracts/user.gen.h and .gen.cpp,
#   included as "core/contracts/user.gen.h". The sources join <target>; OUT becomes a public include folder.
#   Imports inside a schema are looked up under ROOT first, then under src/, so a schema of tests may import
#   the application's schemas; headers beside such schemas are found by their names. Each output is rebuilt when its schema, an imported schema or the generator
#   changes.
function(talemo_generate_records target)
  cmake_parse_arguments(ARG "" "ROOT;OUT" "" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT "${PROJECT_SOURCE_DIR}/src")
  endif()
  if(NOT ARG_OUT)
    set(ARG_OUT "${PROJECT_BINARY_DIR}/generated")
  endif()
  file(GLOB_RECURSE schemas CONFIGURE_DEPENDS "${ARG_ROOT}/*.records")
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
  if(outputs)
    target_sources(${target} PRIVATE ${outputs})
  endif()
  target_include_directories(${target} PUBLIC "${ARG_OUT}")
  if(NOT ARG_ROOT STREQUAL "${PROJECT_SOURCE_DIR}/src")
    # Hand-written headers that such schemas name with "extern" sit beside them.
    target_include_directories(${target} PRIVATE "${ARG_ROOT}")
  endif()
endfunction()
