#!/usr/bin/env python3
"""Hosts of two Wine servers share one roaming folder, as hosts of two sessions or two machines
share a roaming profile: the session's mutex of one server is not seen by the other, so only the
settings lock's lock file keeps their changes apart.

  two_servers_check.py WINE_RUN WIN64_BUILD WIN32_BUILD SCRATCH SECOND_PREFIX [OPS]

In each server three 64-bit and three 32-bit hosts (the probe host beside its build's
Quorvel.dll) make OPS SetStatus calls each, all at once: every third adds a kind of its own that
is never written again (a change lost to another host's save stays lost), the others switch the
host's own kind between Disabled and Active. Checked afterwards: every call returned 0, every
kind added is in the file, and each host's own kind holds what its last call set. Nothing here
depends on timing. Prints the figures; exits 1 on a failure."""
import os
import shutil
import subprocess
import sys
import time

SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(wine_run, prefix, arguments, **kwargs):
    env = dict(os.environ)
    if prefix:
        env["QUORVEL_WINEPREFIX"] = prefix
    return subprocess.run([wine_run] + arguments, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, **kwargs)


def commands_of(host, ops):
    commands = []
    for i in range(ops):
        if i % 3 == 0:
            commands.append(f"set:h{host}k{i}:1:0")
        else:
            commands.append(f"set:h{host}:{i % 2}:0")
    return commands


def sections_of(text):
    sections, current = {}, None
    for line in text.split("\r\n"):
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current[key] = value
    return sections


def main():
    wine_run, win64, win32, scratch, second = sys.argv[1:6]
    ops = int(sys.argv[6]) if len(sys.argv) > 6 else 300
    prefixes = [None, second]  # the build's own prefix, and a second one with a server of its own
    shutil.rmtree(scratch, ignore_errors=True)
    shared = os.path.join(scratch, "shared roaming")
    os.makedirs(shared)
    hosts = {}
    for bits, build in (("64", win64), ("32", win32)):
        folder = os.path.join(scratch, "host" + bits)
        os.makedirs(folder)
        shutil.copy(os.path.join(build, "tests", "quorvel_probe.exe"), os.path.join(folder, "host.exe"))
        shutil.copy(os.path.join(build, "bin", "Quorvel.dll"), folder)
        hosts[bits] = windows_path(os.path.join(folder, "host.exe"))

    saved = []
    failures = []
    try:
        for index, prefix in enumerate(prefixes):
            backup = windows_path(os.path.join(scratch, f"shell-folders-{index}.reg"))
            if run(wine_run, prefix, ["reg", "export", SHELL_FOLDERS, backup, "/y"]).returncode == 0:
                saved.append((prefix, backup))
            if run(wine_run, prefix, ["reg", "add", SHELL_FOLDERS, "/v", "AppData", "/t", "REG_EXPAND_SZ", "/d",
                                      windows_path(shared), "/f"]).returncode != 0:
                failures.append("the roaming folder could not be redirected")
                return 1
        # Provisioned first, so that the hosts all start on one file.
        first = run(wine_run, None, [hosts["64"], "set:first:1:0"]).stdout.split()
        if first != ["set", "0"]:
            failures.append(f"the first host gave {first}")
            return 1

        started = time.monotonic()
        runs = []
        host = 0
        for prefix in prefixes:
            env = dict(os.environ)
            if prefix:
                env["QUORVEL_WINEPREFIX"] = prefix
            for bits in ("64", "32"):
                for _ in range(3):
                    process = subprocess.Popen([wine_run, hosts[bits]] + commands_of(host, ops), env=env,
                                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                    runs.append((host, prefix, bits, process))
                    host += 1
        outputs = {h: process.communicate()[0].splitlines() for h, _, _, process in runs}
        elapsed = time.monotonic() - started

        settings = os.path.join(shared, "Norvane", "Quorvel", "Quorvel.cfg")
        with open(settings, "rb") as file:
            stored = sections_of(file.read().decode("latin-1"))
        zeros = fives = others = lost = wrong = 0
        for h, prefix, bits, process in runs:
            lines = outputs[h]
            if len(lines) != ops or process.returncode != 0:
                failures.append(f"host {h} ({bits}-bit, {'second' if prefix else 'first'} server) ended with "
                                f"{process.returncode} after {len(lines)} of {ops} calls")
            last = None
            for i, line in enumerate(lines[:ops]):
                if line == "set 0":
                    zeros += 1
                elif line == "set 5":
                    fives += 1
                else:
                    others += 1
                if line != "set 0":
                    continue
                if i % 3 == 0:
                    lost += stored.get(f"h{h}k{i}", {}).get("status") != "Disabled"
                else:
                    last = "Disabled" if i % 2 == 1 else "Active"
            if last is not None and stored.get(f"h{h}", {}).get("status") != last:
                wrong += 1
        print(f"two servers: {len(runs)} hosts, {len(runs) * ops} calls in {elapsed:.1f} s: {zeros} returned 0, "
              f"{fives} returned 5, {others} other; {lost} changes lost, {wrong} final values not the last write")
        if fives or others:
            failures.append(f"{fives + others} calls did not return 0")
        if lost:
            failures.append(f"{lost} changes that returned 0 were lost")
        if wrong:
            failures.append(f"{wrong} hosts' own kinds do not hold their last write")
        return 1 if failures else 0
    finally:
        for prefix, backup in saved:
            run(wine_run, prefix, ["reg", "import", backup])
        for failure in failures:
            print("two servers: " + failure)


if __name__ == "__main__":
    sys.exit(main())
