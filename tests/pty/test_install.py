"""Installing the program and its manual page, the packages; --help, --version and refused arguments."""
import glob
import gzip
import os
import re
import select
import shlex
import shutil
import struct
import subprocess
import sys
import fcntl
import termios
import tarfile
import tempfile
import time
import unittest

import harness
from harness import Session, read_bytes, skip_or_fail, waiting_forever

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
BUILD = os.path.dirname(BINARY)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MANUAL = os.path.join(ROOT, "man", "grelm.1")
ANSWERS = os.path.join(ROOT, "docs", "answers-example.txt")
COMPLETIONS = ["share/bash-completion/completions/grelm", "share/bash-completion/completions/grelm-form",
               "share/zsh/vendor-completions/_grelm", "share/zsh/vendor-completions/_grelm-form",
               "share/fish/vendor_completions.d/grelm.fish", "share/fish/vendor_completions.d/grelm-form.fish"]
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "EXIT STATUS", "ENVIRONMENT", "EXAMPLE",
            "SEE ALSO"]


def read_cache():
    cache = {}
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            for line in f:
                m = re.match(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", line.rstrip("\n"))
                if m:
                    cache[m.group(1)] = m.group(2)
    except OSError:
        pass
    return cache


CACHE = read_cache()
# The build's version (a release's, or the next version and the commit) and the project's, which
# the manual page's source names.
VERSION = CACHE.get("GRELM_VERSION", CACHE.get("CMAKE_PROJECT_VERSION", "2.6"))
PROJECT_VERSION = CACHE.get("CMAKE_PROJECT_VERSION", "2.6")
VERSION_LINE = ("grelm %s\n" % VERSION).encode()


def cmake_tool(name):
    """cmake or cpack from the installation that configured the build directory."""
    command = CACHE.get("CMAKE_COMMAND")
    if command:
        return os.path.join(os.path.dirname(command), name)
    return shutil.which(name) or name


def run(args, cwd, stdin=subprocess.DEVNULL, env=None):
    return subprocess.run(args, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env, timeout=120)


def piped_run(program, cwd):
    """The typical run from docs/answers-example.txt: (exit status, transcript, form)."""
    with open(ANSWERS, "rb") as answers:
        r = run([program], cwd=cwd, stdin=answers, env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
    with open(os.path.join(cwd, "APPLY.FRM"), "rb") as f:
        return r.returncode, r.stdout, f.read()


def has_interpreter(path):
    """True when an ELF program names a dynamic loader (a PT_INTERP program header)."""
    with open(path, "rb") as f:
        data = f.read(1 << 16)
    is64, little = data[4] == 2, data[5] == 1
    order = "<" if little else ">"
    if is64:
        phoff, = struct.unpack_from(order + "Q", data, 0x20)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 0x36)
    else:
        phoff, = struct.unpack_from(order + "I", data, 0x1C)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 0x2A)
    return any(struct.unpack_from(order + "I", data, phoff + i * phentsize)[0] == 3 for i in range(phnum))


def plain(text):
    """A rendered page without overstrikes or colour, whatever the pager settings."""
    text = re.sub(r".\x08", "", text)
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


