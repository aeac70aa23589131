# Folder-driven targets: every source file in a library's folders belongs to it,
# so adding a file needs no edit here.

set(TM_SOURCE_GLOBS *.cpp *.c)

function(tm_collect out)
  set(files)
  foreach(dir IN LISTS ARGN)
    foreach(pattern IN LISTS TM_SOURCE_GLOBS)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/${pattern}")
      list(APPEND files ${found})
    endforeach()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# tm_library(name DIRS dir... DEPS target... [EXCLUDE regex...])
function(tm_library name)
  cmake_parse_arguments(L "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  tm_collect(files ${L_DIRS})
  foreach(pattern IN LISTS L_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT files)
    set(stub "${PROJECT_BINARY_DIR}/stubs/${name}_empty.cpp")
    file(WRITE "${stub}" "// ${name} has no sources yet\n")
    set(files "${stub}")
  endif()
  add_library(${name} STATIC ${files})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
endfunction()

# Every tools/<name>.cpp is one command-line program.
function(tm_tools)
  file(GLOB programs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tools/*.cpp")
  foreach(src IN LISTS programs)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE toolkit)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  endforeach()
endfunction()

# One test program per folder under tests/, labelled with the folder's name.
# A folder may hold a "data" subfolder of fixtures; tests find it through
# TM_TEST_DATA_DIR and the source root through TM_SOURCE_DIR.
function(tm_tests)
  file(GLOB dirs LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/tests/*")
  foreach(dir IN LISTS dirs)
    if(NOT IS_DIRECTORY "${dir}")
      continue()
    endif()
    get_filename_component(folder "${dir}" NAME)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
    if(NOT srcs)
      continue()
    endif()
    set(target tests_${folder})
    add_executable(${target} ${srcs})
    target_link_libraries(${target} PRIVATE toolkit GTest::gtest GTest::gmock GTest::gtest_main)
    if(TM_SANITIZE)
      # Test code itself gains little from optimisation and compiles twice as
      # fast without it; the libraries under test keep their flags.
      target_compile_options(${target} PRIVATE -O0)
    endif()
    target_compile_definitions(${target} PRIVATE
      TM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TM_TEST_DATA_DIR="${dir}/data")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
    # Test programs start faster without position-independent code: the
    # loader has far fewer relocations to apply.
    target_link_options(${target} PRIVATE -no-pie)
    # One CTest test per test suite, listed once the program is linked.
    set(environment "SDL_AUDIODRIVER=dummy;SDL_VIDEODRIVER=dummy")
    set(fixtures "")
    if(folder STREQUAL "app")
      # The application's tests copy the demo data written once per run.
      list(APPEND environment "TM_TEST_DEMO_DATA=${PROJECT_BINARY_DIR}/tests/demo-data")
      set(fixtures demo_data)
    endif()
    set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -D "EXE=$<TARGET_FILE:${target}>" -D "FOLDER=${folder}"
              -D "WORKDIR=${PROJECT_BINARY_DIR}/tests" -D "OUT=${suites_file}"
              "-DENVIRONMENT=${environment}" -D "FIXTURES=${fixtures}"
              -P "${PROJECT_SOURCE_DIR}/cmake/ListSuites.cmake"
      VERBATIM)
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
    file(WRITE "${include_file}"
      "if(EXISTS [==[${suites_file}]==])\n"
      "  include([==[${suites_file}]==])\n"
      "else()\n"
      "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  endforeach()
endfunction()

# Every fuzz/<folder>/<target>.cpp defines LLVMFuzzerTestOneInput; CI replays
# the seed corpus fuzz/<folder>/corpus/<target>/ through it.
function(tm_fuzz)
  file(GLOB_RECURSE targets CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/fuzz/*/*.cpp")
  foreach(src IN LISTS targets)
    get_filename_component(name "${src}" NAME_WE)
    get_filename_component(dir "${src}" DIRECTORY)
    get_filename_component(folder "${dir}" NAME)
    set(target fuzz_${name})
    if(TM_LIBFUZZER)
      add_executable(${target} "${src}")
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
      add_executable(${target} "${src}" "${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp")
      add_test(NAME fuzz.${name} COMMAND ${target} "${dir}/corpus/${name}")
      set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz;${folder}")
      # Targets that run the demo game copy the demo data written once per run.
      file(READ "${src}" text)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${src}")
      string(FIND "${text}" "fuzz/DemoGame.h" demo)
      if(NOT demo EQUAL -1)
        set_tests_properties(fuzz.${name} PROPERTIES FIXTURES_REQUIRED demo_data
                             ENVIRONMENT "TM_TEST_DEMO_DATA=${PROJECT_BINARY_DIR}/tests/demo-data")
      endif()
    endif()
    target_link_libraries(${target} PRIVATE toolkit)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzz")
  endforeach()
endfunction()

# One benchmark program per folder under bench/.
function(tm_benchmarks)
  file(GLOB dirs LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/bench/*")
  foreach(dir IN LISTS dirs)
    if(NOT IS_DIRECTORY "${dir}")
      continue()
    endif()
    get_filename_component(folder "${dir}" NAME)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
    if(NOT srcs)
      continue()
    endif()
    add_executable(bench_${folder} ${srcs})
    target_link_libraries(bench_${folder} PRIVATE toolkit tm::bench_peers benchmark::benchmark benchmark::benchmark_main)
    set_target_properties(bench_${folder} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
  endforeach()
endfunction()
