#!/usr/bin/env bash
# What a shipped binary's PE header promises, and its stack guard: ASLR and DEP (and the
# high-entropy address space on x64), the oldest Windows supported as OS and subsystem version,
# the project's major.minor as image version, no link time stamp, the right checksum; the stack protector's guard
# and check are linked in and the code calls the check.
#   pe_header_check.sh OBJDUMP NM FILE POINTER_BYTES IMAGE_VERSION WINDOWS_VERSION
# The symbols come from FILE.debug, made with FILE.
set -euo pipefail
objdump=$1 nm=$2 file=$3 pointer_bytes=$4 image_version=$5 windows_version=$6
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
grep -q '^Time/Date.*1970$' <<<"$dump" || fail "a link time stamp: $(grep '^Time/Date' <<<"$dump")"
# The checksum is the one Windows computes, after every step that rewrote the file.
"$(dirname "$0")/../../scripts/pe-checksum" "$file" || fail "a wrong PE checksum"

# 32-bit symbols carry a leading underscore.
symbols=$("$nm" "$file.debug")
check=$(awk '$3 ~ /^_?__stack_chk_fail$/ && $2 == "T" { print $1; exit }' <<<"$symbols")
grep -Eq ' [BD] _?__stack_chk_guard$' <<<"$symbols" || fail "no stack guard linked in"
if [ -z "$check" ]; then
  fail "no __stack_chk_fail linked in"
else
  calls=$("$objdump" -d "$file" | grep -Eic "call +\*?0x0*${check#"${check%%[!0]*}"}\b" || true)
  [ "$calls" -gt 0 ] || fail "no function calls the stack check"
fi
grep -Eq ' T _?__memcpy_chk$' <<<"$symbols" || fail "no fortified memcpy linked in"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "$(basename "$file"): $(tr '\n' ' ' <<<"$characteristics")OS $(pair OSystemVersion)," \
     "subsystem $(pair SubsystemVersion), image $(pair ImageVersion); $calls calls of the stack check"
