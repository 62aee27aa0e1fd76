#!/usr/bin/env bash
# THIRD-PARTY-NOTICES as scripts/third-party-notices writes it carries every licence text its
# notices refer to by a Debian system path, itself; of GCC's copyright file only what concerns
# the runtime libraries linked in, with the GCC Runtime Library Exception; the mingw-w64 file
# whole; and it marks the libgcc objects that Quorvel.dll links modified, in the DLL of each
# architecture whose libgcc has them, and nowhere else.
#   notices_check.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
source "$(dirname "$0")/test_lib.sh"
notices=$("$source_dir/scripts/third-party-notices")

for name in $(grep -o "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9]" <<<"$notices" | sort -u); do
  name=${name##*/}
  heading=$(grep -E "^Licence text (.*, )?${name//./\\.}(,|$)" <<<"$notices" || true)
  [ -n "$heading" ] || { fail "no licence text $name"; continue; }
  text=$(sed -n "/^${heading}\$/,/^Licence text /p" <<<"$notices")
  first=$(grep -m1 . "/usr/share/common-licenses/$name")
  grep -qF -- "$first" <<<"$text" || fail "the text under '$heading' is not $name's"
done
expect_line "$notices" '^Licence text (.*, )?GPL-3(,|$)'
expect_line "$(sed -n '/^Licence text .*GPL-3/,/^Licence text /p' <<<"$notices")" '^ *Version 3, 29 June 2007$'

gcc=$(sed -n '/^\[1\] /,/^\[2\] /p' <<<"$notices")
expect_line "$gcc" '^GCC RUNTIME LIBRARY EXCEPTION$'
expect_line "$gcc" 'requirements of the license of GCC\.$'
expect_line "$gcc" '^ - libstdc\+\+-v3$'
for unrelated in gcc-9-source 'Ada' 'Modula-2' 'libgfortran' 'libbacktrace' 'newlib' 'GFDL'; do
  grep -q -- "$unrelated" <<<"$gcc" && fail "notice [1] still carries GCC's part about $unrelated"
done
python3 -c 'import sys; sys.exit(open("/usr/share/doc/mingw-w64-i686-dev/copyright").read() not in sys.stdin.read())' \
  <<<"$notices" || fail "the notices lack the mingw-w64 copyright file"

for pair in x86:i686 x64:x86_64; do
  arch=${pair%%:*} target=${pair#*:}
  members=$(ar t "$("$target-w64-mingw32-g++-win32" -print-file-name=libgcc_eh.a)")
  dll=$(sed -n "/^$arch\/bin\/Quorvel.dll contains\$/,/^\$/p" <<<"$notices")
  for object in emutls.o unwind-dw2-fde.o; do
    if grep -qx "$object" <<<"$members"; then
      expect_line "$dll" "^  MODIFIED: $object of libgcc_eh\\.a "
    else
      grep -q "MODIFIED: $object" <<<"$dll" && fail "$arch Quorvel.dll claims a modified $object it doesn't link"
    fi
  done
  grep -q MODIFIED <<<"$(sed -n "/^$arch\/bin\/qvctl.exe contains\$/,/^\$/p" <<<"$notices")" &&
    fail "$arch qvctl.exe is said to hold modified objects"
done
echo "$(grep -c '^Licence text' <<<"$notices") licence texts: $(grep '^Licence text' <<<"$notices" | sed 's/^Licence text //' | tr '\n' ';')"
finish
