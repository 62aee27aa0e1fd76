#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds examples/c_host against the installed package
# with the build's own mingw toolchain as a user would, and runs it under Wine. A consumer of the
# other architecture is refused by the package's version file, with the reason.
#   c_host_check.sh BUILD_DIR SOURCE_DIR CMAKE WINE_RUN SCRATCH TOOLCHAIN OTHER_TOOLCHAIN
set -euo pipefail
build=$1 source=$2 cmake=$3 wine_run=$4 scratch=$5 toolchain=$6 other_toolchain=$7
source "$(dirname "$0")/test_lib.sh"
install_package "$build" "$scratch"

# The toolchain looks in the consumer's prefix as well as in the mingw root.
configure_and_build "$source/examples/c_host" "$scratch/host" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix"
# A mingw consumer links the mingw import library.
link=$(ninja -C "$scratch/host" -t commands host | tail -1)
[[ $link == *"$prefix/lib/libQuorvel.dll.a"* ]] || fail "host not linked with libQuorvel.dll.a: $link"

if "$cmake" -S "$source/examples/c_host" -B "$scratch/other" -G Ninja \
     -DCMAKE_TOOLCHAIN_FILE="$other_toolchain" -DQuorvel_DIR="$prefix/lib/cmake/Quorvel" \
     >"$scratch/other.log" 2>&1; then
  fail "a consumer of the other architecture was not refused"
fi
expect_line "$(tr -s ' \n' ' ' <"$scratch/other.log")" \
  'version: [0-9.]+, the (32|64)-bit Quorvel.dll \([a-z0-9_]+\): this project builds for (32|64)-bit Windows'

use_fresh_roaming_folder "$scratch"
run "$scratch/host/host.exe"
out=${out//$'\r'/}  # the host's stdout is in text mode
[ "$rc" -eq 0 ] || fail "host exited $rc: $out $err"
expect_line "$out" '^crlog Active$'
expect_line "$out" '^ulog Active$'
expect_line "$out" '^logdir .*\\Norvane\\Quorvel\\Logs$'
expect_line "$out" '^agent none$'
finish
