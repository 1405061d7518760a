"""How many writes the program makes: the first screen in a pseudo-terminal, and a whole piped run;
and how many bytes the typical run takes where erased cells must be painted.

Output is held until the program waits for input, writes the form or ends; these count the
`write` calls from /proc/PID/io (syscw), on Linux.
"""
import fcntl
import os
import re
import select
import shutil
import signal
import socket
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
with open(ANSWERS, "rb") as _f:
    ANSWER_LINES = _f.read().split(b"\n")[:-1]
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

    def slow_run(self, work, signal_after=None, chunk=512, stop_after=None):
        """Answers from a file whose refused entries pile up, ending inside an entry: the whole
        transcript is still held when the end begins, and goes out through a small pipe to a reader
        that takes `chunk` bytes every 50 ms. Gives the status, what was read, and the seconds from
        the start (or from the signal, when `signal_after` seconds in SIGTERM is sent, or from the
        moment the reader stops taking bytes, `stop_after` seconds in) to the program's exit. What
        the pipe still holds then is read at once. With `stop_after` the program must still run
        when the reader stops."""
        with open(os.path.join(work, "answers"), "wb") as f:
            f.write(b"\n" + b"a,b\n" * self.REFUSALS + b"y")
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
        with open(os.path.join(work, "answers"), "rb") as stdin:
            run = subprocess.Popen([BINARY], stdin=stdin, stdout=write_end, cwd=work, env=ENV)
        os.close(write_end)
        out = bytearray()
        started = time.monotonic()
        exited = None
        stopped = False
        try:
            while exited is None:
                time.sleep(0.05)
                if run.poll() is not None:
                    exited = time.monotonic()
                    break
                if signal_after is not None and time.monotonic() - started > signal_after:
                    run.send_signal(signal.SIGTERM)
                    started, signal_after = time.monotonic(), None
                if stop_after is not None and time.monotonic() - started > stop_after:
                    # The reader keeps the pipe open and takes nothing more until the program exits.
                    started, stopped = time.monotonic(), True
                    run.wait(timeout=30)
                    exited = time.monotonic()
                    break
                data = os.read(read_end, chunk)
                if not data:
                    run.wait(timeout=30)
                    exited = time.monotonic()
                    break
                out.extend(data)
                self.assertLess(time.monotonic() - started, 60, "no end")
            self.assertTrue(stop_after is None or stopped, "ended while the reader still read")
            while True:
                data = os.read(read_end, 65536)
                if not data:
                    break
                out.extend(data)
        finally:
            os.close(read_end)
            if run.poll() is None:
                run.kill()
        return run.wait(), out.decode("cp437"), exited - started

    def test_the_steps_before_the_first_screen_look_for_break_without_a_call_each(self):
        # Each step of the dialogue looks for a BREAK; a look that found nothing is not made again
        # for 2 ms, and the background is asked only when a look is made. Before: some 30 polls
        # and process-group calls ahead of the first screen.
        strace = shutil.which("strace")
        harness.require(strace, "strace (package strace)")
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
                   (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
        with tempfile.TemporaryDirectory() as work:
            log = os.path.join(work, "trace")
            argv = [strace, "-qq", "-o", log, BINARY]
            pid = os.posix_spawn(strace, argv, ENV, file_actions=actions, setsid=True)
            os.close(slave)
            screen = bytearray()
            try:
                deadline = time.monotonic() + 10
                while b"Press any key" not in screen:
                    self.assertLess(time.monotonic(), deadline, "no first screen: %r" % bytes(screen[-200:]))
                    if select.select([master], [], [], 0.05)[0]:
                        screen += os.read(master, 65536)
            finally:
                os.close(master)  # the terminal hangs up: the program ends
                os.waitpid(pid, 0)
            with open(log) as f:
                calls = f.read().split("\nwrite(1,")[0]
        looks = len(re.findall(r"^(?:p?poll\(|getpgrp\(|ioctl\(\d+, TIOCGPGRP)", calls, re.M))
        self.assertLessEqual(looks, 6, calls)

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

    def test_a_reader_that_takes_a_page_in_seconds_gets_the_whole_transcript(self):
        """`grelm < answers | slow-reader` through a one-page pipe, and through a local socket with
        small buffers (as behind an inetd-style wrapper): the pipe says it has room only once the
        reader has taken the whole page, 17 s at 240 bytes a second, and the socket only once a
        quarter of its buffer is free; but the bytes they hold going down is progress. The reader
        is fast up to the last 5000 bytes (the end's output and what is queued before it), then
        takes 24 bytes every 0.1 s."""
        with tempfile.TemporaryDirectory() as work, open(ANSWERS, "rb") as stdin:
            whole = subprocess.run([BINARY], stdin=stdin, stdout=subprocess.PIPE, cwd=work, env=ENV).stdout
        for kind in ("pipe", "local socket"):
            with self.subTest(kind), tempfile.TemporaryDirectory() as work, open(ANSWERS, "rb") as stdin:
                if kind == "pipe":
                    read_end, write_end = os.pipe()
                    fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
                else:
                    reader, writer = socket.socketpair()
                    reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                    writer.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
                    read_end, write_end = reader.detach(), writer.detach()
                run = subprocess.Popen([BINARY], stdin=stdin, stdout=write_end, cwd=work, env=ENV)
                os.close(write_end)
                out = bytearray()
                started = time.monotonic()
                try:
                    while True:
                        slow = len(out) >= len(whole) - 5000
                        if slow:
                            time.sleep(0.1)
                        data = os.read(read_end, 24 if slow else 65536)
                        if not data:
                            break
                        out.extend(data)
                        self.assertLess(time.monotonic() - started, 60, "no end")
                finally:
                    os.close(read_end)
                    if run.poll() is None:
                        run.kill()
                self.assertEqual(run.wait(), 0)
                self.assertEqual(bytes(out), whole, "lost: %d bytes" % (len(whole) - len(out)))
                self.assertTrue(os.path.exists(os.path.join(work, "APPLY.FRM")))

    def test_a_reader_that_stops_still_ends_the_output_two_seconds_later(self):
        """The whole transcript held when the end begins, read at 240 bytes a second for 3 s and then
        not at all: the output moves, so the end waits for it, until the reader stops; 2 s later the
        run ends."""
        with tempfile.TemporaryDirectory() as work:
            status, text, took = self.slow_run(work, chunk=12, stop_after=3.0)
        self.assertEqual(status, 62)
        self.assertGreater(took, 1.8)
        self.assertLess(took, 3.5)

    def test_a_signal_leaves_output_to_a_slow_reader_two_seconds_in_all(self):
        """SIGTERM keeps its 2 s in all although the reader keeps taking bytes."""
        with tempfile.TemporaryDirectory() as work:
            status, text, took = self.slow_run(work, signal_after=0.5, chunk=12)
        self.assertEqual(status, 62)
        self.assertLess(took, 3.0)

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
            # (two lines a write) come on top.
            self.assertLessEqual(writes, 24)
            self.assertLessEqual(writes, (form_lines + 1) // 2 + 2)


def typed_run_bytes(term):
    """The bytes the program writes for the typical run typed key by key, each key once the
    program waits again, under the terminal type `term`; and its exit status."""
    work = tempfile.mkdtemp(prefix="grelm-bytes-")
    pid, fd = harness.spawn(BINARY, dict(ENV, TERM=term), work)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    wire = bytearray()
    try:
        sent = None
        for key in [b""] + [bytes([c]) for line in ANSWER_LINES for c in line + b"\r"]:
            if key:
                sent = (sent if sent is not None else harness.read_bytes(pid)) + len(key)
                os.write(fd, key)
            deadline = time.time() + 10
            # Everything written before the program waits again is on the terminal by then.
            while harness.Session.process_state(pid) is not None and not (
                    (sent is None or harness.read_bytes(pid) >= sent) and waiting_forever(pid)):
                if time.time() > deadline:
                    raise AssertionError("the program did not settle: %r" % bytes(wire[-200:]))
                wire += harness.read_ready(fd, 0.002)
            while True:
                data = harness.read_ready(fd, 0)
                if not data:
                    break
                wire += data
        while True:
            data = harness.read_ready(fd, 1)
            if not data:
                break
            wire += data
        _, status = os.waitpid(pid, 0)
        return len(wire), status
    finally:
        harness.end(pid, fd)
        shutil.rmtree(work, ignore_errors=True)


class PaintingBytes(unittest.TestCase):
    def test_the_typical_run_under_screens_type_sends_at_most_1_75_times_the_bytes_under_xterm(self):
        # A clear's old text and a scroll's new row are painted with blanks, each cell once, at
        # the wait; the rest is the diff every terminal gets (1.71 times at the time of writing).
        xterm, xterm_status = typed_run_bytes("xterm")
        screen, screen_status = typed_run_bytes("screen.xterm-256color")
        self.assertEqual((xterm_status, screen_status), (0, 0))
        self.assertLessEqual(screen, 1.75 * xterm, "%d bytes under screen, %d under xterm" % (screen, xterm))


if __name__ == "__main__":
    harness.main(sys.argv[:1])
