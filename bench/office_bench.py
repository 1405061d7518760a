#!/usr/bin/env python3
"""The benchmark of grelm-form: forms per second for `check` and `json` over a directory of
100,000 forms laid out as the door leaves them (one subdirectory a call), against the time `cat`
takes to read the same bytes; and the peak memory for 10,000 and for 100,000 forms, to show it
does not grow with the number of forms. Prints a markdown table and writes it into
docs/performance.md.

    python3 bench/office_bench.py build/grelm-form

Standard library only; Linux (it reads the children's peak memory from wait4).
"""
import argparse
import datetime
import os
import platform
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


def timed(argv):
    """Seconds, peak resident KiB and exit status of one run, its output thrown away. The peak is
    taken by GNU time, which forks the program itself: a child of this Python process would count
    Python's own pages, which it had before its exec (ru_maxrss keeps the highest)."""
    timer = shutil.which("time", path="/usr/bin:/bin")
    if timer:
        argv = [timer, "-f", "%M", *argv]
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.run(argv, stdout=null, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    kib = int(proc.stderr.decode().split()[-1]) if timer else float("nan")
    return seconds, kib, proc.returncode


def best(argv, runs):
    results = [timed(argv) for _ in range(runs)]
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
        big, small, nested = (os.path.join(work, d) for d in ("door", "door-small", "nested"))
        make_forms(big, args.forms, True)
        make_forms(small, args.forms // 10, True)
        make_forms(nested, args.forms, False)
        files = [os.path.join(dp, f) for dp, _, fs in os.walk(big) for f in fs]
        total = sum(os.path.getsize(f) for f in files)
        # The reference: reading every form's bytes once, 1,000 files a cat.
        start = time.perf_counter()
        for i in range(0, len(files), 1000):
            subprocess.run(["cat", *files[i:i + 1000]], stdout=subprocess.DEVNULL, check=True)
        cat_s = time.perf_counter() - start

        rows = []
        for what, argv, forms in (
                ("check, %d forms, one folder a call" % args.forms, [program, "check", big], args.forms),
                ("json, %d forms, one folder a call" % args.forms, [program, "json", big], args.forms),
                ("csv, %d forms, one folder a call" % args.forms, [program, "csv", big], args.forms),
                ("check, %d forms, 1,000 a folder" % args.forms, [program, "check", nested], args.forms),
                ("check, %d forms, one folder a call" % (args.forms // 10), [program, "check", small],
                 args.forms // 10)):
            seconds, kib = best(argv, args.runs)
            rows.append((what, forms / seconds, seconds, kib))
        cat_rate = len(files) / cat_s
    finally:
        shutil.rmtree(work, ignore_errors=True)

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
