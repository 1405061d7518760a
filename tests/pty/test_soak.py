"""A long random keystroke stream against the program in a pseudo-terminal.

Runs grelm_hooked again and again in an 80x25 pty, typing a stream drawn from a fixed seed: answers
that move the dialogue on, every key sequence the decoder knows, torn and garbage sequences,
invalid UTF-8, pastes and bursts. Every byte the program writes goes through a small VT
interpreter whose grid and cursor must equal the program's own screen model at each quiet moment.
Each run must end cleanly, stay small, answer a key or SIGTERM at once, and any form it writes
must be well formed.

GRELM_SOAK_SECONDS sets the length (default 75), GRELM_SOAK_SEED the seed. A failing run's input
is saved with its timing; GRELM_SOAK_REPLAY=<that file> plays it again alone.
"""
import codecs
import collections
import fcntl
import json
import os
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import harness
from harness import sanitized

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
HOOKED = os.path.join(os.path.dirname(BINARY), "grelm_hooked")
SECONDS = float(os.environ.get("GRELM_SOAK_SECONDS", "75"))
SEED = int(os.environ.get("GRELM_SOAK_SEED", "437"))
REPLAY = os.environ.get("GRELM_SOAK_REPLAY")
VERBOSE = bool(os.environ.get("GRELM_SOAK_VERBOSE"))
WIDTH, HEIGHT = 80, 25
# A sanitizer's shadow memory and quarantine dwarf the program's own; its builds get no bound.
HWM_LIMIT_KIB = None if os.path.exists(HOOKED) and sanitized(HOOKED) else 8 * 1024
QUIET = 0.05        # output silent this long (and no CPU used) counts as waiting for input
EXIT_LIMIT = 1.0    # a key or SIGTERM at a wait must end the program within this

# ---------------------------------------------------------------------------------------------
# What the terminal shows, back to code page 437 bytes

_CONTROL_GLYPHS = ("\u0020\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
                   "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")
GLYPH_BYTE = {chr(b): b for b in range(0x20, 0x7F)}
GLYPH_BYTE.update({bytes([b]).decode("cp437"): b for b in range(0x80, 0x100)})
GLYPH_BYTE.update({_CONTROL_GLYPHS[b]: b for b in range(1, 0x20)})
GLYPH_BYTE["\u2302"] = 0x7F

_TOKEN = re.compile(r"\x1b\[(?P<params>[0-?]*)(?P<inter>[ -/]*)(?P<final>[@-~])"
                    r"|\x1b\](?P<osc>12;#aaaaaa|112)\x07"  # the cursor's colour, set and reset
                    r"|(?P<text>[^\x00-\x1f\x7f]+)"
                    r"|(?P<ctl>[\x00-\x1a\x1c-\x1f\x7f])", re.S)
SEQUENCES = collections.Counter()  # finals, wraps and scrolls seen, for GRELM_SOAK_VERBOSE
_UNFINISHED_CSI = re.compile(r"\x1b(\[[0-?]*[ -/]*|\][0-9;#a-f]*)?\Z")


