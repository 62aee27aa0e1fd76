#!/usr/bin/env bash
# The DLL's export table holds exactly the seven plain names at ordinals 1 to 7, and it imports
# Windows system DLLs only (the C and C++ runtimes are linked in).
set -euo pipefail
dll="$1"
dump=$(i686-w64-mingw32-objdump -p "$dll")
expected="1 AgentExists
2 DeleteFiles
3 GetAgentPath
4 GetLogDirectory
5 GetStatus
6 SetStatus
7 UploadLog"
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^\s*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' | awk '{print $1+1, $2}')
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
echo "exports: $(printf '%s\n' "$exports" | tr '\n' ' ')"
echo "imports: $(printf '%s\n' "$imports" | tr '\n' ' ')"
