"""The same keys in two independent terminal emulators: tmux, and pyte fed the very bytes the
program wrote to its pseudo-terminal. After every step both must show what the screen model holds
(the test build writes the model to GRELM_TEST_MODEL_DUMP after each update)."""
import fcntl
import os
import random
import shutil
import struct
import sys
import tempfile
import termios
import time
import unittest

import harness
from harness import Session, count_sent, end, load_pyte, read_ready, require, settle, spawn

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
HOOKED = os.path.join(os.path.dirname(BINARY), "grelm_hooked")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
with open(os.path.join(ROOT, "docs", "answers-example.txt"), "rb") as _f:
    ANSWERS = [a + b"\r" for a in _f.read().split(b"\n")[:-1]]  # b"\r" alone: a key at a pause

pyte = load_pyte()




# Keys as a terminal in normal cursor mode sends them.
LETTERS = ["a", "b", " ", "c", "n"]
EDITING = {
    "Backspace": b"\x7f", "Del": b"\x1b[3~", "Left": b"\x1b[D", "Right": b"\x1b[C", "Home": b"\x1b[H",
    "End": b"\x1b[F", "Ins": b"\x1b[2~", "CtrlLeft": b"\x1b[1;5D", "CtrlRight": b"\x1b[1;5C",
    "CtrlEnd": b"\x1b[1;5F", "Tab": b"\t", "Up": b"\x1b[A",
}
ESC = b"\x1b"
# A reply with a comma is refused, so Enter never leaves the first question: it piles up rows.
REFUSED_ENTER = b"\x1b[F,\r"


def random_steps(seed, keys=300):
    """Chunks of keys; a lone Esc ends its chunk, as a key struck on its own."""
    rng = random.Random(seed)
    steps, chunk, count = [], b"", 0
    while count < keys:
        pick = rng.random()
        if pick < 0.45:
            chunk += rng.choice(LETTERS).encode() * rng.choice((1, 1, 2, 5, 30))
        elif pick < 0.85:
            chunk += EDITING[rng.choice(sorted(EDITING))]
        elif pick < 0.92:
            steps.append(chunk + ESC)
            chunk = b""
        else:
            chunk += REFUSED_ENTER
        count += 1
        if len(chunk) > 40 or rng.random() < 0.15:
            steps.append(chunk)
            chunk = b""
    steps.append(chunk)
    return [s for s in steps if s]


SCRIPTED = [
    b"   " + b"n" * 74,         # a name that wraps
    ESC,                        # erased: the row's tail must go
    b"x" * 100, b"\x1b[H\x1b[2~ab", b"\x1b[F\x7f\x7f\x1b[D\x1b[3~",
    b"\x1b[H\x1b[1;5C\x1b[1;5F",  # Ctrl+End from the middle
    ESC, b"y" * 200,
] + [b"a,b\r"] * 8                # refused entries until the text area scrolls


def read_model(path):
    while True:
        try:
            with open(path, encoding="latin-1") as f:
                lines = f.read().split("\n")
            head = [int(v) for v in lines[0].split()]
            return head, lines[1:-1]
        except (OSError, ValueError, IndexError):
            time.sleep(0.005)


def expected_view(model_path, width, height):
    """What a terminal of this size must show for the model: rows, cursor (row, col), visible.
    A window smaller than the model shows the part that ends at the cursor."""
    (row, col, visible), rows = read_model(model_path)
    col = min(col, len(rows[0]) - 1)
    top = max(0, row - height + 1)
    left = max(0, col - width + 1)
    view = [r[left:left + width].rstrip() for r in rows[top:top + height]]
    view += [""] * (height - len(view))
    return view, (row - top, col - left), bool(visible)


class PyteRun:
    """The program on a pseudo-terminal of its own; every byte it writes goes to pyte."""

    def __init__(self, binary, model, width=80, height=25):
        self.model = model
        self.width, self.height = width, height
        self.screen = pyte.Screen(width, height)
        self.stream = pyte.ByteStream(self.screen)
        self.wire = bytearray()
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8", GRELM_TEST_MODEL_DUMP=model)
        self.work = tempfile.mkdtemp(prefix="grelm-pyte-")
        self.pid, self.fd = spawn(binary, env, self.work)
        self._winsize(width, height)
        self.sent = 0

    def _winsize(self, width, height):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))

    def pump(self, seconds=0.01):
        deadline = time.time() + seconds
        while True:
            data = read_ready(self.fd, max(0.0, deadline - time.time()))
            if not data:
                return
            self.wire += data
            self.stream.feed(data)

    def send(self, data):
        count_sent(self, data)
        os.write(self.fd, data)

    def resize(self, width, height):
        self.width, self.height = width, height
        self.screen.resize(height, width)
        self._winsize(width, height)

    def shown(self):
        rows = [r.rstrip() for r in self.screen.display]
        cursor = (self.screen.cursor.y, min(self.screen.cursor.x, self.width - 1))
        return rows, cursor, not self.screen.cursor.hidden

    def wait_for(self, text, timeout=5.0):
        deadline = time.time() + timeout
        while text not in "\n".join(self.shown()[0]):
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %r:\n%s" % (text, "\n".join(self.shown()[0])))
            self.pump()

    def close(self):
        end(self.pid, self.fd)
        shutil.rmtree(self.work, ignore_errors=True)