def unpacked_manual(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read()


class Reference:
    """The typical run of the build's own program, which every installed copy must repeat."""
    result = None

    @classmethod
    def get(cls):
        if cls.result is None:
            with tempfile.TemporaryDirectory() as work:
                cls.result = piped_run(BINARY, work)
        return cls.result


class Installed:
    """Checks shared by every way of installing: the program and the manual page under `root`."""

    def check_tree(self, root, prefix="usr"):
        program = os.path.join(root, prefix, "bin", "grelm")
        pages = glob.glob(os.path.join(root, prefix, "share", "man", "man1", "grelm.1*"))
        self.assertTrue(os.path.isfile(program) and os.access(program, os.X_OK), program)
        self.assertEqual(len(pages), 1, pages)
        # The source's page, with the build's version in its title.
        with open(MANUAL, "rb") as source:
            expected = re.sub(rb'^(\.TH [^\n]*)"grelm [^"]*"', rb'\1"grelm ' + VERSION.encode() + rb'"', source.read())
            self.assertEqual(unpacked_manual(pages[0]), expected)
        self.assertEqual(run([program, "--version"], cwd=root).stdout, VERSION_LINE)
        # The shell completions, where Debian's bash, zsh and fish look (tests/completions tries them).
        for completion in COMPLETIONS:
            self.assertTrue(os.path.isfile(os.path.join(root, prefix, completion)), completion)
        with tempfile.TemporaryDirectory() as work:
            self.assertEqual(piped_run(program, work), Reference.get())
        return program, pages[0]


class Install(Installed, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.destdir = tempfile.mkdtemp(prefix="grelm-install-")
        env = dict(os.environ, DESTDIR=cls.destdir)
        cls.result = run([cmake_tool("cmake"), "--install", BUILD, "--prefix", "/usr"], cwd=cls.destdir, env=env)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.destdir, ignore_errors=True)

    def test_installs_the_program_the_manual_and_the_licence(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr.decode(errors="replace"))
        self.check_tree(self.destdir)
        with open(os.path.join(self.destdir, "usr", "share", "doc", "grelm", "copyright"), "rb") as f:
            copyright = f.read()
        with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
            self.assertEqual(copyright, f.read())
        self.assertRegex(copyright, rb"\nCopyright \(c\) [0-9]{4} Zorva Admissions\n")

    def test_manual_names_the_version_and_renders_without_warnings(self):
        with open(MANUAL) as f:
            title = f.readline()
        self.assertRegex(title, r'^\.TH GRELM 1 [0-9-]+ "grelm %s" ' % re.escape(PROJECT_VERSION))
        _, page = self.check_tree(self.destdir)
        # The installed page names the build's version, as --version does.
        self.assertRegex(unpacked_manual(page).decode().splitlines()[0],
                         r'^\.TH GRELM 1 [0-9-]+ "grelm %s" ' % re.escape(VERSION))
        unpacked = os.path.join(self.destdir, "grelm.1")
        with open(unpacked, "wb") as f:
            f.write(unpacked_manual(page))
        renderers = [
            ("man", ["man", "--warnings", "-l", page]),
            ("groff", ["groff", "-ww", "-man", "-Tutf8", unpacked]),
        ]
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        for tool, args in renderers:
            with self.subTest(tool=tool):
                if shutil.which(tool) is None:
                    skip_or_fail(self, "%s is not installed" % tool)
                r = run(args, cwd=self.destdir, env=env)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stderr.decode(errors="replace"), "")
                headings = [line for line in plain(r.stdout.decode(errors="replace")).split("\n")
                            if line in SECTIONS]
                self.assertEqual(headings, SECTIONS)


