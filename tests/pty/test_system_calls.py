"""What the program costs the machine: the system calls of its start (strace), the
instructions of a typed key (valgrind's callgrind, which counts them exactly and repeatably) and
the memory it holds at its first prompt."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from harness import end, read_ready, sanitized, skip_or_fail, spawn, waiting_forever

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ANSWERS = os.path.join(ROOT, "docs", "answers-example.txt")
ENV = {"PATH": "/usr/bin:/bin", "HOME": "/tmp", "TERM": "xterm", "LANG": "C.UTF-8"}


def cache_entry(binary, name):
    try:
        with open(os.path.join(os.path.dirname(binary), "CMakeCache.txt")) as f:
            m = re.search(r"^%s:\w+=(.*)$" % name, f.read(), re.M)
        return m.group(1) if m else ""
    except OSError:
        return ""


def build_type(binary):
    return cache_entry(binary, "CMAKE_BUILD_TYPE")


class Relocations(unittest.TestCase):
    def test_a_static_pie_packs_its_relative_relocations_where_the_toolchain_can(self):
        static_pie = cache_entry(BINARY, "GRELM_LINK_MODE_USED") == "static-pie"
        # CI's machine (Debian 12, x86_64: binutils 2.40, glibc 2.36) has what it takes.
        expected = static_pie and os.environ.get("CI") == "true" and os.uname().machine == "x86_64"
        if not expected and cache_entry(BINARY, "GRELM_HAVE_RELR") != "1":
            self.skipTest("the toolchain cannot pack relocations, or the program is not a static PIE")
        if not shutil.which("readelf"):
            skip_or_fail(self, "readelf is not installed")
        sections = subprocess.run(["readelf", "-r", BINARY], stdout=subprocess.PIPE, text=True,
                                  check=True).stdout
        counts = dict((name, int(n)) for name, n in
                      re.findall(r"Relocation section '([^']+)' at offset \w+ contains (\d+) entr", sections))
        self.assertIn(".relr.dyn", counts)
        # What is left unpacked: the few that are not relative (the IFUNC choices of the C library).
        self.assertLess(counts.get(".rela.dyn", 0) + counts.get(".rela.plt", 0), 200, counts)


class LinkedIn(unittest.TestCase):
    def test_the_static_program_carries_no_demangler_and_no_second_number_converter(self):
        if cache_entry(BINARY, "GRELM_LINK_MODE_USED") not in ("static-pie", "static"):
            self.skipTest("linked against the shared libraries")
        if not shutil.which("nm"):
            skip_or_fail(self, "nm is not installed")
        listing = subprocess.run(["nm", BINARY], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if "no symbols" in listing.stderr:
            self.skipTest("the program is stripped")
        symbols = set(line.split()[-1] for line in listing.stdout.splitlines() if line.strip())
        for unwanted in ("__cxa_demangle", "_ZSt10from_charsPKcS0_RfSt12chars_format",
                         "_ZNSt3pmr15__pool_resourceC1ERKNS_12pool_optionsEPNS_15memory_resourceE"):
            self.assertFalse(unwanted in symbols, "%s is linked in" % unwanted)


@unittest.skipIf(sanitized(BINARY), "a sanitizer's run-time installs handlers of its own")
class SignalCalls(unittest.TestCase):
    def traced_start(self, setup=""):
        """The signal calls of a piped run, as strace shows them."""
        if not shutil.which("strace"):
            skip_or_fail(self, "strace is not installed")
        with tempfile.TemporaryDirectory() as work:
            log = os.path.join(work, "trace")
            command = "%sexec strace -qq -o %s -e trace=rt_sigaction %s < %s > /dev/null" % (
                setup, log, BINARY, ANSWERS)
            subprocess.run(["sh", "-c", command], cwd=work, env=ENV, timeout=60, check=True)
            with open(log) as f:
                return [line for line in f if line.startswith("rt_sigaction(")]

    def test_each_signal_is_set_in_one_call_that_also_gives_the_old_action(self):
        calls = self.traced_start()
        queries = [c for c in calls if re.match(r"rt_sigaction\(\w+, NULL,", c)]
        self.assertEqual(queries, [], "an action asked for on its own")
        names = [re.match(r"rt_sigaction\((\w+),", c).group(1) for c in calls]
        self.assertEqual(sorted(set(names)), sorted(names), "a signal set twice: %s" % names)
        self.assertIn("SIGHUP", names)
        self.assertIn("SIGTSTP", names)

    def test_a_signal_ignored_at_the_start_is_ignored_again_at_once(self):
        calls = self.traced_start("trap '' HUP TSTP; ")
        for name in ("SIGHUP", "SIGTSTP"):
            mine = [c for c in calls if c.startswith("rt_sigaction(%s," % name)]
            self.assertEqual(len(mine), 2, mine)  # the handler, which finds SIG_IGN, then SIG_IGN again
            self.assertIn("sa_handler=SIG_IGN", mine[1].split("}, ")[0])
        sigint = [c for c in calls if c.startswith("rt_sigaction(SIGINT,")]
        self.assertEqual(len(sigint), 1, sigint)


@unittest.skipIf(sanitized(BINARY), "valgrind cannot run a sanitized program")
class InstructionsPerKey(unittest.TestCase):
    """Two runs of the same input but for the keys at the sysop name entry: the difference over
    the keys is what one key costs, display, editor and reading together."""

    def instructions(self, keys):
        import pty
        valgrind = shutil.which("valgrind")
        with tempfile.TemporaryDirectory() as work:
            out = os.path.join(work, "callgrind.out")
            pid, fd = pty.fork()
            if pid == 0:
                os.chdir(work)
                os.execve(valgrind, [valgrind, "-q", "--tool=callgrind", "--callgrind-out-file=" + out, BINARY],
                          ENV)
            try:
                with open(ANSWERS, "rb") as f:
                    lines = f.read().split(b"\n")
                name_entry = next(i for i, line in enumerate(lines) if len(line) > 3)
                answer(pid, fd, b"Press any key")
                for line in lines[:name_entry]:
                    os.write(fd, line + b"\r")
                    answer(pid, fd)
                for key in keys:  # one at a time: keys read together are shown once
                    os.write(fd, key)
                    answer(pid, fd)
                os.write(fd, b"\x1c")  # BREAK, then the closing prompt's key
                answer(pid, fd, b"Hit any key to return to system")
                os.write(fd, b"x")
                while read_ready(fd, 30):
                    pass
                _, status = os.waitpid(pid, 0)
                self.assertTrue(os.WIFEXITED(status), status)
            finally:
                os.close(fd)
            with open(out) as f:
                return int(re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M).group(1))

    def test_a_typed_key_costs_a_few_thousand_instructions(self):
        if not shutil.which("valgrind"):
            skip_or_fail(self, "valgrind is not installed")
        if build_type(BINARY) != "Release":
            self.skipTest("the bounds are for a Release build")
        typed = [bytes([c]) for c in b"The quick brown fox jumps over a lazy do"]
        alternating = [b"a" if i % 2 == 0 else b"\x7f" for i in range(40)]
        base = self.instructions([])
        at_end = (self.instructions(typed) - base) / 40
        back_and_forth = (self.instructions(alternating) - base) / 40
        print("per key: %.0f at the end, %.0f alternating" % (at_end, back_and_forth), file=sys.stderr)
        self.assertLessEqual(at_end, 4000, "typing at the end of an entry")
        self.assertLessEqual(back_and_forth, 5000, "'a' and Backspace alternating")


class MemoryAtTheFirstEntry(unittest.TestCase):
    """The static program's peak resident memory once it waits at its first prompt, which is
    mostly the pages of its own text that the start-up made resident."""

    def peak_at_first_prompt(self):
        with tempfile.TemporaryDirectory() as work:
            pid, fd = spawn(BINARY, ENV, work)
            try:
                with open(ANSWERS, "rb") as f:
                    first = f.read().split(b"\n")[0]
                answer(pid, fd, b"Press any key")
                os.write(fd, first + b"\r")
                answer(pid, fd)
                with open("/proc/%d/status" % pid) as f:
                    return int(next(line for line in f if line.startswith("VmHWM:")).split()[1])
            finally:
                end(pid, fd)

    def test_the_static_program_holds_at_most_1200_kb_at_its_first_prompt(self):
        if cache_entry(BINARY, "GRELM_LINK_MODE_USED") not in ("static-pie", "static"):
            self.skipTest("linked against the shared libraries")
        if build_type(BINARY) != "Release":
            self.skipTest("the bound is for a Release build")
        # The kernel maps the page-cached program in windows around each page touched, and how
        # many it maps moves a little from run to run: the median of a few.
        peaks = sorted(self.peak_at_first_prompt() for _ in range(5))
        print("VmHWM at the first prompt: %s KiB" % peaks, file=sys.stderr)
        self.assertLessEqual(peaks[len(peaks) // 2], 1200, "KiB, the median of %s" % peaks)


def answer(pid, fd, text=b"", timeout=60.0):
    """Reads the program's answer (one that ends in `text`, if given) until it waits for input
    with no time-out again."""
    deadline = time.time() + timeout
    out = b""
    while not out or text not in out or not waiting_forever(pid):
        if time.time() > deadline:
            raise AssertionError("no answer; so far: %r" % out)
        out += read_ready(fd, 0.005)
    return out


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    unittest.main(argv=sys.argv[:1], verbosity=2)
