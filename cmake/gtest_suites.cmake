# Writes OUT: the CTest entries of the GoogleTest suites of EXE (`PREFIX.<Suite>`), labelled LABEL, with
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

string(REPLACE "," ";" ISOLATE "${ISOLATE}")
set(content "")
# Adds one CTest entry NAME running FILTER, with extra ENVIRONMENT entries EXTRA. An entry runs up to ten
# tests; the bound is for a hang on a loaded machine, not for a slow test.
set(timeout 600)
macro(add_entry name filter extra)
  set(environment "${ENVIRONMENT}")
  list(APPEND environment ${extra})
  string(APPEND content
    "add_test([==[${name}]==] ${own_bus}[==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==] TIMEOUT ${timeout} "
    "ENVIRONMENT [==[${environment}]==])\n")
endmacro()

# Small suites that follow each other share one process (`PREFIX.<A>+<B>+...`, at most SHARD_SIZE tests in
# all): a sanitizer process costs about a second to start, and most suites hold one to three tests. A suite
# named in ISOLATE (a comma-separated list; "*" names every suite) always runs alone.
set(pack_names "")
set(pack_filter "")
set(pack_count 0)
set(own_bus "")
macro(flush_pack)
  if(pack_count GREATER 0)
    string(REPLACE ";" "+" joined "${pack_names}")
    string(REPLACE ";" ":" filter "${pack_filter}")
    set(suite_bus "${own_bus}")
    set(own_bus "")
    add_entry("${PREFIX}.${joined}" "${filter}" "")
    set(own_bus "${suite_bus}")
  endif()
  set(pack_names "")
  set(pack_filter "")
  set(pack_count 0)
endmacro()

foreach(suite IN LISTS suites)
  set(count ${count_${suite}})
  if(count LESS 1)
    set(count 1)
  endif()
  list(FIND ISOLATE "${suite}" isolated)
  list(FIND ISOLATE "*" every)
  if(NOT every EQUAL -1)
    set(isolated ${every})
  endif()
  # "bus:<suite>" runs the suite alone on a session bus of its own, for a suite that owns a well-known name
  # (a desktop service of the test's own) which another process on the shared bus would also talk to. The bus
# reads BUS_CONFIG, the test run's configuration.
  set(own_bus "")
  list(FIND ISOLATE "bus:${suite}" on_own_bus)
  if(NOT on_own_bus EQUAL -1)
    set(isolated ${on_own_bus})
    set(own_bus "dbus-run-session [==[--config-file=${BUS_CONFIG}]==] -- ")
  endif()
  if(count GREATER SHARD_SIZE OR NOT isolated EQUAL -1)
    flush_pack()
    math(EXPR shards "(${count} + ${SHARD_SIZE} - 1) / ${SHARD_SIZE}")
    if(shards LESS 2)
      add_entry("${PREFIX}.${suite}" "${suite}.*" "")
    else()
      foreach(index RANGE 1 ${shards})
        math(EXPR zero_based "${index} - 1")
        add_entry("${PREFIX}.${suite}:${index}" "${suite}.*" "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${zero_based}")
      endforeach()
    endif()
    continue()
  endif()
  math(EXPR after "${pack_count} + ${count}")
  if(after GREATER SHARD_SIZE)
    flush_pack()
  endif()
  list(APPEND pack_names "${suite}")
  list(APPEND pack_filter "${suite}.*")
  math(EXPR pack_count "${pack_count} + ${count}")
endforeach()
flush_pack()
file(WRITE "${OUT}" "${content}")