class Vt:
    """The terminal: exactly the sequences the program may send, anything else is an error.

    Moves that terminals disagree on right after a write to the last column (the pending wrap)
    count as errors too.
    """

    def __init__(self, width=WIDTH, height=HEIGHT):
        self.width, self.height = width, height
        self.grid = [bytearray(b" " * width) for _ in range(height)]
        self.row = self.col = 0
        self.wrap = False
        self.visible = True
        self.top, self.bottom = 0, height - 1
        self.errors = []
        self.fed = 0
        self._decoder = codecs.getincrementaldecoder("utf-8")()
        self._tail = ""

    def _error(self, what):
        if len(self.errors) < 20:
            self.errors.append("output byte %d: %s" % (self.fed, what))

    def feed(self, data):
        try:
            text = self._decoder.decode(data)
        except UnicodeDecodeError:
            self._error("invalid UTF-8 %r" % bytes(data[:40]))
            self._decoder = codecs.getincrementaldecoder("utf-8")()
            text = bytes(data).decode("utf-8", "replace")
        self.fed += len(data)
        text = self._tail + text
        self._tail = ""
        pos = 0
        while pos < len(text):
            m = _TOKEN.match(text, pos)
            if m is None:
                if _UNFINISHED_CSI.match(text, pos):
                    self._tail = text[pos:]
                    return
                self._error("unknown escape sequence %r" % text[pos:pos + 12])
                pos += 1
                continue
            pos = m.end()
            if m.group("text") is not None:
                for ch in m.group("text"):
                    byte = GLYPH_BYTE.get(ch)
                    if byte is None:
                        self._error("character U+%04X is no code page 437 glyph" % ord(ch))
                        byte = ord("?")
                    self._put(byte)
            elif m.group("ctl") is not None:
                self._control(m.group("ctl"))
            elif m.group("osc") is not None:
                pass
            else:
                self._csi(m.group("params"), m.group("inter"), m.group("final"), m.group(0))

    def _put(self, byte):
        if self.wrap:
            SEQUENCES["wrap"] += 1
            self.col = 0
            self._index()
        self.grid[self.row][self.col] = byte
        self.wrap = self.col == self.width - 1
        if not self.wrap:
            self.col += 1

    def _index(self):
        self.wrap = False
        if self.row == self.bottom:
            SEQUENCES["scroll"] += 1
            del self.grid[self.top]
            self.grid.insert(self.bottom, bytearray(b" " * self.width))
        elif self.row < self.height - 1:
            self.row += 1

    def _after_wrap(self, what):
        if self.wrap:
            self._error("%s right after a write to the last column (terminals differ)" % what)
        self.wrap = False

    def _control(self, ch):
        if ch == "\r":
            self.col = 0
            self.wrap = False
        elif ch == "\n":
            self._after_wrap("LF")
            self._index()
        elif ch == "\b":
            self._after_wrap("BS")
            self.col = max(self.col - 1, 0)
        elif ch == "\a":
            pass
        else:
            self._error("control character %r" % ch)

    def _csi(self, params, inter, final, whole):
        SEQUENCES[final] += 1
        if final == "m" and not inter and not params.startswith("?"):
            return  # colours and attributes are not modelled
        if params == "?25" and final in "hl" and not inter:
            self.visible = final == "h"
            return
        if params == "?1" and final == "l" and not inter:
            return  # normal cursor-key mode
        if inter or not re.fullmatch(r"[0-9;]*", params):
            self._error("unknown escape sequence %r" % whole)
            return
        nums = [int(p) if p else None for p in params.split(";")] if params else []

        def arg(i, default=1):
            return nums[i] if i < len(nums) and nums[i] else default

        blank = bytearray(b" " * self.width)
        line = self.grid[self.row]
        if final == "H" and len(nums) <= 2:
            self.row, self.col = min(arg(0), self.height) - 1, min(arg(1), self.width) - 1
            self.wrap = False
        elif final == "G" and len(nums) <= 1:
            self.col = min(arg(0), self.width) - 1
            self.wrap = False
        elif final == "C" and len(nums) <= 1:
            self._after_wrap("CUF")
            self.col = min(self.col + arg(0), self.width - 1)
        elif final == "D" and len(nums) <= 1:
            self._after_wrap("CUB")
            self.col = max(self.col - arg(0), 0)
        elif final == "@" and len(nums) <= 1:
            self._after_wrap("ICH")
            n = min(arg(0), self.width - self.col)
            line[self.col:] = blank[:n] + line[self.col:self.width - n]
        elif final == "P" and len(nums) <= 1:
            self._after_wrap("DCH")
            n = min(arg(0), self.width - self.col)
            line[self.col:] = line[self.col + n:] + blank[:n]
        elif final == "K" and nums in ([], [None], [0]):
            self._after_wrap("EL")
            line[self.col:] = blank[self.col:]
        elif final == "J" and nums == [2]:
            self.grid = [bytearray(blank) for _ in range(self.height)]
        elif final == "r" and len(nums) <= 2:
            top, bottom = arg(0), arg(1, self.height)
            if not 1 <= top < bottom <= self.height:
                self._error("bad scroll region %r" % whole)
                return
            self.top, self.bottom = top - 1, bottom - 1
            self.row = self.col = 0
            self.wrap = False
        else:
            self._error("unknown escape sequence %r" % whole)

    def rows_text(self):
        return [bytes(r).decode("cp437") for r in self.grid]

    def differences(self, model, exited=False):
        """What differs from a model dump (row, col, visible, rows); None when they agree."""
        row, col, visible, rows = model
        problems = []
        for r in range(self.height):
            shown = bytes(self.grid[r])
            held = rows[r].replace(b"\0", b" ")
            if shown != held:
                problems.append("row %d\n  terminal %r\n  model    %r" % (r, shown, held))
        # A cursor past the end of the row stands in the last column on the terminal.
        want = (row, min(col, self.width - 1))
        if exited:
            visible = True  # handed back with the cursor shown, where the text ended
        if self.visible != visible:
            problems.append("cursor %s on the terminal, %s in the model"
                            % (("hidden", "shown")[self.visible], ("hidden", "shown")[visible]))
        elif visible and (self.row, self.col) != want:
            problems.append("cursor at %s on the terminal, %s in the model" % ((self.row, self.col), want))
        if exited and (self.top, self.bottom) != (0, self.height - 1):
            problems.append("scroll region %s left set" % ((self.top, self.bottom),))
        return "\n".join(problems) or None


