#!/usr/bin/env bash
# What a shipped binary's PE header promises, and its stack guard: ASLR and DEP (and the
# high-entropy address space on x64), the oldest Windows supported as OS and subsystem version,
# the project's major.minor as image version, a time stamp that is a hash of the contents (not
# 0, not the time of the link), the right checksum; the stack protector's guard and check are
# linked in and the code calls the check.
#   pe_header_check.sh OBJDUMP PDBUTIL FILE POINTER_BYTES IMAGE_VERSION WINDOWS_VERSION
# The symbols come from FILE's PDB beside it.
set -euo pipefail
objdump=$1 pdbutil=$2 file=$3 pointer_bytes=$4 image_version=$5 windows_version=$6
source "$(dirname "$0")/pdb_lib.sh"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

dump=$("$objdump" -p "$file")
field() { awk -v name="$1" '$1 == name { print $2; exit }' <<<"$dump"; }
pair() { echo "$(field "Major$1").$(field "Minor$1")"; }

characteristics=$(sed -n '/^DllCharacteristics/,/^[^\t]/p' <<<"$dump" | awk 'NR > 1 && NF == 1 && $1 ~ /^[A-Z_]+$/ { print $1 }')
expected_flags="DYNAMIC_BASE NX_COMPAT"
[ "$pointer_bytes" = 8 ] && expected_flags="HIGH_ENTROPY_VA $expected_flags"
for flag in $expected_flags; do
  grep -qx "$flag" <<<"$characteristics" || fail "DllCharacteristics lack $flag: $(tr '\n' ' ' <<<"$characteristics")"
done
[ "$(pair OSystemVersion)" = "$windows_version" ] || fail "OS version $(pair OSystemVersion), not $windows_version"
[ "$(pair SubsystemVersion)" = "$windows_version" ] || fail "subsystem version $(pair SubsystemVersion), not $windows_version"
[ "$(pair ImageVersion)" = "$image_version" ] || fail "image version $(pair ImageVersion), not $image_version"
stamp=$(grep '^Time/Date' <<<"$dump")
grep -Eq '^Time/Date\s+0*[1-9a-f][0-9a-f]*\s+\(This is a reproducible build file hash' <<<"$stamp" ||
  fail "not a content-derived time stamp: $stamp"
# The checksum is the one Windows computes, after every step that rewrote the file.
"$(dirname "$0")/../../scripts/pe-checksum" "$file" || fail "a wrong PE checksum"

# 32-bit symbols carry a leading underscore.
pdb=${file%.*}.pdb
prefix=
[ "$pointer_bytes" = 4 ] && prefix=_
base=$(field ImageBase)
check=$(pdb_public_rva "$pdb" "${prefix}__stack_chk_fail" || true)
pdb_public_rva "$pdb" "${prefix}__stack_chk_guard" >/dev/null || fail "no stack guard linked in"
if [ -z "$check" ]; then
  fail "no __stack_chk_fail linked in"
else
  address=$(printf '%x' $((0x$base + 0x$check)))
  calls=$("$objdump" -d "$file" | grep -Eic "call +\*?(0x)?0*$address\b" || true)
  [ "$calls" -gt 0 ] || fail "no function calls the stack check"
fi
pdb_public_rva "$pdb" "${prefix}__memcpy_chk" >/dev/null || fail "no fortified memcpy linked in"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "$(basename "$file"): $(tr '\n' ' ' <<<"$characteristics")OS $(pair OSystemVersion)," \
     "subsystem $(pair SubsystemVersion), image $(pair ImageVersion); $calls calls of the stack check"
