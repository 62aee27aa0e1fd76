#!/usr/bin/env bash
# qvctl as people and scripts use it, under Wine.
#   qvctl_check.sh CHECK QVCTL_EXE WINE_RUN SCRATCH GENUINE_TEST_AGENT_EXE [WRONG_TAG_AGENT_EXE HOLDER_EXE]
#   qvctl_check.sh OtherArchitectureLibrary QVCTL_EXE(x64) WINE_RUN SCRATCH - QVCTL_EXE(x86) QUORVEL_DLL(x86)
set -euo pipefail
check=$1 qvctl=$2 wine_run=$3 scratch=$4 genuine_agent=$5 wrong_agent=${6:-} holder=${7:-}
source "$(dirname "$0")/test_lib.sh"
rm -rf "$scratch"
mkdir -p "$scratch"

# json_field JSON PYTHON-EXPRESSION: prints the expression over the parsed object `o`; fails
# when the text is not JSON.
json_field() {
  python3 -c 'import json, sys; o = json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"
}

winpath() { "$wine_run" winepath -w "$1" | tr -d '\r'; }
holding=""
hold() {  # hold file|lock WHAT: a holder in the way until release
  rm -f "$scratch/ready" "$scratch/release"
  "$wine_run" "$holder" "$1" "$2" "$(winpath "$scratch")\\ready" "$(winpath "$scratch")\\release" &
  holding=$!
  for _ in $(seq 600); do [ -f "$scratch/ready" ] && break; sleep 0.05; done
  [ -f "$scratch/ready" ] || fail "the holder did not take hold of $2"
}
release() {
  [ -n "$holding" ] || return 0
  touch "$scratch/release"
  wait "$holding" || true
  holding=""
}

# The lock's name as the README derives it from the settings file's Windows path.
lock_name() {
  python3 -c '
import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode().lower():
    h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
print("Local\\Quorvel.cfg.%016x" % h)' "$1"
}
# set_pe_field FILE OFFSET-FROM-PE-SIGNATURE FORMAT VALUE|or:MASK: rewrites one field of the image's file header.
set_pe_field() {
  python3 - "$@" <<'PY'
import struct, sys
path, offset, fmt, value = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
data = bytearray(open(path, "rb").read())
at = struct.unpack_from("<I", data, 0x3C)[0] + 4 + offset
old = struct.unpack_from(fmt, data, at)[0]
new = old | int(value[3:], 0) if value.startswith("or:") else int(value, 0)
struct.pack_into(fmt, data, at, new)
open(path, "wb").write(data)
PY
}
# A copy of an image that claims the other architecture in its file header (Machine).
other_architecture() {
  local machine
  machine=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); print(struct.unpack_from("<H", d, struct.unpack_from("<I", d, 0x3C)[0] + 4)[0])' "$1")
  cp "$1" "$2"
  set_pe_field "$2" 0 "<H" $([ "$machine" = 34404 ] && echo 0x14c || echo 0x8664)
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
  expect_line "$out" '^Quorvel.dll .* \((x86|x64)\) .*\\Quorvel.dll$'
  for words in "/?" "help"; do
    run "$qvctl" $words
    [ "$rc" -eq 0 ] || fail "$words exited $rc"
    expect_line "$out" '^usage: qvctl'
  done
  run "$qvctl" set 'a]b' disabled
  [ "$rc" -eq 1 ] || fail "set 'a]b' exited $rc"
  expect_line "$err" 'the kind "a\]b" can.t be held by the settings file'
  ;;

MissingLibrary)
  # qvctl alone, without Quorvel.dll beside it: the commands that need it say so and exit 10.
  mkdir -p "$scratch/alone"
  cp "$qvctl" "$scratch/alone/"
  run "$scratch/alone/qvctl.exe" status
  [ "$rc" -eq 10 ] || fail "status without the DLL exited $rc"
  expect_line "$err" 'Quorvel.dll is missing: qvctl looks for it beside qvctl.exe'
  run "$scratch/alone/qvctl.exe" --json --version
  [ "$rc" -eq 10 ] || fail "--version without the DLL exited $rc"
  [ "$(json_field "$out" 'o["error"]')" = "library unavailable" ] || fail "version: $out"
  run "$scratch/alone/qvctl.exe" --help
  [ "$rc" -eq 0 ] || fail "--help without the DLL exited $rc"
  # A file that is no DLL at all.
  echo "not a DLL" >"$scratch/alone/Quorvel.dll"
  run "$scratch/alone/qvctl.exe" agent
  [ "$rc" -eq 10 ] || fail "agent with a broken DLL exited $rc"
  expect_line "$err" 'could not be loaded: it is no Windows DLL \(error 193\)$'
  ;;

