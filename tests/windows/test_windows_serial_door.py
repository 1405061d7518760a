"""The Windows door on a serial line under wine: the Win32 stand-in BBS (standin_bbs.exe --line)
opens COM5 as a BBS opens its port, writes DOOR32.SYS with comm type 1 and the inherited handle and
starts grelm.exe; wine maps COM5 to a pseudo-terminal whose master this side holds as the caller.
The typical run, BREAK, the hang-up, the idle end, a caller who never reads, the handles that
are no serial line, and the caller's character set learnt from where a UTF-8 é leaves the cursor.

    python3 test_windows_serial_door.py BUILD_WINDOWS_DIR"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "door"))
from bbs import NAME_CP437, NAME_UTF8, Call, CharsetChecks, answers, golden_form  # noqa: E402
import test_windows_door as socket_door  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-windows")
GRELM = os.path.join(BUILD, "grelm.exe")
STANDIN = os.path.join(BUILD, "standin_bbs.exe")
PREFIX = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
COM = os.path.join(PREFIX, "dosdevices", "com5")
LAST_LINE = socket_door.LAST_LINE

# Holds the line's slave as the controlling terminal of a session of its own, so that wineserver
# (a session leader that opens the device) never takes it for its own: the master's close would
# send it SIGHUP, and it answers that with a dump of its objects on its standard error.
HOLDER = "import os, sys; os.open(sys.argv[1], os.O_RDWR); sys.stdin.read()"


class LineCall(Call):
    """A caller on a serial line: the BBS keeps the line after the door, so its end is the door's
    exit and a quiet line, not the connection's close."""

    def pump(self, timeout=0.0):
        if not self.gone and self.proc.poll() is not None and not select.select([self.fd], [], [], timeout)[0]:
            self.gone = True
            return False
        return Call.pump(self, timeout)


