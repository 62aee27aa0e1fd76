#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds the hosts of msvc_host/ against the installed
# package with an MSVC-style toolchain (clang for the MSVC target, lld-link with its default
# options), and runs them under Wine beside a genuine agent: linked_host through Quorvel.lib,
# loaded_host through LoadLibrary and GetProcAddress by name and by ordinal. Both must see every
# export give what it gives any host.
#   msvc_host_check.sh BUILD_DIR HOSTS_SOURCE CMAKE WINE_RUN SCRATCH TOOLCHAIN GENUINE_AGENT_EXE
set -euo pipefail
build=$1 hosts_source=$2 cmake=$3 wine_run=$4 scratch=$5 toolchain=$6 genuine_agent=$7
source "$(dirname "$0")/test_lib.sh"
install_package "$build" "$scratch"

hosts=$scratch/hosts
configure_and_build "$hosts_source" "$hosts" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQuorvel_DIR="$prefix/lib/cmake/Quorvel"
for host in linked_host loaded_host; do
  link=$(ninja -C "$hosts" -t commands "$host" | grep -- '-fuse-ld=lld-link' |
         sed -e 's/^: && //' -e 's/ && .*//')
  echo "$host link: $link"
  if [ "$host" = linked_host ] && [[ $link != *" $prefix/lib/Quorvel.lib"* ]]; then
    fail "linked_host not linked with the MSVC-style Quorvel.lib"
  fi
done

cp "$genuine_agent" "$hosts/Quorvel.exe"
use_fresh_roaming_folder "$scratch"
logs=$("$wine_run" winepath -w "$roaming" | tr -d '\r')'\Norvane\Quorvel\Logs'
agent=$("$wine_run" winepath -w "$hosts/Quorvel.exe" | tr -d '\r')
exercised="DeleteFiles 0
GetStatus 0 0
SetStatus 0
GetStatus 0 2
SetStatus 0
GetStatus 0 0
GetStatus 1
GetLogDirectory 7 $((${#logs} + 1))
GetLogDirectory 0 $((${#logs} + 1)) $logs
AgentExists 1
GetAgentPath $agent
UploadLog 0"
looked_up="ordinal 1 AgentExists same
ordinal 2 DeleteFiles same
ordinal 3 GetAgentPath same
ordinal 4 GetLogDirectory same
ordinal 5 GetStatus same
ordinal 6 SetStatus same
ordinal 7 UploadLog same
ordinal 8 none"

export QUORVEL_AGENT_REPORT
for host in linked_host loaded_host; do
  expected=$exercised
  [ "$host" = loaded_host ] && expected=$looked_up$'\n'$exercised
  report=$scratch/$host-agent-report.txt
  QUORVEL_AGENT_REPORT=$("$wine_run" winepath -w "$report" | tr -d '\r')
  run "$hosts/$host.exe"
  out=${out//$'\r'/}
  [ "$rc" -eq 0 ] || fail "$host exited $rc: $out $err"
  [ "$out" = "$expected" ] || fail "$host printed:"$'\n'"$out"$'\n'"expected:"$'\n'"$expected"
  # The test agent writes a report when it starts.
  for _ in $(seq 300); do [ -s "$report" ] && break; sleep 0.1; done
  [ -s "$report" ] || fail "$host's UploadLog did not start the agent"
done
finish
