#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), runs the whole test suite through CTest, then the threaded tests again under
# ThreadSanitizer (build-tsan/), and last the tests in real software (the Debian package and each
# product in a headless Ardour session) on a release build of the products (build-host/), which
# also builds the benchmarks. Each stage prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"

# stage NAME COMMAND...: runs the command and prints its wall time.
stage() {
  local name="$1" start="$SECONDS"
  shift
  "$@"
  echo "== stage '${name}': $((SECONDS - start)) s"
}

# The sanitizer trees are built at -O1: the sanitizers check the same code, it compiles in about a
# fifth less time than at -O2, and it is what they are meant to run at.
sanitizer_flags="-O1 -g1 -DNDEBUG"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
stage "ASan+UBSan configure" \
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="${sanitizer_flags}" -DHALVORN_SANITIZE=address -DHALVORN_BUILD_BENCH=OFF
stage "ASan+UBSan build" cmake --build build-asan --parallel "$jobs"
stage "ASan+UBSan tests" \
  ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-exclude tsan-only

# Threaded components once more under ThreadSanitizer (tests labelled "threads").
stage "TSan configure" \
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="${sanitizer_flags}" -DHALVORN_SANITIZE=thread -DHALVORN_BUILD_BENCH=OFF
stage "TSan build" cmake --build build-tsan --parallel "$jobs" --target halvorn_thread_tests
stage "TSan tests" env TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --label-regex threads

# Real hosts load the products into processes of their own, so these run on a build without
# sanitizers (tests labelled "host"). The benchmarks are built here too, as they are meant to run:
# optimised, without sanitizers. Like the sanitizer trees, this tree compiles our libraries in unity
# batches (the same code and options, fewer units); scripts/run_main.sh builds one object per source.
stage "host configure" \
  cmake -S . -B build-host -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVORN_BUILD_BENCH=ON -DHALVORN_UNITY_LIBRARIES=ON
stage "host build" cmake --build build-host --parallel "$jobs" --target halvorn_host_tests halvorn_benchmarks
stage "host tests" ctest --test-dir build-host --output-on-failure --parallel "$jobs" --label-regex host
