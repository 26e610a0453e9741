#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the fuzzers and the benchmarks need.
# Safe to run again; skips apt entirely when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git lld
  clang libclang-rt-14-dev
  libprotobuf-dev protobuf-compiler
  libzstd-dev zlib1g-dev libjsoncpp-dev libkissfft-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dpf-plugins-vst lsp-plugins-vst dragonfly-reverb-vst
  dpkg-dev file
  ardour
  libebur128-dev
  libplist-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
