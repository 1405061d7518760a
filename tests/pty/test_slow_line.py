"""A terminal on a slow line: the typical run typed at 300 and 1200 baud on a pseudo-terminal set
to that speed, each byte one character time (ten bits) after the one before, as the line would
deliver them. Enter as CR LF and as CR NUL, the name corrected with the arrows and End (xterm's and
the doorway's) and F-keys struck on the way; the form is the typical run's.

At 300 baud a character takes 33 ms: longer than the Esc wait of a fast terminal, so every pair
of bytes that belongs together here comes apart unless the wait follows the line's speed."""
import fcntl
import os
import select
import struct
import sys
import tempfile
import termios
import time
import unittest

import harness

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ANSWERS = os.path.join(ROOT, "docs", "answers-example.txt")
GOLDEN_FORM = os.path.join(ROOT, "tests", "data", "golden", "new_applicant.frm")
ENV = {"PATH": "/usr/bin:/bin", "HOME": "/tmp", "TERM": "xterm", "LANG": "C.UTF-8"}
SPEEDS = {300: termios.B300, 1200: termios.B1200}
ENTERS = {"CR LF": b"\r\n", "CR NUL": b"\r\0"}
LEFT, END, F1, F12 = b"\x1b[D", b"\x1b[F", b"\x1bOP", b"\x1b[24~"
DOORWAY_END = b"\0\x4f"


def typed_answers(enter):
    """The typical run's keys, `enter` after each answer. The primary sysop's name is typed with a
    slip ("Kessxer"), put right with three Lefts and an "l", then End (xterm's, then the doorway's)
    and F1 and F12, which change nothing. Each item is (bytes, pause before the next item): a lone
    Esc is a key of its own only when the caller pauses after it, as a typist does."""
    with open(ANSWERS, "rb") as f:
        lines = f.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    items = []
    for line in lines:
        if line == b"Marta Kessler":
            items.append((b"Marta Kessxer" + LEFT * 3 + b"l" + END + DOORWAY_END + F1 + F12 + enter, 0))
        elif line == b"Shanty":
            # A slip wiped out with a lone Esc (the entry emptied), then the name.
            items.append((b"Shx\x1b", 0.4))
            items.append((line + enter, 0))
        else:
            items.append((line + enter, 0))
    return items


class SlowTerminal:
    """grelm on a pseudo-terminal whose speed is set to `baud`; the test types on the master side
    one byte per character time and reads all that comes back."""

    def __init__(self, baud, work):
        self.char_time = 10.0 / baud
        master, slave = os.openpty()
        settings = termios.tcgetattr(slave)
        settings[4] = settings[5] = SPEEDS[baud]
        termios.tcsetattr(slave, termios.TCSANOW, settings)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
                   (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
        here = os.getcwd()
        os.chdir(work)
        try:
            self.pid = os.posix_spawn(BINARY, [BINARY], ENV, file_actions=actions, setsid=True)
        finally:
            os.chdir(here)
        os.close(slave)
        self.fd = master
        self.screen = bytearray()
        self.status = None
        self.last_write = 0.0

    def pump_until(self, when):
        """Reads the output until the monotonic time `when` (or the program's end)."""
        while self.status is None:
            left = when - time.monotonic()
            if left <= 0:
                return
            if select.select([self.fd], [], [], left)[0]:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    self.reap(block=True)
                    return
                self.screen += data
            self.reap()

    def reap(self, block=False):
        done, status = os.waitpid(self.pid, 0 if block else os.WNOHANG)
        if done:
            self.status = os.waitstatus_to_exitcode(status)

    def type(self, data):
        """Writes `data` a byte at a time, each at least one character time after the last."""
        for byte in data:
            self.pump_until(self.last_write + self.char_time)
            if self.status is not None:
                return
            try:
                os.write(self.fd, bytes([byte]))
            except OSError:
                return
            self.last_write = time.monotonic()

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while text not in self.screen and self.status is None and time.monotonic() < deadline:
            self.pump_until(min(deadline, time.monotonic() + 0.05))
        return text in self.screen

    def finish(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while self.status is None and time.monotonic() < deadline:
            self.pump_until(min(deadline, time.monotonic() + 0.05))
        if self.status is None:
            os.kill(self.pid, 9)
            self.reap(block=True)
            return None
        return self.status

    def close(self):
        if self.status is None:
            os.kill(self.pid, 9)
            self.reap(block=True)
        os.close(self.fd)


def slow_run(baud, enter):
    """Types the typical run at `baud`; gives (status, form bytes or None, the last screen text)."""
    with tempfile.TemporaryDirectory() as work:
        term = SlowTerminal(baud, work)
        try:
            if not term.wait_for(b"Press any key to continue..."):
                return None, None, bytes(term.screen[-300:])
            for data, pause in typed_answers(enter):
                term.type(data)
                if pause:
                    term.pump_until(time.monotonic() + pause)
            status = term.finish()
        finally:
            term.close()
        form = None
        if os.path.exists(os.path.join(work, "APPLY.FRM")):
            with open(os.path.join(work, "APPLY.FRM"), "rb") as f:
                form = f.read()
        return status, form, bytes(term.screen[-600:])


class SlowLine(unittest.TestCase):
    def test_the_typical_run_at_300_and_1200_baud(self):
        with open(GOLDEN_FORM, "rb") as f:
            golden = f.read()
        for baud in (300, 1200):
            for name, enter in ENTERS.items():
                with self.subTest(baud=baud, enter=name):
                    status, form, screen = slow_run(baud, enter)
                    self.assertEqual(status, 0, screen)
                    self.assertEqual(form, golden, screen)


if __name__ == "__main__":
    harness.main(sys.argv[:1])
