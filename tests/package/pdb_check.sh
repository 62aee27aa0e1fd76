#!/usr/bin/env bash
# Each installed binary's CodeView debug-directory entry names its PDB by file name, with the
# GUID and age that the PDB in symbols/ carries, and the same PDB sits in the symbol store's
# layout, symbol-store/<name>.pdb/<GUID><age>/, beside the binary itself under the key a
# minidump gives it, symbol-store/<name>/<TimeDateStamp %08X><SizeOfImage %X>/; the PDB resolves the address of a function of
# the binary (an export of the DLL, main of qvctl) to the function and its source file and line.
#   pdb_check.sh BUILD_DIR CMAKE SCRATCH OBJDUMP PDBUTIL READOBJ
set -euo pipefail
build=$1 cmake=$2 scratch=$3 objdump=$4 pdbutil=$5 readobj=$6
here=$(dirname "$0")
source "$here/test_lib.sh"
source "$here/../api/pdb_lib.sh"
install_package "$build" "$scratch"

# GetStatus is ordinal 5 of the DLL; main (_main on x86) is qvctl's own code.
dump=$("$objdump" -p "$prefix/bin/Quorvel.dll")
export_rva=$(sed -n 's/^\s*\[ *[0-9]*\] +base\[ *5\] \([0-9a-f]*\) Export RVA/\1/p' <<<"$dump")
main=main
grep -q 'file format pei-i386$' <<<"$dump" && main=_main

for case in "Quorvel.dll:GetStatus:/quorvel/src/api/exports.cpp" "qvctl.exe:main:/quorvel/tools/qvctl/main.cpp"; do
  IFS=: read -r file function source <<<"$case"
  name=${file%.*}.pdb
  pdb=$prefix/symbols/$name
  [ -f "$pdb" ] || { fail "no symbols/$name"; continue; }

  # llvm-readobj prints the binary's GUID canonical, as the PDB's summary does.
  entry=$("$readobj" --coff-debug-directory "$prefix/bin/$file")
  guid=$(sed -n 's/.*PDBGUID: {\([0-9A-F-]*\)}/\1/p' <<<"$entry")
  if [ ${#guid} -ne 36 ]; then fail "$file has no CodeView entry:"$'\n'"$entry"; continue; fi
  age=$(sed -n 's/.*PDBAge: //p' <<<"$entry")
  named=$(sed -n 's/.*PDBFileName: //p' <<<"$entry")
  summary=$("$pdbutil" dump --summary "$pdb")
  pdb_guid=$(sed -n 's/.*GUID: {\(.*\)}/\1/p' <<<"$summary")
  pdb_age=$(sed -n 's/.*Age: //p' <<<"$summary")
  echo "$file: CodeView {$guid} age $age names '$named'; $name: {$pdb_guid} age $pdb_age"
  [ "$named" = "$name" ] || fail "$file names its PDB '$named'"
  [ "$guid" = "$pdb_guid" ] && [ "$age" = "$pdb_age" ] || fail "$file and $name do not match"

  stored=$prefix/symbol-store/$name/${pdb_guid//-/}$(printf '%X' "$pdb_age")/$name
  cmp -s "$pdb" "$stored" || fail "no copy of $name at ${stored#"$prefix/"}"
  header=$("$objdump" -p "$prefix/bin/$file")
  stamp=$(awk '$1 == "Time/Date" { print toupper($2); exit }' <<<"$header")
  size=$(awk '$1 == "SizeOfImage" { print $2; exit }' <<<"$header")
  key=$(printf '%08s%X' "$stamp" "$((0x$size))")
  echo "$file in the store: symbol-store/$file/$key/$file"
  cmp -s "$prefix/bin/$file" "$prefix/symbol-store/$file/$key/$file" ||
    fail "no copy of $file at symbol-store/$file/$key/ ($(cd "$prefix" && find symbol-store/"$file" -type f 2>/dev/null | tr '\n' ' '))"

  rva=$export_rva
  [ "$file" = Quorvel.dll ] || rva=$(pdb_public_rva "$pdb" "$main" || true)
  where=$(pdb_where "$pdb" "$rva" || true)
  echo "$file at RVA 0x$rva: $where"
  expect_line "$where" "^$function ${source//./\\.}:[0-9]+\$"
done
finish
