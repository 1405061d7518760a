"""A BBS stand-in for the door tests, on the loopback interface only.

It listens on 127.0.0.1, accepts a caller, writes the drop file in a scratch node directory and
starts grelm for the call: with the accepted socket inherited (DOOR32.SYS comm type 2, telnet), as
its standard input and output (--stdio, or a DOOR.SYS), with a pipe each way, or with the slave of
a pseudo-terminal pair as the serial line (comm type 1). The caller side speaks telnet as a BBS
client does and reads the screen through a terminal model that wraps the CTerm way (the cursor
moves on as soon as the last column is written), beside a VT one. Every wait is on output or on the program's exit."""
import fcntl
import os
import re
import select
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pty"))
from harness import load_pyte  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ANSWERS = os.path.join(ROOT, "docs", "answers-example.txt")
GOLDEN_FORM = os.path.join(ROOT, "tests", "data", "golden", "new_applicant.frm")
# Byte copies of the drop files a real BBS package (ENiGMA½) writes; see the README there.
SAMPLES = os.path.join(ROOT, "tests", "data", "door-samples")

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
IP, BRK, AYT = 244, 243, 246
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31
CLOSING_PROMPT = "Hit any key to return to system"
RECEIPT = "Your form has been received (receipt %s)."
LAST_LINE = "Vandrel, Zorva Admissions Administrator"  # the typical run's last line of text

pyte = load_pyte()


def answers(name=None):
    """The typical run's answer lines; `name` replaces the primary sysop's."""
    with open(ANSWERS) as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if name is not None:
        lines[lines.index("Marta Kessler")] = name
    return lines


def golden_form():
    with open(GOLDEN_FORM, "rb") as f:
        return f.read()


if pyte:
    class CTermScreen(pyte.Screen):
        """A BBS terminal: with autowrap on, writing the last column moves the cursor to the next
        row at once (and on the region's last row scrolls at once); with it off (CSI ? 7 l) the
        cursor stays in the last column. CSI 2 J also homes the cursor."""

        def draw(self, data):
            for ch in data:
                super().draw(ch)
                if self.cursor.x >= self.columns:
                    if pyte.modes.DECAWM in self.mode:
                        self.carriage_return()
                        self.index()
                    else:
                        self.cursor.x = self.columns - 1

        def erase_in_display(self, how=0, *args, **kwargs):
            super().erase_in_display(how, *args, **kwargs)
            if how == 2:
                self.cursor_position()


class Terminal:
    """The caller's terminal: the bytes the door sent, shown by a CTerm-wrap and a VT model."""

    def __init__(self, width=80, height=25):
        self.models = []
        self.streams = []
        if pyte:
            for cls in (CTermScreen, pyte.Screen):
                screen = cls(width, height)
                self.models.append(screen)
                self.streams.append(pyte.Stream(screen))
        self.raw = b""

    def feed(self, data):
        self.raw += data
        text = data.decode("latin-1")
        for stream in self.streams:
            stream.feed(text)

    def resize(self, width, height):
        for screen in self.models:
            screen.resize(height, width)

    def rows(self, which=0):
        if not self.models:
            return self.raw.decode("latin-1").split("\r\n")
        return [row.rstrip() for row in self.models[which].display]

    def text(self):
        return "\n".join(self.rows())

    def agree(self):
        """Both models show the same cells and cursor."""
        if len(self.models) < 2:
            return True
        a, b = self.models
        return a.display == b.display and (a.cursor.x, a.cursor.y) == (b.cursor.x, b.cursor.y)


