#!/usr/bin/env bash
# scripts/package --help (and -h) prints its usage and exits 0 without doing anything: no setup,
# no build folder, no dist folder.
#   package_help_check.sh SOURCE_DIR SCRATCH
set -euo pipefail
source_dir=$1 scratch=$2
source "$(dirname "$0")/test_lib.sh"
rm -rf "$scratch"
mkdir -p "$scratch"
for option in --help -h; do
  set +e
  out=$(QUORVEL_PACKAGE_BUILD=$scratch/work QUORVEL_DIST=$scratch/dist \
        "$source_dir/scripts/package" "$option" 2>&1)
  rc=$?
  set -e
  [ "$rc" -eq 0 ] || fail "$option exited $rc: $out"
  expect_line "$out" '^  scripts/package \[--help\] \[--sign CERT KEY\] \[--timestamp URL\]'
  made=$(cd "$scratch" && ls)
  [ -z "$made" ] || fail "$option made: $made"
done
finish
