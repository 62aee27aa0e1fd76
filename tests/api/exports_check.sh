#!/usr/bin/env bash
# The DLL's export table holds exactly the seven plain names at ordinals 1 to 7 (or, given a
# .def file, the names at the ordinals it lists: QuorvelAgent.dll's), from ordinal
# base 1 (a base of 0 leaves an empty slot 0 that dumpbin lists as an eighth export), and it imports
# Windows system DLLs only (the C and C++ runtimes are linked in); and it is built for the
# architecture its build is for.
#   exports_check.sh OBJDUMP DLL POINTER_BYTES [DEF]
set -euo pipefail
objdump=$1 dll=$2 pointer_bytes=$3 def=${4:-}
dump=$("$objdump" -p "$dll")
case $pointer_bytes in
  4) format=pei-i386 ;;
  8) format=pei-x86-64 ;;
esac
if ! grep -q "file format $format\$" <<<"$dump"; then
  echo "not a $format file:"; grep 'file format' <<<"$dump"
  exit 1
fi
expected="1 AgentExists
2 DeleteFiles
3 GetAgentPath
4 GetLogDirectory
5 GetStatus
6 SetStatus
7 UploadLog"
if [ -n "$def" ]; then
  expected=$(sed -n 's/^ *\([A-Za-z0-9_]*\) *@\([0-9]*\) *$/\2 \1/p' "$def")
fi
count=$(wc -l <<<"$expected")
# objdump numbers the names from the ordinal base.
ordinal_base=$(awk '$1 == "Ordinal" && $2 == "Base" { print $3; exit }' <<<"$dump")
slots=$(awk '$1 == "Export" && $2 == "Address" && $3 == "Table" { print $4 + 0; exit }' <<<"$dump")
if [ "$ordinal_base" != 1 ] || [ "$slots" != "$count" ]; then
  echo "ordinal base $ordinal_base with $slots address slots, not base 1 with $count"; exit 1
fi
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^\s*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' | awk -v base="$ordinal_base" '{print $1 + base, $2}')
if [ "$exports" != "$expected" ]; then
  echo "unexpected export table:"; printf '%s\n' "$dump" | sed -n '/Export Address Table/,/^$/p;/Ordinal\/Name Pointer/,/^$/p'
  exit 1
fi
imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u)
allowed='^(kernel32|user32|advapi32|shell32|shlwapi|ole32|msvcrt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
bad=$(printf '%s\n' "$imports" | grep -Ev "$allowed" || true)
if [ -n "$bad" ]; then
  echo "imports outside the Windows system DLLs: $bad"; exit 1
fi
echo "format: $format"
echo "exports: $(printf '%s\n' "$exports" | tr '\n' ' ')"
echo "imports: $(printf '%s\n' "$imports" | tr '\n' ' ')"
