"""The Windows door under wine: the Win32 stand-in BBS (standin_bbs.exe) accepts a loopback caller,
writes DOOR32.SYS with the accepted socket made inheritable and starts grelm.exe with inherited
handles; this side is the caller, over the loopback, with the telnet peer and terminal models of
the door tests. The typical run, BREAK, the hang-up and the idle end, on the socket (comm type 2)
and with the socket as the door's standard handles (--stdio).

    python3 test_windows_door.py BUILD_WINDOWS_DIR"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "door"))
from bbs import BRK, IAC, IP, Call, answers, golden_form  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-windows")
GRELM = os.path.join(BUILD, "grelm.exe")
STANDIN = os.path.join(BUILD, "standin_bbs.exe")
LAST_LINE = "Vandrel, Zorva Admissions Administrator"


class WindowsDoor(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="grelm-windoor-")
        self.forms = os.path.join(self.work, "forms")
        os.makedirs(self.forms)
        self.calls = []
        self.sockets = []

    def tearDown(self):
        for proc in self.calls:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            if proc.stderr and not proc.stderr.closed:
                proc.stderr.close()
        for caller in self.sockets:
            caller.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, args=(), stdio=False, minutes=60, comm=2, forms=None, stderr=subprocess.PIPE,
              small_buffers=False):
        node = os.path.join(self.work, "node%d" % (len(self.calls) + 1))
        os.makedirs(node)
        bbs = ["--minutes", str(minutes), "--comm", str(comm)] + (["--stdio"] if stdio else [])
        bbs += ["--small-buffers"] if small_buffers else []
        door = ["--door", "door32.sys", "--forms", forms or self.forms] + (["--stdio"] if stdio else []) + list(args)
        proc = subprocess.Popen(["wine", STANDIN] + bbs + ["--", GRELM] + door, cwd=node,
                                stdout=subprocess.PIPE, stderr=stderr)
        self.calls.append(proc)
        line = proc.stdout.readline().decode()
        self.assertTrue(line.startswith("port "), "the stand-in says: %r" % line)
        caller = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if small_buffers:
            caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        caller.connect(("127.0.0.1", int(line.split()[1])))
        self.sockets.append(caller)
        return Call(proc, caller.fileno(), True, node, close=caller.close)

    def forms_written(self):
        found = {}
        for folder in sorted(os.listdir(self.forms)):
            for name in os.listdir(os.path.join(self.forms, folder)):
                with open(os.path.join(self.forms, folder, name), "rb") as f:
                    found[folder + "/" + name] = f.read()
        return found

    @staticmethod
    def past_the_closing_pause(call):
        """Reads for longer than the closing prompt's pause, whose keys are thrown away."""
        deadline = time.monotonic() + 0.8
        while time.monotonic() < deadline:
            call.pump(deadline - time.monotonic())

    def at_entry(self, call):
        """Answers up to the primary sysop's name and types three letters of it."""
        call.wait_for("Press any key to continue...", timeout=30)
        lines = answers()
        call.type_lines(lines[:lines.index("Marta Kessler")], "\r")
        call.wait_for("Primary Sysop Name: ")
        call.send("Mar")
        call.wait_for("Primary Sysop Name: Mar")

    def test_typical_run(self):
        for stdio in (False, True):
            with self.subTest(stdio=stdio):
                shutil.rmtree(self.forms)
                os.makedirs(self.forms)
                call = self.start(stdio=stdio)
                call.wait_for("Press any key to continue...", timeout=30)
                call.type_lines(answers(), "\r")
                # A door's call ends at the closing prompt, the form's receipt above it.
                self.assertEqual(call.leave(timeout=60), 0, call.term.text())
                self.assertIn(LAST_LINE, call.term.text())
                self.assertIn("Your form has been received (receipt ", call.term.text())
                self.assertTrue(call.term.agree(), "the CTerm-wrap and VT models differ")
                (path, form), = self.forms_written().items()
                self.assertRegex(path, r"^\d{8}-\d{6}-1/APPLY\.FRM$")
                self.assertEqual(form, golden_form())
                self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.forms, path))
                self.assertNotIn(b"\x1b]", call.term.raw)

    def test_break(self):
        for key in (b"\x1c", bytes([IAC, IP]), bytes([IAC, BRK])):
            with self.subTest(key=key):
                call = self.start()
                self.at_entry(call)
                call.send(key)
                call.wait_for("Hit any key to return to system")
                self.assertIn("Primary Sysop Name: Mar*Break*", call.term.text())
                self.past_the_closing_pause(call)
                call.send("x")
                self.assertEqual(call.finish(), 0)
                self.assertEqual(self.forms_written(), {})
                self.assertEqual(os.listdir(self.forms), [])
                self.assertEqual(call.log.decode(), "grelm: no form written (BREAK)\n")

    def test_hang_up(self):
        for stdio in (False, True):
            with self.subTest(stdio=stdio):
                call = self.start(stdio=stdio)
                self.at_entry(call)
                call.hang_up()
                started = time.monotonic()
                self.assertEqual(call.finish(), 129)
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(os.listdir(self.forms), [])
                self.assertEqual(call.log.decode(), "grelm: no form written (the caller hung up)\n")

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

    def test_a_key_flood_is_bounded_and_break_still_acts(self):
        call = self.start()
        self.at_entry(call)
        # Far more than the type-ahead holds, sent while the door is busy drawing nothing.
        call.send(b"a" * 256 * 1024)
        call.send(b"\x1c")
        call.wait_for("Hit any key to return to system", timeout=30)
        self.assertIn("*Break*", call.term.text())
        # The keys beyond the type-ahead were dropped with one beep, not one each.
        self.assertLess(call.term.raw.count(b"\x07"), 300)
        self.past_the_closing_pause(call)
        call.send("x")
        self.assertEqual(call.finish(), 0)
        self.assertEqual(call.log.decode(), "grelm: no form written (BREAK)\n")

    def test_faults_found_before_the_caller_starts(self):
        missing = os.path.join(self.work, "no-such-forms")
        cases = (
            ({"forms": missing}, 'grelm: the forms directory "%s" does not exist\n' % re.escape(missing)),
            # The socket's handle where the drop file says a serial line.
            ({"comm": 1}, r"grelm: door32\.sys: line 2: the handle \d+ is not a serial line \(comm type 1\)\n"),
        )
        for kwargs, message in cases:
            with self.subTest(**kwargs):
                call = self.start(**kwargs)
                self.assertEqual(call.finish(), 2)
                self.assertEqual(call.sent, 0, "the caller saw something")
                self.assertRegex(call.log.decode(), "^%s$" % message)
                self.assertEqual(os.listdir(self.forms), [])

    def test_a_caller_who_never_reads(self):
        call = self.start(args=["--idle", "2"], small_buffers=True)
        # Typed at once and never read: each refused reply's "Redo from start" and question again
        # fill the buffers until the door's output stops.
        call.type_lines(["", "", "y,n"] + ["y,n"] * 5000, "\r", together=True)
        started = time.monotonic()
        while call.proc.poll() is None and time.monotonic() - started < 20:
            time.sleep(0.05)
        took = time.monotonic() - started
        self.assertEqual(call.finish(), 129, (call.log, call.term.text()))
        self.assertGreater(took, 1.5)
        self.assertLess(took, 10)
        self.assertIn(b"the caller hung up", call.log)

    def test_a_full_log_pipe_holds_nothing(self):
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            while True:
                os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(write_end, True)
        try:
            call = self.start(stderr=write_end)
            os.close(write_end)
            write_end = -1
            call.wait_for("Press any key to continue...", timeout=30)
            call.type_lines(answers(), "\r")
            self.assertEqual(call.leave(timeout=60), 0, call.term.text())
            (path, form), = self.forms_written().items()
            self.assertEqual(form, golden_form())
        finally:
            if write_end >= 0:
                os.close(write_end)
            os.close(read_end)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + os.environ.get("TESTS", "").split(), verbosity=2)
