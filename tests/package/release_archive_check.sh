#!/usr/bin/env bash
# scripts/package makes the release archive, signed with a throwaway code-signing certificate;
# unzipped into a new folder it holds what the release promises and SHA256SUMS of every file
# as signed, every binary's signature verifies against the certificate, and for each
# architecture the archive's examples build against it (find_package through CMAKE_PREFIX_PATH,
# and pkg-config) and run under Wine with the signed DLL. The symbol store holds the PDBs and the
# signed binaries. A second run whose time-stamp server can't be reached fails, names the binary
# and the server, and leaves no archive behind, not even the first one.
#   release_archive_check.sh SOURCE_DIR CMAKE WINE_RUN SCRATCH VERSION MAKER_TAG DEFAULT_URL
set -euo pipefail
source_dir=$1 cmake=$2 wine_run=$3 scratch=$4 version=$5 maker_tag=$6 default_url=$7
source "$(dirname "$0")/test_lib.sh"
rm -rf "$scratch/dist" "$scratch/unzipped" "$scratch"/host-* "$scratch"/roaming.* "$scratch/signer"
mkdir -p "$scratch/unzipped" "$scratch/signer"

signer=$scratch/signer
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$signer/key.pem" -out "$signer/cert.pem" -days 2 \
  -subj "/CN=Quorvel Test Signer" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
