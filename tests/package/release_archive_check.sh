#!/usr/bin/env bash
# scripts/package makes the release archive; unzipped into a new folder it holds what the
# release promises and SHA256SUMS of every file, and for each architecture a C host builds
# against it (find_package through CMAKE_PREFIX_PATH, and pkg-config) and runs under Wine.
#   release_archive_check.sh SOURCE_DIR CMAKE WINE_RUN SCRATCH VERSION MAKER_TAG DEFAULT_URL
set -euo pipefail
source_dir=$1 cmake=$2 wine_run=$3 scratch=$4 version=$5 maker_tag=$6 default_url=$7
source "$(dirname "$0")/test_lib.sh"
rm -rf "$scratch/dist" "$scratch/unzipped" "$scratch"/host-* "$scratch"/roaming.*
mkdir -p "$scratch/unzipped"

QUORVEL_SKIP_SETUP=1 QUORVEL_PACKAGE_BUILD=$scratch/work QUORVEL_DIST=$scratch/dist \
  "$source_dir/scripts/package" -DQUORVEL_MAKER_TAG="$maker_tag" \
  -DQUORVEL_DEFAULT_URL="$default_url" >"$scratch/package.log" 2>&1 ||
  { cat "$scratch/package.log" >&2; exit 1; }
archive=$scratch/dist/Quorvel-$version-windows.zip
[ -f "$archive" ] || { echo "no $archive" >&2; exit 1; }
unzipped=$scratch/unzipped
(cd "$unzipped" && "$cmake" -E tar xf "$archive")

expected="CHANGELOG.md
LICENSE
README.md
SHA256SUMS
include/quorvel/quorvel.h"
for arch in x64 x86; do
  for file in bin/Quorvel.dll bin/qvctl.exe lib/Quorvel.def lib/Quorvel.lib \
              lib/cmake/Quorvel/QuorvelConfig.cmake lib/cmake/Quorvel/QuorvelConfigVersion.cmake \
              lib/libQuorvel.dll.a lib/pkgconfig/quorvel.pc symbols/Quorvel.dll.debug \
              symbols/qvctl.exe.debug; do
    expected+=$'\n'"$arch/$file"
  done
done
files=$(cd "$unzipped" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  fail "archive holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
summed=$(awk '{ print $2 }' "$unzipped/SHA256SUMS" | LC_ALL=C sort)
[ "$summed" = "$(grep -vx SHA256SUMS <<<"$files")" ] || fail "SHA256SUMS does not list every file"
(cd "$unzipped" && sha256sum --quiet -c SHA256SUMS) || fail "a file does not match SHA256SUMS"

use_fresh_roaming_folder "$scratch"
for pair in x86:i686 x64:x86_64; do
  arch=${pair%%:*} target=${pair#*:}
  host=$scratch/host-$arch
  configure_and_build "$source_dir/examples/c_host" "$host" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-$target.cmake" \
    -DCMAKE_PREFIX_PATH="$unzipped/$arch"
  link=$(ninja -C "$host" -t commands host | tail -1)
  [[ $link == *"$unzipped/$arch/lib/libQuorvel.dll.a"* ]] || fail "$arch host not linked from the archive: $link"
  run "$host/host.exe"
  out=${out//$'\r'/}
  [ "$rc" -eq 0 ] || fail "$arch host exited $rc: $out $err"
  expect_line "$out" '^crlog Active$'
  expect_line "$out" '^logdir .*\\Norvane\\Quorvel\\Logs$'

  # pkg-config: the same host, compiled and linked with the flags it gives.
  flags=$(PKG_CONFIG_LIBDIR=$unzipped/$arch/lib/pkgconfig pkg-config --cflags --libs quorvel)
  # shellcheck disable=SC2086  # the flags are meant to split
  "$target-w64-mingw32-gcc" "$source_dir/examples/c_host/main.c" -o "$host/pc_host.exe" $flags ||
    fail "$arch host does not build with pkg-config's flags: $flags"
  cp "$unzipped/$arch/bin/Quorvel.dll" "$host/"
  run "$host/pc_host.exe"
  out=${out//$'\r'/}
  expect_line "$out" '^ulog Active$'
done
finish
