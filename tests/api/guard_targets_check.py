#!/usr/bin/env python3
"""Control-flow guard's table of valid call targets covers every function a caller can reach
through a pointer (cmake/guard_targets.py says which those are), also in the runtime's objects,
which are not compiled for the guard.

    guard_targets_check.py FILE SYMBOLS OBJDUMP   (SYMBOLS: the DWARF file with FILE's symbol table)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import guard_targets  # noqa: E402


def main(path, symbols_path, objdump):
    image, symbols = guard_targets.Image(path), guard_targets.Image(symbols_path)
    table = image.guard_table()
    if not table:
        print("FAIL: no guard table")
        return 1
    if not guard_targets.function_names(symbols):
        print(f"FAIL: {symbols_path} has no symbol table")
        return 1
    names = guard_targets.function_starts(image, symbols)
    failures = 0
    missing, reached = guard_targets.missing_targets(image, symbols, objdump)
    for rva, how in missing:
        print(f"FAIL: {names.get(rva, '?')} (RVA {rva:#x}, {how}) is no guard target")
        failures += 1
    # The guarded code checks its indirect calls through the pointers that the load
    # configuration names, which a Windows that enforces the guard replaces (x86: the check
    # before the call; x64: the dispatch that makes it).
    check, dispatch, flags = image.load_config()
    prefix = "" if image.wide else "_"
    pointers = {name: rva + image.base for rva, name in symbols.data_symbols()}
    calls = {}
    for name, named in (("__guard_check_icall_fptr", check), ("__guard_dispatch_icall_fptr", dispatch)):
        if not image.wide and name == "__guard_dispatch_icall_fptr":
            continue
        if pointers.get(prefix + name) != named:
            print(f"FAIL: the load configuration names {named:#x} as {name}, the code "
                  f"{pointers.get(prefix + name, 0):#x}")
            failures += 1
        calls[name] = image.calls_through(objdump, named)
    # The runtime's setjmp calls are no longjmp targets in any table: with a table, a Windows
    # that enforces the guard would refuse its longjmp.
    setjmp = sorted({name for _, name, _ in symbols.code_symbols() if "setjmp" in name})
    if flags & 0x10000 and setjmp:
        print(f"FAIL: a longjmp target table, and code that calls {', '.join(setjmp)}")
        failures += 1
    print(f"{len(table)} guard targets; {reached} functions reached through pointers, "
          f"{len(missing)} of them missing; calls through "
          + ", ".join(f"{name}: {count}" for name, count in calls.items()))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