class TelnetPeer:
    """The caller's telnet: agrees to what a BBS client agrees to, reports 80x25 by NAWS, and takes
    the commands out of what it receives."""

    def __init__(self, width=80, height=25, naws=True):
        self.width = width
        self.height = height
        self.naws = naws
        self.state = "data"
        self.verb = 0
        self.commands = []  # every command received, as (verb, option)
        self.sb = bytearray()

    def subnegotiation(self, body):
        """The answer to a subnegotiation received (its bytes between IAC SB and IAC SE)."""
        return b""

    def answer(self, verb, option):
        if verb == WILL:
            return bytes([IAC, DO if option in (ECHO, SGA, BINARY) else DONT, option])
        if verb == DO:
            if option == NAWS and self.naws:
                w, h = self.width, self.height
                size = bytes([w >> 8, w & 255, h >> 8, h & 255]).replace(b"\xff", b"\xff\xff")
                return bytes([IAC, WILL, NAWS, IAC, SB, NAWS]) + size + bytes([IAC, SE])
            return bytes([IAC, WILL if option in (SGA, BINARY) else WONT, option])
        return b""

    def take(self, data):
        """Returns (the screen's bytes, the answers to send)."""
        out = bytearray()
        reply = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self.verb = b
                    self.state = "verb"
                elif b == SB:
                    self.state = "sb"
                else:
                    self.commands.append((b, None))
                    self.state = "data"
            elif self.state == "verb":
                self.commands.append((self.verb, b))
                reply += self.answer(self.verb, b)
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sbiac"
                else:
                    self.sb.append(b)
            elif self.state == "sbiac":
                if b == SE:
                    reply += self.subnegotiation(bytes(self.sb))
                    self.sb = bytearray()
                    self.state = "data"
                else:
                    self.sb.append(b)
                    self.state = "sb"
        # The door sends CR NUL for a bare CR until BINARY is agreed.
        return bytes(out).replace(b"\r\x00", b"\r"), bytes(reply)


# The character set's question, and what the door writes to take it back.
REQUEST = b"\r\xc3\xa9\x1b[6n"  # from column 1 a two-byte UTF-8 character, then the cursor request
ERASE = b"\r\x1b[K"
NAME_UTF8 = "Jürgen Köhler".encode()
NAME_CP437 = "Jürgen Köhler".encode("cp437")  # J 81 rgen K 94 hler
CPR = re.compile(rb"\x1b\[6n")


class CharsetCaller(TelnetPeer):
    """A telnet caller that names its terminal (TERMINAL-TYPE IS `ttype`; None: WONT) and answers
    the cursor request with `column` (None: never)."""

    def __init__(self, ttype=None, column=None, **kwargs):
        super().__init__(**kwargs)
        self.ttype = ttype
        self.column = column
        self.asked = 0  # cursor requests seen

    def answer(self, verb, option):
        if option == TTYPE and verb == DO:
            return bytes([IAC, WILL if self.ttype else WONT, TTYPE])
        return super().answer(verb, option)

    def subnegotiation(self, body):
        if body == bytes([TTYPE, 1]) and self.ttype:
            return bytes([IAC, SB, TTYPE, 0]) + self.ttype.encode() + bytes([IAC, SE])
        return b""

    def take(self, data):
        out, reply = super().take(data)
        for _ in CPR.findall(out):
            self.asked += 1
            if self.column is not None:
                reply += b"\x1b[1;%dR" % self.column
        return out, reply


def name_lines(name):
    lines = [line.encode() for line in answers()]
    lines[lines.index(b"Marta Kessler")] = name
    return lines


def expected_form():
    return golden_form().replace(b"\r\nMarta Kessler\r\n", b"\r\n" + NAME_CP437 + b"\r\n", 1)


class CharsetChecks:
    """The checks of a call whose caller's character set the door learns (a unittest.TestCase mixin
    whose forms_written() gives {path: form bytes})."""

    def first_screen(self, call, answer_cpr=None):
        """Waits for the first screen; returns the seconds from the request to it (None: no request).
        `answer_cpr`: the column a caller without telnet answers the request with."""
        deadline = time.monotonic() + 10
        asked_at = None
        while time.monotonic() < deadline:
            if asked_at is None and REQUEST in call.term.raw:
                asked_at = time.monotonic()
                if answer_cpr is not None:
                    call.send(b"\x1b[1;%dR" % answer_cpr)
            if "Press any key to continue..." in call.term.text():
                break
            call.pump(0.01)
        call.wait_for("Press any key to continue...")
        if asked_at is None:
            return None
        raw = call.term.raw
        self.assertIn(REQUEST + ERASE, raw, "what the request wrote is erased before anything else")
        return time.monotonic() - asked_at

    def run_name(self, call, typed, utf8_out, answer_cpr=None):
        """The typical run with the primary sysop's name typed as `typed`; checks the output's set."""
        waited = self.first_screen(call, answer_cpr)
        # The probe leaves nothing: neither model shows what it wrote.
        for rows in (call.term.rows(0), call.term.rows(1)):
            self.assertFalse(any("Ã©" in row or "├" in row for row in rows), "\n".join(rows))
        call.send(b"".join(line + b"\r" for line in name_lines(typed)))
        self.assertEqual(call.leave(), 0, call.term.text())
        self.assertIn(LAST_LINE, call.term.text())
        self.assertEqual(list(self.forms_written().values()), [expected_form()])
        echoed = call.term.raw.split(ERASE, 1)[-1]
        if utf8_out:
            self.assertIn(NAME_UTF8, echoed)
            echoed.decode("utf-8")  # nothing but UTF-8 after the question
        else:
            self.assertIn(NAME_CP437, echoed)
            self.assertNotIn(b"\xc3", echoed)
        return waited


