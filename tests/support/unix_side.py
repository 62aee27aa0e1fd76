#!/usr/bin/env python3
"""What the user's unelevated programs can do to a Wine prefix's files from the Linux side, where
Windows sharing modes and handles held open stop nothing. The Windows tests start it through
Wine (unix_side.cpp), which does not wait for a unix program: each command writes one line to
REPORT when it is done ("ok ..." or "failed ..."), by a rename, so that the line is whole when
the name appears.

  unix_side.py REPORT symlink TARGET LINK     a symbolic link (TARGET need not exist)
  unix_side.py REPORT hardlink TARGET LINK    a second name for the file TARGET
  unix_side.py REPORT exchange A B            the two names swapped in one step
  unix_side.py REPORT remove-links FOLDER     every symbolic link under FOLDER removed, none followed
  unix_side.py REPORT exchange-when-open FILE A B STOP
      writes REPORT.started, then waits until some process holds FILE open (a /proc/<pid>/fd of
      any process, the Wine server's included, names it) and at once swaps A and B; reports
      "ok exchanged" with "untouched" when, just after the swap, B (the folder that was A)
      still held nothing but what it held before the wait, else "changed"; "ok never-open" when
      the file STOP appeared first.
"""
import ctypes
import os
import sys

RENAME_EXCHANGE = 2
AT_FDCWD = -100


def report(path, line):
    with open(path + ".part", "w") as out:
        out.write(line + "\n")
    os.rename(path + ".part", path)


def exchange(a, b):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.renameat2(AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), RENAME_EXCHANGE) != 0:
        raise OSError(ctypes.get_errno(), "renameat2 " + a + " " + b)


def held_open(path):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        fds = "/proc/" + pid + "/fd"
        try:
            names = os.listdir(fds)
        except OSError:
            continue
        for fd in names:
            try:
                if os.readlink(fds + "/" + fd) == path:
                    return True
            except OSError:
                pass
    return False


def exchange_when_open(report_path, file, a, b, stop):
    # /proc names an open file by its real path: the prefix's drive is reached through a link.
    file = os.path.realpath(file)
    before = sorted(os.listdir(a))
    report(report_path + ".started", "ok")
    while not held_open(file):
        if os.path.exists(stop):
            return "ok never-open"
    exchange(a, b)
    return "ok exchanged " + ("untouched" if sorted(os.listdir(b)) == before else "changed")


def remove_links(folder):
    removed = 0
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            if os.path.islink(os.path.join(root, name)):
                os.unlink(os.path.join(root, name))
                removed += 1
    return "ok " + str(removed)


def main(report_path, command, *arguments):
    if command == "symlink":
        os.symlink(arguments[0], arguments[1])
    elif command == "hardlink":
        os.link(arguments[0], arguments[1])
    elif command == "exchange":
        exchange(*arguments)
    elif command == "remove-links":
        return remove_links(*arguments)
    elif command == "exchange-when-open":
        return exchange_when_open(report_path, *arguments)
    else:
        return "failed unknown command " + command
    return "ok"


if __name__ == "__main__":
    try:
        line = main(*sys.argv[1:])
    except Exception as error:  # reported to the test, which fails with it
        line = "failed " + str(error)
    report(sys.argv[1], line)