def read_model(path):
    """The model dump: (row, col, visible, 25 rows of 80 bytes), or None before the first one."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return None
    head, _, body = data.partition(b"\n")
    row, col, visible = (int(v) for v in head.split())
    if len(body) != HEIGHT * (WIDTH + 1):
        raise AssertionError("model dump of %d bytes after its first line, not %d"
                             % (len(body), HEIGHT * (WIDTH + 1)))
    rows = [body[r * (WIDTH + 1):r * (WIDTH + 1) + WIDTH] for r in range(HEIGHT)]
    return row, col, bool(visible), rows


def form_problem(data):
    if not data.endswith(b"\r\n"):
        return "does not end with CR LF"
    lines = data[:-2].split(b"\r\n")
    if len(lines) not in (36, 37):
        return "has %d lines" % len(lines)
    for i, line in enumerate(lines):
        bad = [b for b in line if b < 0x20 or b == 0x7F]
        if bad:
            return "line %d holds byte 0x%02X: %r" % (i + 1, bad[0], line)
    return None


# ---------------------------------------------------------------------------------------------
# The program in a pty

def _take_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Failure(Exception):
    pass


class Program:
    def __init__(self, cwd, dump, log):
        self.dump = dump
        self.log = log              # (seconds since start, bytes accepted) for a replay
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", HEIGHT, WIDTH, 0, 0))
        # The shell's settings the program starts from, without echo: the line discipline would
        # otherwise echo keys that arrive before the program takes the terminal or after it hands
        # it back, and that echo is no part of the program's screen.
        attrs = termios.tcgetattr(self.slave)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.settings = termios.tcgetattr(self.slave)
        env = {k: v for k, v in os.environ.items() if not k.startswith("GRELM_TEST_")}
        env.update(GRELM_TEST_MODEL_DUMP=dump, LC_ALL="C.UTF-8", TERM="xterm")
        self.proc = subprocess.Popen([HOOKED], stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                     cwd=cwd, env=env, start_new_session=True, preexec_fn=_take_terminal)
        os.set_blocking(self.master, False)
        self.started = time.monotonic()
        self.vt = Vt()
        self.last_output = self.started
        self.sent = 0
        self.hwm = 0
        self._sampled = 0.0

    # Output and process state
    def pump(self, timeout=0.0):
        readable, _, _ = select.select([self.master], [], [], timeout)
        got = False
        while readable:
            try:
                data = os.read(self.master, 65536)
            except (BlockingIOError, OSError):
                break
            if not data:
                break
            got = True
            self.vt.feed(data)
        if got:
            self.last_output = time.monotonic()
        if time.monotonic() - self._sampled > 0.05:
            self.sample_memory()
        return got

    def exited(self):
        return self.proc.poll() is not None

    def _stat(self):
        try:
            with open("/proc/%d/stat" % self.proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return fields[0], int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            return "gone", 0

    def sample_memory(self):
        self._sampled = time.monotonic()
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        self.hwm = max(self.hwm, int(line.split()[1]))
        except OSError:
            pass

    def settle(self, quiet=QUIET, limit=30.0):
        """Waits until the program waits for input: 'idle', 'exited' or 'busy' after `limit`."""
        start = time.monotonic()
        state, cpu = self._stat()
        calm_since = start
        while True:
            self.pump(0.01)
            if self.exited():
                return "exited"
            now = time.monotonic()
            new_state, new_cpu = self._stat()
            if new_state != "S" or new_cpu != cpu:
                calm_since = now
            state, cpu = new_state, new_cpu
            if now - self.last_output >= quiet and now - calm_since >= quiet:
                return "idle"
            if now - start > limit:
                return "busy (state %s)" % state

    # Input
    def send(self, data):
        """Writes all of `data` (one write first, then what the pty would not take at once)."""
        view = memoryview(data)
        progress = time.monotonic()
        while view:
            if self.exited():
                return False
            try:
                n = os.write(self.master, view)
            except BlockingIOError:
                n = 0
            if n:
                self.log.append((round(time.monotonic() - self.started, 4), bytes(view[:n]).hex()))
                self.sent += n
                view = view[n:]
                progress = time.monotonic()
            elif time.monotonic() - progress > 5.0:
                raise Failure("the program took no input for 5 s (state %s)" % self._stat()[0])
            self.pump(0 if n else 0.002)
        return True

    def pause(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(max(0.0, min(0.01, end - time.monotonic())))

    def wait_exit(self, limit):
        end = time.monotonic() + limit
        while not self.exited() and time.monotonic() < end:
            self.pump(0.005)
        return self.exited()

    def close(self):
        if not self.exited():
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)


# ---------------------------------------------------------------------------------------------
# The keystroke stream

KEYS = [
    b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1bOA", b"\x1bOB", b"\x1bOC", b"\x1bOD",
    b"\x1b[H", b"\x1bOH", b"\x1b[1~", b"\x1b[7~", b"\x1b[F", b"\x1bOF", b"\x1b[4~", b"\x1b[8~",
    b"\x1b[2~", b"\x1b[3~", b"\x1b[5~", b"\x1b[6~",
    b"\x1b[1;5D", b"\x1b[1;5C", b"\x1b[5D", b"\x1b[5C", b"\x1bO5D", b"\x1bO5C", b"\x1bOd", b"\x1bOc",
    b"\x1b[1;5F", b"\x1bO5F", b"\x1b[8^", b"\x1b[4;5~",
    b"\x1bOP", b"\x1bOQ", b"\x1bOR", b"\x1bOS", b"\x1b[[A", b"\x1b[[B", b"\x1b[[C", b"\x1b[[D", b"\x1b[[E",
    b"\x1b[11~", b"\x1b[12~", b"\x1b[13~", b"\x1b[14~", b"\x1b[15~", b"\x1b[17~", b"\x1b[18~",
    b"\x1b[19~", b"\x1b[20~", b"\x1b[21~", b"\x1b[23~", b"\x1b[24~",
    b"\x1bOM", b"\x1bOj", b"\x1bOk", b"\x1bOl", b"\x1bOm", b"\x1bOn", b"\x1bOo", b"\x1bOp", b"\x1bOq",
    b"\x1bOr", b"\x1bOs", b"\x1bOt", b"\x1bOu", b"\x1bOv", b"\x1bOw", b"\x1bOx", b"\x1bOy",
    b"\x7f", b"\x08", b"\t", b"\x1b",
]
EDITING = [b"\x1b[D", b"\x1b[C", b"\x1b[H", b"\x1b[F", b"\x1b[1~", b"\x1b[4~", b"\x1b[2~", b"\x1b[3~",
           b"\x1b[1;5D", b"\x1b[1;5C", b"\x1b[1;5F", b"\x7f", b"\x08", b"\t"]
MAPPABLE = "éü£ß─ÇâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├┼╞╟╚╔╩╦╠═╬" \
            "αΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0" \
            "\u03b2\u03bc\u2126\u2205\u03d5\u00f8\u2208"  # look-alikes typed for sharp s, micro, Omega, phi, epsilon
UNMAPPABLE = "€☺☻♥•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂日本ąŁ😀\u0085\u00ad"
INVALID_UTF8 = [b"\x80", b"\xbf", b"\xc0\x80", b"\xc1\xbf", b"\xe0\x80\x80", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
                b"\xf5\x80\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xfe", b"\xff", b"\xc3", b"\xe2\x82", b"\xf0\x9f\x98",
                b"\xc2\x85", b"\xc3\x1b[A", b"\xe2\x82\r", b"\x9b", b"\xc3\xc3\xa9"]
FORWARD = [b"y\r", b"n\r", b"1\r", b"2\r", b"3\r", b"4\r", b"5\r", b"6\r", b"7\r", b"\r"]
# Never typed: Ctrl+Z (a stop) and Ctrl+\ (the BREAK chord's signal).
LEFT_OUT = (0x1A, 0x1C)
CONTROLS = bytes(b for b in range(0x20) if b not in LEFT_OUT + (0x03, 0x1B)) + b"\x7f"


def printable(rng, n):
    return bytes(rng.randrange(0x20, 0x7F) for _ in range(n))


def words(rng, n):
    alphabet = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,-()'\"&/"
    text = "".join(rng.choice(alphabet) for _ in range(n))
    if rng.random() < 0.15:
        text += rng.choice(MAPPABLE) * rng.randrange(1, 3)
    return text.encode()


def editing(rng):
    """A text typed, then edited inside: moves, inserts, deletes, overtyping."""
    out = [words(rng, rng.randrange(5, 120))]
    for _ in range(rng.randrange(1, 12)):
        op = rng.random()
        if op < 0.3:
            out.append(rng.choice([b"\x1b[D", b"\x1bOD"]) * rng.randrange(1, 12))
        elif op < 0.4:
            out.append(rng.choice([b"\x1b[H", b"\x1b[1~", b"\x1b[7~", b"\x1bOH", b"\x1b[1;5D", b"\x1b[5D", b"\x1bOd"]))
        elif op < 0.6:
            out.append(b"\x1b[2~" + words(rng, rng.randrange(1, 10)))  # Insert, then typing moves the rest
        elif op < 0.7:
            out.append(b"\x1b[3~" * rng.randrange(1, 8))
        elif op < 0.8:
            out.append(b"\x7f" * rng.randrange(1, 8))
        elif op < 0.85:
            out.append(words(rng, rng.randrange(1, 8)))
        elif op < 0.9:
            out.append(rng.choice([b"\x1b[1;5F", b"\x1b[8^", b"\x1b[4;5~", b"\x1bO5F"]))
        elif op < 0.95:
            out.append(rng.choice([b"\x1b[C", b"\x1b[1;5C", b"\x1bOc"]) * rng.randrange(1, 5))
        else:
            out.append(b"\t")
    return b"".join(out)


def garbage_sequence(rng):
    kind = rng.randrange(7)
    if kind == 0:  # a well-formed CSI that means nothing
        params = "".join(rng.choice("0123456789;:<=>?") for _ in range(rng.randrange(0, 8)))
        inter = "".join(rng.choice(" !\"#$%&'()*+,-./") for _ in range(rng.randrange(0, 2)))
        return ("\x1b[" + params + inter + chr(rng.randrange(0x40, 0x7F))).encode()
    if kind == 1:  # longer than any key's sequence
        return b"\x1b[" + b"1;" * rng.randrange(10, 60) + b"5~"
    if kind == 2:  # ESC before any byte at all
        return bytes([0x1B, rng.choice([b for b in range(256) if b not in LEFT_OUT])])
    if kind == 3:  # a sequence broken by a control or a non-ASCII byte
        return b"\x1b[" + rng.choice([b"1", b"", b"2;"]) + bytes([rng.choice([0x0D, 0x08, 0x7F, 0x09, 0x80, 0xC3, 0x03])])
    if kind == 4:
        return b"\x1bO" + bytes([rng.randrange(0x20, 0x100)])
    if kind == 5:
        return b"\x1b[[" + bytes([rng.randrange(0x00, 0x100)]).replace(b"\x1a", b"Z").replace(b"\x1c", b"\\")
    return b"\x1b\x1b" + rng.choice(KEYS)


def paste(rng):
    kind = rng.randrange(3)
    if kind == 0:  # one long line: fills an entry, then every key is refused
        return printable(rng, 65536)
    if kind == 1:  # lines of answers
        out = bytearray()
        while len(out) < 65536:
            out += rng.choice([words(rng, rng.randrange(0, 30)), rng.choice(FORWARD)[:-1]]) + b"\r"
        return bytes(out[:65536])
    data = bytes(rng.randrange(256) for _ in range(65536))  # anything but the two signal keys
    return data.replace(b"\x1a", b"z").replace(b"\x1c", b"|").replace(b"\x03", b"c")


def forward_answer(rng, vt):
    """An answer that takes the dialogue on from what the screen asks."""
    rows = [r.rstrip() for r in vt.rows_text()[:HEIGHT - 1]]
    filled = [r for r in rows if r]
    last = filled[-1] if filled else ""
    line = rows[vt.row] if vt.row < len(rows) else last
    if rng.random() < 0.1:
        return rng.choice(FORWARD)
    if "any key" in last:
        return rng.choice([b"\r", b" ", b"x", b"\x03", rng.choice(KEYS)])
    if "(Y/N)?" in line:
        yes = 0.5
        for cue, chance in (("read GRELM.DOC", 0.95), ("GRELM.DOC (Y/N)", 0.95), ("currently a member", 0.4),
                            ("applying for membership", 0.95), ("Vendor", 0.3), ("correct", 0.85)):
            if cue in line:
                yes = chance
                break
        reply = "y" if rng.random() < yes else "n"
        form = rng.choice(["%s", "%s", "%s", " %s ", '"%s"', "%s", "%ses"])
        if rng.random() < 0.3:
            reply = reply.upper()
        return (form % reply).encode() + b"\r"
    if "(1 - 4)?" in line or "(1 - 7)?" in line:
        top = 4 if "(1 - 4)?" in line else 7
        r = rng.random()
        if r < 0.9:
            choice = str(rng.randrange(1, 4) if top == 4 else rng.randrange(2, 8))
            choice = rng.choice(["%s", " %s", "%s.0", "%s!", "+%s"]) % choice
        elif r < 0.95:
            choice = "4" if top == 4 else "1"
        else:
            choice = rng.choice(["0", "1.5", "abc", "1e2", "99999999999999999999999999999999999999999", "-1", "1,2", "&H3"])
        return choice.encode() + b"\r"
    if line.endswith(":") or ": " in line:
        r = rng.random()
        text = b"" if r < 0.08 else editing(rng) if r < 0.4 else words(rng, rng.randrange(1, 40))
        return text + b"\r"
    return rng.choice(FORWARD)


STYLES = {  # noise share, Ctrl+C chance, actions
    "calm": (0.15, 0.002, (150, 350)),
    "mixed": (0.45, 0.01, (60, 200)),
    "wild": (0.85, 0.03, (20, 120)),
}


def noise(rng, style):
    """One action: a list of (bytes, delay after in seconds)."""
    r = rng.random()
    if r < 0.2:
        return [(printable(rng, rng.randrange(1, 40)), 0)]
    if r < 0.3:
        return [("".join(rng.choice(MAPPABLE) for _ in range(rng.randrange(1, 6))).encode(), 0)]
    if r < 0.36:
        return [("".join(rng.choice(UNMAPPABLE) for _ in range(rng.randrange(1, 4))).encode(), 0)]
    if r < 0.47:
        return [(b"".join(rng.choice(EDITING if rng.random() < 0.6 else KEYS) for _ in range(rng.randrange(1, 8))), 0)]
    if r < 0.55:
        return [(editing(rng), 0)]
    if r < 0.68:  # a sequence or character torn across writes
        whole = rng.choice([rng.choice(KEYS), rng.choice(MAPPABLE).encode(), rng.choice(UNMAPPABLE).encode(),
                            garbage_sequence(rng)])
        if len(whole) < 2:
            whole += rng.choice(KEYS)
        cut = sorted(rng.sample(range(1, len(whole)), min(len(whole) - 1, rng.randrange(1, 3))))
        parts = [whole[a:b] for a, b in zip([0] + cut, cut + [len(whole)])]
        # Mostly well inside the decoder's wait for the rest of a sequence, sometimes past it.
        return [(p, rng.uniform(0.001, 0.02) if rng.random() < 0.85 else rng.uniform(0.035, 0.06)) for p in parts]
    if r < 0.78:
        return [(garbage_sequence(rng), 0)]
    if r < 0.85:
        return [(rng.choice(INVALID_UTF8), 0)]
    if r < 0.9:
        return [(bytes([rng.choice(CONTROLS)]), 0)]
    if r < 0.96:
        return [(rng.choice([b"\r", b"\n", b"\r\n"]) * rng.randrange(2, 60), 0)]
    if style == "wild" and rng.random() < 0.3:
        return [(paste(rng), 0)]
    return [(rng.choice(FORWARD), 0)]


# ---------------------------------------------------------------------------------------------

class VtInterpreter(unittest.TestCase):
    """The interpreter the soak leans on, against what xterm does with the same bytes."""

    def test_screens(self):
        x80 = b"x" * 80
        cases = [  # pieces written one by one; rows expected from the top; cursor; wrap pending
            ([b"abc\r\n", b"de"], [b"abc", b"de"], (1, 2), False),
            ([x80], [x80], (0, 79), True),
            ([x80, b"y"], [x80, b"y"], (1, 1), False),
            ([x80, b"\r"], [x80], (0, 0), False),
            ([b"abcdef\x1b[1;2H\x1b[2@"], [b"a  bcdef"], (0, 1), False),
            ([b"abcdef\x1b[1;2H\x1b[P"], [b"acdef"], (0, 1), False),
            ([b"abcdef\x1b[3G\x1b[K"], [b"ab"], (0, 2), False),
            ([b"ab\x1b[2J"], [b""], (0, 2), False),
            ([b"ab\x1b[3D\x1b[5C\bc"], [b"ab  c"], (0, 5), False),
            ([b"\x1b[1;3r", b"1\r\n2\r\n3\x1b[4;1H4\x1b[3;1H\r\n"], [b"2", b"3", b"", b"4"], (2, 0), False),
            ([b"\x1b[25;80H\r\n", b"z"], [b""] * 24 + [b"z"], (24, 1), False),
            ([b"\x1b", b"[2", b"J\xe2\x98", b"\xba\xc3\xa9\xe2\x95\x90\xc2\xa0\xe2\x8c\x82"],
             [b"\x01\x82\xcd\xff\x7f"], (0, 5), False),
        ]
        for pieces, rows, cursor, wrap in cases:
            with self.subTest(pieces=pieces):
                vt = Vt()
                for piece in pieces:
                    vt.feed(piece)
                self.assertEqual(vt.errors, [])
                self.assertEqual([bytes(r) for r in vt.grid], [r.ljust(80) for r in rows] + [b" " * 80] * (25 - len(rows)))
                self.assertEqual(((vt.row, vt.col), vt.wrap), (cursor, wrap))

    def test_output_a_terminal_cannot_take(self):
        for written in ["\x1b[?1049h", "\x1b(B", "\x1b[1J", "\x1b[2K", "\x1b[3;2r", "\x0e", "\x7f", "\u20ac",
                        "\u0085", "x" * 80 + "\n", "x" * 80 + "\b", "x" * 80 + "\x1b[D", "x" * 80 + "\x1b[K"]:
            with self.subTest(written=written):
                vt = Vt()
                vt.feed(written.encode())
                self.assertTrue(vt.errors)
        vt = Vt()
        vt.feed(b"\xff\xfe")
        self.assertTrue(vt.errors)


class Soak(unittest.TestCase):
    def setUp(self):
        # The hook rewrites its dump after every update; on a tmpfs that costs microseconds where a
        # disk's rename can cost a fraction of a millisecond, which a 64 KiB paste multiplies.
        shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        self.work = tempfile.mkdtemp(prefix="grelm-soak-", dir=shm)
        self.dump = os.path.join(self.work, "model")
        self.runs = self.forms = self.checkpoints = 0
        self.ends = collections.Counter()
        self.sent = 0
        self.hwm = 0
        self.slowest_exit = 0.0
        self.failures = []
        self.forms_by_name = {}

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    # One run
    def checkpoint(self, p, why):
        """At a quiet moment the terminal must show what the model holds."""
        for attempt in range(3):
            state = p.settle()
            if state == "exited":
                return
            if state != "idle":
                raise Failure("not waiting for input %s: %s" % (why, state))
            p.sample_memory()
            if p.vt.errors:
                raise Failure("output the terminal cannot take:\n" + "\n".join(p.vt.errors))
            model = read_model(self.dump)
            if model is None:
                return
            diff = p.vt.differences(model)
            if diff is None:
                self.checkpoints += 1
                return
        raise Failure("terminal differs from the model %s:\n%s" % (why, diff))

    def end_run(self, p, rng):
        """The stream stopped: the program must wait for input and go at once on a key or SIGTERM."""
        state = p.settle(quiet=0.15)
        if state == "exited":
            self.ends["by itself"] += 1
            return False
        if state != "idle":
            raise Failure("not waiting for input after the stream: %s" % state)
        self.checkpoint(p, "after the stream")
        if p.exited():
            self.ends["by itself"] += 1
            return False
        if rng.random() < 0.5:
            started = time.monotonic()
            os.kill(p.proc.pid, signal.SIGTERM)
            self.ends["SIGTERM"] += 1
            if not p.wait_exit(EXIT_LIMIT):
                raise Failure("still running %.1f s after SIGTERM" % EXIT_LIMIT)
            self.slowest_exit = max(self.slowest_exit, time.monotonic() - started)
            return True
        # Ctrl+C breaks an entry and goes on past a pause; then one key answers the closing prompt.
        for _ in range(20):
            last = [r.rstrip() for r in p.vt.rows_text() if r.strip()]
            if last and last[-1] == "Hit any key to return to system":
                p.pause(0.6)  # keys struck during the closing prompt's pause are thrown away
                started = time.monotonic()
                p.send(b"x")
                if not p.wait_exit(EXIT_LIMIT):
                    raise Failure("still running %.1f s after the closing key" % EXIT_LIMIT)
                self.slowest_exit = max(self.slowest_exit, time.monotonic() - started)
                self.ends["closing key"] += 1
                return False
            p.send(b"\x03")
            if p.settle() == "exited":
                self.ends["Ctrl+C past the last pause"] += 1
                return False
        raise Failure("Ctrl+C and a key did not end the run; screen:\n" + "\n".join(p.vt.rows_text()))

    def one_run(self, rng, actions, log):
        for name in os.listdir(self.work):
            os.unlink(os.path.join(self.work, name))
        p = Program(self.work, self.dump, log)
        termed = False
        try:
            # Keys go in once the program holds the terminal, as typed at its first screen.
            while p.vt.fed == 0 and not p.exited() and time.monotonic() - p.started < 5:
                p.pump(0.01)
            if p.vt.fed == 0:
                raise Failure("no output within 5 s")
            next_check = rng.randrange(5, 25)
            for i, action in enumerate(actions(p)):
                if p.exited():
                    break
                if i == next_check:
                    self.checkpoint(p, "during the stream")
                    next_check = i + rng.randrange(5, 25)
                    # Most runs end by themselves; some are stopped wherever they stand.
                    if rng.random() < 0.15 and not REPLAY:
                        break
                for data, delay in action:
                    if not p.send(data):
                        break
                    if delay:
                        p.pause(delay)
                if time.monotonic() - p.started > 15:
                    break
            termed = self.end_run(p, rng)
            p.wait_exit(5)
            status = p.proc.returncode
            if status is None:
                raise Failure("did not exit")
            while p.pump(QUIET):
                pass
            if termed:
                if status != -signal.SIGTERM:
                    raise Failure("exit status %s after SIGTERM, not -15" % status)
            elif status != 0:
                raise Failure("exit status %s (%s)" % (status, "killed by signal %d" % -status if status < 0 else "error"))
            if VERBOSE:
                last = [r.rstrip() for r in p.vt.rows_text() if r.strip()]
                print("run %d: status %s, %d bytes in %.1f s, last row %r"
                      % (self.runs, status, p.sent, time.monotonic() - p.started, last[-1] if last else ""))
            model = read_model(self.dump)
            if model is not None:
                diff = p.vt.differences(model, exited=True)
                if diff:
                    raise Failure("terminal differs from the model after the exit:\n" + diff)
                self.checkpoints += 1
            if termios.tcgetattr(p.slave) != p.settings:
                raise Failure("terminal settings not restored")
            if p.vt.errors:
                raise Failure("output the terminal cannot take:\n" + "\n".join(p.vt.errors))
            for name in ("APPLY.FRM", "UPDATE.FRM"):
                path = os.path.join(self.work, name)
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        problem = form_problem(f.read())
                    if problem:
                        raise Failure("%s %s" % (name, problem))
                    self.forms += 1
                    self.forms_by_name[name] = self.forms_by_name.get(name, 0) + 1
        finally:
            self.sent += p.sent
            self.hwm = max(self.hwm, p.hwm)
            if HWM_LIMIT_KIB and p.hwm > HWM_LIMIT_KIB:
                self.failures.append("VmHWM %d KiB over %d KiB" % (p.hwm, HWM_LIMIT_KIB))
            p.close()
            self.runs += 1

    def stream(self, rng, style, paste_at):
        share, ctrl_c, (low, high) = STYLES[style]
        count = rng.randrange(low, high)

        def actions(p):
            for i in range(count):
                if i == paste_at:
                    yield [(paste(rng), 0)]
                elif rng.random() < ctrl_c:
                    yield [(b"\x03", 0)]
                elif rng.random() < share:
                    yield noise(rng, style)
                else:
                    # The answer follows the screen the program shows once it has caught up.
                    p.settle(quiet=0.01, limit=0.3)
                    yield [(forward_answer(rng, p.vt), rng.choice([0, 0, 0, 0.002]))]
        return actions

    def save(self, log, run):
        keep = tempfile.mkdtemp(prefix="grelm-soak-failure-")
        path = os.path.join(keep, "run-%d.json" % run)
        with open(path, "w") as f:
            json.dump({"seed": SEED, "run": run, "writes": log}, f)
        return path

    def test_random_keystrokes(self):
        if REPLAY:
            return self.replay()
        rng = random.Random(SEED)
        print("soak: seed %d, %.0f s%s" % (SEED, SECONDS, "" if HWM_LIMIT_KIB else
                                            ", no memory bound (a sanitizer build)"), flush=True)
        end = time.monotonic() + SECONDS
        while time.monotonic() < end and len(self.failures) < 5:
            style = rng.choice(["calm", "calm", "calm", "mixed", "mixed", "wild"])
            paste_at = rng.randrange(0, 40) if self.runs % 8 == 3 else -1
            log = []
            try:
                self.one_run(rng, self.stream(rng, style, paste_at), log)
            except Failure as failure:
                self.failures.append("run %d (%s): %s\n  input saved in %s"
                                     % (self.runs - 1, style, failure, self.save(log, self.runs - 1)))
        self.report()

    def replay(self):
        with open(REPLAY) as f:
            writes = json.load(f)["writes"]

        def actions(p):
            for when, data in writes:
                while time.monotonic() - p.started < when:
                    p.pump(0.001)
                yield [(bytes.fromhex(data), 0)]
        try:
            self.one_run(random.Random(SEED), actions, [])
        except Failure as failure:
            self.failures.append(str(failure))
        self.report()

    def report(self):
        forms = ", ".join("%s %d" % kv for kv in sorted(self.forms_by_name.items())) or "none"
        ends = ", ".join("%s %d" % kv for kv in sorted(self.ends.items()))
        print("soak: %d keystroke bytes sent, %d runs (ended: %s), %d forms written (%s), peak VmHWM %d KiB, "
              "%d checkpoints compared, slowest exit on a key or SIGTERM %.0f ms"
              % (self.sent, self.runs, ends, self.forms, forms, self.hwm, self.checkpoints,
                 self.slowest_exit * 1000), flush=True)
        if VERBOSE:
            print("soak: output seen: %s" % dict(SEQUENCES))
        if self.failures:
            self.fail("\n\n".join(self.failures))


if __name__ == "__main__":
    harness.main(sys.argv[:1])
