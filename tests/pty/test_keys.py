"""The bytes real terminal programs send for the editing keys edit an entry as the key table says.

The bytes come from each terminal's terminfo entry (`infocmp -x`). terminfo lists the keypad-transmit
forms of the cursor keys, Home and End (`kcub1=\\EOD`); the program sends no keypad switch and puts
the cursor keys in normal mode, so the terminal sends `ESC [` there instead, and that is what is
typed. The keys that terminfo does not list (st's own Ins, Del and Ctrl+End, PuTTY's Ctrl+arrows)
and the NUL + scan code pairs of BBS terminals are typed as those terminals send them."""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import count_sent, end, left_out, read_ready, settle, spawn
from test_emulators import read_model

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
HOOKED = os.path.join(os.path.dirname(BINARY), "grelm_hooked")
IN_CI = os.environ.get("CI") == "true"

TERMINALS = ["xterm", "vt220", "linux", "rxvt-unicode", "screen", "tmux-256color", "putty", "st-256color",
             "kitty", "alacritty", "konsole", "foot"]
CAPABILITIES = {"khome": "Home", "kend": "End", "kich1": "Ins", "kdch1": "Del", "kcub1": "Left",
                "kcuf1": "Right", "kcuu1": "Up", "kcud1": "Down", "kLFT5": "CtrlLeft", "kRIT5": "CtrlRight",
                "kEND5": "CtrlEnd", "kf1": "F1"}
# Sent as the terminal sends them in normal mode, where terminfo has no entry or another form.
AS_SENT = {
    "st (normal mode)": {"Ins": b"\x1b[4h", "Del": b"\x1b[P", "CtrlEnd": b"\x1b[J"},
    "PuTTY (normal mode)": {"CtrlLeft": b"\x1bOD", "CtrlRight": b"\x1bOC"},
    "BBS terminal (doorway mode)": {
        "Home": b"\0\x47", "End": b"\0\x4f", "Ins": b"\0\x52", "Del": b"\0\x53", "Left": b"\0\x4b",
        "Right": b"\0\x4d", "Up": b"\0\x48", "Down": b"\0\x50", "CtrlLeft": b"\0\x73", "CtrlRight": b"\0\x74",
        "CtrlEnd": b"\0\x75", "F1": b"\0\x3b"},
}

# What an ANSI-BBS terminal (SyncTERM, CTerm) sends in normal mode, and what the same bytes do there
# and under every other TERM (vt100's application keypad sends ESC O t..x for its digits).
ANSI_BBS_KEYS = [
    # key, bytes, under ansi-bbs, under the rest
    ("End", b"\x1b[K", "End", "End"),
    ("Ins", b"\x1b[@", "Ins", "Ins"),
    ("Del", b"\x7f", "Del", "Backspace"),
    ("Backspace", b"\x08", "Backspace", "Backspace"),
    ("Home", b"\x1b[H", "Home", "Home"),
    ("Left", b"\x1b[D", "Left", "Left"),
    ("Up", b"\x1b[A", "Up", "Up"),
    ("PgUp", b"\x1b[V", "Up", "Up"),
    ("PgDn", b"\x1b[U", "Up", "Up"),
    ("F1", b"\x1bOP", "F1", "F1"),
    ("F5", b"\x1bOt", "F1", "4"),
    ("F6", b"\x1bOu", "F1", "5"),
    ("F7", b"\x1bOv", "F1", "6"),
    ("F8", b"\x1bOl", "F1", ","),
    ("F9", b"\x1bOw", "F1", "7"),
    ("F10", b"\x1bOx", "F1", "8"),
    ("F6 (CSI 17 ~)", b"\x1b[17~", "F1", "F1"),
    ("F12 (CSI 24 ~)", b"\x1b[24~", "F1", "F1"),
    ("doorway Del", b"\0\x53", "Del", "Del"),
    ("doorway End", b"\0\x4f", "End", "End"),
]

# "abc def ghi" typed, the cursor moved four left (onto the blank before "ghi"), the key, then "Z".
START = b"abc def ghi" + b"\x1b[D" * 4
EXPECTED = {
    "Home": ("Zbc def ghi", 0), "End": ("abc def ghiZ", 0), "Ins": ("abc defZ ghi", 0),
    "Del": ("abc defZhi", 0), "Left": ("abc deZ ghi", 0), "Right": ("abc def Zhi", 0),
    "Up": ("abc defZghi", 1), "Down": ("abc defZghi", 1), "CtrlLeft": ("abc Zef ghi", 0),
    "CtrlRight": ("abc def Zhi", 0), "CtrlEnd": ("abc defZ", 0), "F1": ("abc defZghi", 0),
    "Backspace": ("abc deZghi", 0),
}
# A character typed in place of the key (the keypad's digits).
for digit in "4567,8":
    EXPECTED[digit] = ("abc def%sZhi" % digit, 0)
PROMPT = "GRELM.DOC (Y/N)? "


