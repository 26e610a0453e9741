# Small functions every subsystem folder uses to declare tests, fuzz targets and products.

# halvorn_test_code_options(target)
# In a sanitizer build the test programs' own code is compiled at -O1 (the code under test keeps
# the build's -O2): the sanitizers check it all the same, and with them -O1 compiles in about a
# quarter less time than -O2.
function(halvorn_test_code_options target)
  if(NOT HALVORN_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

# halvorn_add_test(NAME n SOURCES a.cpp ... [LIBS lib ...] [LABELS l ...])
# One GoogleTest executable; each test case runs as its own CTest test with a fresh HOME
# (tests/support/test_main.cpp points HOME at a new temporary folder).
function(halvorn_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE halvorn_test_main ${T_LIBS})
  halvorn_test_code_options(${T_NAME})
  # GoogleTest's headers come from one precompiled header shared by every test program.
  target_precompile_headers(${T_NAME} REUSE_FROM halvorn_test_pch)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  # Executables with threaded tests are grouped, so a ThreadSanitizer tree can build just them.
  if("threads" IN_LIST T_LABELS)
    if(NOT TARGET halvorn_thread_tests)
      add_custom_target(halvorn_thread_tests)
    endif()
    add_dependencies(halvorn_thread_tests ${T_NAME})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()

# halvorn_add_fuzzer(NAME n SOURCE f.cpp [LIBS lib ...])
# With HALVORN_FUZZ a libFuzzer binary fuzz_<n>; otherwise a replay test that runs the target
# over fuzz/corpus/<n>/ and a fixed set of pseudo-random inputs, so every target keeps building
# and its seeds keep passing in the ordinary test run.
function(halvorn_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SOURCE" "LIBS" ${ARGN})
  if(HALVORN_FUZZ)
    add_executable(fuzz_${F_NAME} ${F_SOURCE})
    target_include_directories(fuzz_${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_replay_${F_NAME} ${F_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    halvorn_test_code_options(fuzz_replay_${F_NAME})
    target_include_directories(fuzz_replay_${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(fuzz_replay_${F_NAME} PRIVATE ${F_LIBS})
    if(HALVORN_BUILD_TESTS)
      add_test(NAME fuzz_replay.${F_NAME}
               COMMAND fuzz_replay_${F_NAME} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${F_NAME})
      set_tests_properties(fuzz_replay.${F_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz)
    endif()
  endif()
endfunction()

# halvorn_add_product(NAME BrackwenEQ SOURCES ... LIBS ...)
# A VST 2 plug-in: one shared object in the plug-in folder that exports VSTPluginMain only.
function(halvorn_add_product)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${P_NAME} MODULE ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS})
  set_target_properties(${P_NAME} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${HALVORN_PLUGIN_DIR}
    # Only the plug-in's own folder: the protocol library is found beside it, never in the
    # build tree, so a moved folder works and a missing library shows.
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN"
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin.map)
  target_link_options(${P_NAME} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map
    ${HALVORN_SHARED_NO_UNDEFINED} -Wl,--exclude-libs,ALL)
endfunction()

# halvorn_collect_targets(out_var dir)
# Every target defined in dir and the folders below it.
function(halvorn_collect_targets out_var dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    halvorn_collect_targets(sub_targets ${sub})
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()