class Package(Installed, unittest.TestCase):
    """The build's own package: a .tar.gz of the static program, or a .deb from a dynamic build."""

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="grelm-package-")
        cls.generator = "DEB" if CACHE.get("GRELM_DYNAMIC") == "ON" else "TGZ"
        config = os.path.join(BUILD, "CPackConfig.cmake")
        cls.result = run([cmake_tool("cpack"), "-G", cls.generator, "--config", config, "-B", cls.out],
                         cwd=cls.out)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def package(self, pattern):
        self.assertEqual(self.result.returncode, 0, self.result.stdout.decode(errors="replace") +
                         self.result.stderr.decode(errors="replace"))
        found = glob.glob(os.path.join(self.out, pattern))
        self.assertEqual(len(found), 1, os.listdir(self.out))
        return found[0]

    def test_tarball_holds_a_program_that_runs_on_its_own(self):
        if self.generator != "TGZ":
            self.skipTest("a dynamic build makes the .deb")
        tarball = self.package("grelm-%s-*.tar.gz" % VERSION)
        into = os.path.join(self.out, "unpacked")
        with tarfile.open(tarball) as t:
            names = t.getnames()
            t.extractall(into)
        top = os.path.basename(tarball)[: -len(".tar.gz")]
        self.assertTrue(all(n == top or n.startswith(top + "/") for n in names), names)
        program, _ = self.check_tree(into, prefix=top)
        for name in ("README.md", "LICENSE"):
            with open(os.path.join(ROOT, name), "rb") as source, open(os.path.join(into, top, name), "rb") as packed:
                self.assertEqual(packed.read(), source.read(), name)
        if CACHE.get("GRELM_LINK_MODE_USED", "static-pie") != "dynamic":  # not a sanitizer build
            self.assertFalse(has_interpreter(program), "the tarball's program needs a dynamic loader")

    def test_deb_installs_and_runs(self):
        if self.generator != "DEB":
            self.skipTest("a static build makes the tarball")
        deb = self.package("grelm_%s*.deb" % VERSION)
        for tool in ("dpkg-deb", "lintian"):
            if shutil.which(tool) is None:
                skip_or_fail(self, "%s is not installed" % tool)
        info = run(["dpkg-deb", "--field", deb, "Package", "Version", "Section", "Depends", "Description"],
                   cwd=self.out).stdout.decode()
        self.assertIn("Package: grelm\n", info)
        self.assertIn("Version: %s" % VERSION, info)
        self.assertIn("Section: comm\n", info)
        self.assertIn("libc6", info)
        self.assertIn("Zorva echomail network", info)
        # Clean down to the informational tags: the hardening, the change log's format, the copyright.
        lint = run(["lintian", "-I", "--fail-on", "error,warning,info", "--tag-display-limit", "0", deb],
                   cwd=self.out)
        self.assertEqual(lint.returncode, 0, lint.stdout.decode(errors="replace"))
        self.assertNotRegex(lint.stdout.decode(errors="replace"), r"(?m)^[EWI]: ")
        if os.geteuid() == 0 and os.environ.get("CI") == "true":
            # The real thing, on a CI machine that is thrown away afterwards.
            r = run(["dpkg", "-i", deb], cwd=self.out)
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
            try:
                self.check_tree("/")
            finally:
                run(["dpkg", "-r", "grelm"], cwd=self.out)
        else:
            into = os.path.join(self.out, "unpacked")
            r = run(["dpkg-deb", "-x", deb, into], cwd=self.out)
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
            self.check_tree(into)


# The 8-bit sets with tables of their own, by Python's name for each.
BUILT_IN_SETS = {"ISO-8859-1": "latin-1", "ISO-8859-15": "iso8859-15", "CP1252": "cp1252", "IBM850": "cp850"}
NAME = "Marta K\u00e9ssler M\u00fc\u00f1oz"


def letters_in_cp437(codec):
    """Every letter of an 8-bit set beyond ASCII that code page 437 holds too."""
    letters = ""
    for b in range(0x80, 0x100):
        try:
            letter = bytes([b]).decode(codec)
            letter.encode("cp437")
        except UnicodeError:
            continue
        if letter.isalpha():
            letters += letter
    return letters


def answers_naming(names, codec):
    """The typical run's answers with the sysop's and the co-sysop's names replaced, in the
    terminal's character set."""
    with open(ANSWERS, "rb") as f:
        text = f.read().decode("ascii")
    for old, new in zip(("Marta Kessler", "Tom Kessler"), names):
        text = text.replace(old, new, 1)
    return text.encode(codec)


def gconv_folders():
    return [d for d in glob.glob("/usr/lib/*/gconv") + ["/usr/lib/gconv", "/usr/lib64/gconv"] if os.path.isdir(d)]


