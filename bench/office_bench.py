#!/usr/bin/env python3
"""The benchmark of grelm-form: forms per second for `check` and `json` over a directory of
100,000 forms laid out as the door leaves them (one subdirectory a call), against the time `cat`
takes to read the same bytes; and the peak memory for 1,000, 10,000 and 100,000 forms, to show it
does not grow with the number of forms, and for one form 2,000 folders down under ulimit -n 64,
to show it does not grow with the depth. Prints a markdown table and writes it into
docs/performance.md.

    python3 bench/office_bench.py build/grelm-form

Standard library only; Linux (it reads the children's peak memory from wait4).
"""
import argparse
import datetime
import os
import platform
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
DOC = os.path.join(REPO, "docs", "performance.md")
BEGIN, END = "<!-- office-bench:begin -->", "<!-- office-bench:end -->"
FORMS = [open(os.path.join(REPO, "tests", "data", "forms", name), "rb").read()
         for name in ("new_member.FRM", "member_update.FRM", "vendor.FRM")]
NAMES = ["APPLY.FRM", "UPDATE.FRM", "APPLY.FRM"]


def make_forms(root, count, per_call):
    """`count` forms, one subdirectory a call (`per_call` True) or 1,000 a subdirectory."""
    for i in range(count):
        kind = i % 3
        sub = "%06d" % i if per_call else "%03d/%06d" % (i // 1000, i)
        folder = os.path.join(root, sub)
        os.makedirs(folder, exist_ok=True)
        name = NAMES[kind] if per_call else "%s-%s" % (sub.split("/")[-1], NAMES[kind])
        with open(os.path.join(folder, name), "wb") as f:
            f.write(FORMS[kind].replace(b"Springfield", b"Town %06d" % i))


def make_deep(root, depth):
    """One form `depth` folders down, made through descriptors (the path passes PATH_MAX)."""
    os.makedirs(root)
    fd = os.open(root, os.O_RDONLY)
    for _ in range(depth):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    out = os.open("APPLY.FRM", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
    os.write(out, FORMS[0])
    os.close(out)
    os.close(fd)


def few_files():
    resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))


def timed(argv, preexec=None):
    """Seconds, peak resident KiB and exit status of one run, its output thrown away. The peak is
    taken by GNU time, which forks the program itself: a child of this Python process would count
    Python's own pages, which it had before its exec (ru_maxrss keeps the highest)."""
    timer = shutil.which("time", path="/usr/bin:/bin")
    if timer:
        argv = [timer, "-f", "%M", *argv]
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.run(argv, stdout=null, stderr=subprocess.PIPE, preexec_fn=preexec)
    seconds = time.perf_counter() - start
    kib = int(proc.stderr.decode().split()[-1]) if timer else float("nan")
    return seconds, kib, proc.returncode


def best(argv, runs, preexec=None):
    results = [timed(argv, preexec) for _ in range(runs)]
    for _, _, code in results:
        if code != 0:
            sys.exit("%s: exit status %d" % (" ".join(argv), code))
    return min(r[0] for r in results), max(r[1] for r in results)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--forms", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--no-doc", action="store_true")
    args = ap.parse_args()
    program = os.path.abspath(args.program)
    work = tempfile.mkdtemp(prefix="grelm-form-bench-")
    try:
        big, small, tiny, nested, deep = (os.path.join(work, d)
                                          for d in ("door", "door-small", "door-tiny", "nested", "deep"))
        make_forms(big, args.forms, True)
        make_forms(small, args.forms // 10, True)
        make_forms(tiny, args.forms // 100, True)
        make_forms(nested, args.forms, False)
        make_deep(deep, 2000)
        files = [os.path.join(dp, f) for dp, _, fs in os.walk(big) for f in fs]
        total = sum(os.path.getsize(f) for f in files)
        # The reference: reading every form's bytes once, 1,000 files a cat.
        start = time.perf_counter()
        for i in range(0, len(files), 1000):
            subprocess.run(["cat", *files[i:i + 1000]], stdout=subprocess.DEVNULL, check=True)
        cat_s = time.perf_counter() - start

        rows = []
        for what, argv, forms, preexec in (
                ("check, %d forms, one folder a call" % args.forms, [program, "check", big], args.forms, None),
                ("json, %d forms, one folder a call" % args.forms, [program, "json", big], args.forms, None),
                ("csv, %d forms, one folder a call" % args.forms, [program, "csv", big], args.forms, None),
                ("check, %d forms, 1,000 a folder" % args.forms, [program, "check", nested], args.forms, None),
                ("check, %d forms, one folder a call" % (args.forms // 10), [program, "check", small],
                 args.forms // 10, None),
                ("check, %d forms, one folder a call" % (args.forms // 100), [program, "check", tiny],
                 args.forms // 100, None),
                ("check, one form 2,000 folders down, ulimit -n 64", [program, "check", deep], 1, few_files)):
            seconds, kib = best(argv, args.runs, preexec)
            rows.append((what, forms / seconds, seconds, kib))
        cat_rate = len(files) / cat_s
    finally:
        # rm rather than rmtree: the deep tree is beyond Python's recursion.
        subprocess.run(["rm", "-rf", work])

    lines = [
        "Date: %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "Machine: %d CPUs (nproc), %s %s" % (os.cpu_count(), platform.system(), platform.release()),
        "Command: `python3 bench/office_bench.py %s`" % os.path.relpath(program, REPO),
        "",
        "| run | forms/s | time | peak memory |",
        "| --- | ---: | ---: | ---: |",
    ]
    for what, rate, seconds, kib in rows:
        lines.append("| grelm-form %s | %.0f | %.2f s | %.1f MiB |" % (what, rate, seconds, kib / 1024))
    lines.append("| cat of the same %d files (%.1f MB), 1,000 a run | %.0f | %.2f s | |"
                 % (args.forms, total / 1e6, cat_rate, cat_s))
    table = "\n".join(lines)
    print(table)
    if not args.no_doc:
        with open(DOC) as f:
            doc = f.read()
        if BEGIN in doc and END in doc:
            doc = doc[:doc.index(BEGIN) + len(BEGIN)] + "\n" + table + "\n" + doc[doc.index(END):]
            with open(DOC, "w") as f:
                f.write(doc)


if __name__ == "__main__":
    main()
