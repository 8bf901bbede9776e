# Record generation: every *.records schema under src/ is turned into a header and a source file in the
# build tree by tools/recordgen. talemo_generate_records(<target>) adds the outputs to the target.
function(talemo_generate_records target)
  file(GLOB_RECURSE schemas CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.records")
  file(GLOB_RECURSE generator_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tools/recordgen/*.py")
  set(out_root "${PROJECT_BINARY_DIR}/generated")
  set(outputs)
  foreach(schema IN LISTS schemas)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/src" "${schema}")
    string(REGEX REPLACE "\\.records$" "" stem "${rel}")
    set(h "${out_root}/${stem}.gen.h")
    set(cpp "${out_root}/${stem}.gen.cpp")
    add_custom_command(
      OUTPUT "${h}" "${cpp}"
      COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/recordgen/recordgen.py"
              --schema "${schema}" --header "${h}" --source "${cpp}" --include-name "${stem}.gen.h"
      DEPENDS "${schema}" ${generator_sources}
      COMMENT "recordgen ${rel}"
      VERBATIM)
    list(APPEND outputs "${h}" "${cpp}")
  endforeach()
  if(outputs)
    target_sources(${target} PRIVATE ${outputs})
  endif()
  target_include_directories(${target} PUBLIC "${out_root}")
endfunction()
