#!/usr/bin/env python3
"""Writes cmake/start-order.ld, the linker script that puts the code of the program's start-up
together at the front of its text, from a profile of one run up to its first prompt.

    python3 tools/start_order.py [BUILD_DIR]

The kernel maps a page-cached program 64 kB at a time around each page the program touches, so
code spread over the whole text makes the whole text resident, although the start-up runs a
small part of it. The script names the input sections that run before the first prompt waits for
its answer; the linker places them first, in one output section before the rest of the text.

How: the static program of BUILD_DIR (default build, a Release build) is linked again in the
linker's own order, with a link map, and run under valgrind's callgrind in a pseudo-terminal as
bench/run_bench.py runs it for the memory at the first entry (the banner's key, then the wait at
the first prompt), with a profile dumped at each entry to poll; every instruction executed up to
the wait at the first prompt is looked up in the link map. The C library picks its string
functions by the processor (valgrind's is not the real one), so every variant of a string
function that ran is taken; and what runs only outside valgrind (the vDSO's setup) is added.

The script is committed and the build only reads it, so the program is the same bytes on every
machine. Run this again when the start-up's code has changed much, and compare the memory at the
first entry (bench/run_bench.py) before and after. Needs valgrind and GNU ld. (valgrind itself
names only the functions of the output section .text: under it, those placed first go unnamed.)
"""
import bisect
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "bench"))
import run_bench  # noqa: E402  (the pseudo-terminal harness and the answers of the typical run)

SCRIPT = os.path.join(REPO, "cmake", "start-order.ld")
OUTPUT_SECTION = ".text.first"

# The instruction sets the C library's x86 string functions come in; a member named
# <function>-<set>[-...].o is one variant of <function>.
VARIANT = re.compile(r"^(.+?)-(?:avx|avx2|avx512|evex|evex512|sse2|sse3|ssse3|sse4|sse4_1|sse4_2|sse42|"
                     r"erms|rtm|vec|unaligned|generic)(?:[-_.].*)?\.o$")

# What the start-up runs only outside valgrind, which gives the program no vDSO: the C library's
# setup of the vDSO's object and the lookup of its functions.
OUTSIDE_VALGRIND = [("libc.a", m) for m in ("dl-object.o", "dl-setup_hash.o", "dl-lookup.o",
                                             "pthread_mutex_lock.o", "pthread_mutex_unlock.o")]


def relink(build, into):
    """Links the program of `build` again into `into`, in the linker's own order and with a link
    map; returns (program, map)."""
    with open(os.path.join(build, "CMakeFiles", "grelm.dir", "link.txt")) as f:
        argv = shlex.split(f.read())
    program, link_map = os.path.join(into, "grelm"), os.path.join(into, "grelm.map")
    # Without the script: valgrind names only the functions of the output section .text, and the
    # profile does not depend on the order it makes.
    argv = [a for a in argv if not a.startswith("-Wl,-T,")]
    at = argv.index("-o")
    argv[at + 1] = program
    argv.append("-Wl,-Map=" + link_map)
    subprocess.run(argv, cwd=build, check=True)
    return program, link_map


def profile(program, into):
    """The callgrind dumps of a run up to the wait at the first prompt."""
    out = os.path.join(into, "callgrind.out")
    valgrind = shutil.which("valgrind")
    if not valgrind:
        sys.exit("start_order: valgrind is not installed")
    work = tempfile.mkdtemp(prefix="grelm-order-", dir=into)
    p = run_bench.Pty([valgrind, "-q", "--tool=callgrind", "--dump-instr=yes", "--dump-before=poll",
                       "--compress-strings=no",
                       "--callgrind-out-file=" + out, program], work)
    try:
        p.settle(timeout=60)
        p.key(run_bench.answer_lines()[0] + run_bench.ENTER)
        # Each dump is written as poll is entered: the last one ends at the first prompt's wait.
        dumps = glob.glob(out + ".*")
    finally:
        p.close()
    if not dumps:
        sys.exit("start_order: callgrind wrote no profile")
    return dumps


