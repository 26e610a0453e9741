# Build-wide settings: language level, warnings, sanitizers, reproducible floating point.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

option(HALVORN_BUILD_TESTS "Build the test suite" ON)
option(HALVORN_BUILD_BENCH "Build the benchmarks" ON)
option(HALVORN_FUZZ "Build libFuzzer targets (needs clang)" OFF)
set(HALVORN_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan+UBSan) or 'thread' (TSan)")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The test programs and the message code compile on precompiled headers, which ccache caches
  # only with these two relaxations.
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
    ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Reproducible DSP: no fast-math anywhere, no contraction of a*b+c into fused multiply-add.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(HALVORN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(HALVORN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT HALVORN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HALVORN_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Sanitizer builds link with lld when it is there: their test programs are large, and lld links
# them in about 40 % less time than the default linker.
if(NOT HALVORN_SANITIZE STREQUAL "")
  find_program(HALVORN_LLD ld.lld)
  if(HALVORN_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Our libraries compiled in unity batches (halvorn_unity_libraries in HalvornHelpers.cmake): each
# batch reads the headers it shares once and generates their inline code once. It is the default in
# the sanitizer trees, where it takes about two fifths off the libraries' compile; the release
# build keeps one object per source.
if(HALVORN_SANITIZE STREQUAL "")
  set(halvorn_unity_default OFF)
else()
  set(halvorn_unity_default ON)
endif()
option(HALVORN_UNITY_LIBRARIES "Compile our libraries in unity batches" ${halvorn_unity_default})
# A batch is one member of its library's archive: a program that needs one function of it takes in
# the whole batch, whose other functions may call what only a product defines. Functions get
# sections of their own and programs drop those nothing reaches, as they were never taken in.
if(HALVORN_UNITY_LIBRARIES)
  add_compile_options(-ffunction-sections)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--gc-sections>")
endif()

if(HALVORN_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "HALVORN_FUZZ needs clang (CC=clang CXX=clang++)")
endif()
# Shared objects are linked with every symbol resolved, except in the fuzzing build: there the
# coverage hooks come from the fuzzer runtime of the executable that loads them.
if(HALVORN_FUZZ)
  set(HALVORN_SHARED_NO_UNDEFINED "")
else()
  set(HALVORN_SHARED_NO_UNDEFINED -Wl,--no-undefined -Wl,-z,defs)
endif()
if(HALVORN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