def door32(comm, handle, node, minutes=60, emulation=1, end="\r\n", rate=38400):
    lines = [str(comm), str(handle), str(rate), "Shanty BBS", "17", "Marta Kessler", "Marta", "30", str(minutes),
             str(emulation), str(node)]
    return end.join(lines) + end


def doorsys(node, seconds="", minutes=60, graphics="GR", port="COM1:", rate=0):
    lines = ["0"] * 52
    lines[0] = port
    lines[1] = str(rate)
    lines[3] = str(node)
    lines[17] = str(seconds)
    lines[18] = str(minutes)
    lines[19] = graphics
    lines[20] = "23"
    return "\r\n".join(lines) + "\r\n"


def door_args(name, joined=False):
    return ["--door=" + name] if joined else ["--door", name]


def dorinfo(port="COM1", emulation=2, minutes=60):
    """A DORINFOx.DEF as RemoteAccess writes it (13 lines); the node is in the file's name."""
    lines = ["SHANTY BBS", "VANDREL", "ZORVA", port, "19200 BAUD,N,8,1", "0", "MARTA", "KESSLER", "Harrow Falls",
             str(emulation), "30", str(minutes), "-1"]
    return "\r\n".join(lines) + "\r\n"


def chain(ansi=1, seconds=3600, rate="2400", port=1):
    """A CHAIN.TXT as WWIV writes it (31 lines): line 20 the rate or KB, 21 the COM port."""
    lines = ["17", "MARTA", "Marta Kessler", "", "41", "F", "0.00", "01/03/27", "80", "25", "30", "0", "0", str(ansi),
             "1", "%10d" % seconds, "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "SYSOP.LOG", str(rate), str(port),
             "Shanty BBS", "Vandrel", "30240", "0", "0", "0", "0", "0", "8N1", "0"]
    return "\r\n".join(lines) + "\r\n"


def pcboard(graphics="Y", connect=" 2400", minutes=60, node=7):
    """PCBOARD.SYS: PCBoard 14's record of 128 bytes, space-filled, integers little-endian."""
    record = bytearray(b" " * 128)

    def put(offset, data):
        record[offset:offset + len(data)] = data

    put(0, b"-1 0 0 0 -1")  # display, printer, page bell, caller alarm, sysop flag, error corrected
    put(11, graphics.encode("latin-1"))
    put(12, b"A")
    put(13, b"19200")
    put(18, connect.encode("latin-1"))
    put(23, (17).to_bytes(2, "little"))
    put(25, b"MARTA")
    put(40, b"SECRET")
    put(52, (500).to_bytes(2, "little"))
    put(54, (-12).to_bytes(2, "little", signed=True))
    put(56, b"08:20")
    put(61, (60).to_bytes(2, "little"))
    put(84, b"MARTA KESSLER")
    put(109, minutes.to_bytes(2, "little", signed=True))
    put(111, bytes([node]))
    put(112, b"00:00")
    put(125, b"1")
    return bytes(record)


def callinfo(graphics="COLOR", where="REMOTE", minutes=60):
    """A CALLINFO.BBS as Wildcat! 2.x writes it (36 lines): line 5 minutes left, 6 COLOR or MONO, 28
    LOCAL or REMOTE."""
    lines = ["MARTA KESSLER", "0", "HARROW FALLS", "30", str(minutes), graphics, "SECRET", "17", "0", "08:20",
             "08:20 01/04/27", "A", "0", "100", "0", "1000", "216-555-0190", "01/03/27 19:00", "EXPERT", "All",
             "01/01/27", "12", "25", "0", "0", "0", "8", where, "COM1", "07/07/70", "2400", "FALSE",
             "Normal Connection", "01/04/27 08:20", "1", "0"]
    return "\r\n".join(lines) + "\r\n"


