"""The door's character set under --charset auto, against the BBS stand-in of bbs.py: telnet
callers of each kind (a BBS terminal that names itself or answers the cursor request as code page
437 does, a UTF-8 xterm that does either, one that answers nothing), a serial caller, and the
converting path of a BBS that decodes the door's output as code page 437 for a UTF-8 caller and
hands the caller's keys through raw."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs import (NAME_CP437, NAME_UTF8, TTYPE, Bbs, CharsetCaller, CharsetChecks, DO, answers, door32,  # noqa: E402
                 expected_form, name_lines)
from harness import require  # noqa: E402  (bbs puts the terminal tests' folder on the path)
import harness  # noqa: E402

BINARY_PATH = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")


class CharsetCase(CharsetChecks, unittest.TestCase):
    def setUp(self):
        self.bbs = Bbs(BINARY_PATH)

    def tearDown(self):
        self.bbs.close()
        shutil.rmtree(self.bbs.work, ignore_errors=True)

    def fresh_forms(self):
        shutil.rmtree(self.bbs.forms)
        os.makedirs(self.bbs.forms)

    def forms_written(self):
        return self.bbs.forms_written()


class OverTelnet(CharsetCase):
    def test_a_bbs_terminal_gets_code_page_437(self):
        for how, peer in (("names itself", CharsetCaller(ttype="ANSI-BBS")),
                          ("answers the request as two columns", CharsetCaller(column=3)),
                          ("SyncTERM", CharsetCaller(ttype="syncterm", column=3))):
            for typed in (NAME_CP437, NAME_UTF8):
                with self.subTest(how=how, typed=typed):
                    self.fresh_forms()
                    call = self.bbs.start("telnet", node=1)
                    call.telnet = peer
                    peer.asked = 0
                    self.run_name(call, typed, utf8_out=False)
                    self.assertEqual(peer.asked, 1, "one cursor request")

    def test_a_utf8_xterm_gets_utf8(self):
        for how, peer in (("names itself", CharsetCaller(ttype="XTERM-256COLOR")),
                          ("answers the request as one column", CharsetCaller(column=2)),
                          ("a plain type and one column", CharsetCaller(ttype="vt100", column=2))):
            for typed in (NAME_UTF8, NAME_CP437):
                with self.subTest(how=how, typed=typed):
                    self.fresh_forms()
                    call = self.bbs.start("telnet", node=2)
                    call.telnet = peer
                    self.run_name(call, typed, utf8_out=True)

    def test_a_type_that_tells_wins_over_the_column(self):
        self.fresh_forms()
        call = self.bbs.start("telnet", node=3)
        call.telnet = CharsetCaller(ttype="xterm", column=3)
        self.run_name(call, NAME_UTF8, utf8_out=True)

    def test_a_caller_who_never_answers(self):
        # The first screen comes after the wait, in code page 437, and an answer that comes later
        # is no key: the "any key" prompt still waits for one.
        self.fresh_forms()
        call = self.bbs.start("telnet", node=4)
        call.telnet = CharsetCaller()
        waited = self.first_screen(call)
        self.assertGreater(waited, 0.2)
        self.assertLess(waited, 1.5)
        shown = call.term.text()
        call.send(b"\x1b[1;2R")
        call.pump(0.5)
        call.pump(0.2)
        self.assertEqual(call.term.text(), shown, "the late answer was taken as a key")
        call.send(b"".join(line + b"\r" for line in name_lines(NAME_CP437)))
        self.assertEqual(call.leave(), 0, call.term.text())
        self.assertEqual(list(self.bbs.forms_written().values()), [expected_form()])

    def test_the_naws_wait_and_the_question_take_300_ms_at_most_together(self):
        # No NAWS, no terminal type, no answer: one wait of 300 ms, not 250 and then 300.
        call = self.bbs.start("telnet", node=5)
        silent = CharsetCaller()
        silent.answer = lambda verb, option: b""
        call.telnet = silent
        started = time.monotonic()
        waited = self.first_screen(call)
        self.assertLess(waited, 1.5)
        self.assertLess(time.monotonic() - started, 3.0)
        self.assertIn(b"\x1b[1;24r", call.term.raw)
        call.hang_up()
        self.assertEqual(call.finish(), 129)

    def test_no_question_for_an_ascii_caller_or_a_charset_given(self):
        for args, emulation in (([], 0), (["--charset", "cp437"], 1), (["--utf8"], 1), (["--charset=utf8"], 1)):
            with self.subTest(args=args, emulation=emulation):
                call = self.bbs.start("telnet", node=6, args=args, emulation=emulation)
                call.telnet = CharsetCaller(ttype="xterm", column=2)
                call.wait_for("Press any key to continue...")
                self.assertNotIn(b"\x1b[6n", call.term.raw)
                self.assertNotIn((DO, TTYPE), call.telnet.commands)
                call.hang_up()
                self.assertEqual(call.finish(), 129)


class OnASerialLine(CharsetCase):
    def test_the_column_tells(self):
        for column, utf8 in ((2, True), (3, False), (None, False)):
            with self.subTest(column=column):
                self.fresh_forms()
                call = self.bbs.start("serial", node=7)
                self.run_name(call, NAME_UTF8, utf8_out=utf8, answer_cpr=column)


class BehindAConvertingBbs(CharsetCase):
    """ENiGMA½'s way: the door on its standard I/O, its output decoded as code page 437 for a UTF-8
    caller, the caller's keys handed through raw."""

    def test_utf8_and_code_page_437_callers_on_one_entry(self):
        # A socket as standard I/O, and a pseudo-terminal, as ENiGMA½ starts its doors.
        for how in ("stdio", "doorsys", "doorsys-pty"):
            for typed in (NAME_UTF8, NAME_CP437):
                with self.subTest(how=how, typed=typed):
                    self.fresh_forms()
                    call = self.bbs.start(how, node=8)
                    call.wait_for("Press any key to continue...")
                    call.send(b"".join(line + b"\r" for line in name_lines(typed)))
                    self.assertEqual(call.leave(), 0, call.term.text())
                    # Nothing asked: the BBS converts, so the output stays code page 437.
                    self.assertNotIn(b"\x1b[6n", call.term.raw)
                    self.assertEqual(list(self.bbs.forms_written().values()), [expected_form()])
                    # What the UTF-8 caller sees, decoded by the BBS: the name, not "├╝" pairs.
                    seen = call.term.raw.decode("cp437")
                    self.assertIn("Jürgen Köhler", seen)
                    self.assertNotIn("├", seen)


