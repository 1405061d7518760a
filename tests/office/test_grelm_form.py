#!/usr/bin/env python3
"""grelm-form on real files: exit statuses, the directory walk, standard input, hostile files (empty,
10 MB of one line, binary, a directory, a FIFO with no writer, unreadable, a symlink loop), and
JSON and CSV as Python's own readers take them.

    python3 tests/office/test_grelm_form.py build/grelm-form
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

PROGRAM = os.path.abspath(sys.argv[1])
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
FORMS = {name: open(os.path.join(DATA, "forms", name), "rb").read()
         for name in ("new_member.FRM", "member_update.FRM", "vendor.FRM")}
failures = []


def program_for_nobody():
    """A copy of the program that user nobody can run: the build folder may lie below folders only
    their owner may enter (a scratch build in a mktemp folder)."""
    global NOBODY_PROGRAM
    if NOBODY_PROGRAM is None:
        folder = tempfile.mkdtemp()
        os.chmod(folder, 0o755)
        NOBODY_PROGRAM = os.path.join(folder, os.path.basename(PROGRAM))
        shutil.copy(PROGRAM, NOBODY_PROGRAM)
        os.chmod(NOBODY_PROGRAM, 0o755)
    return NOBODY_PROGRAM


NOBODY_PROGRAM = None


def run(*args, stdin=None, user=None, timeout=20):
    def drop():
        os.setgid(65534)
        os.setuid(65534)
    program = program_for_nobody() if user else PROGRAM
    return subprocess.run([program, *args], input=stdin, capture_output=True, timeout=timeout,
                          preexec_fn=drop if user else None)


def expect(what, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (what, detail))


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    work = tempfile.mkdtemp(prefix="grelm-form-")
    os.chmod(work, 0o755)
    os.chdir(work)
    try:
        good = FORMS["new_member.FRM"]
        write("APPLY.FRM", good)
        write("UPDATE.FRM", FORMS["member_update.FRM"])

        r = run("check", "APPLY.FRM", "UPDATE.FRM")
        expect("whole forms", r.returncode == 0 and r.stdout == b"", r)

        write("edited/APPLY.FRM", good.replace(b"9600: Y", b"9600: X"))
        r = run("check", "APPLY.FRM", "edited/APPLY.FRM")
        expect("an edited form: status 1", r.returncode == 1, r)
        expect("an edited form: its line", r.stdout == b"edited/APPLY.FRM:31: 9600 must be Y or N, found 'X'\n", r.stdout)

        # Hostile files: a clear message each, status 2 where it cannot be read, never a hang.
        write("empty.FRM", b"")
        write("long.FRM", b"*" * (10 * 1024 * 1024))
        write("binary.FRM", bytes(range(256)) * 64)
        os.mkfifo("fifo.FRM")
        os.symlink("loop-b", "loop-a")
        os.symlink("loop-a", "loop-b")
        write("secret.FRM", good)
        os.chmod("secret.FRM", 0)
        os.mkdir("nothing-here")
        cases = [
            ("empty", ["empty.FRM"], 1, b"empty.FRM:0: form ends after line 0 (incomplete)\n", b""),
            ("10 MB of one line", ["long.FRM"], 1, b"long.FRM:1: header line 1 must read", b""),
            ("binary", ["binary.FRM"], 1, b"binary.FRM:1: ", b""),
            ("a FIFO with no writer", ["fifo.FRM"], 2, b"", b"grelm-form: fifo.FRM: a FIFO, not a form's file\n"),
            ("a symlink loop", ["loop-a"], 2, b"", b"grelm-form: loop-a: Too many levels of symbolic links\n"),
            ("a missing file", ["missing.FRM"], 2, b"", b"grelm-form: missing.FRM: No such file or directory\n"),
            ("a device", ["/dev/zero"], 2, b"", b"grelm-form: /dev/zero: a character device, not a form's file\n"),
            ("a directory without forms", ["nothing-here"], 0, b"",
             b"grelm-form: nothing-here: no form (*.FRM) below it\n"),
            ("2 wins over 1", ["edited/APPLY.FRM", "missing.FRM"], 2, b"edited/APPLY.FRM:31:", b"grelm-form: missing"),
        ]
        for what, args, status, out, err in cases:
            r = run("check", *args)
            expect(what + ": status", r.returncode == status, r)
            expect(what + ": output", r.stdout.startswith(out), r.stdout[:200])
            expect(what + ": message", r.stderr.startswith(err), r.stderr[:200])
        r = run("check", "secret.FRM", user="nobody")
        expect("unreadable", r.returncode == 2 and r.stderr == b"grelm-form: secret.FRM: Permission denied\n", r)
        os.mkdir("closed")
        write("closed/APPLY.FRM", good)
        os.chmod("closed", 0)
        r = run("check", "closed", user="nobody")
        expect("an unreadable directory", r.returncode == 2 and b"grelm-form: closed: Permission denied" in r.stderr, r)
        os.chmod("closed", 0o755)

        # The walk: every regular *.FRM in any case, below every folder, in byte order of the
        # path; links, FIFOs and other names left alone.
        os.mkdir("walk")
        for name in ("b/APPLY.FRM", "a/x.frm", "a-b/UPDATE.FRM", "a.FRM", "a/deep/er/z.Frm", "a/notes.txt"):
            write(os.path.join("walk", name), FORMS["member_update.FRM"] if "UPDATE" in name else good)
        os.symlink("../APPLY.FRM", "walk/link.FRM")
        os.symlink("../walk", "walk/a/back")
        os.mkfifo("walk/b/pipe.FRM")
        r = run("json", "--ndjson", "walk/")
        files = [json.loads(line)["file"] for line in r.stdout.decode().splitlines()]
        want = ["walk/a-b/UPDATE.FRM", "walk/a.FRM", "walk/a/deep/er/z.Frm", "walk/a/x.frm", "walk/b/APPLY.FRM"]
        expect("the walk", r.returncode == 0 and files == want, (r.returncode, files, r.stderr))
        expect("byte order", files == sorted(files, key=lambda f: f.encode()), files)

        # JSON: an array of objects of strings; standard input as "-".
        r = run("json", "-", "UPDATE.FRM", "edited/APPLY.FRM", "vendor.FRM", stdin=good)
        expect("json: status 1 for the edited form", r.returncode == 2, r)  # vendor.FRM is missing
        forms = json.loads(r.stdout)
        expect("json: the whole forms only", [f["file"] for f in forms] == ["-", "UPDATE.FRM"], forms)
        keys = list(forms[1].keys())
        expect("json: keys in form order", keys[:3] == ["file", "kind", "sysopName"] and keys[-1] == "hubName", keys)
        expect("json: values", forms[1]["kind"] == "Member Update Application" and forms[1]["namePrefix"] == "tm",
               forms[1])
        expect("json: defects on stderr", b"edited/APPLY.FRM:31:" in r.stderr, r.stderr)
        r = run("json", "nothing-here")
        expect("json: no forms is an empty array", r.stdout == b"[]\n", r.stdout)

        # CSV: RFC 4180 as Python reads it, values exact, CR LF ends; --spreadsheet guards formulas.
        tricky = good.replace(b"Alice Smith", b"=HYPERLINK(\"x\"), J\x81rgen ").replace(b"217-555-0100", b"-1")
        write("tricky/APPLY.FRM", tricky)
        write("vendor/APPLY.FRM", FORMS["vendor.FRM"])
        r = run("csv", "tricky", "vendor")
        expect("csv: status", r.returncode == 0, r)
        expect("csv: CR LF rows", r.stdout.count(b"\r\n") == 3 and b"\n" not in r.stdout.replace(b"\r\n", b""), r.stdout)
        rows = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
        header = rows[0]
        expect("csv: header", header[0] == "file" and header[-2:] == ["hubName", "vendorProduct"], header)
        row = dict(zip(header, rows[1]))
        expect("csv: exact values", row["sysopName"] == "=HYPERLINK(\"x\"), J\u00fcrgen " and row["homePhone"] == "-1", row)
        vendor = dict(zip(header, rows[2]))
        expect("csv: a vendor's product", vendor["vendorProduct"] != "" and vendor["hubName"] == "", vendor)
        r = run("csv", "--spreadsheet", "tricky")
        row = dict(zip(header, list(csv.reader(io.StringIO(r.stdout.decode(), newline="")))[1]))
        expect("csv --spreadsheet", row["sysopName"].startswith("'=") and row["homePhone"] == "'-1", row)

        # Usage errors.
        for args in ([], ["check"], ["frobnicate", "x"], ["check", "--ndjson", "x"], ["csv", "--bogus", "x"]):
            r = run(*args)
            expect("usage %r" % args, r.returncode == 2 and b"Usage: grelm-form" in r.stderr, r)
        r = run("check", "--", "-", stdin=b"")
        expect("-- then - as standard input", r.returncode == 1, r)
    finally:
        os.chdir("/")
        for root, dirs, _ in os.walk(work):
            for d in dirs:
                try:
                    os.chmod(os.path.join(root, d), 0o755)
                except OSError:
                    pass
        shutil.rmtree(work, ignore_errors=True)
        if NOBODY_PROGRAM is not None:
            shutil.rmtree(os.path.dirname(NOBODY_PROGRAM), ignore_errors=True)
    # The manual page: no warnings from groff, and the program's version in its title.
    manual = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "man", "grelm-form.1")
    # The build writes the page with its own version in the title (the source names the project's).
    built = os.path.join(os.path.dirname(PROGRAM), "man", "grelm-form.1")
    if os.path.exists(built):
        manual = built
    version = run("--version").stdout.decode().split()[-1]
    with open(manual) as f:
        title = f.readline()
    expect("manual title", ('"grelm %s"' % version) in title, title)
    if shutil.which("groff"):
        r = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", manual], capture_output=True)
        expect("manual page warnings", r.returncode == 0 and r.stderr == b"", r.stderr)
    elif os.environ.get("CI") == "true":
        expect("groff", False, "missing")
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("grelm-form: all cases pass")


if __name__ == "__main__":
    main()
