#!/usr/bin/env bash
# The Debian package: made with CPack from the build folder, unpacked into a temporary root with
# dpkg-deb -x (nothing is installed on the machine), then every product is loaded from the
# unpacked /usr/lib/lxvst in our command-line host and by Ardour's VST scanner.
#
#   package_test.sh <build folder> <halvorn-vsthost> <product> ...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/host_test_common.sh"
build=$1 vsthost=$2
shift 2
products=("$@")

make_scratch
(cd "$SCRATCH" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$SCRATCH/pkg" > "$SCRATCH/cpack.log" 2>&1) ||
  { cat "$SCRATCH/cpack.log"; fail "cpack failed"; }
debs=("$SCRATCH"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: $(ls "$SCRATCH/pkg")"
deb=${debs[0]}

# The dependencies come from what the binaries link, found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libprotobuf libzstd zlib1g libjsoncpp libplist libstdc++6 libc6; do
  printf '%s' "$depends" | grep -q "$lib" || fail "the package does not depend on $lib"
done

dpkg-deb -x "$deb" "$SCRATCH/root"
folder=$SCRATCH/root/usr/lib/lxvst
expected=$( (printf '%s.so\n' "${products[@]}"; echo libhalvorn_protocol.so.1) | sort)
found=$(cd "$folder" && ls | sort)
[ "$found" = "$expected" ] || fail "the package's plug-in folder holds: $found"

for product in "${products[@]}"; do
  "$vsthost" --seconds 0.2 "$folder/$product.so" || fail "our host could not load $product from the package"
done
if [ -x "$ARDOUR_SCANNER" ] || [ -n "${CI:-}" ]; then
  require_ardour
  for product in "${products[@]}"; do
    echo "Ardour's scanner: $(scan_with_ardour "$folder" "$product")"
  done
fi
echo "package $(basename "$deb") passed"
