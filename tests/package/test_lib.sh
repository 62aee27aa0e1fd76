# Sourced by the package tests. Needs $wine_run, the build's Wine wrapper, and $cmake.

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_line TEXT LABEL: TEXT holds a line matching the extended regular expression LABEL.
expect_line() {
  if ! grep -Eq -- "$2" <<<"$1"; then fail "no line matching '$2' in:"$'\n'"$1"; fi
}

# Runs a Windows program under Wine; sets $out (stdout), $err (stderr) and $rc.
run() {
  local err_file
  err_file=$(mktemp)
  set +e
  out=$("$wine_run" "$@" 2>"$err_file")
  rc=$?
  set -e
  err=$(cat "$err_file")
  rm -f "$err_file"
}

shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'

# Points the Wine user's roaming folder (the User Shell Folders value "AppData") at a new, empty
# folder under $1 for the rest of the script, and puts the earlier value back at exit. Sets
# $roaming to the folder's Unix path.
use_fresh_roaming_folder() {
  mkdir -p "$1"
  roaming=$(mktemp -d "$1/roaming.XXXXXX")
  saved_appdata=$("$wine_run" reg query "$shell_folders" /v AppData 2>/dev/null | tr -d '\r' |
                  grep -E '^ +AppData +REG_' || true)
  trap restore_roaming_folder EXIT
  local target
  target=$("$wine_run" winepath -w "$roaming" | tr -d '\r')
  "$wine_run" reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d "$target" /f >/dev/null
}

restore_roaming_folder() {
  if [ -z "$saved_appdata" ]; then
    "$wine_run" reg delete "$shell_folders" /v AppData /f >/dev/null 2>&1 || true
  else
    local type value
    type=$(sed -E 's/^ +AppData +(REG_[A-Z_]+).*/\1/' <<<"$saved_appdata")
    value=$(sed -E 's/^ +AppData +REG_[A-Z_]+ {4}//' <<<"$saved_appdata")
    "$wine_run" reg add "$shell_folders" /v AppData /t "$type" /d "$value" /f >/dev/null
  fi
  rm -rf "$roaming"
}

# install_package BUILD_DIR SCRATCH: empties SCRATCH, installs the build into $SCRATCH/prefix,
# sets $prefix to it and checks that every file of the package is there.
install_package() {
  rm -rf "$2"
  mkdir -p "$2"
  prefix=$2/prefix
  "$cmake" --install "$1" --prefix "$prefix" >/dev/null
  local file
  for file in bin/Quorvel.dll bin/qvctl.exe lib/Quorvel.lib lib/libQuorvel.dll.a lib/Quorvel.def \
              include/quorvel/quorvel.h lib/cmake/Quorvel/QuorvelConfig.cmake \
              lib/cmake/Quorvel/QuorvelConfigVersion.cmake symbols/Quorvel.dll.debug \
              symbols/qvctl.exe.debug symbols/Quorvel.pdb symbols/qvctl.pdb; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
  done
}

# configure_and_build SOURCE BUILD ARGS...: a consumer's CMake project, configured with ARGS and
# built; the logs are shown only when a step fails.
configure_and_build() {
  local source=$1 build=$2
  shift 2
  "$cmake" -S "$source" -B "$build" -G Ninja "$@" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }
  "$cmake" --build "$build" >"$build.build.log" 2>&1 || { cat "$build.build.log" >&2; exit 1; }
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