def terminfo_string(text):
    """A terminfo string value as bytes: \\E, \\^, \\\\, \\, and ^X."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out += {"E": b"\x1b", "e": b"\x1b", "^": b"^", "\\": b"\\", ",": b",", ":": b":"}.get(n, n.encode())
            i += 2
        elif c == "^" and i + 1 < len(text):
            out.append(ord(text[i + 1].upper()) & 0x1F)
            i += 2
        else:
            out += c.encode()
            i += 1
    return bytes(out)


def terminal_keys(name):
    """The key bytes of a terminfo entry, the keypad forms of the cursor keys as in normal mode."""
    result = subprocess.run(["infocmp", "-x", "-1", name], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    if result.returncode != 0:
        return None
    keys = {}
    for line in result.stdout.split("\n"):
        m = re.match(r"\s+(\w+)=(.*),$", line)
        if m and m.group(1) in CAPABILITIES:
            value = terminfo_string(m.group(2))
            keys[CAPABILITIES[m.group(1)]] = re.sub(b"^\x1bO([ABCDHF])$", b"\x1b[\\1", value)
    return keys


class Program:
    def __init__(self, model, term="xterm"):
        self.model = model
        self.wire = bytearray()
        self.work = tempfile.mkdtemp(prefix="grelm-keys-")
        env = dict(os.environ, TERM=term, LANG="C.UTF-8", LC_ALL="C.UTF-8", GRELM_TEST_MODEL_DUMP=model)
        self.pid, self.fd = spawn(HOOKED, env, self.work)
        self.sent = 0

    def pump(self, seconds=0.002):
        while True:
            data = read_ready(self.fd, seconds)
            if not data:
                return
            self.wire += data

    def send(self, data):
        count_sent(self, data)
        os.write(self.fd, data)
        settle(self)
        self.pump(0.01)

    def wait_for(self, text):
        deadline = time.time() + 5
        while text.encode() not in self.wire:
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %r" % text)
            self.pump(0.01)

    def entry(self):
        (row, _, _), rows = read_model(self.model)
        line = "".join(rows)
        return line[line.index(PROMPT) + len(PROMPT):].rstrip()

    def close(self):
        end(self.pid, self.fd)
        shutil.rmtree(self.work, ignore_errors=True)


@contextlib.contextmanager
def at_the_first_entry(term="xterm"):
    """The program past its opening screen, at its first question's entry."""
    with tempfile.TemporaryDirectory() as d:
        program = Program(os.path.join(d, "model"), term)
        try:
            program.wait_for("Press any key to continue...")
            program.send(b"\r")
            program.wait_for(PROMPT)
            yield program
        finally:
            program.close()


class TerminalKeys(unittest.TestCase):
    def test_each_terminals_keys_edit_the_entry(self):
        families = {}
        for name in TERMINALS:
            keys = terminal_keys(name)
            if keys is None:
                if IN_CI:
                    self.fail("no terminfo entry for %s (ncurses-term, foot-terminfo)" % name)
                left_out("the keys of %s" % name, "no terminfo entry (ncurses-term, foot-terminfo)")
                continue
            families[name] = keys
        if not families:
            self.skipTest("no terminfo entries (infocmp missing)")
        families.update(AS_SENT)
        with at_the_first_entry() as program:
            for family, keys in families.items():
                for key, data in sorted(keys.items()):
                    with self.subTest(terminal=family, key=key, bytes=data):
                        program.send(b"\x1b")  # a lone Esc: an empty entry, insert mode off
                        program.send(START)
                        before = len(program.wire)
                        program.send(data)
                        bells = program.wire[before:].count(b"\a")
                        program.send(b"Z")
                        self.assertEqual((program.entry(), bells), EXPECTED[key])

    def test_the_ansi_bbs_keys_under_their_terminals_and_under_the_rest(self):
        for term, column in (("ansi-bbs", 2), ("xterm", 3), ("vt100", 3)):
            with at_the_first_entry(term) as program:
                for row in ANSI_BBS_KEYS:
                    with self.subTest(term=term, key=row[0], bytes=row[1]):
                        program.send(b"\x1b")
                        program.send(START)
                        before = len(program.wire)
                        program.send(row[1])
                        bells = program.wire[before:].count(b"\a")
                        program.send(b"Z")
                        self.assertEqual((program.entry(), bells), EXPECTED[row[column]])

    def test_bytes_that_arrive_apart(self):
        """A character's bytes may each take up to a second; a NUL's scan code and a sequence's bytes
        come within the short Esc wait, or the NUL is a key of its own."""
        cases = [
            ("e acute, its second byte 0.3 s late", [b"\xc3", b"\xa9"], 0.3, "\xe9", 0),
            ("a box line, each byte 0.3 s late", [b"\xe2", b"\x94", b"\x80"], 0.3, "\u2500", 0),
            ("e acute cut by an ASCII letter", [b"\xc3", b"a"], 0.1, "a", 1),
            ("NUL and Home's scan code 0.2 s apart", [b"\0", b"G"], 0.2, "G", 1),
            ("NUL and Home's scan code together", [b"\0G"], 0, "", 0),
        ]
        with at_the_first_entry() as program:
            for what, parts, gap, shown, bells in cases:
                with self.subTest(what):
                    program.send(b"\x1b")
                    before = len(program.wire)
                    for i, part in enumerate(parts):
                        if i:
                            time.sleep(gap)
                        os.write(program.fd, part)
                        program.sent += len(part)
                    program.send(b"")
                    self.assertEqual((program.entry(), program.wire[before:].count(b"\a")),
                                     (shown.encode("cp437").decode("latin-1"), bells))


if __name__ == "__main__":
    harness.main(sys.argv[:1])