class DebianTelnet(CharsetCase):
    def test_the_telnet_client_in_a_utf8_tmux(self):
        # A real client: telnet names its terminal (XTERM) and the door draws UTF-8; the name typed
        # in UTF-8 is shown as typed and stored in code page 437.
        require(shutil.which("telnet"), "telnet")
        require(shutil.which("tmux"), "tmux")
        sock = "grelm-charset-%d" % os.getpid()
        port = self.bbs.listener.getsockname()[1]
        tmux = ["tmux", "-u", "-L", sock, "-f", "/dev/null"]
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "26", "telnet", "127.0.0.1", str(port)],
                       check=True, env=env)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)
        subprocess.run(tmux + ["set-option", "-g", "status", "off"], check=True, env=env)
        conn, _ = self.bbs.listener.accept()
        node = self.bbs.node_dir(21)
        with open(os.path.join(node, "door32.sys"), "w", newline="") as f:
            f.write(door32(2, conn.fileno(), 21))
        proc = subprocess.Popen([BINARY_PATH, "--door", "door32.sys", "--forms", self.bbs.forms], cwd=node,
                                pass_fds=[conn.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        conn.close()

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, env=env).stdout.decode(
                "utf-8", "replace")

        def wait_for(text, timeout=10):
            deadline = time.monotonic() + timeout
            while text not in screen():
                if time.monotonic() > deadline:
                    raise AssertionError("%r not shown:\n%s" % (text, screen()))
                time.sleep(0.05)

        wait_for("Press any key to continue...")
        self.assertNotIn("é", screen())
        self.assertNotIn("├", screen())
        lines = answers()
        lines[lines.index("Marta Kessler")] = "Jürgen Köhler"
        for line in lines:
            before = screen()
            if line:
                subprocess.run(tmux + ["send-keys", "-l", line], check=True, env=env)
            if line == "Jürgen Köhler":
                wait_for("Primary Sysop Name: Jürgen Köhler")
            subprocess.run(tmux + ["send-keys", "Enter"], check=True, env=env)
            deadline = time.monotonic() + 5
            while screen() == before and proc.poll() is None and time.monotonic() < deadline:
                time.sleep(0.02)
        wait_for("Hit any key to return to system")
        time.sleep(0.7)  # the prompt's pause
        subprocess.run(tmux + ["send-keys", "-l", "x"], check=True, env=env)
        self.assertEqual(proc.wait(20), 0, screen())
        proc.stderr.close()
        self.assertEqual(list(self.bbs.forms_written().values()), [expected_form()])


if __name__ == "__main__":
    harness.main(sys.argv[:1] + sys.argv[2:])
