#!/usr/bin/env bash
# Runs one libFuzzer target for a while over a copy of its seed corpus, so the corpus in the tree
# stays as it is. A crashing input is kept in the artifacts folder and fails the run.
#   run_target.sh BINARY CORPUS_FOLDER ARTIFACTS_FOLDER SECONDS
set -euo pipefail
binary=$1 corpus=$2 artifacts=$3 seconds=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -d "$corpus" ]; then cp -R "$corpus/." "$work/"; fi
mkdir -p "$artifacts"
echo "fuzz: $(basename "$binary") for ${seconds}s from $(find "$work" -type f | wc -l) inputs"
if ! "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" "$work"; then
  echo "fuzz: $(basename "$binary") FAILED; the input is in $artifacts" >&2
  exit 1
fi
