#!/usr/bin/env bash
# Sets up the machine, builds the four plug-ins (release build in build/) and runs the main job:
# each plug-in is loaded through the project's command-line host and renders one second of a
# test signal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVORN_BUILD_TESTS=OFF
cmake --build build --parallel "$(nproc)"
for product in BrackwenEQ BrackwenCompressor BrackwenOutput BrackwenInput; do
  build/tools/vsthost/halvorn-vsthost --seconds 1 "build/plugins/${product}.so"
done
