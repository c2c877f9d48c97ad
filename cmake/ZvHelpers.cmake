# Helpers shared by the build files of every area.

# Adds every immediate subdirectory of DIR that has a CMakeLists.txt, so an area adds its
# tests, fuzzers or benchmarks with a folder of its own and no edit here.
function(zv_add_subdirs dir)
  file(GLOB children RELATIVE "${CMAKE_SOURCE_DIR}/${dir}" "${CMAKE_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child ${children})
    if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt")
      add_subdirectory("${CMAKE_SOURCE_DIR}/${dir}/${child}" "${CMAKE_BINARY_DIR}/${dir}/${child}")
    endif()
  endforeach()
endfunction()

# zv_program(NAME SOURCES... LIBS...): a program built into the staged program directory and
# installed into the program directory, with a link on PATH in bin/.
function(zv_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZV_STAGE_DIR}")
  install(TARGETS ${name} RUNTIME DESTINATION "${ZV_PROGRAM_DIR}")
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"../${ZV_PROGRAM_DIR}/${name}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\" SYMBOLIC)")
endfunction()

# zv_data_files(FILES...): data files copied into the staged program directory at build time
# and installed into the program directory.
function(zv_data_files)
  foreach(f ${ARGN})
    get_filename_component(abs "${f}" ABSOLUTE)
    get_filename_component(base "${f}" NAME)
    configure_file("${abs}" "${ZV_STAGE_DIR}/${base}" COPYONLY)
    install(FILES "${abs}" DESTINATION "${ZV_PROGRAM_DIR}")
  endforeach()
endfunction()

# zv_test(NAME SOURCES... LIBS...): a GoogleTest executable whose tests CTest discovers.
if(ZV_TESTS)
  find_package(GTest REQUIRED)
endif()
function(zv_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_definitions(${name} PRIVATE
    ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZV_STAGE_DIR="${ZV_STAGE_DIR}"
    ZV_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# zv_fuzzer(NAME SOURCES... LIBS... [CORPUS dir] [REGRESSIONS dir]): a libFuzzer target, run by
# CTest for a few seconds from a copy of its seed corpus; each file of REGRESSIONS is replayed
# once as a test of its own (fuzz.NAME.replay.FILE).
set(ZV_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzz target runs under CTest")
function(zv_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;REGRESSIONS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
  if(F_CORPUS)
    set(seed "${F_CORPUS}")
  else()
    set(seed "")
  endif()
  add_test(NAME fuzz.${name}
    COMMAND sh -c "rm -rf '${work}' && mkdir -p '${work}' && { [ -z '${seed}' ] || cp -r '${seed}'/. '${work}'/ ; } && exec \"$0\" -max_total_time=${ZV_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 '${work}'"
      $<TARGET_FILE:${name}>
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
  # Inputs that once crashed or hung a target: each is run once, without fuzzing.
  if(F_REGRESSIONS)
    file(GLOB inputs CONFIGURE_DEPENDS "${F_REGRESSIONS}/*")
    foreach(input ${inputs})
      get_filename_component(input_name "${input}" NAME)
      add_test(NAME fuzz.${name}.replay.${input_name}
        COMMAND $<TARGET_FILE:${name}> -timeout=10 -rss_limit_mb=2048 "${input}"
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
      set_tests_properties(fuzz.${name}.replay.${input_name} PROPERTIES TIMEOUT 60
        LABELS "fuzz;replay")
    endforeach()
  endif()
endfunction()

# The targets defined in DIR and its subdirectories, into OUT.
function(zv_targets_under dir out)
  set(found "")
  set(dirs "${dir}")
  while(dirs)
    list(POP_FRONT dirs d)
    get_property(subdirs DIRECTORY "${d}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${d}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND found ${targets})
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Stops the configure step when a library of platform/ links, directly or through other
# libraries, a target of the programs above it (driver/, setup/, upgrade/): the platform
# layer stands on nothing of theirs. tests/layers checks the same for includes.
function(zv_check_platform_links)
  set(above "")
  foreach(dir driver setup upgrade)
    zv_targets_under("${CMAKE_SOURCE_DIR}/${dir}" targets)
    list(APPEND above ${targets})
  endforeach()
  zv_targets_under("${CMAKE_SOURCE_DIR}/platform" platform_targets)
  foreach(start ${platform_targets})
    set(todo ${start})
    set(seen "")
    while(todo)
      list(POP_FRONT todo t)
      if(t IN_LIST seen OR NOT TARGET ${t})
        continue()
      endif()
      list(APPEND seen ${t})
      if(t IN_LIST above)
        message(FATAL_ERROR "platform target ${start} links ${t}, a target of the programs above it")
      endif()
      get_target_property(imported ${t} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(direct ${t} LINK_LIBRARIES)
      get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
      foreach(lib ${direct} ${interface})
        if(NOT lib MATCHES "^\\$<" AND NOT lib MATCHES "-NOTFOUND$")
          list(APPEND todo ${lib})
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()
