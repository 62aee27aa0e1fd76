#!/usr/bin/env python3
"""The link of a binary with control-flow guard, run as the link's launcher:

    guard_link.py OBJDUMP OBJCOPY AR -- LINK COMMAND...

lld takes a function into the guard's table of valid call targets when guarded code names it in
its .gfids$y section, or when an object compiled without the guard (the gcc-built runtime)
refers to the function's own symbol. gas writes most such references relative to the section
(.text+0x40), and those lld does not count: vtables of the standard exceptions, TLS and atexit
callbacks, the C runtime's function pointers. So the binary is linked, the targets that its
table lacks are read from the image (guard_targets.py), and it is linked once more with an
object whose .gfids$y section names them. A static function (or one whose symbol the runtime's
archive dropped) has no name another object can use: the runtime object that holds it is linked
from a copy with a global alias at its address (quorvel.guard_target.N), in place of the
archive's member, the command's object, or the compiler driver's start file. The second link
must leave nothing out, or the link fails. What was added, and from where, is written to
guard_targets/<binary>/added.txt in the link's folder.
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guard_targets  # noqa: E402


class LinkError(Exception):
    pass


STARTFILE = object()


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        raise LinkError(f"{' '.join(command)}\n{done.stdout}{done.stderr}")
    return done


def loaded_inputs(verbose):
    """{member: {archive paths}} of the archive members the link loaded, from lld's --verbose."""
    archives, members = {}, {}
    for line in verbose.splitlines():
        read = re.match(r"^\S*lld: Reading (.+)$", line)
        if not read:
            continue
        name = read.group(1)
        member = re.match(r"^(.+)\((.+)\)$", name)
        if member:
            members.setdefault(member.group(2), set()).add(member.group(1))
        else:
            archives.setdefault(os.path.basename(name), set()).add(name)
    paths = {}
    for member, owners in members.items():
        found = {path for owner in owners for path in archives.get(owner, ())}
        paths[member] = found
    return paths


def input_sections(map_file):
    """[(RVA, size, object, section)] of the input sections in lld's map."""
    sections = []
    with open(map_file) as file:
        for line in file:
            match = re.match(r"^([0-9a-f]+) ([0-9a-f]+) +\d+ {9}(\S.*):\((.+)\)$", line)
            if match:
                sections.append((int(match.group(1), 16), int(match.group(2), 16),
                                 match.group(3), match.group(4)))
    return sections


def containing(sections, rva):
    for start, size, obj, section in sections:
        if start <= rva < start + size:
            return obj, section, rva - start
    raise LinkError(f"no input section holds RVA {rva:#x}")


def patched_copy(tools, work, command, members, obj, aliases, n):
    """A copy of `obj` (an archive member or an object of the command) with `aliases`
    [(alias, section, offset, local name)] added; returns (copy, the object it replaces or
    None for an archive member)."""
    objdump, objcopy, ar = tools
    if obj in members:
        archives = members[obj]
        if len(archives) != 1:
            raise LinkError(f"{obj} is a member of {sorted(archives) or 'no archive read'}")
        (archive,) = archives
        if run([ar, "t", archive]).stdout.splitlines().count(obj) != 1:
            raise LinkError(f"{archive} holds more than one {obj}")
        folder = os.path.join(work, f"member-{n}")
        os.makedirs(folder)
        run([ar, "x", os.path.abspath(archive), obj], cwd=folder)
        source, replaces = os.path.join(folder, obj), None
    elif obj in command:
        source, replaces = obj, obj
    elif os.path.isabs(obj):
        # A start file that the compiler driver adds (crt2.o): the copy goes by the same name
        # into a folder that the driver searches first (-B).
        source, replaces = obj, STARTFILE
    else:
        raise LinkError(f"{obj}, which holds a static guard target, is not on the link's command line")
    headers = run([objdump, "-h", source]).stdout
    copy = os.path.join(work, f"{n}-{os.path.basename(obj)}")
    if replaces is STARTFILE:
        copy = os.path.join(work, "startfiles", os.path.basename(obj))
        os.makedirs(os.path.dirname(copy), exist_ok=True)
    options = []
    for alias, section, offset, local in aliases:
        if len(re.findall(rf"^\s*\d+ {re.escape(section)}\s", headers, re.M)) != 1:
            raise LinkError(f"{obj} has no single section {section}")
        options.append(f"--add-symbol={alias}={section}:{offset:#x},global,function")
    run([objcopy, *options, source, copy], env=dict(os.environ, SOURCE_DATE_EPOCH="0"))
    return copy, replaces