class OtherCharsets(unittest.TestCase):
    """The static program in a locale that is not UTF-8. The C library's conversions come from
    modules loaded at run time, which may be missing (or belong to another C library) where the
    static program is copied; the sets a terminal is likely to speak have tables in the program
    instead. A typed character is stored, or refused with a beep; any other set keeps ASCII."""
    KEYS_TO_NAME = b"\rY\rY\rN\rY\rN\r\r"  # the pauses and replies before the sysop's name
    MADE = ("ISO-8859-1", "ISO-8859-15", "CP1252", "IBM850", "ISO-8859-2")

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="grelm-charset-")
        cls.locales = os.path.join(cls.work, "locales")
        cls.empty = os.path.join(cls.work, "no-locales")
        os.mkdir(cls.locales)
        os.mkdir(cls.empty)
        cls.made = shutil.which("localedef") is not None
        for charset in cls.MADE:
            name = os.path.join(cls.locales, "en_US." + charset)
            cls.made = cls.made and run(["localedef", "-i", "en_US", "-f", charset, name],
                                        cwd=cls.work).returncode in (0, 1)  # 1: made, with warnings
            cls.made = cls.made and os.path.isdir(name)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def environment(self, lang, locales=None):
        """Nothing from the caller's environment, as under `env -i`."""
        return {"PATH": "/usr/bin:/bin", "TERM": "xterm", "LOCPATH": locales or self.locales, "LANG": lang}

    def type_at_name(self, argv, keys, lang):
        """The bytes the program writes for each of `keys` typed into the name entry, and whether
        it is still running then."""
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        p = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=self.environment(lang),
                             cwd=self.work, start_new_session=True)
        os.close(slave)

        def settle():
            out = bytearray()
            while select.select([master], [], [], 0.3)[0]:
                try:
                    data = os.read(master, 1 << 16)
                except OSError:
                    break
                if not data:
                    break
                out += data
            return bytes(out)
        try:
            settle()
            for k in self.KEYS_TO_NAME:
                os.write(master, bytes([k]))
                settle()
            shown = []
            for key in keys:
                os.write(master, key)
                shown.append(settle())
            return shown, p.poll() is None
        finally:
            p.kill()
            p.wait()
            os.close(master)

    def typed_run(self, argv, env, answers, work):
        """The whole run typed in a pseudo-terminal, each line once the program waits for it: (what
        it wrote, exit status, form)."""
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        p = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=work,
                             start_new_session=True)
        os.close(slave)
        out = bytearray()

        def pump(timeout):
            if select.select([master], [], [], timeout)[0]:
                try:
                    out.extend(os.read(master, 1 << 16))
                except OSError:
                    pass

        try:
            sent = None
            for line in answers.split(b"\n")[:-1]:
                deadline = time.monotonic() + 20
                while not (sent is None and b"Press any" in out
                           or sent is not None and read_bytes(p.pid) >= sent and waiting_forever(p.pid)):
                    if time.monotonic() > deadline or p.poll() is not None:
                        raise AssertionError("the program does not wait: %r" % bytes(out[-300:]))
                    pump(0.002)
                if sent is None:
                    sent = read_bytes(p.pid)
                os.write(master, line + b"\r")
                sent += len(line) + 1
            deadline = time.monotonic() + 20
            while p.poll() is None:
                if time.monotonic() > deadline:
                    raise AssertionError("no end: %r" % bytes(out[-300:]))
                pump(0.01)
            pump(0.05)
            form = os.path.join(work, "APPLY.FRM")
            with open(form, "rb") as f:
                return bytes(out), p.returncode, f.read()
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            os.close(master)

    def piped_run(self, argv, env, answers, work):
        r = subprocess.run(argv, input=answers, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=work,
                           timeout=60)
        with open(os.path.join(work, "APPLY.FRM"), "rb") as f:
            return r.returncode, f.read()

    def require(self):
        if not self.made:
            skip_or_fail(self, "localedef or the locales sources (package locales) are missing")

    def without_modules(self):
        """A command line that runs the program in a private mount namespace with an empty folder
        over the C library's conversion modules."""
        folders = gconv_folders()
        if not folders:
            return [BINARY]  # this system has none
        unshare = shutil.which("unshare")
        if unshare is None or run([unshare, "-rm", "true"], cwd=self.work).returncode != 0:
            skip_or_fail(self, "unshare cannot make a mount namespace here")
        hide = " && ".join("mount --bind %s %s" % (shlex.quote(self.empty), shlex.quote(d)) for d in folders)
        proof = " && ".join("! ls -A %s | grep -q ." % shlex.quote(d) for d in folders)
        return [unshare, "-rm", "sh", "-c", hide + " && " + proof + ' && exec "$0"', BINARY]

    def check_name(self, argv, lang, codec, locales=None):
        """The typical run with names of accented letters (the co-sysop's: every letter of the set
        that code page 437 holds), typed and piped: the form holds them as code page 437 bytes, and
        the typed letters were echoed in the terminal's set."""
        names = (NAME, letters_in_cp437(codec))
        answers = answers_naming(names, codec)
        env = self.environment(lang, locales)
        stored = b"".join(b"\r\n" + name.encode("cp437") for name in names) + b"\r\n"
        with tempfile.TemporaryDirectory() as work:
            out, status, form = self.typed_run(argv, env, answers, work)
        self.assertEqual(status, 0)
        self.assertIn(stored, form)
        text = re.sub(rb"\x1b\][^\x07]*\x07", b"", out)  # the cursor colour's OSC ends in BEL
        self.assertFalse(b"\a" in text, "a typed letter was refused")
        # Each letter was echoed as the set's byte, or as "?" where that byte is 0x80-0x9F.
        for prompt, name in zip((b"Primary Sysop Name: ", b"Co-Sysop: "), names):
            echo = bytes(b if b < 0x80 or b >= 0xA0 else ord("?") for b in name.encode(codec))
            self.assertTrue(prompt + b"\x1b[?25h\x1b[?25l" + echo in text, "the echo of %r" % name)
        with tempfile.TemporaryDirectory() as work:
            status, form = self.piped_run(argv, env, answers, work)
        self.assertEqual(status, 0)
        self.assertIn(stored, form)

    def test_typed_character_is_converted(self):
        self.require()
        shown, running = self.type_at_name([BINARY], [b"\xe9"], "en_US.ISO-8859-1")
        self.assertTrue(running)
        self.assertEqual(shown, [b"\xe9"])

    def test_without_the_modules_the_built_in_sets_keep_their_letters(self):
        self.require()
        argv = self.without_modules()
        for charset, codec in BUILT_IN_SETS.items():
            with self.subTest(charset=charset):
                self.check_name(argv, "en_US." + charset, codec)

    def test_without_the_modules_any_other_set_keeps_ascii_and_beeps_at_the_rest(self):
        self.require()
        argv = self.without_modules()
        shown, running = self.type_at_name(argv, [b"\xe9", b"x", b"\xfc"], "en_US.ISO-8859-2")
        self.assertTrue(running)
        self.assertEqual(shown, [b"\a", b"x", b"\a"])

    def test_a_locale_whose_data_is_missing_speaks_the_set_its_name_gives(self):
        self.require()
        argv = self.without_modules()
        for lang, codec in (("de_DE.ISO-8859-15@euro", "iso8859-15"), ("en_US.cp1252", "cp1252"),
                            ("de_DE.IBM850", "cp850"), ("es_ES.CP850", "cp850"), ("fr_FR.iso88591", "latin-1")):
            with self.subTest(lang=lang):
                self.check_name(argv, lang, codec, locales=self.empty)


