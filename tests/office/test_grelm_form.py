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
import resource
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


def peak_kib(*args, files=None):
    """The program's peak resident memory in KiB, taken by GNU time (which forks it itself, so
    none of Python's pages count), with at most `files` descriptors open; and its exit status."""
    timer = shutil.which("time", path="/usr/bin:/bin")
    if timer is None:
        expect("GNU time", os.environ.get("CI") != "true", "missing")
        print("grelm-form: memory cases skipped: no GNU time")
        return None, None

    def limit():
        if files:
            resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))
    r = subprocess.run([timer, "-f", "%M", PROGRAM, *args], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, preexec_fn=limit, timeout=60)
    return int(r.stderr.decode().split()[-1]), r.returncode


def make_chain(top, depth, name, form):
    """`form` as APPLY.FRM `depth` folders named `name` below `top`, made through descriptors so
    that no path grows past PATH_MAX."""
    os.makedirs(top, exist_ok=True)
    fd = os.open(top, os.O_RDONLY)
    for _ in range(depth):
        os.mkdir(name, dir_fd=fd)
        inner = os.open(name, os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    out = os.open("APPLY.FRM", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
    os.write(out, form)
    os.close(out)
    os.close(fd)


def operator_cases(good):
    """What a nightly batch needs: messages that say where a file differs, the usage on --help,
    a summary line, the list of files to move aside, the UTF-8 warning and several forms on
    standard input."""
    lines = good.split(b"\r\n")
    col46 = lines[:]
    col46[1] = col46[1][:45] + b"X" + col46[1][46:]
    write("msg/col46.FRM", b"\r\n".join(col46))
    write("msg/cr.FRM", good.replace(b"\r\n", b"\r"))
    write("msg/utf16.FRM", b"\xff\xfe" + good.decode("latin-1").encode("utf-16-le"))
    write("msg/empty.FRM", b"")
    r = run("check", "msg/col46.FRM", "msg/cr.FRM", "msg/utf16.FRM", "msg/empty.FRM")
    expect("messages that show the difference", r.returncode == 1 and r.stdout ==
           b"msg/col46.FRM:2: header line 2 differs at column 46: expected ' ', found 'X'\n"
           b"msg/cr.FRM:1: the line ends in CR without LF\n"
           b"msg/utf16.FRM:1: the file is UTF-16 (little-endian), not a form\n"
           b"msg/empty.FRM:1: form ends before line 1 (empty)\n", r.stdout)
    r = run("check", "-", "-", stdin=good)
    expect("- twice: a usage error", r.returncode == 2 and r.stdout == b"" and
           r.stderr.startswith(b"grelm-form: '-' given twice") and b"Usage: grelm-form" in r.stderr, r)

    # The usage on request, with status 0: for every subcommand, and as `help`.
    for args in (["help"], ["help", "check"], ["--help"], ["check", "--help"], ["json", "--help"],
                 ["csv", "x", "--help"]):
        r = run(*args)
        expect("usage on %r" % args, r.returncode == 0 and r.stdout.startswith(b"Usage: grelm-form check") and
               b"--summary" in r.stdout and r.stderr == b"", r)

    # --summary: one last line on standard error, with every subcommand.
    write("batch/a/APPLY.FRM", good)
    write("batch/b/APPLY.FRM", good.replace(b"9600: Y", b"9600: X"))
    write("batch/c/UPDATE.FRM", FORMS["member_update.FRM"])
    write("batch/d/APPLY.FRM", good)
    os.chmod("batch/d/APPLY.FRM", 0)
    summary = b"grelm-form: 6 files, 2 forms, 2 rejected, 2 unreadable\n"
    for command in ("check", "json", "csv"):
        r = run(command, "--summary", "batch", "msg/empty.FRM", "batch/missing.FRM", user="nobody")
        expect(command + " --summary", r.returncode == 2 and r.stderr.endswith(summary), r.stderr)
    r = run("check", "batch")
    expect("no summary without --summary", b"files," not in r.stderr, r.stderr)

    # check -l and -0: the names to move aside, in the order checked, unescaped; no messages.
    odd = "batch/e/line\nbreak \x1b.FRM"
    write(odd, b"not a form")
    want = ["batch/b/APPLY.FRM", "batch/d/APPLY.FRM", odd, "msg/empty.FRM", "nothing/x.FRM"]
    for flag, end in (("-l", b"\n"), ("-0", b"\0")):
        r = run("check", flag, "batch", "msg/empty.FRM", "nothing/x.FRM", user="nobody")
        expect("check " + flag, r.returncode == 2 and r.stderr == b"" and
               r.stdout == b"".join(name.encode() + end for name in want), r)
    r = run("check", "-l", "APPLY.FRM")
    expect("check -l of whole forms", r.returncode == 0 and r.stdout == b"" and r.stderr == b"", r)
    os.chmod("batch/d/APPLY.FRM", 0o644)

    # A form re-saved as UTF-8: accepted as it stands, with a warning naming the file and line.
    write("utf8/APPLY.FRM", good.replace(b"Alice Smith", b"J\xc3\xbcrgen Sm\xc3\xa9"))
    r = run("json", "utf8/APPLY.FRM")
    expect("a form re-saved as UTF-8: accepted", r.returncode == 0 and
           json.loads(r.stdout)[0]["sysopName"] == "J\u251c\u255drgen Sm\u251c\u2310", r)
    expect("a form re-saved as UTF-8: the warning", r.stderr ==
           "utf8/APPLY.FRM:8: warning: the primary sysop's name looks re-saved as UTF-8: the form holds code "
           "page 437, read as 'J\u251c\u255drgen Sm\u251c\u2310', not 'J\u00fcrgen Sm\u00e9'\n".encode(), r.stderr)
    for text in (b"J\x81rgen", b"Jos\xc3\xa9 \x82"):  # code page 437, or not UTF-8 throughout
        write("cp437/APPLY.FRM", good.replace(b"Alice Smith", text))
        r = run("check", "cp437/APPLY.FRM")
        expect("no warning for %r" % text, r.returncode == 0 and r.stderr == b"", r)

    # Several forms on standard input, back to back: each checked on its own, named by its line.
    update = FORMS["member_update.FRM"]
    stream = good + good.replace(b"9600: Y", b"9600: X") + update + b"*" * 52
    r = run("json", "--ndjson", "-", stdin=stream)
    files = [json.loads(line)["file"] for line in r.stdout.decode().splitlines()]
    expect("several forms on standard input: each whole form", files == ["-:1", "-:73"], files)
    expect("several forms on standard input: each fault at its line", r.returncode == 1 and r.stderr ==
           b"-:37:31: 9600 must be Y or N, found 'X'\n-:110:1: form ends inside line 1 (incomplete)\n", r.stderr)
    r = run("json", "-", stdin=update)
    expect("one form on standard input is '-'", r.returncode == 0 and json.loads(r.stdout)[0]["file"] == "-", r)
    write("two.FRM", good + good)
    r = run("check", "two.FRM")
    expect("a named file holds one form", r.returncode == 1 and r.stdout.startswith(b"two.FRM:37: "), r)


def walk_cases(good):
    """No form skipped in silence: every entry that cannot be examined is named with the
    system's reason (status 2) and the rest still read; a path past PATH_MAX is read; the memory
    and descriptors of the walk stay bounded however deep or wide the tree."""
    # A folder that can be listed but not entered, beside one that can.
    for name in ("shut/a/APPLY.FRM", "shut/a/deeper/UPDATE.FRM", "shut/b/APPLY.FRM"):
        write(name, good)
    os.chmod("shut/a", 0o644)
    r = run("json", "--ndjson", "shut", user="nobody")
    files = [json.loads(line)["file"] for line in r.stdout.decode().splitlines()]
    expect("a folder listed but not entered: status 2", r.returncode == 2, r)
    expect("a folder listed but not entered: each entry named",
           r.stderr == b"grelm-form: shut/a/APPLY.FRM: Permission denied\n"
                       b"grelm-form: shut/a/deeper: Permission denied\n", r.stderr)
    expect("a folder listed but not entered: the rest read", files == ["shut/b/APPLY.FRM"], files)
    os.chmod("shut/a", 0o755)

    # After an error, no "no form below it": the error already says what could not be seen.
    os.makedirs("locked/inner")
    os.chmod("locked/inner", 0o700)
    r = run("check", "locked", user="nobody")
    expect("an unreadable folder and no form", r.returncode == 2 and
           r.stderr == b"grelm-form: locked/inner: Permission denied\n", r)
    r = run("check", "locked/inner", user="nobody")
    expect("an unreadable top folder", r.returncode == 2 and
           r.stderr == b"grelm-form: locked/inner: Permission denied\n", r)
    os.chmod("locked/inner", 0o755)

    # A form whose path is longer than PATH_MAX (4096 on Linux).
    make_chain("long", 20, "x" * 250, good)
    r = run("json", "--ndjson", "long")
    files = [json.loads(line)["file"] for line in r.stdout.decode().splitlines()]
    want = "long/" + "/".join(["x" * 250] * 20) + "/APPLY.FRM"
    expect("a path past PATH_MAX: read", r.returncode == 0 and files == [want], (r.returncode, r.stderr[:300]))

    # Folders given up on the way down are opened again on the way back: a tree 40 deep with a
    # form and a second branch at every level comes out whole and in byte order of the path.
    want = []
    for depth in range(40):
        folder = os.path.join("branches", *(["a"] * depth))
        for name in ("b/APPLY.FRM", "m.FRM", "a.FRM"):
            write(os.path.join(folder, name), good)
            want.append(os.path.join(folder, name))
    r = run("json", "--ndjson", "branches")
    files = [json.loads(line)["file"] for line in r.stdout.decode().splitlines()]
    expect("a tree deeper than the folders held", r.returncode == 0 and
           files == sorted(want, key=lambda f: f.encode()), (r.returncode, r.stderr[:300], files[:5]))

    # One form 2,000 folders down, under ulimit -n 64: at most 16 folders held, no path or
    # listing that grows with the depth.
    make_chain("deep", 2000, "d", good)
    r = subprocess.run([PROGRAM, "json", "--ndjson", "deep"], capture_output=True, timeout=60,
                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64)))
    files = [json.loads(line)["file"] for line in r.stdout.decode().splitlines()]
    expect("2,000 folders down: read", r.returncode == 0 and files == ["deep/" + "d/" * 2000 + "APPLY.FRM"],
           (r.returncode, r.stderr[:300]))
    # The program's own pages: the bounds hold for the shipped static program (about 1.3 MiB of
    # its own); a dynamic build (libc++'s) is held to the same growth beyond its own. AddressSanitizer
    # pads every block, so a sanitized build is not measured.
    sanitized = os.environ.get("GRELM_SANITIZED") == "1"
    base, _ = (None, None) if sanitized else peak_kib("check", "APPLY.FRM")
    if sanitized:
        print("grelm-form: memory bounds not measured in a sanitized build")

    def within(kib, limit):
        return kib < limit if base <= 1536 else kib - base < limit - 1280

    # Standard input, output and error, 16 folders and the form.
    r = subprocess.run([PROGRAM, "check", "deep"], capture_output=True, timeout=60,
                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (20, 20)))
    expect("2,000 folders down: 16 folders held at most", r.returncode == 0, r)
    if base is not None:
        kib, status = peak_kib("check", "deep", files=64)
        expect("2,000 folders down: under 4 MiB", status == 0 and within(kib, 4096), (status, kib, base))

    # 100,000 forms in one folder (links to two files) in at most 2.5 MiB.
    os.mkdir("wide")
    for i in range(2):
        write("wide/source%d" % i, good)
    for i in range(100000):
        os.link("wide/source%d" % (i % 2), "wide/%06d.FRM" % i)
    if base is not None:
        kib, status = peak_kib("check", "wide")
        expect("100,000 forms in one folder: at most 2.5 MiB", status == 0 and within(kib, 2561), (status, kib, base))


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
            ("empty", ["empty.FRM"], 1, b"empty.FRM:1: form ends before line 1 (empty)\n", b""),
            ("10 MB of one line", ["long.FRM"], 1,
             b"long.FRM:1: header line 1 differs at column 53: expected the line's end, found '*'\n", b""),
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

        operator_cases(good)
        walk_cases(good)
    finally:
        os.chdir("/")
        # chmod and rm rather than os.walk and rmtree: the deepest tree is beyond Python's recursion.
        subprocess.run(["chmod", "-R", "u+rwx", work])
        subprocess.run(["rm", "-rf", work])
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