def gfids_object(command, work, names, x86):
    """An object marked as compiled for the guard whose .gfids$y section names `names`."""
    source = os.path.join(work, "guard_targets.s")
    obj = os.path.join(work, "guard_targets.o")
    # @feat.00: 0x800, compiled for the guard; on x86 also 0x1, registers no exception handler.
    lines = ['.def @feat.00', '.scl 3', '.type 0', '.endef', '.globl @feat.00',
             f".set @feat.00, {0x801 if x86 else 0x800}", '.section .gfids$y,"dr"']
    lines += [f'.symidx "{name}"' for name in names]
    with open(source, "w") as file:
        file.write("\n".join(lines) + "\n")
    target = [arg for arg in command if arg.startswith("--target=")]
    run([command[0], *target, "-c", "-x", "assembler", source, "-o", obj])
    return obj


def link(tools, command):
    output = command[command.index("-o") + 1]
    work = os.path.join("guard_targets", os.path.basename(output))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    map_file = os.path.join(work, "first-link.map")
    first = subprocess.run(command + ["-Wl,--verbose", f"-Wl,-Map={map_file}"],
                           capture_output=True, text=True)
    if first.returncode != 0:
        sys.stdout.write(first.stdout)
        sys.stderr.write("\n".join(line for line in first.stderr.splitlines()
                                   if not re.match(r"^\S*lld: (Reading|Loaded|Directives) ", line)))
        return first.returncode
    image = guard_targets.Image(output)
    missing, _ = guard_targets.missing_targets(image, image, tools[0])
    report = []
    if missing:
        symbols = {}
        for rva, name, external in image.code_symbols():
            symbols.setdefault(rva, []).append((name, external))
        members = loaded_inputs(first.stderr)
        sections = input_sections(map_file)
        names, aliases = [], {}
        for n, (rva, how) in enumerate(missing):
            obj, section, offset = containing(sections, rva)
            origin = f"{obj}:({section})"
            if len(members.get(obj, ())) == 1:
                origin = f"{next(iter(members[obj]))}({obj}):({section})"
            candidates = symbols.get(rva, [])
            external = [name for name, is_external in candidates if is_external]
            if external:
                names.append(external[0])
                report.append(f"{external[0]}\t{how}\t{origin}")
            else:
                # A static function, or one whose symbol was stripped (only its unwind
                # information tells where it starts).
                local = candidates[0][0] if candidates else f"{obj}:({section})+{offset:#x}"
                alias = f"quorvel.guard_target.{n}" + (f".{local}" if candidates else "")
                aliases.setdefault(obj, []).append((alias, section, offset, local))
                names.append(alias)
                report.append(f"{local}\t{how}\t{origin}, static, as {alias}")
        second = list(command)
        extra = []
        for n, (obj, adds) in enumerate(sorted(aliases.items())):
            copy, replaces = patched_copy(tools, work, command, members, obj, adds, n)
            if replaces is STARTFILE:
                extra.append(f"-B{os.path.dirname(copy)}/")
            elif replaces:
                second = [copy if arg == replaces else arg for arg in second]
            else:
                extra.append(copy)
        extra.append(gfids_object(command, work, names, not image.wide))
        # Before every other input, so that no archive member that a copy replaces is loaded.
        second[1:1] = extra
        run(second)
        image = guard_targets.Image(output)
        still, _ = guard_targets.missing_targets(image, image, tools[0])
        if still:
            names = guard_targets.function_names(image)
            raise LinkError("the guard table still lacks " +
                            ", ".join(f"{names.get(rva, '?')} ({how})" for rva, how in still))
    with open(os.path.join(work, "added.txt"), "w") as file:
        file.write("".join(line + "\n" for line in report))
    return 0


def main(argv):
    split = argv.index("--")
    command = argv[split + 1:]
    try:
        return link(tuple(argv[:split]), command)
    except LinkError as error:
        print(f"guard_link.py: {error}", file=sys.stderr)
        # No binary whose table lacks a target is left for the next build to take as done.
        output = command[command.index("-o") + 1]
        if os.path.exists(output):
            os.remove(output)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
