# Runs the host program once and checks how it ends (a CTest script, run with cmake -P).
#   -DHOST=<path of talemo> -DVERSION=<project version> -DCASE=version|badProfile
#
# version:    "--version" prints exactly one line, "talemo <version>", and exits with 0.
# badProfile: a TALEMO_PROFILE that could lead out of the application folder is refused with exit code 2
#             and a message naming the variable, before anything else starts.

if(CASE STREQUAL "version")
  unset(ENV{TALEMO_PROFILE})
  execute_process(COMMAND "${HOST}" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "talemo --version exited with ${rc}\nstdout: ${out}\nstderr: ${err}")
  endif()
  if(NOT out STREQUAL "talemo ${VERSION}\n")
    message(FATAL_ERROR "talemo --version printed \"${out}\" instead of one line \"talemo ${VERSION}\"")
  endif()
elseif(CASE STREQUAL "badProfile")
  set(ENV{TALEMO_PROFILE} "../../etc")
  execute_process(COMMAND "${HOST}" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 2)
    message(FATAL_ERROR "a bad TALEMO_PROFILE gave exit code ${rc} instead of 2\nstdout: ${out}\nstderr: ${err}")
  endif()
  if(NOT err MATCHES "TALEMO_PROFILE is not a valid profile name")
    message(FATAL_ERROR "a bad TALEMO_PROFILE was refused without a clear message: ${err}")
  endif()
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "a bad TALEMO_PROFILE still started the program: ${out}")
  endif()
else()
  message(FATAL_ERROR "host_check: unknown CASE \"${CASE}\"")
endif()
