#!/usr/bin/env bash
# Every C block of the repository README and the SDK guide compiles as it is written, as a file
# of its own, with the build's C compiler and warnings as errors (a snippet's functions need no
# caller).
#   guide_snippets_check.sh SOURCE_DIR C_COMPILER SCRATCH [COMPILER_OPTIONS...]
set -euo pipefail
source_dir=$1 compiler=$2 scratch=$3
shift 3
compiler_options=("$@")  # e.g. clang's --target
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0
blocks=0
for guide in README.md sdk/README.md; do
  # Each ```c block into a file of its own, named for the guide and the block's first line.
  python3 - "$source_dir/$guide" "$scratch/${guide//\//_}" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
for match in re.finditer(r"^( *)```c\n(.*?)^\1```$", text, re.M | re.S):
    indent = len(match.group(1))
    body = "".join(line[indent:] + "\n" for line in match.group(2).splitlines())
    line = text.count("\n", 0, match.start()) + 1
    open("%s.%d.c" % (sys.argv[2], line), "w").write(body)
PY
done
for snippet in "$scratch"/*.c; do
  [ -e "$snippet" ] || continue
  blocks=$((blocks + 1))
  if ! "$compiler" "${compiler_options[@]}" -std=c99 -pedantic -Wall -Wextra -Werror -Wno-unused-function \
       -I"$source_dir/include" -c "$snippet" -o "${snippet%.c}.o" 2>"${snippet%.c}.log"; then
    name=$(basename "$snippet" .c)
    echo "FAIL: the C block at line ${name##*.} of ${name%.*} does not compile:" >&2
    cat "${snippet%.c}.log" >&2
    failures=$((failures + 1))
  fi
done
[ "$blocks" -gt 0 ] || { echo "FAIL: no C block found" >&2; exit 1; }
[ "$failures" -eq 0 ] || exit 1
echo "$blocks C blocks compile"
