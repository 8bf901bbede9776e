# Writes OUT: one CTest entry per GoogleTest suite of EXE (`PREFIX.<Suite>`), labelled LABEL, with
# ENVIRONMENT (a ;-list). A suite of more than SHARD_SIZE tests is split into GoogleTest shards
# (`PREFIX.<Suite>:<n>`), so one long suite does not set the wall time of the whole run. Run at build time,
# after EXE is linked.
if(NOT SHARD_SIZE)
  set(SHARD_SIZE 10)
endif()
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  ENCODING UTF-8)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot (typed suites add "  # TypeParam = ...");
  # test lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  math(EXPR shards "(${count_${suite}} + ${SHARD_SIZE} - 1) / ${SHARD_SIZE}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  foreach(index RANGE 1 ${shards})
    set(test "${PREFIX}.${suite}")
    set(environment "${ENVIRONMENT}")
    if(shards GREATER 1)
      set(test "${test}:${index}")
      math(EXPR zero_based "${index} - 1")
      list(APPEND environment "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${zero_based}")
    endif()
    string(APPEND content
      "add_test([==[${test}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES LABELS [==[${LABEL}]==] TIMEOUT 300 "
      "ENVIRONMENT [==[${environment}]==])\n")
  endforeach()
endforeach()
file(WRITE "${OUT}" "${content}")
