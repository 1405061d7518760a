"""In GNU screen, which by default has no background-colour erase, the whole 80x25 is black, as in
tmux and xterm: the program runs in screen inside a tmux pane, and tmux's copy of what screen drew
is read with its colours."""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

import harness
from harness import Session

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
IN_CI = os.environ.get("CI") == "true"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
with open(os.path.join(ROOT, "docs", "answers-example.txt")) as f:
    ANSWERS = f.read().split("\n")


def cells(capture, height=25):
    """Each row's cells as (character, foreground, background), from `capture-pane -e -N`: the
    colours as SGR numbers (None for the terminal's own). A row ends where tmux stops: the
    cells an erase in colour left are not captured."""
    rows = []
    colours = [None, None]  # SGR state carries over from row to row in the capture
    for row in capture.split("\n")[:height]:
        shown = []
        for m in re.finditer(r"\x1b\[([0-9;:]*)m|\x1b[^\[]|(.)", row):
            if m.group(1) is not None:
                params = [int(p) if p.isdigit() else 0 for p in re.split("[;:]", m.group(1))]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        colours = [None, None]
                    elif p in (39, 49):
                        colours[p == 49] = None
                    elif 30 <= p <= 37 or 40 <= p <= 47 or 90 <= p <= 97 or 100 <= p <= 107:
                        colours[p // 10 % 2 == 0] = p
                    elif p in (38, 48):
                        colours[p == 48] = "other"
                        i += 2 if params[i + 1:i + 2] == [5] else 4
                    i += 1
            elif m.group(2) is not None:
                shown.append((m.group(2), colours[0], colours[1]))
        rows.append(shown)
    return rows + [[]] * (height - len(rows))


def black_cells(capture, width=80, height=25):
    """The number of cells on each row whose background is SGR 40, from `capture-pane -e -N`."""
    return [sum(background == 40 for _, _, background in row) for row in cells(capture, height)]


def shown(s):
    """The pane's rows with their colours (`capture-pane -e -N`), the cursor, and whether it shows."""
    return s._tmux("capture-pane", "-e", "-N", "-p", "-t", "0").stdout, s.cursor(), s.cursor_flag()


def same(screen, xterm):
    """Whether GNU screen's pane shows what xterm's does: every cell's character and colours,
    whether the cursor shows and where. A blank shows only its background (tmux gives a row
    that a scroll brings the erase's background, black, with its own foreground), and in xterm's
    pane the cells an erase left are such blanks. (In GNU screen's, where an erase leaves the
    terminal's own colours, every cell must have been painted: black_cells checks that.)"""
    def looks(rows):
        return [[(c, f if c != " " else None, b) for c, f, b in row + [(" ", None, 40)] * (80 - len(row))]
                for row in rows]
    return looks(cells(screen[0])) == looks(cells(xterm[0])) and screen[2] == xterm[2] and \
        (screen[2] != "1" or screen[1] == xterm[1])


def settled(s, pid):
    """What the pane shows once the program waits for a key (or has ended) and the pane has stopped
    changing."""
    deadline = time.time() + 5
    seen = []
    while time.time() < deadline:
        if Session.process_state(pid) is None or harness.waiting_forever(pid):
            seen.append(shown(s))
            # The same three times over 0.1 s: tmux has taken all the program wrote.
            if len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3]:
                return seen[-1]
        time.sleep(0.05)
    raise AssertionError("the program did not settle; screen:\n%s" % s.text())


class GnuScreen(unittest.TestCase):
    def need_screen(self):
        if not shutil.which("screen"):
            if IN_CI:
                self.fail("GNU screen is missing")
            self.skipTest("GNU screen is missing")

    def in_screen(self):
        """A session running the program in GNU screen."""
        self.need_screen()
        # screen sets TERM=screen for the program, which then paints what it erases. With
        # autodetach off, the end of the tmux session hangs screen up, and the program with it,
        # instead of leaving both detached for ever.
        rc = tempfile.NamedTemporaryFile("w", suffix=".screenrc", delete=False)
        rc.write("autodetach off\n")
        rc.close()
        self.addCleanup(os.unlink, rc.name)
        return Session("screen", args="-c %s -q %s" % (rc.name, BINARY), env={"LANG": "C.UTF-8"})

    def wait_black(self, s):
        def capture():
            return s._tmux("capture-pane", "-e", "-N", "-p", "-t", "0").stdout

        deadline = time.time() + 5
        while black_cells(capture()) != [80] * 25 and time.time() < deadline:
            time.sleep(0.02)  # screen passes its window on to tmux a moment later
        self.assertEqual(black_cells(capture()), [80] * 25, capture())

    def test_screens_that_follow_a_clear_show_the_same_as_in_xterm_all_black(self):
        # Without ED, a clear's old text is overwritten cell by cell: nothing of it may stay.
        self.need_screen()
        stops = [("information correct (Y/N)?", 16), ("Supports V.42bis/MNP-5", 38)]
        shown = {}
        for name in ("xterm", "screen"):
            session = self.in_screen() if name == "screen" else Session(
                BINARY, env={"LANG": "C.UTF-8", "TERM": "xterm"})
            with session as s:
                typed = 0
                for text, upto in stops:
                    for line in ANSWERS[typed:upto]:
                        s.line(line)
                    typed = upto
                    s.wait_for(text)
                    s.wait_for("correct (Y/N)?")
                    time.sleep(0.2)  # what screen has yet to pass on
                    shown[(name, text)] = s.screen()
                    if name == "screen":
                        self.wait_black(s)
        for text, _ in stops:
            self.assertEqual(shown[("screen", text)], shown[("xterm", text)], text)

    def test_every_wait_of_the_typical_run_shows_the_same_cells_and_colours_as_in_xterm(self):
        # The screen at each wait of the typical run, its colours and the cursor included: in
        # xterm's type (erasing in colour) straight in tmux, and in GNU screen, which erases in
        # its own colours, so that what a clear leaves is painted with blanks instead.
        self.need_screen()
        with Session(BINARY, env={"LANG": "C.UTF-8", "TERM": "xterm"}) as s:
            pid = s.pid()
            expected = []
            # Up to the last wait: GNU screen closes its window when the program ends.
            for line in [None] + ANSWERS[:-1]:
                if line is not None:
                    s.line(line)
                expected.append(settled(s, pid))
                if Session.process_state(pid) is None:
                    expected.pop()
                    break
        self.assertGreater(len(expected), 40)
        with self.in_screen() as s:
            for step, (line, want) in enumerate(zip([None] + ANSWERS[:-1], expected)):
                if line is not None:
                    s.line(line)
                deadline = time.time() + 5
                while not same(shown(s), want) and time.time() < deadline:
                    time.sleep(0.02)
                got = shown(s)
                self.assertTrue(same(got, want), "after %d answers (%r); in GNU screen:\n%s\nin xterm:\n%s"
                                % (step, line, got, want))
                self.assertEqual(black_cells(got[0]), [80] * 25, got[0])

    def test_the_whole_screen_is_black(self):
        with self.in_screen() as s:
            s.wait_for("Press any key to continue...")
            s.keys("Enter")
            s.wait_for("GRELM.DOC (Y/N)?")
            s.type("abc" + "\x1b[D" * 2)
            s.keys("End", "BSpace", "Home", "DC")
            for _ in range(6):
                s.type("a,b\r")  # refused entries scroll the text area
            s.wait_for(lambda rows: sum(r == "Redo from start" for r in rows) >= 6 and rows[23].endswith("(Y/N)?"))
            self.wait_black(s)


if __name__ == "__main__":
    harness.main(sys.argv[:1])
