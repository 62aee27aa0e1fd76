#!/usr/bin/env bash
# scripts/package makes the release's two archives, signed with a throwaway code-signing
# certificate. The main one, unzipped into a new folder, holds what the release promises and
# SHA256SUMS of every file as signed, is under 2 MB, and for each architecture its examples build
# against it (find_package through CMAKE_PREFIX_PATH, and pkg-config) and run under Wine with the
# signed DLL; every binary's signature verifies against the certificate. The symbols archive
# holds each binary's PDB once, in the store's folder that the binary's CodeView entry names,
# and its DWARF file once, the one its debug link names; no file is in both archives. Both are
# what the zip writer makes of their files again in another folder, whatever the files' times
# and modes there, with every entry's time SOURCE_DATE_EPOCH and no extra fields. A second run
# whose time-stamp server can't be reached fails, names the binary and the server, and leaves no
# archive behind, not even the first run's.
#   release_archive_check.sh SOURCE_DIR CMAKE WINE_RUN SCRATCH VERSION MAKER_TAG DEFAULT_URL READOBJ
set -euo pipefail
source_dir=$1 cmake=$2 wine_run=$3 scratch=$4 version=$5 maker_tag=$6 default_url=$7 readobj=$8
source "$(dirname "$0")/test_lib.sh"
rm -rf "$scratch/dist" "$scratch/unzipped" "$scratch/symbols" "$scratch/rezipped" "$scratch"/host-* \
  "$scratch"/roaming.* "$scratch/signer"
mkdir -p "$scratch/unzipped" "$scratch/symbols" "$scratch/signer"

# 2026-01-01 00:00:00 UTC: an even second, as DOS time counts.
export SOURCE_DATE_EPOCH=1767225600
signer=$scratch/signer
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$signer/key.pem" -out "$signer/cert.pem" -days 2 \
  -subj "/CN=Quorvel Test Signer" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
QUORVEL_SKIP_SETUP=1 QUORVEL_PACKAGE_BUILD=$scratch/work QUORVEL_DIST=$scratch/dist \
  "$source_dir/scripts/package" --sign "$signer/cert.pem" "$signer/key.pem" -DQUORVEL_MAKER_TAG="$maker_tag" \
  -DQUORVEL_DEFAULT_URL="$default_url" >"$scratch/package.log" 2>&1 ||
  { cat "$scratch/package.log" >&2; exit 1; }
archive=$scratch/dist/Quorvel-$version-windows.zip
symbols_archive=$scratch/dist/Quorvel-$version-windows-symbols.zip
for file in "$archive" "$symbols_archive"; do
  [ -f "$file" ] || { echo "no $file" >&2; exit 1; }
done
unzipped=$scratch/unzipped symbols=$scratch/symbols
(cd "$unzipped" && "$cmake" -E tar xf "$archive")
(cd "$symbols" && "$cmake" -E tar xf "$symbols_archive")
size=$(stat -c %s "$archive")
[ "$size" -lt 2000000 ] || fail "the main archive has $size bytes, not under 2 MB"
echo "$(basename "$archive"): $size bytes; $(basename "$symbols_archive"): $(stat -c %s "$symbols_archive") bytes"

# Each archive again from its files in another folder, their times and modes changed.
for zip in "$archive" "$symbols_archive"; do
  copy=$scratch/rezipped/$(basename "$zip" .zip)
  mkdir -p "$copy"
  (cd "$copy" && "$cmake" -E tar xf "$zip")
  find "$copy" -type f -exec touch -d '2001-02-03 04:05:06' {} + -exec chmod 600 {} +
  (cd "$copy" && find . -type f | sed 's|^\./||' | LC_ALL=C sort >"$copy.files")
  "$source_dir/scripts/reproducible-zip" "$copy" "$copy.files" "$copy.zip"
  cmp -s "$zip" "$copy.zip" || fail "$(basename "$zip") is not what its files give again in another folder"
  python3 - "$zip" "$SOURCE_DATE_EPOCH" <<'PYTHON' || fail "$(basename "$zip") carries other times or extra fields"