class SerialDoor(CharsetChecks, unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="grelm-winserial-")
        self.forms = os.path.join(self.work, "forms")
        os.makedirs(self.forms)
        self.calls = []
        self.masters = []
        self.holders = []

    def tearDown(self):
        for proc in self.calls:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            if proc.stderr and not proc.stderr.closed:
                proc.stderr.close()
        for master in self.masters:
            try:
                os.close(master)
            except OSError:
                pass
        for holder in self.holders:
            holder.kill()
            holder.wait()
            holder.stdin.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def line(self):
        """A pseudo-terminal as COM5: its master, the caller's end."""
        master, slave = pty.openpty()
        tty.setraw(slave)
        name = os.ttyname(slave)
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, name], stdin=subprocess.PIPE,
                                  start_new_session=True)
        self.holders.append(holder)
        os.close(slave)
        self.masters.append(master)
        if os.path.lexists(COM):
            os.remove(COM)
        os.symlink(name, COM)
        return master

    def start(self, args=(), device="\\\\.\\COM5", comm=None):
        node = os.path.join(self.work, "node%d" % (len(self.calls) + 1))
        os.makedirs(node)
        master = self.line()
        bbs = ["--line", device] + (["--comm", str(comm)] if comm is not None else [])
        door = ["--door", "door32.sys", "--forms", self.forms] + list(args)
        proc = subprocess.Popen(["wine", STANDIN] + bbs + ["--", GRELM] + door, cwd=node,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.calls.append(proc)
        said = proc.stdout.readline().decode().rstrip()
        self.assertEqual(said, "line %s" % device, "the stand-in says: %r" % said)

        def close():
            os.close(master)
            self.masters.remove(master)

        return LineCall(proc, master, False, node, close=close)

    @staticmethod
    def timeouts(call):
        """What the stand-in found of its port's timeouts once the door had ended."""
        return call.proc.stdout.read().decode().strip()

    # As on the socket.
    forms_written = socket_door.WindowsDoor.forms_written
    at_entry = socket_door.WindowsDoor.at_entry

    def test_typical_run(self):
        call = self.start()
        call.wait_for("Press any key to continue...", timeout=30)
        call.type_lines(answers(), "\r")
        self.assertEqual(call.leave(timeout=60), 0, call.term.text())
        self.assertIn(LAST_LINE, call.term.text())
        self.assertIn("Your form has been received (receipt ", call.term.text())
        self.assertTrue(call.term.agree(), "the CTerm-wrap and VT models differ")
        (path, form), = self.forms_written().items()
        self.assertRegex(path, r"^\d{8}-\d{6}-1/APPLY\.FRM$")
        self.assertEqual(form, golden_form())
        self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.forms, path))
        # A serial line carries no telnet: nothing of its negotiation is sent.
        self.assertNotIn(b"\xff", call.term.raw)
        self.assertEqual(self.timeouts(call), "timeouts kept")

    def test_the_callers_character_set_is_learnt_on_the_line(self):
        # (the column the caller's cursor reports after é from column 1, what it types, UTF-8
        # drawn): no telnet to name the terminal, so the cursor tells; no answer is code page 437.
        for column, typed, utf8 in ((2, NAME_UTF8, True), (3, NAME_CP437, False), (None, NAME_UTF8, False)):
            with self.subTest(column=column):
                for name in list(self.forms_written()):
                    os.remove(os.path.join(self.forms, name))
                call = self.start()
                self.run_name(call, typed, utf8_out=utf8, answer_cpr=column)

    def test_break(self):
        for key in (b"\x1c", b"\x03"):  # Ctrl+\ anywhere, Ctrl+C in an entry
            with self.subTest(key=key):
                call = self.start()
                self.at_entry(call)
                call.send(key)
                call.wait_for("Hit any key to return to system")
                self.assertIn("Primary Sysop Name: Mar*Break*", call.term.text())
                self.assertEqual(call.leave(), 0)
                self.assertEqual(os.listdir(self.forms), [])
                self.assertEqual(call.log.decode(), "grelm: no form written (BREAK)\n")
                self.assertEqual(self.timeouts(call), "timeouts kept")

    def test_hang_up(self):
        call = self.start()
        self.at_entry(call)
        call.hang_up()
        started = time.monotonic()
        self.assertEqual(call.finish(), 129)
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(os.listdir(self.forms), [])
        self.assertEqual(call.log.decode(), "grelm: no form written (the caller hung up)\n")
        self.assertEqual(self.timeouts(call), "timeouts kept")

    def test_idle(self):
        call = self.start(args=["--idle", "1"])
        self.at_entry(call)
        started = time.monotonic()
        call.wait_for("*Timeout*", timeout=5)
        self.assertLess(time.monotonic() - started, 4)
        self.assertIn("Primary Sysop Name: Mar*Timeout*", call.term.text())
        self.assertEqual(call.finish(), 0)
        self.assertNotIn("Hit any key", call.term.text())
        self.assertEqual(os.listdir(self.forms), [])
        self.assertEqual(call.log.decode(), "grelm: no form written (no key for 1 seconds)\n")
        self.assertEqual(self.timeouts(call), "timeouts kept")

    def test_a_caller_who_never_reads(self):
        call = self.start(args=["--idle", "2"])
        # Typed at once and never read: each refused reply's "Redo from start" and question again
        # fill the line's buffers until the door's output stops. What the line takes of them is
        # plenty; the rest is not waited for.
        typed = memoryview("".join(line + "\r" for line in ["", "", "y,n"] + ["y,n"] * 5000).encode())
        os.set_blocking(call.fd, False)
        try:
            while typed:
                typed = typed[os.write(call.fd, typed):]
        except BlockingIOError:
            pass
        os.set_blocking(call.fd, True)
        started = time.monotonic()
        while call.proc.poll() is None and time.monotonic() - started < 20:
            time.sleep(0.05)
        took = time.monotonic() - started
        self.assertEqual(call.finish(), 129, (call.log, call.term.text()))
        self.assertGreater(took, 1.5)
        self.assertLess(took, 10)
        self.assertIn(b"the caller hung up", call.log)
        self.assertEqual(self.timeouts(call), "timeouts kept")

    def test_handles_that_are_no_serial_line(self):
        cases = (
            ("NUL", "is not a serial line (comm type 1)"),  # a character device, but no port
        )
        for device, fault in cases:
            with self.subTest(device=device):
                call = self.start(device=device)
                self.assertEqual(call.finish(), 2)
                self.assertEqual(call.sent, 0, "the caller saw something")
                self.assertRegex(call.log.decode(), r"^grelm: door32\.sys: line 2: the handle \d+ %s\n$"
                                 % fault.replace("(", r"\(").replace(")", r"\)"))
                self.assertEqual(os.listdir(self.forms), [])

    def test_handles_given_that_are_none(self):
        cases = (
            (b"-1", "the handle -1 hands over no connection; for a caller on standard input and output give --stdio"),
            (b"4000", "the handle 4000 is not an open handle"),
        )
        for handle, fault in cases:
            with self.subTest(handle=handle):
                node = tempfile.mkdtemp(dir=self.work)
                with open(os.path.join(node, "door32.sys"), "wb") as f:
                    f.write(b"1\r\n" + handle + b"\r\n38400\r\nShanty BBS\r\n17\r\nMarta Kessler\r\nMarta\r\n30\r\n"
                            b"60\r\n1\r\n1\r\n")
                done = subprocess.run(["wine", GRELM, "--door", "door32.sys", "--forms", self.forms], cwd=node,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode(), "grelm: door32.sys: line 2: %s\n" % fault)

    def test_no_handle_with_stdio(self):
        # As the message says: with --stdio the handle is not read, and the caller is on the
        # standard handles (pipes here), whatever the comm type.
        node = tempfile.mkdtemp(dir=self.work)
        with open(os.path.join(node, "door32.sys"), "wb") as f:
            f.write(b"1\r\n-1\r\n38400\r\nShanty BBS\r\n17\r\nMarta Kessler\r\nMarta\r\n30\r\n60\r\n1\r\n1\r\n")
        proc = subprocess.Popen(["wine", GRELM, "--door", "door32.sys", "--stdio", "--forms", self.forms], cwd=node,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.calls.append(proc)
        call = Call(proc, proc.stdout.fileno(), False, node, close=proc.stdin.close,
                    write_fd=proc.stdin.fileno())
        call.wait_for("Press any key to continue...", timeout=30)
        call.hang_up()
        self.assertEqual(call.finish(), 129)
        self.assertEqual(call.log.decode(), "grelm: no form written (the caller hung up)\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + os.environ.get("TESTS", "").split(), verbosity=2)
