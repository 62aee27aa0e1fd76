#!/usr/bin/env bash
# The installed Quorvel.dll and qvctl.exe carry no debug information, only a GNU debug link
# naming their symbol files in symbols/; the DLL's symbol file resolves the address of an export
# to the export's function and its source file, and each symbol file has a symbol table, with the
# demangled names of the library's code and of the runtime's, which has no DWARF of its own.
# addr2line -C names a C++ function demangled (on x86 too, whose symbols carry a "_" more).
#   symbols_check.sh BUILD_DIR CMAKE SCRATCH OBJDUMP ADDR2LINE NM
set -euo pipefail
build=$1 cmake=$2 scratch=$3 objdump=$4 addr2line=$5 nm=$6
source "$(dirname "$0")/test_lib.sh"
install_package "$build" "$scratch"

for file in Quorvel.dll qvctl.exe; do
  binary=$prefix/bin/$file
  [ -f "$prefix/symbols/$file.debug" ] || fail "no symbols/$file.debug"
  sections=$("$objdump" -h "$binary")
  debug=$(grep -Eo ' \.(debug|zdebug)[a-z_.]*' <<<"$sections" | tr -d ' ' | tr '\n' ' ' || true)
  [ -z "$debug" ] || fail "$file keeps debug sections: $debug"
  # The section holds the file name, NUL-terminated, then a CRC of the file.
  hex=$("$objdump" -s -j .gnu_debuglink "$binary" 2>/dev/null |
        sed -n 's/^ [0-9a-f]\{4,16\} \([0-9a-f ]\{35\}\).*/\1/p' | tr -d ' \n')
  link=
  for ((i = 0; i < ${#hex}; i += 2)); do
    [ "${hex:i:2}" = 00 ] && break
    link+=$(printf "\\x${hex:i:2}")
  done
  [ "$link" = "$file.debug" ] || fail "$file's debug link names '$link'"
  symbols=$("$objdump" -t -C "$prefix/symbols/$file.debug")
  for name in 'quorvel::[A-Za-z]+\(' '__cxa_throw' '__stack_chk_fail'; do
    grep -Eq " ${name}" <<<"$symbols" || fail "$file.debug's symbol table has no ${name//\\/}"
  done
done

# GetStatus is ordinal 5; its address is the image base plus its export RVA.
dump=$("$objdump" -p "$prefix/bin/Quorvel.dll")
base=$(awk '$1 == "ImageBase" { print $2 }' <<<"$dump")
rva=$(sed -n 's/^\s*\[ *[0-9]*\] +base\[ *5\] \([0-9a-f]*\) Export RVA/\1/p' <<<"$dump")
address=$(printf '0x%x' $((0x$base + 0x$rva)))
resolved=$("$addr2line" -f -e "$prefix/symbols/Quorvel.dll.debug" "$address")
echo "GetStatus at $address: $(tr '\n' ' ' <<<"$resolved")"
[ "$(head -n 1 <<<"$resolved")" = GetStatus ] || fail "$address resolves to: $resolved"
expect_line "$resolved" '^/quorvel/src/api/exports\.cpp:[0-9]+'

locate=$("$nm" "$prefix/symbols/Quorvel.dll.debug" | awk '$3 ~ /^_?_ZN7quorvel11LocateAgentEv$/ { print $1 }')
resolved=$("$addr2line" -f -C -e "$prefix/symbols/Quorvel.dll.debug" "0x$locate")
echo "quorvel::LocateAgent at 0x$locate: $(tr '\n' ' ' <<<"$resolved")"
[ "$(head -n 1 <<<"$resolved")" = 'quorvel::LocateAgent()' ] || fail "0x$locate resolves to: $resolved"
finish
