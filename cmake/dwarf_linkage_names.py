#!/usr/bin/env python3
"""Gives the DWARF linkage names of a 32-bit (x86) mingw-w64 DWARF file the leading underscore
that the binary's own symbols carry.

On x86 a C++ function's symbol is its mangled name with the target's "_" in front
(__ZN7quorvel11LocateAgentEv); clang writes the linkage name without it. GNU addr2line and the
other binutils take one leading "_" off every name of an x86 PE file before they demangle it,
so they demangle no linkage name (ZN7quorvel11LocateAgentEv). .debug_str is written anew, as
large as it was (the tools can't grow a section of a PE file): each string once (lld keeps one
copy per object), a mangled linkage name with the underscore, which another attribute naming
the same mangled text skips; every DW_FORM_strp attribute of .debug_info is pointed to its
string's new place.

    dwarf_linkage_names.py OBJCOPY DEBUG_FILE   (GNU objcopy, which keeps the file as it is otherwise)
"""
import os
import struct
import subprocess
import sys
import tempfile

LINKAGE_NAMES = {0x6E, 0x2007}  # DW_AT_linkage_name, DW_AT_MIPS_linkage_name
DW_FORM_strp = 0x0E
FIXED = {0x05: 2, 0x06: 4, 0x07: 8, 0x0B: 1, 0x0C: 1, 0x0E: 4, 0x10: 4, 0x11: 1, 0x12: 2,
         0x13: 4, 0x14: 8, 0x17: 4, 0x19: 0, 0x1C: 4, 0x1D: 4, 0x1E: 16, 0x1F: 4, 0x20: 8,
         0x21: 0, 0x24: 8, 0x25: 1, 0x26: 2, 0x27: 3, 0x28: 4, 0x29: 1, 0x2A: 2, 0x2B: 3,
         0x2C: 4, 0x1F20: 4, 0x1F21: 4}
LEB = {0x0D, 0x0F, 0x15, 0x1A, 0x1B, 0x22, 0x23, 0x1F01, 0x1F02}


def uleb(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def abbreviations(data, at):
    table = {}
    while True:
        code, at = uleb(data, at)
        if code == 0:
            return table
        _, at = uleb(data, at)
        at += 1  # children
        attributes = []
        while True:
            name, at = uleb(data, at)
            form, at = uleb(data, at)
            if name == 0 and form == 0:
                break
            if form == 0x21:
                _, at = uleb(data, at)  # the constant (signed LEB128: the same length)
            attributes.append((name, form))
        table[code] = attributes


def skip(data, at, form, address_size, version):
    if form == 0x10 and version == 2:
        return at + address_size
    if form in FIXED:
        return at + FIXED[form]
    if form in LEB:
        return uleb(data, at)[1]
    if form == 0x01:
        return at + address_size
    if form == 0x08:
        return data.index(b"\0", at) + 1
    if form in (0x09, 0x18):
        length, at = uleb(data, at)
        return at + length
    if form in (0x0A, 0x03, 0x04):
        width = {0x0A: 1, 0x03: 2, 0x04: 4}[form]
        (length,) = struct.unpack_from({1: "<B", 2: "<H", 4: "<I"}[width], data, at)
        return at + width + length
    if form == 0x16:
        real, at = uleb(data, at)
        return skip(data, at, real, address_size, version)
    raise SystemExit(f"DWARF form {form:#x} is not known here")


def string_slots(info, abbrev, strings):
    """(offset in .debug_info, string, whether a linkage name) of each DW_FORM_strp attribute."""
    at = 0
    while at < len(info):
        (length,) = struct.unpack_from("<I", info, at)
        if length >= 0xFFFFFFF0:
            raise SystemExit("64-bit DWARF is not expected here")
        end = at + 4 + length
        (version,) = struct.unpack_from("<H", info, at + 4)
        if version >= 5:
            unit_type, address_size, abbrev_at = struct.unpack_from("<BBI", info, at + 6)
            if unit_type != 1:
                raise SystemExit(f"a DWARF unit of type {unit_type} is not expected here")
            at += 12
        else:
            abbrev_at, address_size = struct.unpack_from("<IB", info, at + 6)
            at += 11
        table = abbreviations(abbrev, abbrev_at)
        while at < end:
            code, at = uleb(info, at)
            if code == 0:
                continue
            for name, form in table[code]:
                if form == DW_FORM_strp:
                    (offset,) = struct.unpack_from("<I", info, at)
                    yield at, bytes(strings[offset:strings.index(b"\0", offset)]), name in LINKAGE_NAMES
                at = skip(info, at, form, address_size, version)
        at = end


def main(objcopy, path):
    with tempfile.TemporaryDirectory() as work:
        sections = {}
        for name in (".debug_info", ".debug_abbrev", ".debug_str"):
            out = os.path.join(work, name[1:])
            subprocess.run([objcopy, "--dump-section", f"{name}={out}", path, os.path.join(work, "copy")],
                           check=True)
            with open(out, "rb") as file:
                sections[name] = file.read()
        info = bytearray(sections[".debug_info"])
        old = sections[".debug_str"]
        slots = list(string_slots(bytes(info), sections[".debug_abbrev"], old))
        prefixed = {text for _, text, linkage in slots if linkage and text.startswith(b"_Z")}
        if not prefixed:
            raise SystemExit(f"{path}: no mangled linkage names")
        strings, place = bytearray(), {}
        for _, text, _ in slots:
            if text in place:
                continue
            if text in prefixed:
                place[text] = len(strings) + 1
                strings += b"_" + text + b"\0"
            else:
                place[text] = len(strings)
                strings += text + b"\0"
        for slot, text, linkage in slots:
            struct.pack_into("<I", info, slot, place[text] - (1 if linkage and text in prefixed else 0))
        if len(strings) > len(old):
            raise SystemExit(f"{path}: the new .debug_str is larger than the old one")
        strings += bytes(len(old) - len(strings))
        for name, data in ((".debug_info", info), (".debug_str", strings)):
            with open(os.path.join(work, name[1:]), "wb") as file:
                file.write(data)
        subprocess.run([objcopy, "--update-section", f".debug_info={os.path.join(work, 'debug_info')}",
                        "--update-section", f".debug_str={os.path.join(work, 'debug_str')}", path],
                       check=True, env=dict(os.environ, SOURCE_DATE_EPOCH="0"))


if __name__ == "__main__":
    main(*sys.argv[1:])
