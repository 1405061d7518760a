"""BBS terminals and links, with the very bytes they send: code page 437 typed and echoed under
TERM=ansi-bbs, only the controls those terminals know, and the typical run's answers with every
kind of line end a link may send, one Enter per read or all at once, in a pseudo-terminal and
through a pipe: the same form every time."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import end, read_bytes, read_ready, spawn, waiting_forever

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def read(path):
    with open(path, "rb") as f:
        return f.read()


ANSWERS = read(os.path.join(ROOT, "docs", "answers-example.txt"))
GOLDEN_FORM = read(os.path.join(ROOT, "tests", "data", "golden", "new_applicant.frm"))
ENV = {"PATH": "/usr/bin:/bin", "HOME": "/tmp"}
LINE_ENDS = {"CR": b"\r", "CR LF": b"\r\n", "CR NUL": b"\r\0", "LF": b"\n"}

# What an ANSI-BBS terminal knows: CUP, CUU, CUD, CUF, CUB, ED, EL, ICH, DCH, SGR, DECSTBM,
# CSI ? 25 h/l, CSI ? 7 h/l, CSI s/u; besides them only CR, LF, BS and BEL.
KNOWN_CSI = re.compile(rb"\x1b\[(?:[0-9;]*[HABCDJK@Pmrsu]|\?(?:25|7)[hl])")


def foreign_controls(output):
    rest = KNOWN_CSI.sub(b"", output)
    return sorted(set(re.findall(rb"\x1b.{0,8}|[\x00-\x06\x09\x0b\x0c\x0e-\x1a\x1c-\x1f\x7f]", rest, re.S)))


def lines(ending):
    return [line + ending for line in ANSWERS.split(b"\n")[:-1]]


def settled(pid, sent):
    return read_bytes(pid) >= sent and waiting_forever(pid)


def wait_until(condition, what, timeout=10.0, pump=None):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out: " + what)
        if pump:
            pump()
        else:
            time.sleep(0.002)


def run_in_pty(env, chunks, work):
    """Types each chunk once the program waits for input with nothing left unread; gives the
    bytes it wrote and its exit status."""
    pid, fd = spawn(BINARY, dict(ENV, **env), work)
    out = bytearray()

    def pump():
        out.extend(read_ready(fd, 0.002))

    try:
        sent = None
        for chunk in chunks:
            wait_until(lambda: sent is not None and settled(pid, sent) or sent is None and b"Press any" in out,
                       "the program waits", pump=pump)
            if sent is None:
                sent = read_bytes(pid)
            os.write(fd, chunk)
            sent += len(chunk)
        status = None
        deadline = time.monotonic() + 10
        while status is None:
            pump()
            done, code = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(code)
            elif time.monotonic() > deadline:
                raise AssertionError("no end: %r" % bytes(out[-300:]))
        out.extend(read_ready(fd, 0.05))
        return bytes(out), status
    finally:
        end(pid, fd)


def run_piped(env, chunks, work):
    """Feeds the chunks through a pipe, each once the program has read all before it and waits."""
    proc = subprocess.Popen([BINARY], cwd=work, env=dict(ENV, **env), stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL)
    try:
        sent = None
        for chunk in chunks:
            if sent is not None:
                wait_until(lambda: settled(proc.pid, sent), "the program waits")
            else:
                sent = read_bytes(proc.pid)
            proc.stdin.write(chunk)
            proc.stdin.flush()
            sent += len(chunk)
        proc.stdin.close()
        return proc.wait(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def form_of(work):
    path = os.path.join(work, "APPLY.FRM")
    return read(path) if os.path.exists(path) else b""


class CodePage437(unittest.TestCase):
    def test_a_name_typed_in_code_page_437_under_ansi_bbs(self):
        name = bytes.fromhex("4A 81 72 67 65 6E 20 4B 94 68 6C 65 72")  # "Jürgen Köhler" in code page 437
        answers = ANSWERS.replace(b"Marta Kessler", name)
        chunks = [line + b"\r" for line in answers.split(b"\n")[:-1]]
        with tempfile.TemporaryDirectory() as work:
            out, status = run_in_pty({"TERM": "ansi-bbs", "LANG": "C"}, chunks, work)
            self.assertEqual(status, 0)
            form = form_of(work)
        self.assertEqual(form.split(b"\r\n")[7], name)
        self.assertEqual(form.replace(name, b"Marta Kessler"), GOLDEN_FORM)
        self.assertIn(name, out, "the echo is the typed bytes")
        self.assertEqual(sorted(set(b for b in out if b >= 0x80)), [0x81, 0x94])
        self.assertEqual(foreign_controls(out), [])
        # Autowrap off with the first screen, on again at the end.
        self.assertLess(out.find(b"\x1b[?7l"), out.find(b"Press any"))
        self.assertGreater(out.rfind(b"\x1b[?7h"), out.rfind(b"\x1b[?7l"))

    def test_the_bbs_terminal_types_compared_ignoring_case(self):
        for term in ("ANSI-BBS", "SyncTERM", "pcansi", "ansi.sys"):
            with self.subTest(term=term), tempfile.TemporaryDirectory() as work:
                out, status = run_in_pty({"TERM": term, "LANG": "C.UTF-8"}, [ANSWERS.replace(b"\n", b"\r")], work)
                self.assertEqual(status, 0)
                self.assertEqual(form_of(work), GOLDEN_FORM)
                self.assertEqual(foreign_controls(out), [])
                self.assertIn(b"\x1b[?7l", out)


class Ends(unittest.TestCase):
    def test_every_end_turns_autowrap_on_again(self):
        """A BREAK, SIGTERM and a crash (SIGSEGV, the emergency restore): autowrap comes back on,
        with nothing a BBS terminal does not know."""
        for what, act in (("BREAK", lambda pid, fd: os.write(fd, b"\x1c")),
                          ("SIGTERM", lambda pid, fd: os.kill(pid, signal.SIGTERM)),
                          ("SIGSEGV", lambda pid, fd: os.kill(pid, signal.SIGSEGV))):
            with self.subTest(end=what), tempfile.TemporaryDirectory() as work:
                pid, fd = spawn(BINARY, dict(ENV, TERM="ansi-bbs", LANG="C"), work)
                out = bytearray()
                try:
                    wait_until(lambda: b"Press any" in out and waiting_forever(pid), "the first pause",
                               pump=lambda: out.extend(read_ready(fd, 0.002)))
                    first = len(out)
                    act(pid, fd)
                    deadline = time.monotonic() + 10
                    while not os.waitpid(pid, os.WNOHANG)[0]:
                        self.assertLess(time.monotonic(), deadline, bytes(out[-200:]))
                        out.extend(read_ready(fd, 0.01))
                        if what == "BREAK" and b"return to system" in out[first:]:
                            os.write(fd, b"x")
                    out.extend(read_ready(fd, 0.05))
                finally:
                    end(pid, fd)
                tail = bytes(out[first:])
                self.assertIn(b"\x1b[?7h", tail)
                self.assertEqual(foreign_controls(bytes(out)), [])
                if what == "SIGSEGV":
                    self.assertTrue(tail.endswith(b"\x1b[s\x1b[r\x1b[u\x1b[?25h\x1b[0m\x1b[?7h\r\n"), tail)


class LineEnds(unittest.TestCase):
    def test_every_line_end_one_enter_per_read_and_all_at_once_writes_the_same_form(self):
        for ending_name, ending in LINE_ENDS.items():
            for at_once in (False, True):
                chunks = lines(ending)
                if at_once:
                    chunks = [b"".join(chunks)]
                for where, run in (("pty", run_in_pty), ("pipe", run_piped)):
                    with self.subTest(line_end=ending_name, at_once=at_once, where=where), \
                            tempfile.TemporaryDirectory() as work:
                        result = run({"TERM": "xterm", "LANG": "C.UTF-8"}, chunks, work)
                        status = result[1] if where == "pty" else result
                        self.assertEqual(status, 0)
                        self.assertEqual(form_of(work), GOLDEN_FORM)


if __name__ == "__main__":
    harness.main(sys.argv[:1])
