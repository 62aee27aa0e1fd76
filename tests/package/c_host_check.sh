#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds examples/c_host against the installed package
# with the mingw toolchain as a user would, and runs it under Wine.
#   c_host_check.sh BUILD_DIR SOURCE_DIR CMAKE WINE_RUN SCRATCH
set -euo pipefail
build=$1 source=$2 cmake=$3 wine_run=$4 scratch=$5
source "$(dirname "$0")/test_lib.sh"
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for file in bin/Quorvel.dll bin/qvctl.exe lib/Quorvel.lib include/quorvel/quorvel.h \
            lib/cmake/Quorvel/QuorvelConfig.cmake lib/cmake/Quorvel/QuorvelConfigVersion.cmake; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done

# The toolchain confines find_package to the mingw root, so the package is named directly.
"$cmake" -S "$source/examples/c_host" -B "$scratch/host" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" \
  -DQuorvel_DIR="$prefix/lib/cmake/Quorvel" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; exit 1; }
"$cmake" --build "$scratch/host" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log" >&2; exit 1; }

use_fresh_roaming_folder "$scratch"
run "$scratch/host/host.exe"
out=${out//$'\r'/}  # the host's stdout is in text mode
[ "$rc" -eq 0 ] || fail "host exited $rc: $out $err"
expect_line "$out" '^crlog Active$'
expect_line "$out" '^ulog Active$'
expect_line "$out" '^logdir .*\\Norvane\\Quorvel\\Logs$'
expect_line "$out" '^agent none$'
finish
