"""A caller who types faster than the door takes keys, at full speed for a while on each kind of
connection: the door's memory stays small, the run goes on, BREAK after the flood ends it at the
next step, and the keys taken give the right form."""
import fcntl
import os
import select
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs import Bbs, answers, golden_form  # noqa: E402
import harness  # noqa: E402  (bbs puts the terminal tests' folder on the path)

BINARY_PATH = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
KINDS = ("telnet", "serial", "doorsys", "pipe")  # a telnet socket, a pty pair, standard I/O: a socket, a pipe
FLOOD_SECONDS = float(os.environ.get("GRELM_FLOOD_SECONDS", "10"))
# Backspace at an empty entry changes nothing: whichever of them are taken, the entry stays empty.
FLOOD = b"\x08" * 4096
MEMORY_LIMIT_KB = 4096
SANITIZED = os.environ.get("GRELM_SANITIZED") == "1"
GIVE_UP_KB = 256 * 1024  # a door growing without bound is stopped well before it hurts the machine


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Flood(unittest.TestCase):
    def setUp(self):
        self.bbs = Bbs(BINARY_PATH)

    def tearDown(self):
        self.bbs.close()
        shutil.rmtree(self.bbs.work, ignore_errors=True)

    def at_entry(self, call):
        call.wait_for("Press any key to continue...")
        lines = answers()
        upto = lines.index("Marta Kessler")
        call.type_lines(lines[:upto], "\r")
        call.wait_for("Primary Sysop Name: ")
        return lines[upto:]

    def flood(self, call, seconds):
        """Sends backspaces as fast as the door takes them, reading all it sends; returns the
        door's peak memory in KiB."""
        flags = fcntl.fcntl(call.wfd, fcntl.F_GETFL)
        fcntl.fcntl(call.wfd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        peak = 0
        sent = 0
        try:
            end = time.monotonic() + seconds
            next_look = 0.0
            while time.monotonic() < end:
                readable, writable, _ = select.select([call.fd], [call.wfd], [], 0.1)
                if readable and not call.pump(0):
                    self.fail("the door ended during the flood")
                if writable:
                    try:
                        sent += os.write(call.wfd, FLOOD)
                    except BlockingIOError:
                        pass
                if time.monotonic() >= next_look:
                    next_look = time.monotonic() + 0.25
                    peak = peak_kb(call.proc.pid)
                    if peak > GIVE_UP_KB:
                        break
            peak = max(peak, peak_kb(call.proc.pid))
        finally:
            fcntl.fcntl(call.wfd, fcntl.F_SETFL, flags)
        print("\n  %s: %.1f MiB sent in %.0f s, VmHWM %d KiB" % (call.how, sent / 1048576.0, seconds, peak),
              file=sys.stderr)
        self.assertGreater(sent, 1 << 20, "a flood at full speed")
        return peak

    def settle(self, call, quiet=0.5, limit=20.0):
        """Reads until the door has sent nothing for `quiet` seconds: the flood's backlog is taken."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            before = call.sent
            call.pump(quiet)
            if call.sent == before:
                return
        self.fail("the door still answers the flood %.0f s after it" % limit)

    def test_a_flood_then_break(self):
        for how in KINDS:
            with self.subTest(how=how):
                call = self.bbs.start(how, node=1)
                call.how = how
                self.at_entry(call)
                peak = self.flood(call, FLOOD_SECONDS)
                # A sanitized build's own shadow memory and quarantine are far above the bound; there the
                # flood, the run going on and BREAK are checked, the memory in the release build.
                if not SANITIZED:
                    self.assertLess(peak, MEMORY_LIMIT_KB, "VmHWM in KiB")
                self.assertIsNone(call.proc.poll(), "the run goes on")
                self.settle(call)
                call.send("Mar")
                call.wait_for("Primary Sysop Name: Mar")
                started = time.monotonic()
                call.send(b"\x1c")
                call.wait_for("Primary Sysop Name: Mar*Break*")
                took = time.monotonic() - started
                print("  %s: *Break* %.0f ms after BREAK" % (how, took * 1000), file=sys.stderr)
                self.assertLess(took, 2.0)
                call.wait_for("Hit any key to return to system")
                call.wait_output(0.7)  # the closing prompt's pause
                call.send("x")
                self.assertEqual(call.finish(), 0)
                self.assertEqual(self.bbs.forms_written(), {})
                self.assertEqual(call.log.decode(), "grelm: no form written (BREAK)\n")

    def test_a_flood_then_the_rest_of_the_answers(self):
        # A shorter flood: the form shows that the keys taken did what they do and no more.
        for number, how in enumerate(KINDS, start=2):
            with self.subTest(how=how):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                call = self.bbs.start(how, node=number)
                call.how = how
                rest = self.at_entry(call)
                self.flood(call, 2.0)
                self.settle(call)
                call.type_lines(rest, "\r")
                self.assertEqual(call.leave(), 0, call.term.text())
                self.assertEqual(list(self.bbs.forms_written().values()), [golden_form()])


if __name__ == "__main__":
    harness.main(sys.argv[:1] + sys.argv[2:])
