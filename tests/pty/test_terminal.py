"""The program in a real 80x25 terminal: screens, cursor, form bytes, exit status, settings."""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import Session, end, sanitized, spawn

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
HOOKED = os.path.join(os.path.dirname(BINARY), "grelm_hooked")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ANSWERS = os.path.join(ROOT, "docs", "answers-example.txt")


def answers():
    with open(ANSWERS) as f:
        return f.read().split("\n")[:-1]


def piped_form():
    """The form of the answers file piped in, for comparison."""
    with tempfile.TemporaryDirectory() as d:
        with open(ANSWERS, "rb") as stdin:
            r = subprocess.run([BINARY], stdin=stdin, stdout=subprocess.DEVNULL, cwd=d, timeout=10)
        assert r.returncode == 0
        with open(os.path.join(d, "APPLY.FRM"), "rb") as f:
            return f.read()


class Terminal(unittest.TestCase):
    def test_typical_run(self):
        with Session(BINARY) as s:
            s.wait_for("Press any key to continue...")
            s.keys("Enter")
            s.type("\r".join(answers()[1:]) + "\r")
            status = s.wait_exit()
            rows = s.screen()
            self.assertEqual(status, 0)
            self.assertEqual(rows[0], " (2) You can electronically upload the form to Zorva Admissions at one of")
            last = [i for i, r in enumerate(rows) if r][-1]
            self.assertEqual(rows[last], "Vandrel, Zorva Admissions Administrator")
            self.assertEqual(s.cursor(), (last, len("Vandrel, Zorva Admissions Administrator")))
            self.assertTrue(s.settings_restored())
            with open(os.path.join(s.cwd, "APPLY.FRM"), "rb") as f:
                self.assertEqual(f.read(), piped_form())

    def test_break_at_the_banner_pause(self):
        with Session(BINARY) as s:
            rows = s.wait_for("Press any key to continue...")
            pause_row = rows.index("Press any key to continue...")
            s.keys("C-\\")
            rows = s.wait_for("Hit any key to return to system")
            self.assertEqual(rows[pause_row + 1], "*Break*")
            self.assertEqual(rows[pause_row + 2], "Hit any key to return to system")
            s.dismiss_closing_prompt()
            self.assertEqual(s.wait_exit(), 0)
            self.assertTrue(s.settings_restored())
            self.assertEqual(os.listdir(s.cwd), [n for n in os.listdir(s.cwd) if not n.endswith(".FRM")])

    def test_ctrl_c_in_a_line_entry_breaks_after_the_typed_text(self):
        with Session(BINARY) as s:
            s.wait_for("Press any key to continue...")
            s.keys("Enter")
            s.wait_for("GRELM.DOC (Y/N)?")
            s.type("yes")
            s.keys("Home", "C-c")
            rows = s.wait_for("Hit any key to return to system")
            self.assertIn("Let's begin: Have you read GRELM.DOC (Y/N)? yes*Break*", rows)
            s.dismiss_closing_prompt()
            self.assertEqual(s.wait_exit(), 0)
            self.assertTrue(s.settings_restored())

    def test_ctrl_c_at_a_pause_is_an_ordinary_key(self):
        with Session(BINARY) as s:
            s.wait_for("Press any key to continue...")
            s.keys("C-c")
            s.wait_for("GRELM.DOC (Y/N)?")

    def test_termination_signals_during_a_wait(self):
        for sig, status in ((signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(sig=sig), Session(BINARY) as s:
                s.wait_for("Press any key to continue...")
                s.keys("Enter")
                s.wait_for("GRELM.DOC (Y/N)?")
                s.type("ab")
                s.wait_for("(Y/N)? ab")
                pid = s.pid()
                started = time.time()
                os.kill(pid, sig)
                self.assertEqual(s.wait_exit(timeout=2), status)
                self.assertLess(time.time() - started, 1.0)
                self.assertTrue(s.settings_restored())
                if sig == signal.SIGTERM:
                    self.assertIn("(Y/N)? ab*Break*", s.text())
                self.assertNotIn("Hit any key", s.text())

    def test_ctrl_z_then_fg_redraws_and_typing_goes_on(self):
        with Session(BINARY, job_control=True) as s:
            s.wait_for("Press any key to continue...")
            s.keys("Enter")
            s.wait_for("GRELM.DOC (Y/N)?")
            s.type("y")
            s.wait_for("(Y/N)? y")
            pid = s.pid()
            s.keys("C-z")
            deadline = time.time() + 5
            def state():
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().split()[2]
            while state() != "T":
                self.assertLess(time.time(), deadline, "not stopped")
                time.sleep(0.01)
            s.wait_for("Stopped")
            s.line("fg")
            rows = s.wait_for(lambda rows: "Stopped" not in "\n".join(rows) and "(Y/N)? y" in "\n".join(rows))
            self.assertIn("This program will ask you a number of questions, compile your answers,", rows)
            s.type("\r")
            s.wait_for("GRELM.DOC (Y/N)?")
            self.assertIn("Does your system meet the minimum admission requirements stated in", s.text())
            s.keys("C-\\")
            s.wait_for("Hit any key to return to system")
            s.dismiss_closing_prompt()
            self.assertEqual(s.wait_exit(), 0)
            self.assertTrue(s.settings_restored())

    def test_the_terminal_shows_what_the_model_holds(self):
        """Typing, editing, wrapping and scrolling: the pane equals the model after each step."""
        with tempfile.TemporaryDirectory() as d:
            dump = os.path.join(d, "model")
            with Session(HOOKED, env={"GRELM_TEST_MODEL_DUMP": dump}) as s:
                def model_rows():
                    with open(dump, encoding="latin-1") as f:
                        lines = f.read().split("\n")
                    return [r.rstrip() for r in lines[1:26]], tuple(int(v) for v in lines[0].split()[:2])

                def same():
                    deadline = time.time() + 5
                    while True:
                        rows, cursor = model_rows()
                        if s.screen() == rows and s.cursor() == cursor:
                            return
                        if time.time() > deadline:
                            self.fail("terminal differs from the model:\n%s\n----\n%s\n%s %s"
                                      % ("\n".join(s.screen()), "\n".join(rows), s.cursor(), cursor))
                        time.sleep(0.01)

                s.wait_for("Press any key to continue...")
                s.keys("Enter")
                s.wait_for("GRELM.DOC (Y/N)?")
                same()
                s.type("x" * 100)  # wraps onto the next row
                same()
                s.keys("Home")
                s.keys("IC")
                s.type("ab")
                same()
                s.keys("End", "BSpace", "BSpace", "Left", "DC")
                same()
                s.keys("Escape")
                same()
                s.type("y" * 200)
                same()
                # Refused entries pile up until the text area scrolls.
                for _ in range(8):
                    s.type("a,b\r")
                same()
                rows, _ = model_rows()
                self.assertEqual(rows[24], "")  # the last row is never written

    def test_a_resize_repaints_the_model_clipped_and_never_rewraps(self):
        with tempfile.TemporaryDirectory() as d:
            dump = os.path.join(d, "model")
            with Session(HOOKED, env={"GRELM_TEST_MODEL_DUMP": dump}) as s:
                s.wait_for("Press any key to continue...")
                s.keys("Enter")
                s.wait_for("GRELM.DOC (Y/N)?")
                s.type("y" * 90)
                s.wait_for("y" * 10)
                with open(dump, encoding="latin-1") as f:
                    model = [r.rstrip() for r in f.read().split("\n")[1:26]]
                for width, height in ((60, 20), (80, 25)):
                    s._tmux("resize-window", "-t", "0", "-x", str(width), "-y", str(height))
                    want = [r[:width].rstrip() for r in model[:height]]
                    s.wait_for(lambda rows, want=want: rows[:height] == want)
                s.type("z")
                rows = s.wait_for("y" * 30 + "z")
                self.assertEqual(rows[:14], [r for r in model[:14]])

    def test_absurd_window_sizes_reach_the_first_question_at_once(self):
        import fcntl, select, struct, termios
        for width, height in ((65535, 2), (46341, 46341), (1000, 1000)):
            with self.subTest(size=(width, height)), tempfile.TemporaryDirectory() as d:
                pid, fd = spawn(BINARY, dict(os.environ, TERM="xterm", LANG="C.UTF-8"), d)
                try:
                    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))
                    started, wire, pressed = time.time(), b"", False
                    while b"GRELM.DOC (Y/N)?" not in wire:
                        self.assertLess(time.time() - started, 10.0, wire[-300:])
                        if select.select([fd], [], [], 0.05)[0]:
                            wire += os.read(fd, 1 << 20)
                        if not pressed and b"Press any key" in wire:
                            os.write(fd, b"\r")
                            pressed = True
                    # A sanitized build takes about 1.5 s at 1000x1000 on its own.
                    self.assertLess(time.time() - started, 6.0 if sanitized(BINARY) else 2.0)
                    os.write(fd, b"\x1c")  # BREAK
                    while b"Hit any key" not in wire:
                        self.assertLess(time.time() - started, 5.0, wire[-300:])
                        if select.select([fd], [], [], 0.05)[0]:
                            wire += os.read(fd, 1 << 20)
                    # The closing prompt's pause throws away keys struck during it: strike until
                    # one is taken.
                    status = None
                    while status is None:
                        self.assertLess(time.time() - started, 10.0, wire[-300:])
                        os.write(fd, b"x")
                        strike_end = time.time() + 0.1
                        while status is None and time.time() < strike_end:
                            if select.select([fd], [], [], 0.01)[0]:
                                try:
                                    wire += os.read(fd, 1 << 20)
                                except OSError:
                                    pass
                            done, code = os.waitpid(pid, os.WNOHANG)
                            if done:
                                status = code
                    self.assertTrue(os.WIFEXITED(status), status)
                finally:
                    end(pid, fd)

    def test_a_dumb_terminal_gets_the_transcripts_lines_and_no_escape_sequences(self):
        import select
        def run(keys, until):
            with tempfile.TemporaryDirectory() as d:
                pid, fd = spawn(BINARY, dict(os.environ, TERM="dumb", LANG="C.UTF-8"), d)
                wire, started = b"", time.time()
                try:
                    for chunk, wait in keys:
                        while wait.encode() not in wire:
                            self.assertLess(time.time() - started, 10, wire[-400:])
                            if select.select([fd], [], [], 0.05)[0]:
                                wire += os.read(fd, 65536)
                        os.write(fd, chunk)
                    while until not in wire:
                        self.assertLess(time.time() - started, 10, wire[-400:])
                        if select.select([fd], [], [], 0.05)[0]:
                            try:
                                wire += os.read(fd, 65536)
                            except OSError:
                                break
                    return wire
                finally:
                    end(pid, fd)

        def shown(data):
            lines, col = [""], 0
            for b in data.decode("utf-8"):
                if b == "\r":
                    col = 0
                elif b == "\n":
                    lines.append("")
                    col = 0
                elif b == "\b":
                    col = max(0, col - 1)
                elif b != "\a":
                    line = lines[-1].ljust(col)
                    lines[-1] = line[:col] + b + line[col + 1:]
                    col += 1
            return [l.rstrip() for l in lines]

        lines = answers()
        # The first answers typed with edits that end in the same text.
        keys = [(b"\r", "Press any key"), (b"Yx\x7f\r", "GRELM.DOC (Y/N)?"),
                (b"n\x1b[DY\r", "requirements"), ("\r".join(lines[3:]).encode() + b"\r", "(Y/N)?")]
        wire = run(keys, b"Vandrel, Zorva Admissions Administrator")
        self.assertNotIn(b"\x1b", wire)
        self.assertNotIn(b"\n", wire.replace(b"\r\n", b""))
        with tempfile.TemporaryDirectory() as d:
            with open(ANSWERS, "rb") as stdin:
                piped = subprocess.run([BINARY], stdin=stdin, stdout=subprocess.PIPE, cwd=d, timeout=10).stdout
        self.assertEqual(shown(wire), [l.rstrip() for l in piped.decode("utf-8").split("\n")])

        wire = run([(b"\x1c", "Press any key")], b"Hit any key to return to system")
        self.assertIn(b"*Break*\r\nHit any key to return to system", wire)
        self.assertNotIn(b"\x1b", wire)


if __name__ == "__main__":
    harness.main(sys.argv[:1])