class LocaleAtStartUp(unittest.TestCase):
    """C, POSIX and a UTF-8 locale are known from their names: the program reads no locale file
    for them. Any other locale is read, whichever variable names it (LC_ALL, then LC_CTYPE, then
    LANG)."""

    def opened(self, env):
        strace = shutil.which("strace")
        if strace is None:
            skip_or_fail(self, "strace (package strace) is missing")
        with tempfile.TemporaryDirectory() as work:
            log = os.path.join(work, "trace")
            r = run([strace, "-f", "-qq", "-e", "trace=open,openat", "-o", log, BINARY], cwd=work,
                    env=dict(env, PATH="/usr/bin:/bin", ASAN_OPTIONS="detect_leaks=0"))  # no leak check under ptrace
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
            with open(log) as f:
                return [m.group(1) for m in re.finditer(r'open(?:at)?\((?:[^,]*, )?"([^"]*)"', f.read())]

    def test_known_locales_read_no_locale_file(self):
        for env in ({}, {"LANG": "C"}, {"LANG": "POSIX"}, {"LANG": "C.UTF-8"}, {"LANG": "en_US.utf8"},
                    {"LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.ISO-8859-15"},
                    {"LC_ALL": "", "LC_CTYPE": "C.UTF-8", "LANG": "de_DE.ISO-8859-15"}):
            with self.subTest(env=env):
                files = self.opened(env)
                self.assertEqual([f for f in files if "locale" in f or "gconv" in f], [])

    def test_other_locales_are_read(self):
        with tempfile.TemporaryDirectory() as locales:
            for env in ({"LANG": "de_DE.ISO-8859-15"}, {"LC_ALL": "", "LC_CTYPE": "de_DE.ISO-8859-15",
                                                        "LANG": "C.UTF-8"}):
                with self.subTest(env=env):
                    files = self.opened(dict(env, LOCPATH=locales))
                    self.assertTrue(any(f.startswith(locales) for f in files), files)


