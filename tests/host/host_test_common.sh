# Shared by the real-host tests: a private temporary HOME and cleanup, and where Ardour lives.
# Sourced, not run.

ARDOUR_LIB=/usr/lib/ardour7
ARDOUR_LUA=/usr/bin/ardour7-lua
ARDOUR_SCANNER=$ARDOUR_LIB/ardour-vst-scanner

fail() { echo "FAIL: $*" >&2; exit 1; }

# Ardour is installed by scripts/setup.sh; on CI a missing Ardour is a failure, elsewhere the test
# is skipped (CTest reads exit code 77 as skipped).
require_ardour() {
  if [ ! -x "$ARDOUR_LUA" ] || [ ! -x "$ARDOUR_SCANNER" ]; then
    [ -n "${CI:-}" ] && fail "Ardour 7 is not installed (scripts/setup.sh installs it)"
    echo "Ardour 7 is not installed; skipped"
    exit 77
  fi
}

# Everything the hosts write (their caches, configuration and sessions) stays in one temporary
# folder that is removed afterwards.
make_scratch() {
  SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/halvorn-host.XXXXXX")
  trap 'rm -rf "$SCRATCH"' EXIT
  export HOME=$SCRATCH/home XDG_CONFIG_HOME=$SCRATCH/home/.config XDG_CACHE_HOME=$SCRATCH/home/.cache
  export XDG_DATA_HOME=$SCRATCH/home/.local/share
  mkdir -p "$HOME"
}

# Ardour's scanner writes one cache file per plug-in; a session reads only the cache, and takes
# it as stale (so the plug-in as missing) unless it is newer than the binary. A file copied or
# installed a moment ago can share the cache's second, so the binaries are dated back first.
scan_with_ardour() {  # folder product -> prints the name Ardour found
  local folder=$1 product=$2 out
  touch -d '-2 minutes' "$folder"/*
  out=$(LD_LIBRARY_PATH=$ARDOUR_LIB timeout -k 10 120 "$ARDOUR_SCANNER" -f "$folder/$product.so" 2>&1) ||
    fail "Ardour's scanner failed on $product: $out"
  local name
  name=$(printf '%s\n' "$out" | sed -n "s/^\[Info\]: Found Plugin: '....' //p" | head -n 1)
  [ -n "$name" ] || fail "Ardour's scanner found no plug-in in $product.so: $out"
  printf '%s\n' "$name"
}
