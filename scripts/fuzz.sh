#!/usr/bin/env bash
# Builds every libFuzzer target with clang (build-fuzz/) and runs each for SECONDS (default 60)
# over its seed corpus in fuzz/corpus/<name>/. Not part of CI; the ordinary test run replays the
# seeds of every target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVORN_FUZZ=ON -DHALVORN_SANITIZE=address -DHALVORN_BUILD_BENCH=OFF
targets=$(ninja -C build-fuzz -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
cmake --build build-fuzz --parallel "$(nproc)" --target $targets
for target in $targets; do
  binary=$(find build-fuzz -type f -name "$target" -perm -u+x | head -n 1)
  name=${target#fuzz_}
  # Crash, leak, timeout and slow-input files land in the build folder, never in the tree.
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/artifacts/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "== $name"
  "$binary" -max_total_time="$seconds" -artifact_prefix="build-fuzz/artifacts/$name/" \
    "build-fuzz/corpus/$name" "${seeds[@]}"
done
