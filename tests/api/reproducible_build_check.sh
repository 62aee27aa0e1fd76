#!/usr/bin/env bash
# Two clean builds of the same sources give byte-identical Quorvel.dll and Quorvel.dll.debug,
# though their source and build folders differ: the sources are copied to two folders of
# different names and lengths, and each copy builds the target Quorvel alone in its own build
# folder with this build's toolchain and build settings.
#   reproducible_build_check.sh SOURCE_DIR CMAKE SCRATCH TOOLCHAIN_FILE MAKER_TAG DEFAULT_URL
set -euo pipefail
source_dir=$1 cmake=$2 scratch=$3 toolchain=$4 maker_tag=$5 default_url=$6
rm -rf "$scratch"
mkdir -p "$scratch"
toolchain_name=$(basename "$toolchain")

folders=("$scratch/one/quorvel" "$scratch/second-checkout/src/Quorvel-copy")
for folder in "${folders[@]}"; do
  mkdir -p "$folder"
  tar -C "$source_dir" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
    tar -C "$folder" -xf -
  log=$folder.log
  if ! { "$cmake" -S "$folder" -B "$folder/out/b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_TOOLCHAIN_FILE="$folder/cmake/$toolchain_name" -DQUORVEL_TESTS=OFF \
           -DQUORVEL_WINE_BENCH=OFF -DQUORVEL_MAKER_TAG="$maker_tag" \
           -DQUORVEL_DEFAULT_URL="$default_url" &&
         "$cmake" --build "$folder/out/b" --target Quorvel --parallel 4; } >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
done

status=0
for file in bin/Quorvel.dll bin/Quorvel.dll.debug; do
  first=${folders[0]}/out/b/$file second=${folders[1]}/out/b/$file
  if cmp -s "$first" "$second"; then
    echo "same: $file $(sha256sum <"$first" | cut -c1-64)"
  else
    echo "FAIL: $file differs between the two builds: $(cmp "$first" "$second" || true)"
    status=1
  fi
done
exit $status
