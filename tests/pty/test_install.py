"""Installing the program and its manual page; --help, --version and ignored arguments."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import Session

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
BUILD = os.path.dirname(BINARY)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MANUAL = os.path.join(ROOT, "man", "grelm.1")
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "EXIT STATUS", "ENVIRONMENT", "EXAMPLE"]
VERSION_LINE = b"grelm 2.5\n"


def cmake_command():
    """The cmake that configured the build directory, so the install matches its generator."""
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_COMMAND:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return shutil.which("cmake") or "cmake"


def run(args, cwd, stdin=subprocess.DEVNULL, env=None):
    return subprocess.run(args, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env, timeout=30)


def plain(text):
    """A rendered page without overstrikes or colour, whatever the pager settings."""
    text = re.sub(r".\x08", "", text)
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="grelm-install-")
        cls.result = run([cmake_command(), "--install", BUILD, "--prefix", cls.prefix], cwd=cls.prefix)
        cls.program = os.path.join(cls.prefix, "bin", "grelm")
        cls.page = os.path.join(cls.prefix, "share", "man", "man1", "grelm.1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_installs_the_program_and_the_manual(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr.decode(errors="replace"))
        self.assertTrue(os.path.isfile(self.program) and os.access(self.program, os.X_OK))
        self.assertTrue(os.path.isfile(self.page) and os.access(self.page, os.R_OK))
        with open(self.page, "rb") as installed, open(MANUAL, "rb") as source:
            self.assertEqual(installed.read(), source.read())
        self.assertEqual(run([self.program, "--version"], cwd=self.prefix).stdout, VERSION_LINE)

    def test_manual_renders_without_warnings(self):
        renderers = [
            ("man", ["man", "--warnings", "-l", self.page]),
            ("groff", ["groff", "-ww", "-man", "-Tutf8", self.page]),
        ]
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        found = False
        for tool, args in renderers:
            if shutil.which(tool) is None:
                continue
            found = True
            with self.subTest(tool=tool):
                r = run(args, cwd=self.prefix, env=env)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stderr.decode(errors="replace"), "")
                headings = [line for line in plain(r.stdout.decode(errors="replace")).split("\n")
                            if line in SECTIONS]
                self.assertEqual(headings, SECTIONS)
        if not found:
            self.skipTest("neither man nor groff is installed")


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
            self.skipTest("tmux is not installed")
        with Session(BINARY, args="--version") as s:
            self.assertEqual(s.wait_exit(), 0)
            self.assertTrue(s.settings_restored())
            self.assertEqual(s.screen()[0], "grelm 2.5")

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
    unittest.main(argv=sys.argv[:1], verbosity=2)
