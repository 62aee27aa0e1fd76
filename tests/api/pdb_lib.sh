# Reading a PDB with llvm-pdbutil, for the checks of the shipped binaries; sourced with $pdbutil
# set. Addresses are relative to the image base (RVAs), in hex without 0x. The awk programs read
# all of llvm-pdbutil's output (no early exit): under pipefail a writer cut off by a closed
# pipe would fail the lookup now and then.

# awk's hex() for the PDB dumps, which print section offsets in hex in line tables.
pdb_awk_hex='function hex(s,  i, v) { v = 0; s = toupper(s)
  for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1
  return v }'

# "SECTION OFFSET" (decimal) of RVA, from the PDB's section headers.
pdb_section_offset() {
  "$pdbutil" dump --section-headers "$1" | awk -v rva="$2" "$pdb_awk_hex"'
    $1 == "SECTION" && $2 == "HEADER" { section = substr($3, 2) }
    $2 == "virtual" && $3 == "size" { size = hex($1) }
    $2 == "virtual" && $3 == "address" { start = hex($1)
      if (!done && hex(rva) >= start && hex(rva) < start + size) { print section, hex(rva) - start; done = 1 } }'
}

# The RVA (hex) of the public symbol NAME, as the PDB spells it.
pdb_public_rva() {
  local place
  place=$("$pdbutil" dump --publics "$1" | awk -v name="\`$2\`" '
    !done && /S_PUB32/ && $NF == name { getline; sub(/.*addr = /, ""); split($0, at, ":"); print at[1] + 0, at[2] + 0; done = 1 }')
  [ -n "$place" ] || return 1
  "$pdbutil" dump --section-headers "$1" | awk -v section="${place% *}" -v offset="${place#* }" "$pdb_awk_hex"'
    $1 == "SECTION" && $2 == "HEADER" { current = substr($3, 2) }
    !done && current == section && $2 == "virtual" && $3 == "address" { printf "%x\n", hex($1) + offset; done = 1 }'
}

# "FUNCTION FILE:LINE" of RVA: the procedure whose code holds it, and the line-table entry at or
# before it.
pdb_where() {
  local place function line
  place=$(pdb_section_offset "$1" "$2")
  [ -n "$place" ] || return 1
  function=$("$pdbutil" dump --symbols "$1" | awk -v section="${place% *}" -v offset="${place#* }" '
    /S_[GL]PROC32/ { name = $NF; gsub(/`/, "", name); getline
      sub(/.*addr = /, ""); split($0, at, "[:,]"); sub(/.*code size = /, ""); size = $0 + 0
      if (!done && at[1] + 0 == section && offset >= at[2] + 0 && offset < at[2] + size) { print name; done = 1 } }')
  line=$("$pdbutil" dump --l "$1" | awk -v section="${place% *}" -v offset="${place#* }" "$pdb_awk_hex"'
    /^\// { file = $1 }
    /^  [0-9A-F]+:[0-9A-F]+-[0-9A-F]+, line\/addr entries/ {
      split($1, range, "[:,-]"); inside = hex(range[1]) == section && offset >= hex(range[2]) && offset < hex(range[3]) }
    inside && /^ +[0-9]+ [0-9A-F]+ / { for (i = 1; i + 1 <= NF; i += 3) if (hex($(i + 1)) <= offset) found = file ":" $i }
    END { print found }')
  [ -n "$function" ] && [ -n "$line" ] && echo "$function $line"
}