QUORVEL_SKIP_SETUP=1 QUORVEL_PACKAGE_BUILD=$scratch/work QUORVEL_DIST=$scratch/dist \
  "$source_dir/scripts/package" --sign "$signer/cert.pem" "$signer/key.pem" -DQUORVEL_MAKER_TAG="$maker_tag" \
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
THIRD-PARTY-NOTICES
examples/agent/agent.c
examples/c_host/CMakeLists.txt
examples/c_host/main.c
examples/msvc_host/CMakeLists.txt
examples/msvc_host/main.c
include/quorvel/agent.h
include/quorvel/quorvel.h"
for arch in x64 x86; do
  for file in bin/Quorvel.dll bin/qvctl.exe lib/Quorvel.def lib/Quorvel.lib \
              lib/cmake/Quorvel/QuorvelConfig.cmake lib/cmake/Quorvel/QuorvelConfigVersion.cmake \
              lib/libQuorvel.dll.a lib/pkgconfig/quorvel.pc symbols/Quorvel.dll.debug \
              symbols/qvctl.exe.debug symbols/Quorvel.pdb symbols/qvctl.pdb \
              bin/QuorvelAgent.dll lib/QuorvelAgent.def lib/QuorvelAgent.lib lib/libQuorvelAgent.dll.a \
              symbols/QuorvelAgent.dll.debug symbols/QuorvelAgent.pdb; do
    expected+=$'\n'"$arch/$file"
  done
  # The symbol store holds a copy of each PDB, in the folder its GUID and age name.
  for name in Quorvel.pdb qvctl.pdb QuorvelAgent.pdb; do
    copy=
    for candidate in "$unzipped/symbol-store/$name"/*/"$name"; do
      cmp -s "$candidate" "$unzipped/$arch/symbols/$name" && copy=${candidate#"$unzipped/"}
    done
    if [[ $copy =~ ^symbol-store/$name/[0-9A-F]{32}[0-9A-F]+/$name$ ]]; then
      expected+=$'\n'"$copy"
    else
      fail "no copy of $arch/symbols/$name in symbol-store/$name/<GUID><age>/"
    fi
  done
  # ... and of each binary as signed, in the folder its time stamp and image size name.
  for name in Quorvel.dll qvctl.exe QuorvelAgent.dll; do
    copy=
    for candidate in "$unzipped/symbol-store/$name"/*/"$name"; do
      cmp -s "$candidate" "$unzipped/$arch/bin/$name" && copy=${candidate#"$unzipped/"}
    done
    if [[ $copy =~ ^symbol-store/$name/[0-9A-F]{8}[1-9A-F][0-9A-F]*/$name$ ]]; then
      expected+=$'\n'"$copy"
    else
      fail "no copy of the signed $arch/bin/$name in symbol-store/$name/<TimeDateStamp><SizeOfImage>/"
    fi
  done
done
files=$(cd "$unzipped" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  fail "archive holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
summed=$(awk '{ print $2 }' "$unzipped/SHA256SUMS" | LC_ALL=C sort)
[ "$summed" = "$(grep -vx SHA256SUMS <<<"$files")" ] || fail "SHA256SUMS does not list every file"
(cd "$unzipped" && sha256sum --quiet -c SHA256SUMS) || fail "a file does not match SHA256SUMS"
cmp -s "$unzipped/README.md" "$source_dir/sdk/README.md" || fail "README.md is not the SDK guide"

# Signed, each binary with the right PE checksum, and SHA256SUMS made after the signing.
for binary in "$unzipped"/x*/bin/*; do
  verified=$(osslsigncode verify -CAfile "$signer/cert.pem" -in "$binary" 2>&1) ||
    fail "$binary does not verify:"$'\n'"$verified"
  grep -q '^Signature verification: ok' <<<"$verified" || fail "$binary: $verified"
  grep -qi 'invalid PE checksum' <<<"$verified" && fail "$binary: an invalid PE checksum"
done
"$source_dir/scripts/pe-checksum" "$unzipped"/x*/bin/* || fail "a signed binary's PE checksum is wrong"

# The notices name what each binary holds (their contents: tests/package/notices_check.sh).
notices=$unzipped/THIRD-PARTY-NOTICES
for binary in x86/bin/Quorvel.dll x86/bin/qvctl.exe x64/bin/Quorvel.dll x64/bin/qvctl.exe; do
  expect_line "$(cat "$notices")" "^$binary contains$"
done
expect_line "$(sed -n '/^x64\/bin\/qvctl.exe contains$/,/^$/p' "$notices")" '^- winpthreads'
expect_line "$(sed -n '/^x86\/bin\/qvctl.exe contains$/,/^$/p' "$notices")" '^- nlohmann-json'
"$source_dir/scripts/third-party-notices" | cmp -s - "$notices" ||
  fail "the archive's notices are not what scripts/third-party-notices writes"

use_fresh_roaming_folder "$scratch"
for pair in x86:i686 x64:x86_64; do
  arch=${pair%%:*} target=${pair#*:}
  host=$scratch/host-$arch
  configure_and_build "$unzipped/examples/c_host" "$host" \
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
  "$target-w64-mingw32-gcc" "$unzipped/examples/c_host/main.c" -o "$host/pc_host.exe" $flags ||
    fail "$arch host does not build with pkg-config's flags: $flags"
  cp "$unzipped/$arch/bin/Quorvel.dll" "$host/"
  run "$host/pc_host.exe"
  out=${out//$'\r'/}
  expect_line "$out" '^ulog Active$'

  # The host that loads the DLL by path, with warnings as errors.
  configure_and_build "$unzipped/examples/msvc_host" "$host-loaded" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-$target.cmake" \
    -DCMAKE_PREFIX_PATH="$unzipped/$arch"
  run "$host-loaded/loaded_host.exe"
  out=${out//$'\r'/}
  [ "$rc" -eq 0 ] || fail "$arch loaded host exited $rc: $out $err"
  expect_line "$out" '^crlog result 0 status 0$'

  # The signed qvctl runs and loads the signed DLL beside it.
  run "$unzipped/$arch/bin/qvctl.exe" --version
  [ "$rc" -eq 0 ] || fail "$arch qvctl --version exited $rc: $err"
  expect_line "$out" "^Quorvel.dll $version.0 \\($arch\\) "
done

# Again, with a time-stamp server that refuses the connection (the builds are made already).
server=http://127.0.0.1:9/
if QUORVEL_SKIP_SETUP=1 QUORVEL_PACKAGE_BUILD=$scratch/work QUORVEL_DIST=$scratch/dist \
     "$source_dir/scripts/package" --sign "$signer/cert.pem" "$signer/key.pem" --timestamp "$server" \
     -DQUORVEL_MAKER_TAG="$maker_tag" -DQUORVEL_DEFAULT_URL="$default_url" >"$scratch/failed.log" 2>&1; then
  fail "packaging with an unreachable time-stamp server succeeded"
fi
expect_line "$(cat "$scratch/failed.log")" "^scripts/package: signing x(64|86)/bin/[A-Za-z]+\.(dll|exe) with .*cert\.pem, time-stamped by ${server//./\\.}, failed; no archive made"
grep -q ':error:' "$scratch/failed.log" && fail "the failure shows OpenSSL's error queue"
leftover=$(cd "$scratch/dist" && ls)
[ -z "$leftover" ] || fail "the failed run left in dist/: $leftover"
finish