OtherArchitectureLibrary)
  # Each qvctl beside the DLL of the other architecture: the message says which each is, with
  # no system message's unfilled inserts.
  other_qvctl=$6 other_dll=$7
  mkdir -p "$scratch/this" "$scratch/other"
  cp "$qvctl" "$scratch/this/"
  cp "$other_dll" "$scratch/this/Quorvel.dll"
  cp "$other_qvctl" "$scratch/other/"
  cp "$(dirname "$qvctl")/Quorvel.dll" "$scratch/other/"
  for pair in this:x64:x86 other:x86:x64; do
    IFS=: read -r folder own dll <<<"$pair"
    run "$scratch/$folder/qvctl.exe" status
    [ "$rc" -eq 10 ] || fail "$own qvctl beside the $dll DLL exited $rc"
    expect_line "$err" "could not be loaded: it is a DLL for $dll and this qvctl.exe is for $own: .* \\(error 193\\)$"
    grep -q '%' <<<"$err" && fail "a system message with inserts: $err"
  done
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
    "set crlog hibernate 7 extra"
    "doctor --host C:\\no\\such\\host.exe"
    "doctor --host C:\\windows"
    "agent extra"
    "logdir extra"
    "--version extra"
    "--help extra"
    "/? extra"
    "--help --version"
    "--version --host x.exe"
    "check"
    "check a.cfg b.cfg"
    "check C:\\no\\such\\next.cfg"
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
  # The counts of days that stand for special durations are stored, with a warning that the kind
  # reads Active at once.
  for days in 2147483647 2147483646 -2147483648; do
    run "$qvctl" set ulog hibernate "$days"
    [ "$rc" -eq 0 ] || fail "set ulog hibernate $days exited $rc: $err"
    expect_line "$err" "^qvctl: warning: DAYS $days is a special duration: .* ulog will read Active"
    run "$qvctl" status ulog
    [ "$out" = "ulog Active" ] || fail "after hibernate $days: $out"
  done
  run "$qvctl" set ulog hibernate 2147483645
  [ "$rc" -eq 1 ] && [ -z "$(grep warning <<<"$err")" ] || fail "hibernate 2147483645 exited $rc: $err"
  # A new user: a kind the defaults hold is no news; one they don't is stored, and said so once.
  for kind in crlog typo1; do
    rm -rf "${roaming:?}"/*
    run "$qvctl" status "$kind"
    [ "$rc" -eq 0 ] || fail "a new user's status $kind exited $rc: $err"
    [ "$kind" = crlog ] && { [ -z "$err" ] || fail "a new user's status crlog: $err"; }
  done
  expect_line "$err" '^qvctl: note: typo1 had no status in the settings file: GetStatus stored it Active'
  grep -q '^\[typo1\]' "$roaming/Norvane/Quorvel/Quorvel.cfg" || fail "[typo1] not stored"
  run "$qvctl" status typo1
  [ -z "$err" ] || fail "a second status typo1: $err"
  ;;

SettingsFileUnavailable)
  # A settings file that is there but can't be read: the reason, and a pointer to doctor.
  use_fresh_roaming_folder "$scratch"
  settings=$roaming/Norvane/Quorvel/Quorvel.cfg
  mkdir -p "$(dirname "$settings")"
  printf '\xff\xfe[\0u\0l\0o\0g\0]\0' >"$settings"
  run "$qvctl" status ulog
  [ "$rc" -eq 5 ] || fail "status of a UTF-16 file exited $rc"
  expect_line "$err" 'Quorvel.cfg is in UTF-16 .*: save it as UTF-8 \(qvctl doctor tells more\)$'
  run "$qvctl" --json set ulog disabled
  [ "$rc" -eq 5 ] || fail "set on a UTF-16 file exited $rc"
  [ "$(json_field "$out" '"in UTF-16" in o["meaning"] and "qvctl doctor" in o["meaning"]')" = True ] ||
    fail "set on a UTF-16 file: $out"
  printf '[ulog]\r\nstatus=Disabled\r\n' >"$settings"
  hold file "$(winpath "$settings")"
  run "$qvctl" status ulog
  release
  [ "$rc" -eq 5 ] || fail "status of a held file exited $rc"
  expect_line "$err" "Quorvel.cfg can't be read: another program holds it without read sharing \\(qvctl doctor"
  printf '[ulog]\rstatus=Disabled\r[crlog]\rstatus=Active\r' >"$settings"
  run "$qvctl" status ulog
  [ "$rc" -eq 5 ] || fail "status of a file with lines ended by CR alone exited $rc"
  expect_line "$err" 'Quorvel.cfg has lines ended by a carriage return alone: save it with CR LF line ends \(qvctl doctor tells more\)$'
  # 1,048,576 bytes with LF line ends: it reads, but written with CR LF no save fits.
  python3 -c 'import sys; sys.stdout.write("[s]\n" + "".join("k%06d=v\n" % i for i in range(104857)) + "\n\n")' >"$settings"
  run "$qvctl" set s disabled
  [ "$rc" -eq 5 ] || fail "set on a file that no save fits exited $rc"
  expect_line "$err" 'Quorvel.cfg reads, but no save of it fits: written with CR LF line ends it would be 1153432 bytes, more than the 1048576 a settings file may hold \(qvctl doctor tells more\)$'
  ;;

DoctorStagedCases)
  # Each case stages a broken (or sound) setup for one host, then runs doctor in both forms: the
  # key lines and JSON fields must say what is wrong, and the roaming folder, the host folder and
  # the registry key must be byte for byte as before, with the same file times.
  use_fresh_roaming_folder "$scratch"
  usage_key='HKCU\Software\Norvane\CommonFiles\Usage'
  guide=$(dirname "$0")/../../sdk/README.md
  settings_folder=$roaming/Norvane/Quorvel
  settings=$settings_folder/Quorvel.cfg
  host=$scratch/host
  agents=$scratch/agents
  snapshot() {
    local folder
    for folder in "$roaming" "$host" "$agents"; do
      (cd "$folder" && find . -printf '%p %y %s %T@ %C@\n' | sort && find . -type f -exec sha256sum {} + | sort)
    done
    "$wine_run" reg query "$usage_key" 2>&1 | tr -d '\r' || true
  }
  genuine_beside() { cp "$genuine_agent" "$host/Quorvel.exe"; }
  user_file() { mkdir -p "$settings_folder"; printf "$1" >"$settings"; }
  # 1,048,576 bytes with LF line ends: it reads, but written with CR LF it would be longer.
  lf_file_of_the_largest_size() {
    mkdir -p "$settings_folder"
    python3 -c 'import sys; sys.stdout.write("[s]\n" + "".join("k%06d=v\n" % i for i in range(104857)) + "\n\n")' >"$settings"
  }
  register() { "$wine_run" reg add "$usage_key" /v Agent /t REG_SZ /d "$1" /f >/dev/null; }
  # A copy of the DLL whose file version says 9.8.7.6.
  other_version() {
    cp "$(dirname "$qvctl")/Quorvel.dll" "$1"
    python3 - "$1" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
fixed = data.index(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO: signature, struct version, file version
data[fixed + 8:fixed + 16] = struct.pack("<II", (9 << 16) | 8, (7 << 16) | 6)
open(sys.argv[1], "wb").write(data)
PY
  }

  # name | staging | exit code | human line (regular expression) | JSON check (Python over o).
  # The staging may set doctor's further words (doctor_args) and its working folder (workdir).
  cases=(
    'genuine agent beside the host|genuine_beside|0|beside the host: .*Quorvel.exe: genuine|o["agent"]["agentExists"] == 1 and o["agent"]["candidates"][0]["state"] == "genuine" and o["settings"]["provisioning"] == "write defaults" and o["process"]["dll"]["sameVersion"] is True and o["hostLibrary"] is None'
    'registry agent with the wrong tag|mkdir -p "$agents" && cp "$wrong_agent" "$agents/Quorvel.exe" && register "$(winpath "$agents")\\"|4|string 103 is "n.*" but the build expects "N.*"|o["agent"]["candidates"][1]["state"] == "wrong maker tag" and o["agent"]["picked"] is None and o["agent"]["examined"].endswith("agents\\Quorvel.exe") and o["agent"]["candidates"][1]["makerTag"].lower() == o["agent"]["candidates"][1]["expectedMakerTag"].lower() and o["agent"]["removesValue"] is False'
    'registry value without its trailing backslash|mkdir -p "$agents" && cp "$genuine_agent" "$agents/Quorvel.exe" && register "$(winpath "$agents")"|4|no trailing backslash|o["agent"]["registry"]["type"] == "REG_SZ" and o["agent"]["registry"]["trailingSeparator"] is False and o["agent"]["candidates"][1]["path"].endswith("agentsQuorvel.exe") and o["agent"]["removesValue"] is True'
    # qvctl runs elevated under Wine (TokenElevationTypeFull), and Wine's files belong to the user, not to administrators: the agent itself is named.
    'genuine registry agent refused by an elevated host|mkdir -p "$agents" && cp "$genuine_agent" "$agents/Quorvel.exe" && register "$(winpath "$agents")\\"|4|^verdict: agent not found \(4\): .*agents.Quorvel.exe is genuine, but refused: the file .*agents.Quorvel.exe is owned by neither Administrators, SYSTEM nor TrustedInstaller: whoever owns it may have placed it and may set its permissions, so the candidate is refused$|o["reason"].startswith(o["agent"]["examined"] + " is genuine, but refused: ") and o["agent"]["candidates"][1]["state"] == "genuine" and o["agent"]["candidates"][1]["elevatedCheck"]["verdict"] == "notPlacedByAdministrators" and o["agent"]["candidates"][1]["elevatedCheck"]["objectKind"] == "file" and o["agent"]["candidates"][1]["elevatedCheck"]["refused"] is True and o["agent"]["locatorResult"] == 9 and o["agent"]["removesValue"] is False'
    'registry agent through a linked folder, elevated|mkdir -p "$agents/real" && cp "$genuine_agent" "$agents/real/Quorvel.exe" && ln -s "$agents/real" "$agents/linked" && register "$(winpath "$agents/linked")\\"|4|elevated host: the [a-z]* .*agents.linked.* is a link \(.*\), which its maker may point anywhere, so the candidate is refused|o["agent"]["candidates"][1]["elevatedCheck"]["verdict"] == "link" and o["agent"]["candidates"][1]["elevatedCheck"]["refused"] is True and o["agent"]["locatorResult"] == 9'
    'settings folder a link, elevated|genuine_beside && mkdir -p "$roaming/Norvane" "$scratch/elsewhere" && ln -sfn "$scratch/elsewhere" "$settings_folder"|5|elevated host: .*Norvane.Quorvel is a link, or reached through one \(a junction or symbolic link, which the user.s unelevated programs may point anywhere\): GetStatus and SetStatus return 5|o["settings"]["refusal"]["reason"] == "link" and o["settings"]["refusal"]["object"].endswith("Norvane\\Quorvel") and o["settings"]["result"] == 5 and o["logs"]["result"] == 6'
    'settings file a link, elevated|genuine_beside && mkdir -p "$settings_folder" "$scratch/elsewhere" && printf "[ulog]\r\nstatus=Disabled\r\n" >"$scratch/elsewhere/secret.cfg" && ln -sfn "$scratch/elsewhere/secret.cfg" "$settings"|5|elevated host: .*Quorvel.cfg is a link.*: GetStatus and SetStatus return 5, and nothing is read|o["settings"]["refusal"]["reason"] == "link" and o["settings"]["refusal"]["object"].endswith("Quorvel.cfg") and "kinds" not in o["settings"] and o["logs"]["result"] == 0'
    'settings file a second name, elevated|genuine_beside && mkdir -p "$settings_folder" "$scratch/elsewhere" && printf "[ulog]\r\nstatus=Disabled\r\n" >"$scratch/elsewhere/secret.cfg" && ln "$scratch/elsewhere/secret.cfg" "$settings"|5|elevated host: .*Quorvel.cfg has more than one name \(a hard link, .*\): GetStatus and SetStatus return 5|o["settings"]["refusal"]["reason"] == "secondName" and o["settings"]["refusal"]["object"].endswith("Quorvel.cfg") and "kinds" not in o["settings"]'
    'logs folder a link, elevated|genuine_beside && user_file "[crlog]\r\nstatus=Active\r\n" && mkdir -p "$scratch/elsewhere" && ln -sfn "$scratch/elsewhere" "$settings_folder/Logs"|6|Logs: elevated host: .*Logs is a link.*: GetLogDirectory returns 6|o["logs"]["refusal"]["reason"] == "link" and o["logs"]["refusal"]["object"].endswith("Logs") and o["logs"]["result"] == 6 and o["settings"]["result"] == 0'
    'genuine agent beside an elevated host|genuine_beside && mkdir -p "$agents" && cp "$genuine_agent" "$agents/Quorvel.exe" && register "$(winpath "$agents")\\"|0|AgentExists would return 1, picking .*host.Quorvel.exe$|o["agent"]["agentExists"] == 1 and "elevatedCheck" not in o["agent"]["candidates"][0] and o["agent"]["candidates"][1]["elevatedCheck"]["refused"] is True'
    'registry agent beyond the path limit|long="$agents/$(printf "d%.0s" $(seq 100))/$(printf "e%.0s" $(seq 100))/$(printf "f%.0s" $(seq 100))" && mkdir -p "$long" && cp "$genuine_agent" "$long/Quorvel.exe" && register "$(winpath "$long")\\"|4|Quorvel.exe: beyond the path limit \([0-9]+ characters; Windows takes paths of at most 259 here\): not found|o["agent"]["candidates"][1]["state"] == "beyond the path limit" and o["agent"]["candidates"][1]["pathLength"] >= 260 and o["agent"]["removesValue"] is False and o["agent"]["locatorResult"] == 4'
    'agent held open without sharing|mkdir -p "$agents" && cp "$genuine_agent" "$agents/Quorvel.exe" && register "$(winpath "$agents")\\" && hold file "$(winpath "$agents/Quorvel.exe")"|4|Quorvel.exe: cannot open \(Windows error 32\)|o["agent"]["candidates"][1]["openError"] == 32 and o["agent"]["removesValue"] is False'
    'seed newer than the user file|genuine_beside && user_file "[crlog]\r\nstatus=Disabled\r\n" && touch -d "2020-01-01" "$settings" && printf "[crlog]\r\nstatus=Active\r\n" >"$host/Quorvel.cfg"|0|provisioning on the next call: reseed \(host folder made .* UTC, seed written .* UTC, user.s file written 2020-01-0.* UTC\)|o["settings"]["provisioning"] == "reseed" and o["settings"]["times"]["userWritten"].startswith("20") and o["settings"]["kinds"][0]["status"] == "Active"'
    'UTF-8 byte-order mark|genuine_beside && user_file "\xef\xbb\xbf[crlog]\r\nstatus=Disabled\r\n"|0|finding: a UTF-8 byte-order mark|o["settings"]["findings"][0]["kind"] == "utf8-bom" and o["settings"]["kinds"][0]["kind"] == "crlog" and o["settings"]["kinds"][0]["status"] == "Disabled" and o["settings"]["kinds"][0]["finding"] is None'
    'UTF-16 file|genuine_beside && user_file "\xff\xfe[\0c\0]\0"|5|finding: a UTF-16 byte-order mark|o["settings"]["readable"] is False and o["settings"]["findings"][0]["kind"] == "utf16-bom"'
    'lines ended by CR alone|genuine_beside && user_file "[crlog]\rstatus=Disabled\r[ulog]\rstatus=Active\r"|5|finding: line 1 holds a carriage return not followed by a line feed \(byte 7\)|o["settings"]["readable"] is False and o["settings"]["findings"][0]["kind"] == "lone-cr" and o["settings"]["kinds"] == []'
    'UTF-16 without a byte-order mark|genuine_beside && user_file "[\0c\0]\0\r\0\n\0"|5|finding: a NUL byte at byte 1: UTF-16 without a byte-order mark|o["settings"]["readable"] is False and o["settings"]["findings"][0]["kind"] == "nul-byte"'
    'a file larger than 1 MiB|genuine_beside && mkdir -p "$settings_folder" && truncate -s 1048577 "$settings"|5|unreadable: GetStatus and SetStatus return 5 and never save over it \(larger than 1048576 bytes|o["settings"]["readable"] is False and o["settings"]["size"] is None and o["settings"]["lines"] is None and "larger than 1048576 bytes" in o["settings"]["unreadable"] and o["reason"] == o["settings"]["unreadable"]'
    'a new user with a seed in UTF-16|genuine_beside && printf "\xff\xfe[\0c\0]\0" >"$host/Quorvel.cfg"|0|the seed can.t serve, so it counts as none: it is in UTF-16|o["settings"]["provisioning"] == "write defaults" and o["settings"]["readable"] is True and o["settings"]["seedRefused"].startswith("it is in UTF-16") and o["settings"]["kinds"][0]["kind"] == "crlog"'
    'a file of NUL bytes only|genuine_beside && mkdir -p "$settings_folder" && head -c 64 /dev/zero >"$settings"|0|Quorvel.cfg: NUL bytes only, which count as no file$|o["settings"]["present"] is False and o["settings"]["provisioning"] == "write defaults" and o["settings"]["findings"][0]["kind"] == "nul-only"'
    'a folder where the seed belongs|genuine_beside && mkdir "$host/Quorvel.cfg"|0|the seed can.t serve, so it counts as none: it can.t be opened|o["settings"]["provisioning"] == "write defaults" and o["settings"]["seedRefused"].startswith("it can")'
    'a user file in UTF-16 and a newer seed|genuine_beside && user_file "\xff\xfe[\0c\0]\0" && touch -d "2020-01-01" "$settings" && printf "[crlog]\r\nstatus=Disabled\r\n" >"$host/Quorvel.cfg"|0|unreadable: the refresh from the seed replaces it|o["settings"]["provisioning"] == "reseed" and o["settings"]["readable"] is True and o["settings"]["findings"][0]["kind"] == "utf16-bom" and o["settings"]["kinds"][0]["status"] == "Disabled"'
    'unknown status|genuine_beside && user_file "[ulog]\r\nstatus=Paused\r\n"|0|ulog Active \(stored "Paused": a status text that is not exactly|o["settings"]["kinds"][0]["rewrite"] is True and o["settings"]["kinds"][0]["text"] == "Paused" and o["settings"]["kinds"][0]["finding"].startswith("a status text")'
    'unparsable wake-up date|genuine_beside && user_file "[ulog]\r\nstatus=Hibernate\r\nwakeupdate=2031-Foo-01\r\n"|0|ulog Active \(stored "Hibernate", wake-up "2031-Foo-01": a wake-up date that does not parse|o["settings"]["kinds"][0]["status"] == "Active" and o["settings"]["kinds"][0]["wakeupdate"] == "2031-Foo-01"'
    'unreadable (held) file|genuine_beside && user_file "[crlog]\r\nstatus=Disabled\r\n" && hold file "$(winpath "$settings")"|5|unreadable: GetStatus and SetStatus return 5 and never save over it \(another program holds it without read sharing\)$|o["settings"]["readable"] is False and o["settings"]["present"] is True and o["settings"]["lines"] is None and o["settings"]["unreadable"] == "another program holds it without read sharing"'
    'a new user with a seed: no date for the missing file|genuine_beside && printf "[crlog]\r\nstatus=Disabled\r\n" >"$host/Quorvel.cfg"|0|provisioning on the next call: copy the seed \(host folder made .* UTC, seed written .* UTC, no user.s file yet\)$|o["settings"]["times"]["userWritten"] is None and o["settings"]["times"]["seedWritten"].startswith("20")'
    'a file of LF line ends that no save fits|genuine_beside && lf_file_of_the_largest_size|5|no save can be made: the file as a save writes it \(CR LF line ends\) would be 1153432 bytes, more than the 1048576 bytes a settings file may hold, so SetStatus returns 5|o["settings"]["readable"] is True and o["settings"]["size"] == 1048576 and o["settings"]["saveFits"] is False and o["settings"]["savedSize"] == 1153432 and o["error"] == "settings file unavailable"'
    'the lock file a folder, no agent|user_file "[crlog]\r\nstatus=Active\r\n" && mkdir "$settings_folder/Quorvel.lck"|5|Quorvel.lck: a folder stands where the lock file belongs: the settings lock can.t be taken, so every SetStatus returns 5|o["lock"]["fileState"] == "folder" and o["lock"]["blocksSaves"] is True and o["error"] == "settings file unavailable" and o["agent"]["agentExists"] == 0'
    'another object holding the mutex name, no agent|user_file "[crlog]\r\nstatus=Active\r\n" && hold event "$(lock_name "$(winpath "$settings")")"|5|Local.Quorvel.cfg.[0-9a-f]{16}: an object of another kind than a mutex holds this name: the settings lock can.t be taken, so every SetStatus returns 5|o["lock"]["state"] == "otherObject" and o["lock"]["blocksSaves"] is True and o["error"] == "settings file unavailable"'
    'lock held by another process|genuine_beside && user_file "[crlog]\r\nstatus=Active\r\n" && hold lock "$(lock_name "$(winpath "$settings")")"|0|Local.Quorvel.cfg.[0-9a-f]{16}: held by another process now|o["lock"]["held"] is True and o["lock"]["name"] == "LOCKNAME"'
    'file named Logs|genuine_beside && user_file "[crlog]\r\nstatus=Active\r\n" && printf x >"$settings_folder/Logs"|6|Logs: blocked: a plain file stands where a folder belongs (.*); GetLogDirectory returns 6|o["logs"]["state"] == "blocked" and o["logs"]["result"] == 6'
    'a loaded DLL of another version|genuine_beside && other_version "$host/Quorvel.dll"|0|^  warning: this Quorvel.dll \(9\.8\.7\.6\) is another version than the library built into qvctl \([0-9.]+\)|o["process"]["dll"]["version"] == "9.8.7.6" and o["process"]["dll"]["sameVersion"] is False'
    'the DLL beside the --host host|mkdir -p "$host/other" && cp "$qvctl" "$host/other/other.exe" && cp "$genuine_agent" "$host/other/Quorvel.exe" && other_version "$host/other/Quorvel.dll" && doctor_args=(--host "$(winpath "$host/other")\\other.exe")|0|^  Quorvel\.dll 9\.8\.7\.6 \(x[0-9]+\) .*\\other\\Quorvel\.dll$|o["hostLibrary"]["present"] is True and o["hostLibrary"]["version"] == "9.8.7.6" and o["hostLibrary"]["architecture"] == o["process"]["dll"]["architecture"] and o["hostLibrary"]["sameVersion"] is False and o["process"]["dll"]["sameVersion"] is True'
    # A host beside which no Quorvel.dll stands can't load the library: exit 10 before all else.
    'a relative --host names a file in the working folder|mkdir -p "$host/app" && cp "$qvctl" "$host/app/app.exe" && cp "$genuine_agent" "$host/app/Quorvel.exe" && printf "[ulog]\r\nstatus=Disabled\r\n" >"$host/app/Quorvel.cfg" && workdir=$host/app && doctor_args=(--host app.exe)|10|^  .*\\app\\Quorvel\.dll: absent \(Windows error 2\)$|o["host"].endswith("\\host\\app\\app.exe") and o["agent"]["picked"].endswith("\\app\\Quorvel.exe") and o["settings"]["seed"].endswith("\\app\\Quorvel.cfg") and o["settings"]["kinds"][0]["status"] == "Disabled" and o["hostLibrary"]["present"] is False and "no Quorvel.dll beside the host" in o["hostLibrary"]["finding"] and o["error"] == "library unavailable"'
    'a DLL of the other architecture beside the --host host|mkdir -p "$host/app" && cp "$qvctl" "$host/app/app.exe" && genuine_beside && other_architecture "$(dirname "$qvctl")/Quorvel.dll" "$host/app/Quorvel.dll" && doctor_args=(--host "$(winpath "$host/app")\\app.exe")|10|^  finding: the Quorvel.dll beside the host is for x[0-9]+ and the host is for x[0-9]+: the host can.t load it$|o["hostLibrary"]["architecture"] != o["hostLibrary"]["hostArchitecture"] and o["hostLibrary"]["finding"] is not None'
    'a DLL of the host architecture beside the --host host|mkdir -p "$host/app" && cp "$qvctl" "$host/app/app.exe" && cp "$(dirname "$qvctl")/Quorvel.dll" "$host/app/" && genuine_beside && doctor_args=(--host "$(winpath "$host/app")\\app.exe")|4|^verdict: agent not found \(4\)|o["hostLibrary"]["finding"] is None and o["hostLibrary"]["architecture"] == o["hostLibrary"]["hostArchitecture"]'
  )
  for row in "${cases[@]}"; do
    IFS='|' read -r name staging code line check <<<"$row"
    rm -rf "$roaming"/* "$host" "$agents"
    mkdir -p "$host" "$agents"
    cp "$qvctl" "$(dirname "$qvctl")/Quorvel.dll" "$host/"
    "$wine_run" reg delete "$usage_key" /v Agent /f >/dev/null 2>&1 || true
    doctor_args=() workdir=$scratch
    eval "$staging"
    check=${check//LOCKNAME/$(lock_name "$(winpath "$settings")" | sed 's/\\/\\\\/g')}
    before=$(snapshot)
    pushd "$workdir" >/dev/null
    run "$host/qvctl.exe" doctor "${doctor_args[@]}"
    human=$out human_rc=$rc
    run "$host/qvctl.exe" doctor --json "${doctor_args[@]}"
    popd >/dev/null
    after=$(snapshot)
    release
    [ "$before" = "$after" ] || fail "$name: doctor changed something:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
    [ "$human_rc" -eq "$code" ] || fail "$name: doctor exited $human_rc, not $code:"$'\n'"$human"
    [ "$rc" -eq "$code" ] || fail "$name: doctor --json exited $rc, not $code"
    expect_line "$human" "$line"
    [ "$(json_field "$out" "o['result'] == $code and ($check)" 2>&1)" = True ] ||
      fail "$name: JSON check failed: $check"$'\n'"$out"
    # Every value doctor gives these fields is among those the guide lists for them.
    undocumented=$(python3 - "$out" "$guide" <<'PY'
import json, re, sys
o = json.loads(sys.argv[1])
rows = {m.group(1): m.group(2) for m in re.finditer(r"^\| `([a-zA-Z.\[\]]+)`[^|]*\| (.*) \|$", open(sys.argv[2]).read(), re.M)}
given = [("agent.candidates[].elevatedCheck", c["elevatedCheck"]["verdict"]) for c in o["agent"]["candidates"] if "elevatedCheck" in c]
given += [("lock.name", o["lock"]["state"]), ("lock.name", o["lock"]["fileState"])]
print(" ".join(f"{row}={value}" for row, value in given if f"`{value}`" not in rows.get(row, "")))
PY
)
    [ -z "$undocumented" ] || fail "$name: values the guide does not list: $undocumented"
  done
  ;;

ExplainsFailures)
  # What qvctl says when a call fails, or changes what the user did not mean to.
  use_fresh_roaming_folder "$scratch"
  settings=$roaming/Norvane/Quorvel/Quorvel.cfg
  host=$scratch/host
  mkdir -p "$host" "$(dirname "$settings")"
  cp "$qvctl" "$(dirname "$qvctl")/Quorvel.dll" "$host/"
  printf '[crlog]\r\nstatus=Active\r\n[ulog]\r\nstatus=Disabled\r\n' >"$settings"
  run "$host/qvctl.exe" set crlog hibernate 7 extra
  expect_line "$err" '^qvctl: too many operands'
  expect_line "$err" 'set KIND hibernate DAYS$'
  # A held settings lock: said before the wait, and named as the reason for a 5.
  hold lock "$(lock_name "$(winpath "$settings")")"
  run "$host/qvctl.exe" status ulog
  status_rc=$rc status_err=$err status_out=$out
  run "$host/qvctl.exe" set ulog active
  release
  [ "$status_rc" -eq 0 ] && [ "$status_out" = "ulog Disabled" ] || fail "status under a held lock: $status_rc $status_out"
  expect_line "$status_err" '^qvctl: ulog: another process holds the settings lock.s mutex Local.Quorvel\.cfg\.[0-9a-f]{16}: waiting for it'
  [ "$rc" -eq 5 ] || fail "set under a held lock exited $rc"
  expect_line "$err" 'waiting for it, up to 10 seconds'
  expect_line "$err" 'settings file unavailable \(5\): .*: another process holds the settings lock.s mutex Local.Quorvel\.cfg\.'
  # Only the lock file's range held (as by a host of another session): that part is named, and
  # the 5 points to doctor once.
  hold range "$(winpath "$roaming/Norvane/Quorvel/Quorvel.lck")"
  run "$host/qvctl.exe" status ulog
  status_err=$err
  run "$host/qvctl.exe" set ulog active
  release
  expect_line "$status_err" "^qvctl: ulog: another process, of this or another session, holds the settings lock.s lock file .*\\\\Quorvel\.lck: waiting for it"
  grep -q 'Local.Quorvel' <<<"$status_err$err" && fail "the free mutex named as the holder: $status_err $err"
  [ "$rc" -eq 5 ] || fail "set under a held lock file exited $rc"
  expect_line "$err" 'settings file unavailable \(5\): .*holds the settings lock.s lock file .*Quorvel\.lck \(qvctl doctor tells more\)$'
  [ "$(grep -o 'qvctl doctor' <<<"$err" | wc -l)" -eq 1 ] || fail "more than one pointer to doctor: $err"
  # What keeps every save from being made: a folder at the lock file's name, an object of another
  # kind holding the mutex's name.
  mv "$roaming/Norvane/Quorvel/Quorvel.lck" "$scratch/lck.saved" && mkdir "$roaming/Norvane/Quorvel/Quorvel.lck"
  run "$host/qvctl.exe" set ulog active
  [ "$rc" -eq 5 ] || fail "set with a folder at the lock file exited $rc"
  expect_line "$err" 'settings file unavailable \(5\): .*: the settings lock can.t be taken: .*\\Quorvel\.lck is a folder'
  rmdir "$roaming/Norvane/Quorvel/Quorvel.lck" && mv "$scratch/lck.saved" "$roaming/Norvane/Quorvel/Quorvel.lck"
  hold event "$(lock_name "$(winpath "$settings")")"
  run "$host/qvctl.exe" set ulog active
  release
  [ "$rc" -eq 5 ] || fail "set with another object at the mutex's name exited $rc"
  expect_line "$err" 'settings file unavailable \(5\): .*: the settings lock can.t be taken: an object of another kind than a mutex holds its name Local.Quorvel'
  # A kind with no status yet: GetStatus stores it, and qvctl says so once.
  run "$host/qvctl.exe" status typo
  [ "$rc" -eq 0 ] || fail "status typo exited $rc"
  expect_line "$err" '^qvctl: note: typo had no status in the settings file: GetStatus stored it Active'
  run "$host/qvctl.exe" --json status typo
  [ "$(json_field "$out" 'o["kinds"][0]["added"]')" = False ] || fail "a second status typo: $out"
  run "$host/qvctl.exe" status crlog
  [ -z "$err" ] || fail "status of a kind the file holds: $err"
  # A plain file where the logs folder belongs.
  printf x >"$roaming/Norvane/Quorvel/Logs"
  run "$host/qvctl.exe" logdir
  [ "$rc" -eq 6 ] || fail "logdir with a file named Logs exited $rc"
  expect_line "$err" 'a plain file stands where a folder belongs: .*\\Norvane\\Quorvel\\Logs \(it is left alone\)$'
  # A wrong-tag agent beside the host, and one that passes the check but can't be started (the
  # image says it is a DLL).
  cp "$wrong_agent" "$host/Quorvel.exe"
  run "$host/qvctl.exe" agent
  [ "$rc" -eq 4 ] || fail "agent with a wrong tag exited $rc"
  expect_line "$err" 'Quorvel.exe: wrong maker tag: string 103 is "n.*" but the build expects "N.*"'
  cp "$genuine_agent" "$host/Quorvel.exe"
  set_pe_field "$host/Quorvel.exe" 18 "<H" or:0x2000
  run "$host/qvctl.exe" upload
  [ "$rc" -eq 3 ] || fail "upload of an agent that can't start exited $rc: $err"
  expect_line "$err" 'agent not started \(3\): .*: Windows refused to start .*\\host\\Quorvel\.exe \(x(86|64), qvctl is x(86|64)\)'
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

CheckFile)
  # qvctl check FILE reads any file as the user's settings file is read, without the DLL: each
  # row a file's bytes, the exit code, and a finding or kind line that must show.
  mkdir -p "$scratch/alone"
  cp "$qvctl" "$scratch/alone/"
  rows=(
    '[crlog]\r\nstatus=Disabled\r\n[settings]\r\nurl=x\r\n|0|^crlog Disabled$'
    '[crlog]\r\nstatus=Disabled\r\n  [ulog]\r\nstatus=Hibernate\r\n|0|^finding: line 3 "  \[ulog\]" reads as a key of \[crlog\], not as a section'
    '[ulog]\r\nstatus=Paused\r\n|0|^ulog Active \(stored "Paused": a status text'
    '\xff\xfe[\0u\0]\0|5|^finding: a UTF-16 byte-order mark in front'
    '[ulog]\rstatus=Disabled\r|5|^unreadable: its text can.t be read as this format'
    '[]\r\nk=v\r\n|0|^finding: line 1 "\[\]": the section with the empty name, which no kind can have: no host asks for its keys; a save keeps them under \[\]$'
    '[A/B]\r\nstatus=Active\r\n|0|^finding: line 1 "\[A/B\]": a "/" in a section name: its keys read as keys "b/..." of \[a\], where a save writes them; no kind is named "a/b"$'
    '\0\0\0\0|0|^verdict: 0 \(counts as no file: as the user.s file, the next call makes it anew\)$'
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r bytes code line <<<"$row"
    printf "$bytes" >"$scratch/next.cfg"
    run "$scratch/alone/qvctl.exe" check "$(winpath "$scratch/next.cfg")"
    [ "$rc" -eq "$code" ] || fail "check of '$bytes' exited $rc, not $code: $out $err"
    expect_line "$out" "$line"
  done
  # Larger than a settings file may be, by one byte after a control-Z.
  { printf '[ulog]\r\nstatus=Disabled\r\n\x1a'; head -c $((1048577 - 26)) /dev/zero; } >"$scratch/next.cfg"
  run "$scratch/alone/qvctl.exe" --json check "$(winpath "$scratch/next.cfg")"
  [ "$rc" -eq 5 ] || fail "check of a file one byte too large exited $rc: $out"
  [ "$(json_field "$out" 'o["readable"], o["size"], o["error"]')" = "(False, None, 'settings file unavailable')" ] || fail "too large: $out"
  # JSON: the finding's kind and the kinds, with a relative path taken against the working folder.
  printf '[crlog]\r\nstatus=Disabled\r\n  [ulog]\r\nstatus=Hibernate\r\nwakeupdate=2999-Jan-01\r\n' >"$scratch/next.cfg"
  out=$(cd "$scratch" && "$wine_run" "$scratch/alone/qvctl.exe" --json check next.cfg) || fail "--json check exited $?: $out"
  [ "$(json_field "$out" '[f["kind"] for f in o["findings"]], [(k["kind"], k["status"]) for k in o["kinds"]]')" = \
    "(['section-as-key'], [('crlog', 'Hibernate')])" ] || fail "--json check: $out"
  [ "$(json_field "$out" 'o["path"].endswith("\\next.cfg"), o["result"], o["readable"]')" = "(True, 0, True)" ] || fail "--json check: $out"
  ;;

*)
  echo "unknown check $check" >&2
  exit 2
  ;;
esac
finish
