#!/usr/bin/env bash
# qvctl as people and scripts use it, under Wine.
#   qvctl_check.sh CHECK QVCTL_EXE WINE_RUN SCRATCH GENUINE_TEST_AGENT_EXE
set -euo pipefail
check=$1 qvctl=$2 wine_run=$3 scratch=$4 genuine_agent=$5
source "$(dirname "$0")/test_lib.sh"
rm -rf "$scratch"
mkdir -p "$scratch"

# json_field JSON PYTHON-EXPRESSION: prints the expression over the parsed object `o`; fails
# when the text is not JSON.
json_field() {
  python3 -c 'import json, sys; o = json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"
}

case $check in
Help)
  run "$qvctl" --help
  [ "$rc" -eq 0 ] || fail "--help exited $rc"
  expect_line "$out" '^usage: qvctl'
  expect_line "$out" '5 settings file unavailable'
  run "$qvctl" --version
  [ "$rc" -eq 0 ] || fail "--version exited $rc"
  expect_line "$out" '^qvctl [0-9]+\.[0-9]+\.[0-9]+$'
  ;;

RefusesBadArguments)
  # Each row: the words of one refused command line.
  rows=(
    ""
    "bogus"
    "status --frob"
    "set"
    "set ulog"
    "set ulog sleepy"
    "set ulog hibernate"
    "set ulog hibernate soon"
    "set ulog hibernate 2147483648"
    "set ulog active 3"
    "agent extra"
    "logdir extra"
  )
  for row in "${rows[@]}"; do
    read -ra words <<<"$row"
    run "$qvctl" "${words[@]}"
    [ "$rc" -eq 2 ] || fail "'$row' exited $rc, not 2"
    expect_line "$err" '^usage: qvctl'
    [ -z "$out" ] || fail "'$row' wrote to standard output: $out"
  done
  ;;

JsonParses)
  use_fresh_roaming_folder "$scratch"
  # A wake-up date that keeps the kind hibernating but holds a byte that is not UTF-8.
  settings="$roaming/Norvane/Quorvel/Quorvel.cfg"
  mkdir -p "$(dirname "$settings")"
  printf '[crlog]\r\nstatus=Active\r\n[ulog]\r\nstatus=Hibernate\r\nwakeupdate=2999-Jan-01-\xff\r\n' \
    >"$settings"
  for words in "status ulog Ülog" "logdir" "agent" "set crlog disabled" "bogus" "--version"; do
    read -ra args <<<"$words"
    run "$qvctl" --json "${args[@]}"
    result=$(json_field "$out" 'o["result"]') || { fail "'$words': not JSON: $out"; continue; }
    [ "$result" = "$rc" ] || fail "'$words': result $result, exit code $rc"
  done
  run "$qvctl" --json status ulog Ülog
  [ "$(json_field "$out" 'o["kinds"][0]["wakeupdate"]')" = $'2999-Jan-01-\ufffd' ] ||
    fail "wake-up date not carried: $out"
  [ "$(json_field "$out" 'o["kinds"][1]["kind"] + " " + o["kinds"][1]["status"]')" = "Ülog Active" ] ||
    fail "kind outside ASCII not carried: $out"
  run "$qvctl" --json logdir
  [ "$(json_field "$out" 'o["path"].endswith("\\Norvane\\Quorvel\\Logs")')" = True ] ||
    fail "logs folder: $out"
  ;;

FirstRunProvisionsDefaults)
  use_fresh_roaming_folder "$scratch"
  run "$qvctl" status
  [ "$rc" -eq 0 ] || fail "status exited $rc: $err"
  [ "$out" = $'crlog Active\nulog Active' ] || fail "first status: $out"
  grep -q '^url=https://' "$roaming/Norvane/Quorvel/Quorvel.cfg" || fail "no default settings"
  run "$qvctl" logdir
  [ "$rc" -eq 0 ] || fail "logdir exited $rc: $err"
  expect_line "$out" '\\Norvane\\Quorvel\\Logs$'
  [ -d "$roaming/Norvane/Quorvel/Logs" ] || fail "logs folder not made"
  run "$qvctl" set ulog hibernate 3
  expect_line "$out" '^ulog Hibernate until [0-9]{4}-[A-Z][a-z]{2}-[0-9]{2}$'
  run "$qvctl" status ulog
  expect_line "$out" '^ulog Hibernate until [0-9]{4}-[A-Z][a-z]{2}-[0-9]{2}$'
  run "$qvctl" agent
  [ "$rc" -eq 4 ] || fail "agent exited $rc"
  expect_line "$err" 'agent not found \(4\)'
  ;;

AgentBesideIt)
  # A host folder of its own: qvctl, the DLL and a genuine agent side by side.
  host=$scratch/host
  mkdir -p "$host"
  cp "$qvctl" "$(dirname "$qvctl")/Quorvel.dll" "$host/"
  cp "$genuine_agent" "$host/Quorvel.exe"
  agent_path=$("$wine_run" winepath -w "$host/Quorvel.exe" | tr -d '\r')
  run "$host/qvctl.exe" agent
  [ "$rc" -eq 0 ] || fail "agent exited $rc: $err"
  [ "$out" = "agent $agent_path" ] || fail "agent: $out"
  # The test agent writes a report, so the start can be seen.
  report=$scratch/report.txt
  export QUORVEL_AGENT_REPORT
  QUORVEL_AGENT_REPORT=$("$wine_run" winepath -w "$report" | tr -d '\r')
  run "$host/qvctl.exe" --json upload
  [ "$rc" -eq 0 ] || fail "upload exited $rc: $out"
  [ "$(json_field "$out" 'o["path"]')" = "$agent_path" ] || fail "upload: $out"
  for _ in $(seq 100); do [ -s "$report" ] && break; sleep 0.1; done
  [ -s "$report" ] || fail "the agent was not started"
  ;;

*)
  echo "unknown check $check" >&2
  exit 2
  ;;
esac
finish
