#!/usr/bin/env bash
# What a shipped binary's PE header promises, and its stack guard: ASLR and DEP (and the
# high-entropy address space and CET shadow-stack compatibility on x64; on x86 the no-SEH mark,
# which holds only while no code registers an exception handler), control-flow guard where the
# build has it (its load configuration, and a table that holds every function reached through a
# pointer), the oldest Windows supported as OS and subsystem version,
# the project's major.minor as image version, a time stamp that is a hash of the contents (not
# 0, not the time of the link), the right checksum; the stack protector's guard and check are
# linked in and the code calls the check.
#   pe_header_check.sh OBJDUMP PDBUTIL FILE POINTER_BYTES IMAGE_VERSION WINDOWS_VERSION READOBJ GUARD
# GUARD is ON when the build has control-flow guard. The symbols come from FILE's PDB and DWARF
# file beside it.
set -euo pipefail
objdump=$1 pdbutil=$2 file=$3 pointer_bytes=$4 image_version=$5 windows_version=$6 readobj=$7
guard=$8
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
if [ "$pointer_bytes" = 8 ]; then
  expected_flags="HIGH_ENTROPY_VA $expected_flags"
else
  expected_flags="NO_SEH $expected_flags"
fi
[ "$guard" = ON ] && expected_flags="GUARD_CF $expected_flags"
for flag in $expected_flags; do
  grep -qx "$flag" <<<"$characteristics" || fail "DllCharacteristics lack $flag: $(tr '\n' ' ' <<<"$characteristics")"
done
cet=
if [ "$pointer_bytes" = 8 ]; then
  cet="CET_COMPAT "
  "$readobj" --coff-debug-directory "$file" | grep -q 'IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT' ||
    fail "no CET compatibility in the debug directory's extended characteristics"
else
  # An x86 exception handler is registered by a store of the frame into the TEB's first field.
  registrations=$("$objdump" -d "$file" | grep -E 'mov +[^,]+,%fs:(0x0)?$' || true)
  [ -z "$registrations" ] || fail "code registers exception handlers, yet the image says NO_SEH:"$'\n'"$registrations"
fi
if [ "$guard" = ON ]; then
  config=$("$readobj" --coff-load-config "$file")
  for flag in CF_INSTRUMENTED CF_FUNCTION_TABLE_PRESENT; do
    grep -q "^    $flag " <<<"$config" || fail "the load configuration's guard flags lack $flag"
  done
  grep -Eq '^  GuardCFCheckFunction: 0x[1-9A-F]' <<<"$config" || fail "no guard check pointer"
  if [ "$pointer_bytes" = 8 ]; then
    grep -Eq '^  GuardCFCheckDispatch: 0x[1-9A-F]' <<<"$config" || fail "no guard dispatch pointer"
  fi
  python3 "$(dirname "$0")/guard_targets_check.py" "$file" "$file.debug" "$objdump" || fail "an unsound guard table or guard pointers"
fi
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
echo "$(basename "$file"): $(tr '\n' ' ' <<<"$characteristics")${cet}OS $(pair OSystemVersion)," \
     "subsystem $(pair SubsystemVersion), image $(pair ImageVersion); $calls calls of the stack check"
