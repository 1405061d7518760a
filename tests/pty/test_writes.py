"""How many writes the program makes: the first screen in a pseudo-terminal, and a whole piped run.

Output is held until the program waits for input, writes the form or ends; these count the
`write` calls from /proc/PID/io (syscw), on Linux.
"""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import harness
from harness import proc_io, sanitized, waiting_forever

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ANSWERS = os.path.join(ROOT, "docs", "answers-example.txt")
F_SETPIPE_SZ = 1031
ENV = {"PATH": "/usr/bin:/bin", "HOME": "/tmp", "TERM": "xterm", "LANG": "C.UTF-8"}


def syscw(pid):
    return proc_io(pid, "syscw")


@unittest.skipUnless(sys.platform.startswith("linux") and os.uname().machine == "x86_64",
                     "reads /proc/PID/syscall with x86_64 system call numbers")
@unittest.skipIf(sanitized(BINARY), "a sanitizer's run-time makes writes of its own")
class Writes(unittest.TestCase):
    def test_the_first_screen_goes_out_in_one_write(self):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
                   (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
        with tempfile.TemporaryDirectory() as work:
            here = os.getcwd()
            os.chdir(work)
            try:
                pid = os.posix_spawn(BINARY, [BINARY], ENV, file_actions=actions, setsid=True)
            finally:
                os.chdir(here)
            os.close(slave)
            screen = bytearray()
            reaped = False
            try:
                deadline = time.monotonic() + 10
                while not (b"Press any key" in screen and waiting_forever(pid)):
                    self.assertLess(time.monotonic(), deadline, "no first screen: %r" % bytes(screen[-200:]))
                    if select.select([master], [], [], 0.01)[0]:
                        screen += os.read(master, 65536)
                self.assertEqual(syscw(pid), 1, "the first screen took several writes")
                os.write(master, b"\x1c")  # BREAK, then a key at the closing prompt
                # A key typed during the closing pause is thrown away: it is offered until taken.
                offered = 0.0
                while True:
                    done, status = os.waitpid(pid, os.WNOHANG)
                    if done:
                        reaped = True
                        break
                    self.assertLess(time.monotonic(), deadline, "no end: %r" % bytes(screen[-200:]))
                    if b"Hit any key" in screen and time.monotonic() - offered > 0.2:
                        os.write(master, b"x")
                        offered = time.monotonic()
                    if select.select([master], [], [], 0.01)[0]:
                        try:
                            screen += os.read(master, 65536)
                        except OSError:
                            pass
                self.assertEqual(os.waitstatus_to_exitcode(status), 0)
            finally:
                if not reaped:
                    os.kill(pid, 9)
                    os.waitpid(pid, 0)
                os.close(master)

    REFUSALS = 700

    def slow_run(self, work, signal_after=None):
        """Answers from a file whose refused entries pile up, ending inside an entry: the whole
        transcript is still held when the end begins, and goes out through a small pipe to a reader
        that takes 512 bytes every 50 ms. Gives the status, what was read, and the seconds from
        the start (or from the signal, when `signal_after` seconds in SIGTERM is sent) to the end."""
        with open(os.path.join(work, "answers"), "wb") as f:
            f.write(b"\n" + b"a,b\n" * self.REFUSALS + b"y")
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
        with open(os.path.join(work, "answers"), "rb") as stdin:
            run = subprocess.Popen([BINARY], stdin=stdin, stdout=write_end, cwd=work, env=ENV)
        os.close(write_end)
        out = bytearray()
        started = time.monotonic()
        try:
            while True:
                time.sleep(0.05)
                if signal_after is not None and time.monotonic() - started > signal_after:
                    run.send_signal(signal.SIGTERM)
                    started, signal_after = time.monotonic(), None
                data = os.read(read_end, 512)
                if not data:
                    break
                out.extend(data)
                self.assertLess(time.monotonic() - started, 60, "no end")
        finally:
            os.close(read_end)
            if run.poll() is None:
                run.kill()
        return run.wait(), out.decode("cp437"), time.monotonic() - started

    def test_a_slow_reader_gets_the_whole_transcript(self):
        """That takes seconds in all, but each wait ends in some progress, so nothing is lost (the
        2 s allowance is for output that does not move)."""
        with tempfile.TemporaryDirectory() as work:
            status, text, took = self.slow_run(work)
        self.assertEqual(status, 62)
        self.assertEqual(text.count("Redo from start"), self.REFUSALS)
        self.assertTrue(text.startswith("Zorva Application Generator v.2.5\n"), text[:100])
        # The report, wrapped at 80 columns, is the last thing written.
        self.assertRegex(text[-200:], r"\(Y/N\)\? y\nInput past end of file in line No line number in module "
                                      r"GRELM    at address [0-9A-F]{4}\n:[0-9A-F]{4}\n$")
        self.assertGreater(took, 3.0, "the reader was not slow enough to show anything")

    def test_a_signal_leaves_slow_output_two_seconds_in_all(self):
        """Someone who sends SIGTERM wants the run gone: moving output or not, it ends about 2 s
        later, the fatal error under way keeping its status."""
        with tempfile.TemporaryDirectory() as work:
            status, text, took = self.slow_run(work, signal_after=0.5)
        self.assertEqual(status, 62)
        self.assertLess(took, 3.0)
        self.assertLess(text.count("Redo from start"), self.REFUSALS)

    def test_a_whole_piped_run_takes_few_writes(self):
        with tempfile.TemporaryDirectory() as work, open(ANSWERS, "rb") as stdin, \
                open(os.path.join(work, "screen.txt"), "wb") as stdout:
            run = subprocess.Popen([BINARY], stdin=stdin, stdout=stdout, cwd=work, env=ENV)
            # Counted once it has exited and before it is reaped.
            os.waitid(os.P_PID, run.pid, os.WEXITED | os.WNOWAIT)
            writes = syscw(run.pid)
            self.assertEqual(run.wait(), 0)
            with open(os.path.join(work, "APPLY.FRM"), "rb") as form:
                form_lines = form.read().count(b"\r\n")
            # The transcript goes out before the form and at the end; the form file's own writes
            # (at most one a line) come on top.
            self.assertLessEqual(writes, 40)
            self.assertLessEqual(writes, form_lines + 2)


if __name__ == "__main__":
    harness.main(sys.argv[:1])