# The drop files of the BBS packages, each with the caller on standard input and output:
# (the file's name for a node, the typical file).
PACKAGE_FILES = {
    "dorinfo": (lambda node: "DORINFO%d.DEF" % node, lambda: dorinfo()),
    "chain": (lambda node: "CHAIN.TXT", lambda: chain()),
    "pcboard": (lambda node: "PCBOARD.SYS", lambda: pcboard()),
    "callinfo": (lambda node: "CALLINFO.BBS", lambda: callinfo()),
}


class Call:
    """One caller on one node: the grelm process and the caller's end of the connection."""

    def __init__(self, proc, caller_fd, telnet, node_dir, close=None, width=80, height=25, write_fd=None):
        self.proc = proc
        self.fd = caller_fd
        self.wfd = caller_fd if write_fd is None else write_fd  # a pipe pair's other end
        self.telnet = TelnetPeer(width, height) if telnet else None
        self.term = Terminal(width, height)
        self.node_dir = node_dir
        self.sent = 0  # bytes the door sent, as they came off the wire
        self.gone = False
        self._close = close
        self.log = b""
        self.typed_at = 0.0
        self.waited_at_prompt = False

    # The caller's side.
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        view = memoryview(data)
        while view:
            n = os.write(self.wfd, view)
            view = view[n:]

    def pump(self, timeout=0.0):
        """Reads what the door sent within `timeout`; False once the connection is closed."""
        if self.gone:
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            self.gone = True
            return False
        self.sent += len(data)
        if self.telnet:
            data, reply = self.telnet.take(data)
            if reply:
                try:
                    self.send(reply)
                except OSError:
                    pass
        self.term.feed(data)
        return True

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        text = text.rstrip()  # rows are read without their trailing blanks
        while text not in self.term.text():
            left = deadline - time.monotonic()
            if left <= 0 or not self.pump(min(left, 0.2)) and text not in self.term.text():
                raise AssertionError("%r not shown; the screen:\n%s" % (text, self.term.text()))
        return True

    def wait_output(self, timeout=10.0):
        """Returns once the door sent something (or left)."""
        before = self.sent
        deadline = time.monotonic() + timeout
        while self.sent == before and time.monotonic() < deadline:
            if not self.pump(0.2):
                return

    def type_lines(self, lines, enter="\r", together=False):
        if together:
            self.send("".join(line + enter for line in lines))
            return
        for line in lines:
            self.send(line + enter)
            self.wait_output()

    def type_until_timeout(self, lines, every=0.3):
        """Types `lines`, one every `every` seconds, until the door shows "*Timeout*" or ends."""
        for line in lines:
            if self.proc.poll() is not None or "*Timeout*" in self.term.text():
                return
            self.send(line + "\r")
            self.wait_output(every)
            time.sleep(every)

    def type_at(self, data, baud):
        """Sends `data` as a line of `baud` delivers it: each byte one character time (ten bits)
        after the one before, reading the door's output meanwhile."""
        char_time = 10.0 / baud
        for byte in data:
            due = self.typed_at + char_time
            while not self.gone and time.monotonic() < due:
                self.pump(due - time.monotonic())
            if self.gone or self.proc.poll() is not None:
                return
            try:
                self.send(bytes([byte]))
            except OSError:
                return
            self.typed_at = time.monotonic()

    def hang_up(self):
        if self._close:
            self._close()
        else:
            os.close(self.fd)
        self.gone = True

    def resize(self, width, height):
        """The caller's window changes size: the BBS sets the pseudo-terminal's (SIGWINCH to the door)."""
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))
        self.term.resize(width, height)

    def line_settings_now(self):
        """The serial line's (the pty slave's) settings as they stand."""
        fd = os.open(self.line_name, os.O_RDWR | os.O_NOCTTY)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def wait_quiet(self, seconds):
        """Reads what the door sends for `seconds`, however much or little that is."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.pump(deadline - time.monotonic()):
            pass

    def row_above_the_prompt(self):
        """The screen's row just above the closing prompt's, or None when no prompt is shown."""
        rows = self.term.rows()
        for number in range(len(rows) - 1, 0, -1):
            if rows[number].startswith(CLOSING_PROMPT):
                return rows[number - 1]
        return None

    def leave(self, key=b"x", timeout=20.0, close=True, paused=False):
        """Takes the closing prompt with a key once its pause is over (`paused`: it is already), as
        a caller would, and reads to the door's exit; returns its status. A key that came too soon
        is thrown away by the prompt, so it is struck again while the door waits."""
        self.wait_for(CLOSING_PROMPT, timeout)
        if not paused:
            self.wait_quiet(0.7)  # the prompt's pause
        self.waited_at_prompt = self.proc.poll() is None  # the door did not end on its own
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and not self.gone and time.monotonic() < deadline:
            try:
                self.send(key)
            except OSError:
                break
            until = time.monotonic() + 1.5
            while self.proc.poll() is None and time.monotonic() < until and self.pump(0.05):
                pass
        return self.finish(close=close)

    def finish(self, timeout=20.0, close=True):
        """Reads until the door exits; returns its status. The caller's end is closed then, unless
        `close` is false."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            if not self.gone:
                self.pump(0.05)
            else:
                time.sleep(0.02)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the door did not end; the screen:\n%s" % self.term.text())
        while not self.gone and self.pump(0.05):
            pass
        if self.proc.stderr:
            self.log = self.proc.stderr.read()
            self.proc.stderr.close()
        if not self.gone and close:
            self.hang_up()
        return self.proc.returncode