def executed(dumps, program):
    """The addresses of the instructions of `program` executed, from callgrind's --dump-instr
    output; valgrind gives them as offsets into the program's file mapping, as nm does."""
    addresses = set()
    for path in dumps:
        last = 0
        ours = False
        with open(path) as f:
            for line in f:
                first = line[:1]
                if line.startswith("0x"):
                    last = int(line.split()[0], 16)
                elif first in "+-" and line[1:2].isdigit():
                    last += int(line.split()[0])
                elif first != "*":
                    if line.startswith("ob="):
                        ours = line[3:].strip() == program
                    continue
                if ours:
                    addresses.add(last)
    if not addresses:
        sys.exit("start_order: the profile has no instruction of %s" % program)
    return addresses


INPUT = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (.+)$")
NAME_ONLY = re.compile(r"^ (\S+)$")
PLACE = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (.+)$")


def text_sections(link_map):
    """The code input sections of the link map: (address, size, section, file), by address."""
    sections = []
    with open(link_map) as f:
        lines = f.read().split("Linker script and memory map", 1)[1].splitlines()
    pending = None
    for line in lines:
        m = INPUT.match(line)
        if m:
            name, address, size, source = m.groups()
        elif pending and PLACE.match(line):
            name = pending
            address, size, source = PLACE.match(line).groups()
        else:
            m = NAME_ONLY.match(line)
            pending = m.group(1) if m else None
            continue
        pending = None
        if name.startswith(".text") and int(size, 16) > 0:
            sections.append((int(address, 16), int(size, 16), name, source.strip()))
    sections.sort()
    return sections


def member(source):
    """(archive, member) of an archive member, (None, file) of a plain object."""
    m = re.match(r"^(.*)\((.*)\)$", source)
    if m:
        return os.path.basename(m.group(1)), m.group(2)
    return None, os.path.basename(source)


def pattern(archive, name, sections):
    """The input section description of `sections` of one file."""
    where = "*%s:%s" % (archive, name) if archive else "*" + name
    return "%s(%s)" % (where, " ".join(sorted(sections)))


def start_sections(sections, addresses):
    starts = [s[0] for s in sections]
    chosen = set()
    for address in addresses:
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and address < sections[i][0] + sections[i][1]:
            chosen.add(i)
    # Every variant of a string function that ran: the processor picks one at start-up.
    stems = set()
    for i in chosen:
        archive, name = member(sections[i][3])
        m = VARIANT.match(name)
        if archive and m:
            stems.add((archive, m.group(1)))
    for i, (_, _, _, source) in enumerate(sections):
        archive, name = member(source)
        m = VARIANT.match(name)
        if archive and (m and (archive, m.group(1)) in stems or (archive, name[:-2]) in stems or
                        (archive, name) in OUTSIDE_VALGRIND):
            chosen.add(i)
    return [sections[i] for i in sorted(chosen)]


def script(chosen, size):
    # A function's own section (-ffunction-sections) is named once; a file's plain .text and
    # the like are named with their file.
    own, by_file = set(), {}
    for _, _, name, source in chosen:
        archive, base = member(source)
        if name.startswith(".text._") or name.startswith(".text.unlikely._") or \
                name.startswith(".text.startup._"):
            own.add("*(%s)" % name)
        else:
            by_file.setdefault((archive or "", base), set()).add(name)
    lines = ["/* The code of the start-up, up to the first prompt's wait, placed first (%d kB):" % (size // 1024),
             "   written by tools/start_order.py from a profile of one run; do not edit. */",
             "SECTIONS",
             "{",
             "  %s :" % OUTPUT_SECTION,
             "  {"]
    lines += ["    " + pattern(archive or None, base, names) for (archive, base), names in sorted(by_file.items())]
    lines += ["    " + p for p in sorted(own)]
    lines += ["  }", "}", "INSERT BEFORE .text;", ""]
    return "\n".join(lines)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    temp = tempfile.mkdtemp(prefix="grelm-order-")
    try:
        program, link_map = relink(build, temp)
        addresses = executed(profile(program, temp), program)
        chosen = start_sections(text_sections(link_map), addresses)
        size = sum(s[1] for s in chosen)
        with open(SCRIPT, "w") as f:
            f.write(script(chosen, size))
        print("start_order: %d instructions executed, %d input sections of %d bytes in %s" % (
            len(addresses), len(chosen), size, os.path.relpath(SCRIPT, REPO)))
    finally:
        shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    main()
