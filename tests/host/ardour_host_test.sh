#!/usr/bin/env bash
# One product in a real host: installed with `cmake --install`, scanned by Ardour's own VST
# scanner, then loaded into a headless Ardour 7 session (ardour_session.lua) that checks the
# parameter count and names against our command-line host, the latency against the product's
# figure, renders audio, and saves, reloads and reads back every parameter.
#
#   ardour_host_test.sh <build folder> <halvorn-vsthost> <product> <latency at 48 kHz> <parameter count> [plug-in]
#
# A product that is never installed (a test product) names its built plug-in file as the last
# argument; it is copied with the protocol library into the folder the host scans.
#
# What we found about the host:
# - A session never scans: it reads the scanner's cache files under $HOME/.cache/ardour7/vst and
#   finds plug-ins only in the folders of LXVST_PATH. A cache that is not newer than the binary
#   counts as stale and the plug-in as missing, so the installed files are dated back before the
#   scan (host_test_common.sh).
# - Ardour names the plug-in by effGetEffectName, takes parameter names from the label of
#   effGetParameterProperties (effGetParamName for a plug-in that gives no properties) and the
#   latency from the initial delay. Since our programs are chunks, the session file keeps both
#   our chunk (base64) and each parameter's value; on reload Ardour sets the values first and the
#   chunk last, so the chunk decides: a chunk that restored one parameter to its default showed
#   here as that parameter lost, and a latency one sample off failed both our host's figure and
#   Ardour's (both checked once by breaking the product on purpose).
# - The dummy backend's "Sine Wave" device feeds every capture port, so a track that monitors its
#   input sends audio through the plug-in without any recording.
# - ardour7-lua returns 0 whatever the script does, and can stay alive when a session does not
#   close: the run is bounded by a timeout and judged by what it printed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/host_test_common.sh"
build=$1 vsthost=$2 product=$3 latency=$4 count=$5 built=${6:-}

require_ardour
make_scratch

folder=$SCRATCH/prefix/lib/lxvst
if [ -n "$built" ]; then
  mkdir -p "$folder"
  cp "$built" "$folder/$product.so" && cp -P "$build"/plugins/libhalvorn_protocol.so* "$folder"/ ||
    fail "could not copy $built and the protocol library"
else
  cmake --install "$build" --prefix "$SCRATCH/prefix" --component plugins > /dev/null ||
    fail "cmake --install failed"
fi
[ -f "$folder/$product.so" ] && [ -f "$folder/libhalvorn_protocol.so.1" ] ||
  fail "the install folder lacks $product.so or libhalvorn_protocol.so.1: $(ls "$folder")"

# Our own host, from the installed folder: the reference names and the figures.
ours=$("$vsthost" --parameters --seconds 0.1 "$folder/$product.so") || fail "our host could not run $product"
ourCount=$(printf '%s\n' "$ours" | sed -n 's/^  parameters: *//p')
ourLatency=$(printf '%s\n' "$ours" | sed -n 's/^  latency: *\([0-9-]*\) samples/\1/p')
[ "$ourCount" = "$count" ] || fail "$product has $ourCount parameters in our host, expected $count"
[ "$ourLatency" = "$latency" ] || fail "$product reports $ourLatency samples of latency, expected $latency"

name=$(scan_with_ardour "$folder" "$product")
expect=$SCRATCH/expect.txt
{
  printf 'name %s\n' "$name"
  printf 'latency %s\n' "$latency"
  printf '%s\n' "$ours" | sed -n 's/^  parameter \([0-9]*\): /parameter \1 /p'
} > "$expect"

log=$SCRATCH/ardour.log
status=0
LXVST_PATH=$folder timeout -k 10 240 "$ARDOUR_LUA" "$here/ardour_session.lua" "$expect" "$SCRATCH/session" \
  > "$log" 2>&1 || status=$?
grep -E '^CHECK|^HOST TEST' "$log" || true
if ! grep -q '^HOST TEST PASSED' "$log"; then
  [ "$status" -eq 124 ] && echo "Ardour did not finish within its time"
  echo "---- Ardour's output ----"; tail -n 40 "$log"
  fail "$product in Ardour"
fi
echo "$product passed in Ardour ($name)"