class ManualText(unittest.TestCase):
    """What the manual page says about the door, checked against the program where it can be."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("groff") is None:
            cls.text = None
            return
        page = subprocess.run(["groff", "-man", "-Tascii", "-rHY=0", "-rLL=300n", "-P-cbou", MANUAL],
                              capture_output=True, timeout=60).stdout.decode("ascii", errors="replace")
        cls.text = page

    def section(self, name, following):
        if self.text is None:
            skip_or_fail(self, "groff is not installed")
        body = self.text.split("\n" + name + "\n", 1)[1].split("\n" + following + "\n", 1)[0]
        return " ".join(body.split())

    def test_door_mode_lists_every_status_a_door_ends_with(self):
        door = self.section("DOOR MODE", "EXAMPLE")
        statuses = door.split("Exit statuses of a door run, all it can end with:", 1)[1]
        for status, what in (("0", "The form was written"), ("2", "The door could not start"),
                             ("57, 61, 67, 68, 70, 71, 72, 75, 76", "A fault of the form file"),
                             ("129", "The caller hung up"), ("143", "SIGTERM from the BBS"),
                             ("128+n", "Another signal")):
            self.assertIn(" %s %s" % (status, what), " " + statuses)

    def test_door_mode_says_what_the_drop_file_parser_does(self):
        door = self.section("DOOR MODE", "EXAMPLE")
        self.assertIn("line 18 the seconds left when it is a number from 1 to 32767, else line 19 the minutes "
                      "left when it is a number from 1 to 32767, else no limit", door)
        self.assertIn("A drop file larger than 64 KiB is refused (status 2).", door)

    def test_every_option_of_the_help_is_in_the_manual(self):
        synopsis = self.section("SYNOPSIS", "DESCRIPTION")
        help_text = run([BINARY, "--help"], cwd=ROOT).stdout.decode()
        options = re.findall(r"^  (--[a-z0-9]+)(?: ([A-Z]+))?", help_text, re.M)
        self.assertGreater(len(options), 5)
        for name, value in options:
            self.assertIn(name + (" " + value.lower() if value else ""), synopsis)


class Arguments(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="grelm-args-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_help_and_version(self):
        for option, check in [
            ("--help", lambda out: self.assertTrue(
                out.startswith(b"Usage: grelm\n") and b"APPLY.FRM" in out and b"UPDATE.FRM" in out
                and b"Ctrl+\\" in out and b"\x1b" not in out, out)),
            ("--version", lambda out: self.assertEqual(out, VERSION_LINE)),
        ]:
            with self.subTest(option=option):
                r = run([BINARY, option], cwd=self.work)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stderr, b"")
                check(r.stdout)
                self.assertEqual(os.listdir(self.work), [])

    def test_version_leaves_the_terminal_alone(self):
        if shutil.which("tmux") is None:
            skip_or_fail(self, "tmux is not installed")
        with Session(BINARY, args="--version") as s:
            self.assertEqual(s.wait_exit(), 0)
            self.assertTrue(s.settings_restored())
            self.assertEqual(s.screen()[0], VERSION_LINE.decode().strip())

    def test_other_arguments_are_a_usage_error(self):
        """Nothing runs on a command line that is not understood: status 2, the fault named on standard
        error, nothing on standard output and no form; an empty piped input still ends a plain run at the
        banner's pause."""
        plain_run = run([BINARY], cwd=self.work)
        self.assertEqual(plain_run.returncode, 0)
        self.assertIn(b"Zorva Application Generator v.2.5\n", plain_run.stdout)
        self.assertTrue(plain_run.stdout.endswith(b"Press any key to continue...\n"))
        for args, named in ((["--bogus"], '"--bogus"'), (["--help", "extra"], '"extra"'),
                            (["--version", "--help"], "--version takes no other arguments"),
                            (["-h"], '"-h"'), (["--HELP"], '"--HELP"'), ([""], '""'),
                            (["--idle", "5"], "--door FILE is missing")):
            with self.subTest(args=args):
                r = run([BINARY] + args, cwd=self.work)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertIn(named.encode(), r.stderr)
                self.assertIn(b"\nUsage: grelm\n", r.stderr)
                self.assertEqual(os.listdir(self.work), [])

if __name__ == "__main__":
    harness.main(sys.argv[:1])
