#!/usr/bin/env python3
"""Compiler launcher of the shipped binaries' code: runs the compile, then empties the command
line that clang records in the object's CodeView build information (LF_BUILDINFO). That line
holds the compile's absolute source and build folders, which no prefix map reaches; lld copies
it into the PDB, whose GUID is a hash of its contents, so two checkouts would give two DLLs.
For the same reason the object's own name (S_OBJNAME), which clang makes absolute, is given as
the build names it, relative to the build folder.

    codeview_launcher.py COMPILER ARGS...   (the object is the argument after -o)
"""
import struct
import subprocess
import sys

LF_BUILDINFO = 0x1603
LF_STRING_ID = 0x1605
FIRST_TYPE_INDEX = 0x1000
COMMAND_LINE = 4  # the argument of LF_BUILDINFO that names the command line


def records(data):
    """(kind, payload) of each record of a .debug$T section's contents after the signature."""
    at = 0
    while at + 4 <= len(data):
        length, kind = struct.unpack_from("<HH", data, at)
        yield kind, data[at + 4:at + 2 + length]
        at += 2 + length


def record(kind, payload):
    """A record, padded to four bytes as CodeView pads (LF_PAD bytes 0xF3, 0xF2, 0xF1)."""
    padding = (-(4 + len(payload))) % 4
    payload += bytes(0xF0 + n for n in range(padding, 0, -1))
    return struct.pack("<HH", 2 + len(payload), kind) + payload


def scrub_types(data):
    kept = list(records(data[4:]))
    for kind, payload in kept:
        if kind != LF_BUILDINFO:
            continue
        (count,) = struct.unpack_from("<H", payload, 0)
        if count <= COMMAND_LINE:
            continue
        (index,) = struct.unpack_from("<I", payload, 2 + 4 * COMMAND_LINE)
        number = index - FIRST_TYPE_INDEX
        if 0 <= number < len(kept) and kept[number][0] == LF_STRING_ID:
            substrings = kept[number][1][:4]
            kept[number] = (LF_STRING_ID, substrings + b"\0")
    return data[:4] + b"".join(record(kind, payload) for kind, payload in kept)


def scrub(path):
    with open(path, "rb") as file:
        image = bytearray(file.read())
    _, sections, _, _, _, optional, _ = struct.unpack_from("<HHIIIHH", image, 0)
    table = 20 + optional
    for number in range(sections):
        header = table + 40 * number
        name = bytes(image[header:header + 8]).rstrip(b"\0")
        size, offset = struct.unpack_from("<II", image, header + 16)
        (relocations,) = struct.unpack_from("<H", image, header + 32)
        if name != b".debug$T" or relocations != 0:
            continue
        scrubbed = scrub_types(bytes(image[offset:offset + size]))
        if len(scrubbed) > size:
            raise SystemExit(f"{path}: the scrubbed .debug$T is larger than it was")
        # In place; the bytes after the new end are no longer part of the section.
        image[offset:offset + len(scrubbed)] = scrubbed
        image[offset + len(scrubbed):offset + size] = bytes(size - len(scrubbed))
        struct.pack_into("<I", image, header + 16, len(scrubbed))
    with open(path, "wb") as file:
        file.write(image)


def main(argv):
    if "-o" in argv:
        argv = argv[:1] + ["-Xclang", "-object-file-name=" + argv[argv.index("-o") + 1]] + argv[1:]
    status = subprocess.call(argv)
    if status == 0 and "-o" in argv:
        scrub(argv[argv.index("-o") + 1])
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
