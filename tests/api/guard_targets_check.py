#!/usr/bin/env python3
"""Control-flow guard's table of valid call targets covers every function a caller can reach
through a pointer: the exports (a host calls them through GetProcAddress), the entry point, and
every function whose address the image holds (a base-relocated pointer to a function's first
byte: a vtable, a callback, a table of handlers), also in the runtime's objects, which are not
compiled for the guard. A function missing from the table would end the process when guarded
code calls it on a Windows that enforces the guard.

    guard_targets_check.py FILE SYMBOLS   (SYMBOLS: the DWARF file with FILE's symbol table)
"""
import struct
import sys


class Image:
    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        (pe,) = struct.unpack_from("<I", self.data, 0x3C)
        self.machine, count, _, self.symbols_at, self.symbol_count, optional_size, _ = \
            struct.unpack_from("<HHIIIHH", self.data, pe + 4)
        optional = pe + 24
        self.wide = struct.unpack_from("<H", self.data, optional)[0] == 0x20B
        self.entry = struct.unpack_from("<I", self.data, optional + 16)[0]
        self.base = struct.unpack_from("<Q" if self.wide else "<I", self.data,
                                       optional + (24 if self.wide else 28))[0]
        directories = optional + (112 if self.wide else 96)
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * n)
                            for n in range(16)]
        self.sections = []
        for n in range(count):
            at = optional + optional_size + 40 * n
            name = self.data[at:at + 8].rstrip(b"\0")
            size, rva, raw_size, raw = struct.unpack_from("<IIII", self.data, at + 8)
            flags = struct.unpack_from("<I", self.data, at + 36)[0]
            self.sections.append((name, rva, max(size, raw_size), raw, raw_size, flags))

    def offset(self, rva):
        for _, start, size, raw, raw_size, _ in self.sections:
            if start <= rva < start + size and rva - start < raw_size:
                return raw + rva - start
        return None

    def code(self, rva):
        return any(start <= rva < start + size and flags & 0x20000000
                   for _, start, size, _, _, flags in self.sections)

    def pointer(self, rva):
        at = self.offset(rva)
        return None if at is None else struct.unpack_from(
            "<Q" if self.wide else "<I", self.data, at)[0]

    def section_of(self, rva):
        for name, start, size, _, _, _ in self.sections:
            if start <= rva < start + size:
                return name
        return None

    def stored_pointers(self):
        """The RVAs that the base-relocated slots of the image hold, but for the unwinder's
        tables (.eh_frame, ".eh_fram" in an image), whose pointers to the functions it describes no code calls."""
        rva, size = self.directories[5]
        at, end = self.offset(rva), self.offset(rva) + size
        while at < end:
            page, block = struct.unpack_from("<II", self.data, at)
            for n in range((block - 8) // 2):
                (entry,) = struct.unpack_from("<H", self.data, at + 8 + 2 * n)
                if entry >> 12 in (3, 10) and not self.section_of(page + (entry & 0xFFF)).startswith(b".eh_fram"):
                    value = self.pointer(page + (entry & 0xFFF))
                    if value is not None:
                        yield value - self.base
            at += block

    def exports(self):
        rva, _ = self.directories[0]
        if rva == 0:
            return []
        at = self.offset(rva)
        count, _, functions = struct.unpack_from("<III", self.data, at + 20)
        return [struct.unpack_from("<I", self.data, self.offset(functions) + 4 * n)[0]
                for n in range(count)]

    def guard_table(self):
        rva, _ = self.directories[10]
        at = self.offset(rva)
        table_field = 128 if self.wide else 80
        kind = "<Q" if self.wide else "<I"
        table, count = (struct.unpack_from(kind, self.data, at + table_field + n * (8 if self.wide else 4))[0]
                        for n in range(2))
        (flags,) = struct.unpack_from("<I", self.data, at + (144 if self.wide else 88))
        # Each entry is an RVA followed by as many metadata bytes as the flags' top nibble says.
        stride = 4 + (flags >> 28)
        start = self.offset(table - self.base)
        return {struct.unpack_from("<I", self.data, start + stride * n)[0] for n in range(count)}

    def function_symbols(self):
        """name by RVA of the symbols of executable sections, from the COFF symbol table."""
        strings = self.symbols_at + 18 * self.symbol_count
        names = {}
        n = 0
        while n < self.symbol_count:
            at = self.symbols_at + 18 * n
            raw = self.data[at:at + 8]
            value, section, _, _, aux = struct.unpack_from("<iHHBB", self.data, at + 8)
            if raw[:4] == b"\0\0\0\0":
                (offset,) = struct.unpack_from("<I", raw, 4)
                name = self.data[strings + offset:self.data.index(b"\0", strings + offset)]
            else:
                name = raw.rstrip(b"\0")
            if 0 < section <= len(self.sections):
                rva = self.sections[section - 1][1] + value
                if self.code(rva):
                    names.setdefault(rva, name.decode())
            n += 1 + aux
        return names


def main(path, symbols_path):
    image, symbols = Image(path), Image(symbols_path)
    table = image.guard_table()
    functions = symbols.function_symbols()
    if not table:
        print("FAIL: no guard table")
        return 1
    if not functions:
        print(f"FAIL: {symbols_path} has no symbol table")
        return 1
    reached = {rva: "an export" for rva in image.exports()}
    reached[image.entry] = "the entry point"
    for rva in image.stored_pointers():
        if rva in functions:
            reached.setdefault(rva, "a stored pointer")
    missing = sorted(rva for rva in reached if rva not in table)
    for rva in missing:
        print(f"FAIL: {functions.get(rva, '?')} (RVA {rva:#x}, {reached[rva]}) is no guard target")
    print(f"{len(table)} guard targets; {len(reached)} functions reached through pointers, "
          f"{len(missing)} of them missing")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
