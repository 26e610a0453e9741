#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), runs the whole test suite through CTest, then the threaded tests again under
# ThreadSanitizer (build-tsan/), and last the tests in real software (the Debian package and each
# product in a headless Ardour session) on a release build of the products (build-host/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DHALVORN_SANITIZE=address -DHALVORN_BUILD_BENCH=ON
cmake --build build-asan --parallel "$jobs"
ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-exclude tsan-only

# Threaded components once more under ThreadSanitizer (tests labelled "threads").
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DHALVORN_SANITIZE=thread -DHALVORN_BUILD_BENCH=OFF
cmake --build build-tsan --parallel "$jobs" --target halvorn_thread_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --label-regex threads

# Real hosts load the products into processes of their own, so these run on a build without
# sanitizers (tests labelled "host").
cmake -S . -B build-host -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVORN_BUILD_BENCH=OFF
cmake --build build-host --parallel "$jobs" --target halvorn_host_tests
ctest --test-dir build-host --output-on-failure --parallel "$jobs" --label-regex host
