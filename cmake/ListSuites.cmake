# Run after a test program is linked: lists its tests and writes one CTest
# test per test suite ("<folder>.<Suite>", run with --gtest_filter=Suite.*).
# A program starting up costs far more than most of its tests under the
# sanitizers, so a suite shares one process.
#
#   cmake -D EXE=... -D FOLDER=... -D WORKDIR=... -D OUT=... -D ENVIRONMENT=... -D FIXTURES=...
#         -P ListSuites.cmake

execute_process(COMMAND "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "listing the tests of ${EXE} failed (${status}):\n${listing}${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # A suite line stands at the start ("Suite." or "Prefix/Suite/0.", perhaps
  # followed by a "# TypeParam = ..." comment); its tests are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${FOLDER}.${suite}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
      " LABELS [==[${FOLDER}]==] ENVIRONMENT [==[${ENVIRONMENT}]==]")
    if(FIXTURES)
      string(APPEND script " FIXTURES_REQUIRED [==[${FIXTURES}]==]")
    endif()
    string(APPEND script ")\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
