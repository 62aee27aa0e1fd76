"""What control-flow guard's table of valid call targets must hold in a PE image, read from the
image itself: the exports (a host calls them through GetProcAddress), the entry point, and every
function whose address the image takes: a base-relocated pointer to a function's first byte (a
vtable, a callback, a TLS callback, a table of handlers) or, on x64, an instruction that computes
a function's address relative to itself (lea f(%rip)), on x64 the handlers that the unwind
information names (an import's thunk among them), also in the runtime's objects, which are not
compiled for the guard. A function missing from the table would end the process when
guarded code calls it on a Windows that enforces the guard.

Used by the link of the guarded binaries (guard_link.py) and by their check
(tests/api/guard_targets_check.py).
"""
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dwarf_linkage_names import uleb  # noqa: E402

# The unwinder's tables: their pointers to the functions they describe are never called.
UNWIND_TABLES = (b".eh_fram",)
EXTERNAL = 2


class Image:
    def __init__(self, path):
        self.path = path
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
        tables."""
        rva, size = self.directories[5]
        at, end = self.offset(rva), self.offset(rva) + size
        while at < end:
            page, block = struct.unpack_from("<II", self.data, at)
            for n in range((block - 8) // 2):
                (entry,) = struct.unpack_from("<H", self.data, at + 8 + 2 * n)
                slot = page + (entry & 0xFFF)
                if entry >> 12 in (3, 10) and not self.section_of(slot).startswith(UNWIND_TABLES):
                    value = self.pointer(slot)
                    if value is not None:
                        yield value - self.base
            at += block

    def disassembly(self, objdump):
        if not hasattr(self, "listing"):
            self.listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", self.path],
                                          check=True, capture_output=True, text=True).stdout
        return self.listing

    def relative_addresses(self, objdump):
        """The RVAs that x64 instructions compute relative to themselves (x86 code takes an
        address as an absolute, base-relocated operand, which stored_pointers sees)."""
        if not self.wide:
            return
        for match in re.finditer(r"\(%rip\).*#\s*(?:0x)?([0-9a-f]+)", self.disassembly(objdump)):
            yield int(match.group(1), 16) - self.base

    def calls_through(self, objdump, address):
        """How many calls and jumps of the code go through the pointer at `address` (a VA)."""
        if self.wide:
            pattern = rf"\s(call|jmp)q?\s+\*0x[0-9a-f]+\(%rip\)\s+#\s*0x0*{address:x}\b"
        else:
            pattern = rf"\s(call|jmp)l?\s+\*0x0*{address:x}\b"
        return len(re.findall(pattern, self.disassembly(objdump)))

    def frame_descriptions(self):
        """The initial locations (RVAs) of the frame descriptions in .eh_frame."""
        for name, start, size, raw, raw_size, _ in self.sections:
            if name.startswith(UNWIND_TABLES):
                yield from self._frame_descriptions(start, raw, min(size, raw_size))

    def _frame_descriptions(self, section_rva, raw, size):
        encodings = {}  # a CIE's offset: its encoding of initial locations
        at = 0
        while at + 4 <= size:
            (length,) = struct.unpack_from("<I", self.data, raw + at)
            if length == 0:  # the terminator that crtend.o or an object adds
                at += 4
                continue
            entry, body = at, at + 4
            at = body + length
            (cie,) = struct.unpack_from("<I", self.data, raw + body)
            if cie == 0:
                encodings[entry] = self._location_encoding(raw + body + 4)
                continue
            encoding = encodings.get(body - cie, 0)
            field = raw + body + 4
            if encoding & 0x0F == 0x0B or encoding & 0x0F == 0x03:  # sdata4, udata4
                (value,) = struct.unpack_from("<i" if encoding & 0x08 else "<I", self.data, field)
            elif encoding & 0x0F == 0x00:  # absptr
                (value,) = struct.unpack_from("<Q" if self.wide else "<I", self.data, field)
            else:
                raise ValueError(f"frame description at {section_rva + entry:#x}: encoding {encoding:#x}")
            if encoding & 0x70 == 0x10:  # relative to the field
                yield section_rva + body + 4 + value
            elif encoding & 0x70 == 0x00:
                yield value - self.base
            else:
                raise ValueError(f"frame description at {section_rva + entry:#x}: encoding {encoding:#x}")

    def _location_encoding(self, at):
        """The pointer encoding of a CIE's initial locations ('R' in its augmentation)."""
        version = self.data[at]
        end = self.data.index(b"\0", at + 1)
        augmentation = self.data[at + 1:end].decode()
        at = end + 1
        at = uleb(self.data, at)[1]  # code alignment
        at = uleb(self.data, at)[1]  # data alignment (as unsigned: only skipped)
        at = at + 1 if version == 1 else uleb(self.data, at)[1]  # return address register
        if not augmentation.startswith("z"):
            return 0
        at = uleb(self.data, at)[1]
        for letter in augmentation[1:]:
            if letter == "R":
                return self.data[at]
            if letter == "L":
                at += 1
            elif letter == "P":
                encoding = self.data[at]
                width = {0x00: 8 if self.wide else 4, 0x02: 2, 0x03: 4, 0x04: 8, 0x0A: 2,
                         0x0B: 4, 0x0C: 8}[encoding & 0x0F]
                at += 1 + width
            elif letter not in "SB":
                break
        return 0

    def unwind_handlers(self):
        """The RVAs of the handlers that x64 unwind information names (a frame's exception or
        termination handler, which Windows' exception dispatch calls through a pointer)."""
        if not self.wide:
            return
        rva, size = self.directories[3]
        at = self.offset(rva) if rva else None
        for n in range(size // 12 if at is not None else 0):
            (info,) = struct.unpack_from("<I", self.data, at + 12 * n + 8)
            where = self.offset(info) if info & 1 == 0 else None
            if where is None:
                continue
            flags, codes = self.data[where] >> 3, self.data[where + 2]
            # UNW_FLAG_EHANDLER, UNW_FLAG_UHANDLER; a chained entry (UNW_FLAG_CHAININFO) names
            # its parent's entry in place of a handler.
            if flags & 0x3 and not flags & 0x4:
                yield struct.unpack_from("<I", self.data, where + 4 + 2 * (codes + (codes & 1)))[0]

    def exports(self):
        rva, _ = self.directories[0]
        if rva == 0:
            return []
        at = self.offset(rva)
        count, _, functions = struct.unpack_from("<III", self.data, at + 20)
        return [struct.unpack_from("<I", self.data, self.offset(functions) + 4 * n)[0]
                for n in range(count)]

    def load_config(self):
        """(check pointer, dispatch pointer, guard flags) as the load configuration names them."""
        rva, _ = self.directories[10]
        at = self.offset(rva)
        kind, width = ("<Q", 8) if self.wide else ("<I", 4)
        first = 112 if self.wide else 72
        check, dispatch = (struct.unpack_from(kind, self.data, at + first + n * width)[0]
                           for n in range(2))
        (flags,) = struct.unpack_from("<I", self.data, at + (144 if self.wide else 88))
        return check, dispatch, flags

    def guard_table(self):
        """The RVAs of the guard's table of valid call targets, as the load configuration names
        it (empty without one)."""
        rva, _ = self.directories[10]
        if rva == 0:
            return set()
        at = self.offset(rva)
        table_field = 128 if self.wide else 80
        kind = "<Q" if self.wide else "<I"
        table, count = (struct.unpack_from(kind, self.data, at + table_field + n * (8 if self.wide else 4))[0]
                        for n in range(2))
        if count == 0:
            return set()
        flags = self.load_config()[2]
        # Each entry is an RVA followed by as many metadata bytes as the flags' top nibble says.
        stride = 4 + (flags >> 28)
        start = self.offset(table - self.base)
        return {struct.unpack_from("<I", self.data, start + stride * n)[0] for n in range(count)}

    def code_symbols(self):
        """(RVA, name, external) of the symbols of executable sections, in the order of the
        COFF symbol table."""
        for rva, name, external in self.symbols():
            if self.code(rva):
                yield rva, name, external

    def data_symbols(self):
        """(RVA, name) of the symbols of the other sections."""
        for rva, name, _ in self.symbols():
            if not self.code(rva):
                yield rva, name

    def symbols(self):
        strings = self.symbols_at + 18 * self.symbol_count
        n = 0
        while n < self.symbol_count:
            at = self.symbols_at + 18 * n
            raw = self.data[at:at + 8]
            value, section, _, storage, aux = struct.unpack_from("<iHHBB", self.data, at + 8)
            if raw[:4] == b"\0\0\0\0":
                (offset,) = struct.unpack_from("<I", raw, 4)
                name = self.data[strings + offset:self.data.index(b"\0", strings + offset)]
            else:
                name = raw.rstrip(b"\0")
            if 0 < section <= len(self.sections):
                yield self.sections[section - 1][1] + value, name.decode(), storage == EXTERNAL
            n += 1 + aux


def function_names(symbols):
    """name by RVA of the code symbols of `symbols` (an Image with a COFF symbol table)."""
    names = {}
    # External names first: where a function starts at its section's start, its name rather
    # than the section's symbol (.text).
    for rva, name, external in sorted(symbols.code_symbols(), key=lambda symbol: not symbol[2]):
        names.setdefault(rva, name)
    return names


def function_starts(image, symbols):
    """name by RVA of the functions of `image`: its code symbols, and the functions that its
    unwind information describes, which also covers static functions of runtime objects whose
    local symbols were stripped (x64: the exception directory, .pdata; x86: the frame
    descriptions in .eh_frame)."""
    starts = function_names(symbols)
    described = set()
    if image.wide:
        rva, size = image.directories[3]
        at = image.offset(rva) if rva else None
        for n in range(size // 12 if at is not None else 0):
            described.add(struct.unpack_from("<I", image.data, at + 12 * n)[0])
    else:
        described = {rva for rva in image.frame_descriptions() if image.code(rva)}
    for rva in described:
        starts.setdefault(rva, "(no symbol)")
    return starts


def missing_targets(image, symbols, objdump):
    """([(RVA, how it is reached)] of the functions reached through a pointer that are missing
    from `image`'s guard table, how many functions are reached); `symbols` holds its symbol
    table (the image itself before it is stripped)."""
    table = image.guard_table()
    functions = function_starts(image, symbols)
    reached = {rva: "an export" for rva in image.exports()}
    reached.setdefault(image.entry, "the entry point")
    for rva in image.stored_pointers():
        if rva in functions:
            reached.setdefault(rva, "a stored pointer")
    for rva in image.relative_addresses(objdump):
        if rva in functions:
            reached.setdefault(rva, "an address taken by an instruction")
    # Handlers are reached whether or not a symbol or unwind entry says where a function starts:
    # an import's thunk (__C_specific_handler's) has neither.
    for rva in image.unwind_handlers():
        reached.setdefault(rva, "an unwind handler")
    return sorted((rva, how) for rva, how in reached.items() if rva not in table), len(reached)
