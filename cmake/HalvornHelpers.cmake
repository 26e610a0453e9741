# Small functions every subsystem folder uses to declare tests, fuzz targets and products.

# halvorn_test_code_options(target)
# In a sanitizer build the test programs' own code is compiled without optimisation (the code under
# test keeps the build's level): the sanitizers check it all the same, and most of a test file's
# compile is the optimiser working through the instrumented assertion macros: at -O0 it takes about
# a third less time than at -O1.
# With AddressSanitizer every test case starts a process of its own, and a position-independent
# test program spends a good part of that start applying its half a million relative relocations
# (most of them the sanitizer's records of globals): test programs are linked at a fixed address.
function(halvorn_test_code_options target)
  if(NOT HALVORN_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(HALVORN_SANITIZE STREQUAL "address")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endif()
endfunction()

# halvorn_add_test(NAME n SOURCES a.cpp ... [SEPARATE b.cpp ...] [LIBS lib ...] [LABELS l ...])
# One GoogleTest executable; each test case runs as its own CTest test with a fresh HOME
# (tests/support/test_main.cpp points HOME at a new temporary folder). The SOURCES are compiled as
# one unit; SEPARATE files, whose own helpers carry the names of other files' helpers, on their own.
function(halvorn_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;SEPARATE;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${T_SEPARATE})
  if(T_SEPARATE)
    set_source_files_properties(${T_SEPARATE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  target_link_libraries(${T_NAME} PRIVATE halvorn_test_main ${T_LIBS})
  halvorn_test_code_options(${T_NAME})
  # GoogleTest's headers come from one precompiled header shared by every test program.
  target_precompile_headers(${T_NAME} REUSE_FROM halvorn_test_pch)
  # A program's test files are compiled as one unit: the headers they share are read and their
  # inline code generated once. Fixtures in unnamed namespaces are then "in an included file",
  # which GCC would warn about for every test.
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_compile_options(${T_NAME} PRIVATE -Wno-subobject-linkage)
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
    # The replay driver is the same for every target: compiled once.
    if(NOT TARGET halvorn_fuzz_replay_main)
      add_library(halvorn_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
      halvorn_test_code_options(halvorn_fuzz_replay_main)
    endif()
    add_executable(fuzz_replay_${F_NAME} ${F_SOURCE})
    halvorn_test_code_options(fuzz_replay_${F_NAME})
    target_include_directories(fuzz_replay_${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(fuzz_replay_${F_NAME} PRIVATE halvorn_fuzz_replay_main ${F_LIBS})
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

# halvorn_unity_libraries(TARGETS target ... SEPARATE source ...)
# With HALVORN_UNITY_LIBRARIES, each library's sources are compiled in batches of a few files, one
# unit per batch. On their own stay sources with options of their own (the AVX routines), the
# generated tables, and the SEPARATE sources (paths from the top of the tree), whose file-local
# helpers carry the names of another file's helpers.
function(halvorn_unity_libraries)
  if(NOT HALVORN_UNITY_LIBRARIES)
    return()
  endif()
  cmake_parse_arguments(U "" "" "TARGETS;SEPARATE" ${ARGN})
  foreach(target IN LISTS U_TARGETS)
    if(NOT TARGET ${target})
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    get_target_property(sources ${target} SOURCES)
    set(own_sources)
    foreach(source IN LISTS sources)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
      if(relative IN_LIST U_SEPARATE OR path MATCHES "^${PROJECT_BINARY_DIR}/")
        list(APPEND own_sources ${source})
      endif()
    endforeach()
    if(own_sources)
      set_source_files_properties(${own_sources} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