import sys, time, zipfile
when = time.gmtime(int(sys.argv[2]))[:6]
bad = [entry.filename for entry in zipfile.ZipFile(sys.argv[1]).infolist()
       if entry.date_time != when or entry.extra]
sys.exit(f"entries with another time or extra fields: {bad}" if bad else 0)
PYTHON
done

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
expected_symbols=SHA256SUMS.symbols
for arch in x64 x86; do
  for file in bin/Quorvel.dll bin/qvctl.exe lib/Quorvel.def lib/Quorvel.lib \
              lib/cmake/Quorvel/QuorvelConfig.cmake lib/cmake/Quorvel/QuorvelConfigVersion.cmake \
              lib/libQuorvel.dll.a lib/pkgconfig/quorvel.pc \
              bin/QuorvelAgent.dll lib/QuorvelAgent.def lib/QuorvelAgent.lib lib/libQuorvelAgent.dll.a; do
    expected+=$'\n'"$arch/$file"
  done
  for binary in Quorvel.dll qvctl.exe QuorvelAgent.dll; do
    # The PDB in the store's folder that the binary's CodeView entry names (GUID and age).
    entry=$("$readobj" --coff-debug-directory "$unzipped/$arch/bin/$binary")
    guid=$(sed -n 's/.*PDBGUID: {\([0-9A-F-]*\)}/\1/p' <<<"$entry")
    age=$(sed -n 's/.*PDBAge: //p' <<<"$entry")
    pdb=${binary%.*}.pdb
    expected_symbols+=$'\n'"symbol-store/$pdb/${guid//-/}$(printf '%X' "$age")/$pdb"
    # The DWARF file that the binary's debug link names, with its CRC.
    debug=$arch/symbols/$binary.debug
    expected_symbols+=$'\n'"$debug"
    python3 - "$unzipped/$arch/bin/$binary" "$symbols/$debug" <<'PYTHON' || fail "$arch/bin/$binary's debug link does not name $debug"
import os, struct, sys, zlib
with open(sys.argv[1], "rb") as file:
    data = file.read()
(pe,) = struct.unpack_from("<I", data, 0x3C)
count, strings, symbol_count, optional_size = (struct.unpack_from("<HIIIH", data, pe + 6)[n] for n in (0, 2, 3, 4))
link = None
for n in range(count):
    at = pe + 24 + optional_size + 40 * n
    name = data[at:at + 8].rstrip(b"\0")
    if name.startswith(b"/"):  # a long name, in the string table after the symbols
        start = strings + 18 * symbol_count + int(name[1:])
        name = data[start:data.index(b"\0", start)]
    size, _, _, raw = struct.unpack_from("<IIII", data, at + 8)
    if name == b".gnu_debuglink":
        link = data[raw:raw + size]
named = link.split(b"\0", 1)[0].decode() if link else None
crc = struct.unpack_from("<I", link, (len(link.split(b"\0", 1)[0]) + 4) & ~3)[0] if link else None
with open(sys.argv[2], "rb") as file:
    actual = zlib.crc32(file.read())
if named != os.path.basename(sys.argv[2]) or crc != actual:
    sys.exit(f"the debug link names {named} with CRC {crc}, the file's is {actual:#x}")
PYTHON
  done
done
files=$(cd "$unzipped" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  fail "the main archive holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
symbol_files=$(cd "$symbols" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$symbol_files" = "$(LC_ALL=C sort <<<"$expected_symbols")" ] ||
  fail "the symbols archive holds:"$'\n'"$symbol_files"$'\n'"expected:"$'\n'"$expected_symbols"
(cd "$symbols" && sha256sum --quiet -c SHA256SUMS.symbols) || fail "a file does not match SHA256SUMS.symbols"
[ "$(awk '{ print $2 }' "$symbols/SHA256SUMS.symbols" | LC_ALL=C sort)" = "$(grep -vx SHA256SUMS.symbols <<<"$symbol_files")" ] ||
  fail "SHA256SUMS.symbols does not list every file"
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