class TmuxRun:
    def __init__(self, binary, model, width=80, height=25):
        self.session = Session(binary, width=width, height=height,
                               env={"GRELM_TEST_MODEL_DUMP": model, "LANG": "C.UTF-8"})
        self.width, self.height = width, height
        self.pid = self.session.pid()
        self.sent = 0

    def pump(self, seconds=0.01):
        time.sleep(seconds)

    def send(self, data):
        count_sent(self, data)
        # Byte by byte as hexadecimal, so every sequence reaches the program as written here.
        for start in range(0, len(data), 200):
            part = data[start:start + 200]
            self.session._tmux("send-keys", "-t", "0", "-H", *["%02x" % b for b in part])

    def resize(self, width, height):
        self.width, self.height = width, height
        self.session.width, self.session.height = width, height
        self.session._tmux("resize-window", "-t", "0", "-x", str(width), "-y", str(height))

    def shown(self):
        return self.session.screen()[:self.height], self.session.cursor(), self.session.cursor_flag() == "1"

    def wait_for(self, text, timeout=5.0):
        self.session.wait_for(text, timeout)

    def close(self):
        self.session.close()


def seen(view):
    """A view as the user sees it: where a hidden cursor stands does not show."""
    rows, cursor, visible = view
    return rows, cursor if visible else None, visible


def agree(run, model, what, timeout=5.0, hidden_cursor=False):
    """`hidden_cursor`: where the cursor stands while hidden (at a pause) is not compared."""
    settle(run)
    deadline = time.time() + timeout
    while True:
        run.pump()
        want = expected_view(model, run.width, run.height)
        got = run.shown()
        if hidden_cursor:
            want, got = seen(want), seen(got)
        if got == want:
            return
        if time.time() > deadline:
            raise AssertionError("%s: %s differs from the model\n%s\n---- model\n%s\n%s %s" % (
                what, type(run).__name__, "\n".join(got[0]), "\n".join(want[0]), got[1:], want[1:]))


class TwoEmulators(unittest.TestCase):
    def runs(self):
        require(pyte is not None, "pyte (python3-pyte)")
        require(shutil.which("tmux"), "tmux")
        return (PyteRun, TmuxRun)

    def drive(self, kind, steps, resizes=None, width=80, height=25):
        with tempfile.TemporaryDirectory() as d:
            model = os.path.join(d, "model")
            run = kind(HOOKED, model, width, height)
            try:
                run.wait_for("Press any key to continue...")
                run.send(b"\r")
                run.wait_for("GRELM.DOC (Y/N)?")
                agree(run, model, "first question")
                for i, step in enumerate(steps):
                    if resizes and i in resizes:
                        run.resize(*resizes[i])
                        agree(run, model, "resized to %s" % (resizes[i],))
                    run.send(step)
                    agree(run, model, "step %d %r" % (i, step))
            finally:
                run.close()

    def test_typing_editing_wrapping_and_scrolling(self):
        for kind in self.runs():
            with self.subTest(emulator=kind.__name__):
                self.drive(kind, SCRIPTED)

    def test_resizes(self):
        """Smaller windows show the rows that end at the cursor and the text before it; growing
        back shows the whole screen again."""
        steps = [b"y" * 70, b"z" * 40, b"a,b\r", b"\x1b[H", b"x" * 30, b"\x1b", b"q" * 10]
        resizes = {1: (60, 20), 2: (40, 10), 3: (80, 25), 4: (30, 8), 5: (100, 30), 6: (80, 25)}
        for kind in self.runs():
            with self.subTest(emulator=kind.__name__):
                self.drive(kind, steps, resizes)

    def test_a_resize_is_taken_at_the_next_clear(self):
        """From the first clear after a resize on, every screen (text and cursor) is that of a run
        started at the new size, at the same step of the same answers; after two resizes before
        one clear the last counts."""
        cases = [
            # what, resized before answer, sizes, answers compared (first, last)
            ("at the banner's pause", 0, [(50, 25)], 0, 8),
            ("twice in an entry", 1, [(100, 30), (50, 20)], 5, 9),
            ("at the BBS review", 38, [(60, 20)], 39, 40),
        ]
        for kind in self.runs():
            for what, at, sizes, first, last in cases:
                with self.subTest(emulator=kind.__name__, resized=what):
                    self.compare_resized(kind, at, sizes, first, last)

    def compare_resized(self, kind, at, sizes, first, last):
        with tempfile.TemporaryDirectory() as d:
            models = os.path.join(d, "resized"), os.path.join(d, "reference")
            resized = kind(HOOKED, models[0], 80, 25)
            reference = kind(HOOKED, models[1], *sizes[-1])
            runs = ((resized, models[0]), (reference, models[1]))
            try:
                for run, _ in runs:
                    run.wait_for("Press any key to continue...")

                def answer(begin, end):
                    for run, _ in runs:
                        if begin < end:
                            run.send(b"".join(ANSWERS[begin:end]))
                        settle(run)

                answer(0, at)
                for size in sizes:
                    resized.resize(*size)
                    agree(resized, models[0], "resized to %s" % (size,), hidden_cursor=True)
                answer(at, first)
                for i in range(first, last + 1):
                    answer(i, i + 1)
                    deadline = time.time() + 5
                    while True:
                        for run, _ in runs:
                            run.pump()
                        got, want = seen(resized.shown()), seen(reference.shown())
                        if got == want or time.time() > deadline:
                            break
                    self.assertEqual(got, want, "answer %d %r: resized\n%s\n---- started at %s\n%s" % (
                        i, ANSWERS[i], "\n".join(got[0]), sizes[-1], "\n".join(want[0])))
            finally:
                resized.close()
                reference.close()

    def test_random_editing_runs(self):
        for kind in self.runs():
            for seed in (1, 2, 3, 4):
                with self.subTest(emulator=kind.__name__, seed=seed):
                    self.drive(kind, random_steps(seed))


if __name__ == "__main__":
    harness.main(sys.argv[:1])
