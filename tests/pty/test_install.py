"""Installing the program and its manual page, the packages; --help, --version and ignored arguments."""
import glob
import gzip
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import fcntl
import termios
import tarfile
import tempfile
import unittest

import harness
from harness import Session, skip_or_fail

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
BUILD = os.path.dirname(BINARY)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MANUAL = os.path.join(ROOT, "man", "grelm.1")
ANSWERS = os.path.join(ROOT, "docs", "answers-example.txt")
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
VERSION = CACHE.get("GRELM_VERSION", CACHE.get("CMAKE_PROJECT_VERSION", "2.5"))
PROJECT_VERSION = CACHE.get("CMAKE_PROJECT_VERSION", "2.5")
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


class OtherCharsets(unittest.TestCase):
    """The static program in a locale that is not UTF-8: its C library converts through modules
    loaded at run time, which may be missing (or belong to another C library) where the static
    program is copied. With them a typed character is converted; without them a character beyond
    ASCII is refused with a beep, and the run goes on."""
    KEYS_TO_NAME = b"\rY\rY\rN\rY\rN\r\r"  # the pauses and replies before the sysop's name

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="grelm-charset-")
        cls.locales = os.path.join(cls.work, "locales")
        os.mkdir(cls.locales)
        cls.made = shutil.which("localedef") is not None
        for charset in ("ISO-8859-1", "ISO-8859-15"):
            name = os.path.join(cls.locales, "en_US." + charset)
            cls.made = cls.made and run(["localedef", "-i", "en_US", "-f", charset, name],
                                        cwd=cls.work).returncode in (0, 1)  # 1: made, with warnings
            cls.made = cls.made and os.path.isdir(name)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def type_at_name(self, argv, key, charset="ISO-8859-1"):
        """The bytes the program writes for `key` typed into the name entry, and whether it is
        still running then."""
        env = {"PATH": "/usr/bin:/bin", "TERM": "xterm", "LOCPATH": self.locales, "LANG": "en_US." + charset}
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        p = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=self.work,
                             start_new_session=True)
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
            os.write(master, key)
            out = settle()
            return out, p.poll() is None
        finally:
            p.kill()
            p.wait()
            os.close(master)

    def require(self):
        if not self.made:
            skip_or_fail(self, "localedef or the locales sources (package locales) are missing")

    def test_typed_character_is_converted_with_the_modules(self):
        self.require()
        out, running = self.type_at_name([BINARY], b"\xe9")
        self.assertTrue(running)
        self.assertEqual(out, b"\xe9")

    def test_without_the_modules_latin1_still_takes_its_characters_and_other_sets_only_ascii(self):
        self.require()
        unshare = shutil.which("unshare")
        dirs = [d for d in glob.glob("/usr/lib/*/gconv") + ["/usr/lib/gconv", "/usr/lib64/gconv"] if os.path.isdir(d)]
        if unshare is None or run([unshare, "-rm", "true"], cwd=self.work).returncode != 0:
            skip_or_fail(self, "unshare cannot make a mount namespace here")
        # A private mount namespace with an empty file system over the modules' directories.
        hide = " && ".join("mount -t tmpfs none %s" % d for d in dirs) or "true"
        argv = [unshare, "-rm", "sh", "-c", hide + ' && exec "$0"', BINARY]
        for charset, key, shown in (("ISO-8859-1", b"\xe9", b"\xe9"), ("ISO-8859-15", b"\xe9", b"\a"),
                                    ("ISO-8859-15", b"x", b"x")):
            with self.subTest(charset=charset, key=key):
                out, running = self.type_at_name(argv, key, charset)
                self.assertTrue(running)
                self.assertEqual(out, shown)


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

    def test_other_arguments_run_the_questionnaire(self):
        """Piped input that is empty ends the run at the banner's pause, as with no arguments."""
        plain_run = run([BINARY], cwd=self.work)
        self.assertEqual(plain_run.returncode, 0)
        self.assertIn(b"Zorva Application Generator v.2.5\n", plain_run.stdout)
        self.assertTrue(plain_run.stdout.endswith(b"Press any key to continue...\n"))
        for args in (["--bogus"], ["--help", "extra"], ["--version", "--help"], ["-h"], ["--HELP"], [""]):
            with self.subTest(args=args):
                r = run([BINARY] + args, cwd=self.work)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout, plain_run.stdout)
                self.assertEqual(os.listdir(self.work), [])


if __name__ == "__main__":
    harness.main(sys.argv[:1])