class Bbs:
    """The stand-in: a listening socket on the loopback, node directories, a forms directory."""

    def __init__(self, binary, forms=None):
        self.binary = binary
        self.work = tempfile.mkdtemp(prefix="grelm-bbs-")
        self.forms = forms or os.path.join(self.work, "forms")
        os.makedirs(self.forms, exist_ok=True)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)

    def close(self):
        self.listener.close()

    def node_dir(self, node, line=None):
        path = os.path.join(self.work, "node%d" % node if line is None else "node%d-%d" % (node, line))
        os.makedirs(path, exist_ok=True)
        return path

    def connect(self, small_buffers=False):
        """A caller connects; returns (the caller's socket, the BBS's accepted one)."""
        caller = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if small_buffers:
            caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        caller.connect(self.listener.getsockname())
        conn, _ = self.listener.accept()
        if small_buffers:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        return caller, conn

    def start(self, how="telnet", node=1, args=(), drop=None, binary=None, env=None, small_buffers=False,
              minutes=60, emulation=1, seconds="", line=None, size=(80, 25), rate=None, joined=False,
              stderr=subprocess.PIPE, wrap=()):
        """Starts a call. `how`: "telnet" (DOOR32.SYS comm type 2, the socket inherited), "stdio"
        (DOOR32.SYS comm type 2 with a handle the door does not inherit, and --stdio), "doorsys"
        (DOOR.SYS, the socket as standard input and output), one of PACKAGE_FILES (a DORINFOx.DEF,
        CHAIN.TXT, PCBOARD.SYS or CALLINFO.BBS, the socket as standard input and output) or "serial" (comm type 1, a pty's
        slave). `drop` replaces the drop file's text; `line` gives the call a scratch directory of
        its own although it shares the node number; `joined` passes the drop file as --door=FILE;
        `stderr` is the door's standard error (a pipe the call reads at its end by default). `rate`:
        the serial line's rate in the drop file (DOOR32.SYS line 3, DOOR.SYS line 2); `wrap` is a
        command that runs the door (as another user, say)."""
        node_dir = self.node_dir(node, line)
        command = list(wrap) + [binary or self.binary]
        if how in ("serial", "doorsys-pty", "local"):
            # A pseudo-terminal pair stands for the line: the slave is the door's, the master the caller's.
            master, slave = os.openpty()
            if how == "serial":
                name = "door32.sys"
                text = drop or door32(1, slave, node, minutes, emulation, rate=rate or 38400)
                extra = {"pass_fds": [slave], "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL}
            elif how == "local":
                # The sysop at the console: the pty is the process's own terminal.
                name = "DOOR.SYS"
                text = drop or doorsys(node, seconds, minutes, "GR", port="COM0:")
                extra = {"stdin": slave, "stdout": slave}
                env = dict(env or os.environ, TERM="xterm")
            else:
                name = "DOOR.SYS"
                text = drop or doorsys(node, seconds, minutes, "GR" if emulation else "NG", rate=rate or 0)
                extra = {"stdin": slave, "stdout": slave}
            with open(os.path.join(node_dir, name), "w", newline="") as f:
                f.write(text)
            line_name = os.ttyname(slave)
            settings = termios.tcgetattr(slave)
            settings[4] = settings[5] = termios.B2400  # as a BBS might have set its line
            termios.tcsetattr(slave, termios.TCSANOW, settings)
            settings = termios.tcgetattr(slave)
            proc = subprocess.Popen(command + door_args(name, joined) + ["--forms", self.forms] + list(args),
                                    cwd=node_dir, stderr=stderr, env=env, **extra)
            os.close(slave)
            call = Call(proc, master, False, node_dir)
            call.line_name = line_name
            call.line_settings = settings
            return call
        if how == "pipe":
            # DOOR.SYS with a pipe each way as standard input and output (an inetd-style wrapper).
            to_door, door_in = os.pipe()
            door_out, from_door = os.pipe()
            with open(os.path.join(node_dir, "DOOR.SYS"), "w", newline="") as f:
                f.write(drop or doorsys(node, seconds, minutes, "GR" if emulation else "NG"))
            proc = subprocess.Popen(command + ["--door", "DOOR.SYS", "--forms", self.forms] + list(args), cwd=node_dir,
                                    stderr=subprocess.PIPE, env=env, stdin=to_door, stdout=from_door)
            os.close(to_door)
            os.close(from_door)

            def close():
                os.close(door_in)
                os.close(door_out)
            return Call(proc, door_out, False, node_dir, close=close, write_fd=door_in)
        caller, conn = self.connect(small_buffers)
        fd = conn.fileno()
        if how == "telnet":
            name = "door32.sys"
            text = drop or door32(2, fd, node, minutes, emulation)
            extra = {"pass_fds": [fd], "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL}
        elif how == "stdio":
            name = "door32.sys"
            text = drop or door32(2, 999, node, minutes, emulation)
            args = ["--stdio"] + list(args)
            extra = {"stdin": conn, "stdout": conn}
        elif how in PACKAGE_FILES:
            name = PACKAGE_FILES[how][0](node)
            text = drop or PACKAGE_FILES[how][1]()
            extra = {"stdin": conn, "stdout": conn}
        else:
            name = "DOOR.SYS"
            text = drop or doorsys(node, seconds, minutes, "GR" if emulation else "NG")
            extra = {"stdin": conn, "stdout": conn}
        with open(os.path.join(node_dir, name), "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("latin-1"))
        proc = subprocess.Popen(command + door_args(name, joined) + ["--forms", self.forms] + list(args),
                                cwd=node_dir, stderr=stderr, env=env, **extra)
        conn.close()
        call = Call(proc, caller.fileno(), how == "telnet", node_dir, close=caller.close, width=size[0],
                    height=size[1])
        call.socket = caller
        return call

    def start_on_pty(self, name, text, node=1, args=(), size=(80, 25), env=None):
        """Starts a call as a BBS that runs every door on a pseudo-terminal does (ENiGMA½ with
        node-pty): the door leads a session of its own whose controlling terminal is the slave,
        sized to the caller's window, as its standard input, output and error, with the BBS's
        environment (TERM=xterm, a UTF-8 locale). The caller's bytes reach the master unconverted.
        `text`: the drop file's bytes, written as `name` in the node's directory."""
        node_dir = self.node_dir(node)
        with open(os.path.join(node_dir, name), "wb") as f:
            f.write(text)
        master, slave = os.openpty()
        width, height = size
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))
        environment = dict(os.environ if env is None else env, TERM="xterm", LANG="C.UTF-8")
        for variable in ("LC_ALL", "LC_CTYPE"):
            environment.pop(variable, None)
        proc = subprocess.Popen([self.binary] + door_args(name) + ["--forms", self.forms] + list(args),
                                cwd=node_dir, env=environment, stdin=slave, stdout=slave, stderr=slave,
                                start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        call = Call(proc, master, False, node_dir, width=width, height=height)
        call.master = master
        return call

    def forms_written(self):
        """{call directory: form bytes} for every form in the forms directory."""
        found = {}
        for entry in sorted(os.listdir(self.forms)):
            path = os.path.join(self.forms, entry)
            for name in os.listdir(path):
                with open(os.path.join(path, name), "rb") as f:
                    found[os.path.join(entry, name)] = f.read()
        return found
