#!/usr/bin/env python3
"""The benchmark of grelm: runs the program in fresh 80x25 pseudo-terminals and measures what it
writes per key, how fast it starts and answers, how much memory it holds and whether it sleeps
when idle. Prints a markdown table and writes it into docs/performance.md.

    python3 bench/run_bench.py build/grelm

Standard library only. Linux only: it reads /proc/PID/{io,stat,status,syscall} of the programs
it starts (run it as the owner of those processes, or as root).
"""
import argparse
import datetime
import fcntl
import os
import platform
import re
import select
import shlex
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLS = 25, 80
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
ANSWERS = os.path.join(REPO, "docs", "answers-example.txt")
DOC = os.path.join(REPO, "docs", "performance.md")
BEGIN, END = "<!-- bench:begin -->", "<!-- bench:end -->"

ENTER, ESC, BACKSPACE = b"\r", b"\x1b", b"\x7f"
HOME, INSERT = b"\x1b[H", b"\x1b[2~"  # as xterm sends them
SYS_POLL, SYS_PPOLL, SYS_READ = 7, 271, 0
FOREVER = (0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF)  # poll's time-out of -1 as /proc/PID/syscall shows it
TICK = os.sysconf("SC_CLK_TCK")

# The programs run with a fixed, small environment so that runs compare.
ENV = {"PATH": "/usr/bin:/bin", "HOME": "/tmp", "TERM": "xterm", "LANG": "C.UTF-8"}


def now():
    return time.perf_counter()


def median(values):
    return statistics.median(values) if values else float("nan")


# --- /proc -----------------------------------------------------------------------------------

def proc_io(pid):
    with open("/proc/%d/io" % pid) as f:
        return {k: int(v) for k, v in (line.split(":") for line in f)}


def proc_status(pid):
    with open("/proc/%d/status" % pid) as f:
        return dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)


def proc_kib(status, key):
    return int(status[key].split()[0])


def proc_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def proc_switches(pid):
    s = proc_status(pid)
    return int(s["voluntary_ctxt_switches"]) + int(s["nonvoluntary_ctxt_switches"])


def waiting_for_input(pid):
    """True when the process is blocked waiting for input with no time-out running."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            parts = f.read().split()
    except OSError:
        return True  # gone
    if not parts or parts[0] == "running" or parts[0] == "-1":
        return False
    nr = int(parts[0])
    if nr == SYS_POLL:
        return int(parts[3], 16) in FOREVER
    if nr == SYS_PPOLL:
        return int(parts[3], 16) == 0  # no timespec: no time-out
    return nr == SYS_READ


# --- a program in a pseudo-terminal ------------------------------------------------------------

def open_pty():
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    return master, slave


class Pty:
    """One program in a fresh pseudo-terminal of its own, as the session leader with the
    terminal as its controlling terminal."""

    def __init__(self, argv, cwd, env=None):
        self.master, slave = open_pty()
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
                   (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
        here = os.getcwd()
        os.chdir(cwd)
        try:
            self.started = now()
            self.pid = os.posix_spawn(argv[0], argv, env or ENV, file_actions=actions, setsid=True)
        finally:
            os.chdir(here)
        os.close(slave)
        self.status = None
        self.log = bytearray()
        self.last_io = {"syscr": 0, "syscw": 0, "wchar": 0}

    def read(self, timeout):
        """What arrives within `timeout` seconds, after the first byte; b"" if nothing."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return b""
        try:
            data = os.read(self.master, 1 << 16)
        except OSError:
            return b""
        self.log += data
        return data

    def first_byte(self, timeout=5.0):
        """Seconds from the spawn to the first byte of output."""
        select.select([self.master], [], [], timeout)
        at = now()
        self.read(0)
        return at - self.started

    def io(self):
        """The process's I/O counters; once it has exited, the last ones read."""
        try:
            self.last_io = proc_io(self.pid)
        except OSError:
            pass
        return self.last_io

    def alive(self):
        if self.status is not None:
            return False
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid == 0:
            return True
        self.status = status
        return False

    def settle(self, before=None, timeout=5.0):
        """Reads until the program waits for input again (blocked with no time-out, after reading
        since `before`) and every byte it wrote has arrived. Returns (bytes, time of the last)."""
        out = bytearray()
        last = now()
        start_io = before or {"syscr": -1, "wchar": 0}
        deadline = now() + timeout
        quiet_since = None
        while True:
            data = self.read(0.0005)
            if data:
                out += data
                last = now()
                quiet_since = None
                continue
            if not self.alive():
                while True:
                    data = self.read(0.01)
                    if not data:
                        return bytes(out), last
                    out += data
                    last = now()
            # The counters on both sides of the look at the wait: equal, they belong to this wait
            # and not to the one the key woke the program from.
            io = self.io()
            if waiting_for_input(self.pid) and self.io() == io:
                if io["syscr"] > start_io["syscr"]:
                    # wchar counts every byte written; file writes are the only other output,
                    # so a shortfall that stays is not the terminal's.
                    if len(out) >= io["wchar"] - start_io["wchar"]:
                        return bytes(out), last
                    quiet_since = quiet_since or now()
                    if now() - quiet_since > 0.1:
                        return bytes(out), last
            if now() > deadline:
                raise TimeoutError("no settled output; got %r" % bytes(out[-200:]))

    def key(self, data):
        """Sends one key (or any bytes in one write) and returns what the program wrote for it,
        and how many writes that took."""
        before = self.io()
        os.write(self.master, data)
        out, _ = self.settle(before)
        return out, self.io()["syscw"] - before["syscw"]

    def idle(self, seconds):
        """CPU ticks, context switches and bytes written over `seconds` of no input."""
        ticks, switches = proc_ticks(self.pid), proc_switches(self.pid)
        end = now() + seconds
        out = bytearray()
        while now() < end:
            out += self.read(end - now())
        return proc_ticks(self.pid) - ticks, proc_switches(self.pid) - switches, len(out)

    def finish(self, timeout=5.0):
        end = now() + timeout
        while self.alive():
            self.read(0.01)
            if now() > end:
                self.kill()
                break
        return self.status

    def kill(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            _, self.status = os.waitpid(self.pid, 0)

    def close(self):
        self.kill()
        os.close(self.master)


# --- where the cursor goes: enough of a terminal to see scrolls ------------------------------------

CSI = re.compile(rb"\x1b\[([0-9;?]*)([@-~])")


class RowTracker:
    """Follows the cursor through the sequences the terminal back end uses and notes, for each
    chunk of output, the line feeds that scrolled and the rows that got text."""

    def __init__(self):
        self.row, self.col, self.wrap = 0, 0, False
        self.bottom = ROWS - 1

    def feed(self, data):
        scrolls, rows, text_after_scroll = 0, set(), bytearray()
        i = 0
        while i < len(data):
            b = data[i]
            m = CSI.match(data, i) if b == 0x1B else None
            if m:
                params, final = m.group(1).decode(), m.group(2).decode()
                nums = [int(p) if p.isdigit() else 0 for p in params.lstrip("?").split(";")] if params else []
                n = nums[0] if nums and nums[0] else 1
                if final == "H":
                    self.row = (nums[0] if nums and nums[0] else 1) - 1
                    self.col = (nums[1] if len(nums) > 1 and nums[1] else 1) - 1
                elif final == "r":
                    self.bottom = (nums[1] - 1) if len(nums) > 1 else ROWS - 1
                    self.row, self.col = 0, 0
                elif final == "C":
                    self.col = min(COLS - 1, self.col + n)
                elif final == "D":
                    self.col = max(0, self.col - n)
                elif final == "G":
                    self.col = n - 1
                if final in "HrCDG":
                    self.wrap = False
                i = m.end()
                continue
            if b == 0x0D:
                self.col, self.wrap = 0, False
            elif b == 0x0A:
                if self.row == self.bottom:
                    scrolls += 1
                    text_after_scroll = bytearray()
                elif self.row < ROWS - 1:
                    self.row += 1
                self.wrap = False
            elif b == 0x08:
                self.col, self.wrap = max(0, self.col - 1), False
            elif b >= 0x20:
                if self.wrap:
                    self.col, self.wrap = 0, False
                    if self.row == self.bottom:
                        scrolls += 1
                        text_after_scroll = bytearray()
                    else:
                        self.row += 1
                rows.add(self.row)
                if scrolls:
                    text_after_scroll.append(b)
                if self.col == COLS - 1:
                    self.wrap = True
                else:
                    self.col += 1
            i += 1
        return scrolls, rows, bytes(text_after_scroll)


# --- the typical run -----------------------------------------------------------------------------

def answer_lines():
    with open(ANSWERS, "rb") as f:
        text = f.read()
    lines = text.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def text_entry_lines(lines):
    """The indexes of the answers that are names rather than replies: the first two are where
    the editing keys and the lone Esc are tried (the first is the sysop's name, on a row of its
    own with room for 40 characters)."""
    return [i for i, line in enumerate(lines) if len(line) > 3]


def all_keys():
    """The whole typical run as keys: each line typed, then Enter (LF becomes CR)."""
    return b"".join(line + ENTER for line in answer_lines())


def piped_form(grelm):
    """The form of a run that reads the answers file from a pipe: the reference for the others."""
    work = tempfile.mkdtemp(prefix="grelm-bench-")
    try:
        with open(ANSWERS, "rb") as answers:
            subprocess.run([grelm], stdin=answers, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           cwd=work, env=ENV, timeout=30)
        return read_forms(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def read_forms(work):
    forms = {}
    for name in sorted(os.listdir(work)):
        if name.endswith(".FRM"):
            with open(os.path.join(work, name), "rb") as f:
                forms[name] = f.read()
    return forms


# --- the measurements -------------------------------------------------------------------------

TYPED = b"The quick brown fox jumps over a lazy do"  # 40 ASCII characters
assert len(TYPED) == 40


def interactive_run(grelm, bare, idle_seconds, expected_form):
    """One whole typical run typed key by key, with the keystroke, idle, Esc and memory figures
    taken on the way."""
    r = {}
    lines = answer_lines()
    work = tempfile.mkdtemp(prefix="grelm-bench-")
    p = Pty([grelm], work)
    tracker = RowTracker()
    try:
        tracker.feed(p.settle()[0])  # the first screen, at a key wait
        r["first_screen_writes"] = p.io()["syscw"]
        r["idle_key"] = p.idle(idle_seconds)

        def key(data):
            out, writes = p.key(data)
            return out, writes, tracker.feed(out)

        key(lines[0] + ENTER)
        r["hwm_first_entry"] = proc_kib(proc_status(p.pid), "VmHWM")
        r["idle_prompt"] = p.idle(idle_seconds)  # "Have you read GRELM.DOC (Y/N)? "

        scrolls = []
        text_entries = text_entry_lines(lines)
        for index, line in enumerate(lines[1:], start=1):
            if index == len(lines) - 1:
                # The last pause: the form is written, the program's peak is behind it.
                r["hwm"] = proc_kib(proc_status(p.pid), "VmHWM")
                r["rss_parts"] = {k: proc_kib(proc_status(p.pid), k) for k in ("RssAnon", "RssFile")}
                r["bare_hwm"] = bare_memory(bare, work)
            if index == text_entries[0]:
                r.update(edit_keys(key))
            if index == text_entries[1]:
                r["esc"] = lone_esc(p, tracker)
            if scrolls and "typed_scroll" not in r and tracker.row == tracker.bottom:
                r["typed_scroll"] = typed_scroll(key, tracker)
            for ch in line:
                key(bytes([ch]))
            out, writes, (n, rows, text) = key(ENTER)
            if n == 1:
                scrolls.append((out, writes, rows, text))
        p.finish()
        r["status"] = p.status
        r["form_same"] = read_forms(work) == expected_form
        r["scrolls"] = scrolls
    finally:
        p.close()
        shutil.rmtree(work, ignore_errors=True)
    return r


def edit_keys(key):
    """At an empty entry: 40 characters typed at its end, Backspace there, then Home, Ins and one
    character at its start. Leaves the entry blank again."""
    r = {"typed": []}
    for ch in TYPED:
        out, writes, _ = key(bytes([ch]))
        r["typed"].append((len(out), writes))
    out, writes, _ = key(BACKSPACE)
    r["backspace"] = (out, writes)
    key(TYPED[-1:])
    r["home"] = key(HOME)[:2]
    r["insert"] = key(INSERT)[:2]
    r["insert_char"] = key(b"X")[:2]
    key(ESC)  # blank it again; the Esc wait passes inside settle
    return r


def typed_scroll(key, tracker):
    """At an entry on the text area's last row: characters up to its last column, where the
    cursor moves on and the area scrolls. Returns that key's output and writes; leaves the entry
    blank again."""
    found = None
    for _ in range(COLS + 1):
        out, writes, (n, rows, _) = key(b"x")
        if n:
            found = (out, writes, rows)
            break
    key(ESC)
    return found


def lone_esc(p, tracker, tries=5):
    """Ten characters, then a lone Esc: seconds until the blanking arrives."""
    times = []
    for _ in range(tries):
        for ch in b"0123456789":
            tracker.feed(p.key(bytes([ch]))[0])
        before = p.io()
        sent = now()
        os.write(p.master, ESC)
        select.select([p.master], [], [], 1.0)
        times.append(now() - sent)
        out, _ = p.settle(before)
        tracker.feed(out)
    return times


def bare_memory(bare, work):
    """The bare program's VmHWM (KiB) while it waits after its one line. (Not ru_maxrss: a child
    spawned with a shared address space inherits the spawner's peak.)"""
    b = Pty([bare, "--wait"], work)
    try:
        b.first_byte()
        deadline = now() + 5
        while not waiting_for_input(b.pid) and now() < deadline:
            time.sleep(0.001)
        hwm = proc_kib(proc_status(b.pid), "VmHWM")
        os.write(b.master, b"\n")
        b.finish()
        return hwm
    finally:
        b.close()


def startup(grelm, bare, pairs):
    """Spawn to first byte for the bare program and grelm, alternating, each in a fresh pty; the
    first pair warms the caches and is dropped. grelm also: spawn to the whole first screen (its
    last byte, once it waits for a key)."""
    work = tempfile.mkdtemp(prefix="grelm-bench-")
    bare_t, grelm_t, screen_t = [], [], []
    try:
        for i in range(pairs + 1):
            # Which goes first alternates too, so neither always follows the other.
            for which in ("bare", "grelm") if i % 2 else ("grelm", "bare"):
                if which == "bare":
                    b = Pty([bare], work)
                    tb = b.first_byte()
                    b.finish()
                    b.close()
                else:
                    g = Pty([grelm], work)
                    tg = g.first_byte()
                    _, last = g.settle()
                    g.close()
            if i:
                bare_t.append(tb)
                grelm_t.append(tg)
                screen_t.append(last - g.started)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return bare_t, grelm_t, screen_t


def typed_ahead(grelm, expected_form):
    """Every key of the typical run written to the pty before the program is exec'd. Returns
    (seconds from the go to the exit, exit status, same form as the piped run)."""
    work = tempfile.mkdtemp(prefix="grelm-bench-")
    master, slave = open_pty()
    name = os.ttyname(slave)
    go_r, go_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(go_w)
            os.close(master)
            os.setsid()
            fd = os.open(name, os.O_RDWR)  # the controlling terminal now
            for target in (0, 1, 2):
                os.dup2(fd, target)
            os.read(go_r, 1)
            os.chdir(work)
            os.execve(grelm, [grelm], ENV)
        finally:
            os._exit(127)
    os.close(go_r)
    try:
        keys = all_keys()
        os.write(master, keys)  # the line discipline holds them (and echoes them, as a terminal would)
        pidfd = os.pidfd_open(pid)
        while select.select([master], [], [], 0.01)[0]:
            os.read(master, 1 << 16)  # the echo of the keys: not the program's
        go = now()
        os.write(go_w, b"x")
        os.close(slave)
        status = None
        while status is None:
            ready, _, _ = select.select([master, pidfd], [], [], 10)
            if not ready:
                os.kill(pid, signal.SIGKILL)
            if pidfd in ready:
                done = now()
                _, status = os.waitpid(pid, 0)
            if master in ready:
                try:
                    os.read(master, 1 << 16)
                except OSError:
                    pass
        os.close(pidfd)
        return done - go, status, read_forms(work) == expected_form
    finally:
        os.close(go_w)
        os.close(master)
        shutil.rmtree(work, ignore_errors=True)


PASTE_SIZES = (16, 32, 64)  # KiB


def paste_run(grelm, reps):
    """Pastes of 16, 32 and 64 KiB into the sysop name entry, interleaved, each written in one go;
    time from the first byte written to the last byte of the echo once the program waits again."""
    lines = answer_lines()
    work = tempfile.mkdtemp(prefix="grelm-bench-")
    p = Pty([grelm], work)
    results = {size: [] for size in PASTE_SIZES}
    try:
        p.settle()
        for line in lines[: text_entry_lines(lines)[0]]:
            p.key(line + ENTER)
        pattern = bytes(range(0x61, 0x7B)) + b" "
        for _ in range(reps):
            for size in PASTE_SIZES:
                data = (pattern * (size * 1024 // len(pattern) + 1))[: size * 1024]
                before = p.io()
                out = bytearray()
                start = now()
                last = start
                view = memoryview(data)
                # Non-blocking, so that a full input queue never keeps the echo from being read.
                flags = fcntl.fcntl(p.master, fcntl.F_GETFL)
                fcntl.fcntl(p.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
                while view:
                    readable, writable, _ = select.select([p.master], [p.master], [], 5)
                    if writable:
                        try:
                            view = view[os.write(p.master, view[:4096]):]
                        except BlockingIOError:
                            pass
                    if readable:
                        echo = p.read(0)
                        if echo:
                            out += echo
                            last = now()
                fcntl.fcntl(p.master, fcntl.F_SETFL, flags)
                rest, rest_last = p.settle(before, timeout=30)
                if rest:
                    out += rest
                    last = rest_last
                after = p.io()
                results[size].append({
                    "seconds": last - start,
                    "bytes": len(out), "bells": out.count(b"\a"),
                    "writes": after["syscw"] - before["syscw"], "reads": after["syscr"] - before["syscr"]})
                p.key(ESC)
    finally:
        p.close()
        shutil.rmtree(work, ignore_errors=True)
    return results


# --- the piped run, its writes and its floor ----------------------------------------------------

def spawn_piped(argv, cwd, answers_fd, out_fd):
    """Starts `argv` with the answers on stdin and stdout to `out_fd`; returns its pid."""
    actions = [(os.POSIX_SPAWN_DUP2, answers_fd, 0), (os.POSIX_SPAWN_DUP2, out_fd, 1),
               (os.POSIX_SPAWN_DUP2, out_fd, 2)]
    here = os.getcwd()
    os.chdir(cwd)
    try:
        return os.posix_spawn(argv[0], argv, ENV, file_actions=actions)
    finally:
        os.chdir(here)


def piped_once(argv, work):
    """One run reading docs/answers-example.txt from a file and writing to a file in `work`.
    Returns (seconds from the spawn to the exit, writes made, transcript, forms)."""
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))
    out_path = os.path.join(work, "transcript.txt")
    answers = os.open(ANSWERS, os.O_RDONLY)
    out = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        start = now()
        pid = spawn_piped(argv, work, answers, out)
        # Still a zombie, its counters can be read.
        os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
        seconds = now() - start
        writes = proc_io(pid)["syscw"]
        os.waitpid(pid, 0)
    finally:
        os.close(answers)
        os.close(out)
    with open(out_path, "rb") as f:
        transcript = f.read()
    os.unlink(out_path)
    return seconds, writes, transcript, read_forms(work)


def tmpfs_dir():
    """A scratch directory on tmpfs (/dev/shm), or the temporary directory when there is none."""
    base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    return tempfile.mkdtemp(prefix="grelm-bench-", dir=base)


def c_literal(data):
    return "".join("\\x%02x" % b for b in data)


def build_piped_ref(grelm, into):
    """The static C program that writes what a piped run of grelm writes, each file in one write."""
    work = tmpfs_dir()
    try:
        _, _, transcript, forms = piped_once([grelm], work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    (name, form), = forms.items()
    with open(os.path.join(into, "payload.h"), "w") as f:
        f.write('static const char transcript[] = "%s";\n' % c_literal(transcript))
        f.write('static const char form_name[] = "%s";\n' % name)
        f.write('static const char form[] = "%s";\n' % c_literal(form))
    shutil.copy(os.path.join(HERE, "piped_ref.c"), into)
    out = os.path.join(into, "piped_ref")
    cc = shutil.which("cc") or shutil.which("gcc") or "cc"
    subprocess.run([cc, "-O2", "-static", os.path.join(into, "piped_ref.c"), "-o", out], check=True)
    return out, transcript, forms


def piped_runs(grelm, ref, pairs, expected):
    """grelm and the static C floor, piped, alternating, on tmpfs; the first pair is dropped."""
    work = tmpfs_dir()
    g_t, r_t, writes, same = [], [], [], True
    try:
        for i in range(pairs + 1):
            for which in ("ref", "grelm") if i % 2 else ("grelm", "ref"):
                if which == "grelm":
                    t, w, transcript, forms = piped_once([grelm], work)
                    same = same and (transcript, forms) == expected
                    tg = t
                    writes.append(w)
                else:
                    t, _, transcript, forms = piped_once([ref], work)
                    same = same and (transcript, forms) == expected
                    tr = t
            if i:
                g_t.append(tg)
                r_t.append(tr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return {"grelm": g_t, "ref": r_t, "writes": writes, "same": same,
            "on_tmpfs": work.startswith("/dev/shm/")}


# --- the door: a telnet caller on a socket ------------------------------------------------------

# What a BBS client answers to the door's opening: DO ECHO, DO SGA, WILL SGA, WILL NAWS with 80x25,
# DO BINARY, WILL BINARY.
# A CTerm-style client: DO ECHO, DO SGA, WILL SGA, WILL NAWS with 80x25, DO and WILL BINARY, WONT TERMINAL-TYPE, and
# its answer to the character-set question (the cursor two columns on: code page 437), so the first screen
# waits for nothing the client could not give at once.
CLIENT_ANSWERS = bytes([255, 253, 1, 255, 253, 3, 255, 251, 3, 255, 251, 31, 255, 250, 31, 0, 80, 0, 25, 255, 240,
                        255, 253, 0, 255, 251, 0, 255, 252, 24]) + b"\x1b[1;3R"


class DoorCall(Pty):
    """grelm as a door for one caller on a loopback socket it inherits (DOOR32.SYS comm type 2),
    with no idle time and no time limit, so that its waits are poll's without a time-out. The
    caller's end of the socket stands where a pty's master would."""

    def __init__(self, grelm, work, listener, node=1, answers=True):
        caller = socket.create_connection(listener.getsockname())
        conn, _ = listener.accept()
        with open(os.path.join(work, "door32.sys"), "w") as f:
            f.write("\r\n".join(["2", str(conn.fileno()), "38400", "Bench", "1", "Caller", "Caller", "30", "0",
                                 "1", str(node)]) + "\r\n")
        os.set_inheritable(conn.fileno(), True)
        null = os.open(os.devnull, os.O_RDWR)
        actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
        here = os.getcwd()
        os.chdir(work)
        try:
            self.started = now()
            self.pid = os.posix_spawn(grelm, [grelm, "--door", "door32.sys", "--idle", "0", "--forms", work],
                                      ENV, file_actions=actions)
        finally:
            os.chdir(here)
        os.close(null)
        conn.close()
        self.socket = caller
        self.master = caller.fileno()
        self.status = None
        self.log = bytearray()
        self.last_io = {"syscr": 0, "syscw": 0, "wchar": 0}
        if answers:
            os.write(self.master, CLIENT_ANSWERS)

    def close(self):
        self.kill()
        self.socket.close()


def door_forms(work):
    found = {}
    for entry in os.listdir(work):
        path = os.path.join(work, entry)
        if os.path.isdir(path):
            for name in os.listdir(path):
                with open(os.path.join(path, name), "rb") as f:
                    found[name] = f.read()
    return found


CLOSING_PROMPT = b"Hit any key to return to system"


def typical_bytes(p, lines):
    """Bytes and writes for a whole typical run typed key by key on `p`, each key once the
    program waits again."""
    out, _ = p.settle()
    total, writes = len(out), p.io()["syscw"]
    keys = [bytes([ch]) for line in lines for ch in line + ENTER]
    for key in keys[:-1]:
        data, _ = p.key(key)
        total += len(data)
    if isinstance(p, DoorCall):
        # A door's call ends at the closing prompt: its bytes count, and a key after its pause ends it.
        os.write(p.master, keys[-1])
        data = b""
        deadline = time.monotonic() + 10
        while CLOSING_PROMPT not in data and time.monotonic() < deadline:
            data += p.read(0.05)
        time.sleep(0.8)
        data += p.read(0.05)
        total += len(data)
        os.write(p.master, b"x")
    else:
        data, _ = p.key(keys[-1])
        total += len(data)
    p.finish()
    return total, p.io()["syscw"] - writes


def door_runs(grelm, expected_form, starts):
    """The door's figures: start-up to the first screen on the socket, bytes sent for the typical
    run beside the same run on a pty, and 50 calls at once."""
    lines = answer_lines()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    r = {"start": [], "start_whole": []}
    try:
        for _ in range(starts + 1):
            work = tempfile.mkdtemp(prefix="grelm-bench-door-")
            p = DoorCall(grelm, work, listener)
            try:
                first = p.first_byte()
                _, last = p.settle()
                r["start"].append(first)
                r["start_whole"].append(last - p.started)
            finally:
                p.close()
                shutil.rmtree(work, ignore_errors=True)
        r["start"] = r["start"][1:]
        r["start_whole"] = r["start_whole"][1:]

        work = tempfile.mkdtemp(prefix="grelm-bench-door-")
        p = DoorCall(grelm, work, listener)
        try:
            r["door_bytes"], r["door_writes"] = typical_bytes(p, lines)
            r["door_status"] = p.status
            r["door_form_same"] = door_forms(work) == expected_form
        finally:
            p.close()
            shutil.rmtree(work, ignore_errors=True)
        work = tempfile.mkdtemp(prefix="grelm-bench-")
        p = Pty([grelm], work)
        try:
            r["pty_bytes"], r["pty_writes"] = typical_bytes(p, lines)
        finally:
            p.close()
            shutil.rmtree(work, ignore_errors=True)

        work = tempfile.mkdtemp(prefix="grelm-bench-door-")
        script = b"".join(line + ENTER for line in lines)
        calls = []
        try:
            start = now()
            for node in range(1, 51):
                node_dir = os.path.join(work, "node%d" % node)
                os.mkdir(node_dir)
                calls.append(DoorCall(grelm, node_dir, listener, node))
            for call in calls:
                os.write(call.master, script)
            # Each call ends at its closing prompt, which takes a key only after its pause: the
            # time is to the last prompt, then every call gets its key.
            for call in calls:
                deadline = time.monotonic() + 30
                while CLOSING_PROMPT not in call.log and time.monotonic() < deadline and call.alive():
                    call.read(0.05)
            r["fifty"] = now() - start
            time.sleep(0.8)
            for call in calls:
                if call.alive():
                    os.write(call.master, b"x")
            for call in calls:
                call.finish(timeout=30)
            r["fifty_ok"] = all(os.WIFEXITED(c.status) and os.WEXITSTATUS(c.status) == 0 for c in calls) and all(
                door_forms(os.path.join(work, "node%d" % n)) == expected_form for n in range(1, 51))
        finally:
            for call in calls:
                call.close()
            shutil.rmtree(work, ignore_errors=True)
    finally:
        listener.close()
    return r


# --- instructions per typed key under valgrind ------------------------------------------------------

BREAK = b"\x1c"  # Ctrl+\\


def callgrind_run(grelm, keys):
    """The program under callgrind in a pty: to the sysop name entry, `keys` typed there one at a
    time, each once the program waits again, then BREAK and a key. Returns the instructions
    executed."""
    valgrind = shutil.which("valgrind")
    work = tempfile.mkdtemp(prefix="grelm-bench-")
    out_file = os.path.join(work, "callgrind.out")
    p = Pty([valgrind, "-q", "--tool=callgrind", "--callgrind-out-file=" + out_file, grelm], work)
    try:
        lines = answer_lines()
        p.settle(timeout=60)
        for line in lines[: text_entry_lines(lines)[0]]:
            p.key(line + ENTER)
        for key in keys:
            p.key(key)
        p.key(BREAK)
        os.write(p.master, b"x")
        p.finish(timeout=60)
        with open(out_file) as f:
            text = f.read()
        m = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
        return int(m.group(1))
    finally:
        p.close()
        shutil.rmtree(work, ignore_errors=True)


# 'a' and Backspace in turn at the empty entry: each key changes the row and moves the cursor back.
ALTERNATING = [b"a" if i % 2 == 0 else BACKSPACE for i in range(40)]
KEY_GOALS = {"per_key": 4000, "per_key_alternating": 5000}


def instructions_per_key(grelm):
    """The instructions of 40 keys, from runs that differ only in them: the same input in the
    same order, so the count is exact and repeats. Typed at the end of the entry, and 'a' and
    Backspace alternating."""
    if not shutil.which("valgrind"):
        return None
    base = callgrind_run(grelm, [])
    typed = callgrind_run(grelm, [bytes([c]) for c in TYPED])
    alternating = callgrind_run(grelm, ALTERNATING)
    return {"base": base, "typed": typed, "per_key": (typed - base) / len(TYPED),
            "alternating": alternating, "per_key_alternating": (alternating - base) / len(ALTERNATING)}


# --- bytes without background-colour erase -------------------------------------------------------

SCREEN_TERM = "screen.xterm-256color"  # GNU screen's type in an xterm: no bce
SCREEN_GOAL = 1.5


def bce_bytes(grelm, expected_form):
    """The typical run typed key by key under TERM=xterm and under GNU screen's type, where
    erased cells must be painted: the bytes of each."""
    r = {}
    for name, term in (("xterm", "xterm"), ("screen", SCREEN_TERM)):
        work = tempfile.mkdtemp(prefix="grelm-bench-")
        p = Pty([grelm], work, dict(ENV, TERM=term))
        try:
            r[name] = typical_bytes(p, answer_lines())
            r[name + "_ok"] = read_forms(work) == expected_form and p.status is not None and \
                os.WIFEXITED(p.status) and os.WEXITSTATUS(p.status) == 0
        finally:
            p.close()
            shutil.rmtree(work, ignore_errors=True)
    return r


# --- memory at the first entry -------------------------------------------------------------------

RSS_GOAL_KIB = 1200


def first_entry_rss(grelm, runs):
    """VmHWM (KiB) at the first prompt, after the banner's pause, in `runs` fresh runs."""
    values = []
    for _ in range(runs):
        work = tempfile.mkdtemp(prefix="grelm-bench-")
        p = Pty([grelm], work)
        try:
            p.settle()
            p.key(answer_lines()[0] + ENTER)
            values.append(proc_kib(proc_status(p.pid), "VmHWM"))
        finally:
            p.kill()
            p.close()
            shutil.rmtree(work, ignore_errors=True)
    return values


# --- the bare reference program -------------------------------------------------------------------

def build_flags(grelm):
    """The compiler and flags grelm was built with, from its CMake build directory."""
    build = os.path.dirname(os.path.abspath(grelm))
    flags_make = os.path.join(build, "CMakeFiles", "grelm.dir", "flags.make")
    link_txt = os.path.join(build, "CMakeFiles", "grelm.dir", "link.txt")
    if os.path.exists(flags_make) and os.path.exists(link_txt):
        with open(flags_make) as f:
            text = f.read()
        compiler = re.search(r"^# compile CXX with (.+)$", text, re.M).group(1).strip()
        cxx_flags = re.search(r"^CXX_FLAGS = (.*)$", text, re.M).group(1).split()
        with open(link_txt) as f:
            link = shlex.split(f.read())
        link_flags = []
        for token in link[1:]:
            if token.endswith(".o"):
                break
            # The reference is a dynamic program, however grelm is linked, with the linker's defaults
            # (and its own order of the code).
            if token not in ("-static-pie", "-static", "-Wl,-z,pack-relative-relocs", "-Wl,--gc-sections") \
                    and not token.startswith("-Wl,-T,"):
                link_flags.append(token)
        return [compiler] + cxx_flags, link_flags
    cache = read_cache(build)
    compiler = cache.get("CMAKE_CXX_COMPILER", "c++")
    build_type = cache.get("CMAKE_BUILD_TYPE", "Release").upper()
    flags = (cache.get("CMAKE_CXX_FLAGS", "") + " " + cache.get("CMAKE_CXX_FLAGS_" + build_type, "")).split()
    return [compiler] + flags + ["-Wall", "-Wextra", "-Werror", "-std=c++20"], []


def read_cache(build):
    cache = {}
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                m = re.match(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", line.rstrip("\n"))
                if m:
                    cache[m.group(1)] = m.group(2)
    except OSError:
        pass
    return cache


def build_bare(grelm, into):
    compile_cmd, link_flags = build_flags(grelm)
    out = os.path.join(into, "bare")
    cmd = compile_cmd + [os.path.join(HERE, "bare.cpp"), "-o", out] + link_flags
    subprocess.run(cmd, check=True)
    shown = [c.replace(into, "$TMP").replace(REPO + os.sep, "") for c in cmd]
    return out, shown


# --- against the limit: a static C program for the first screen; the door's system calls -------

FIRST_SCREEN_REF = r"""/* The floor for start-up: a static C program that writes grelm's first screen in one write,
 * then waits for a key as grelm does. */
#include <unistd.h>

#include "screen.h"

int main(void) {
  char key;
  if (write(1, screen, sizeof screen - 1) < 0) return 1;
  return read(0, &key, 1) < 0;
}
"""


def build_first_screen_ref(grelm, into):
    """The static C program that writes the bytes of grelm's first screen (as a pty run gets them)
    in one write and waits for a key."""
    work = tempfile.mkdtemp(prefix="grelm-bench-")
    try:
        g = Pty([grelm], work)
        try:
            screen, _ = g.settle()
        finally:
            g.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(into, "screen.h"), "w") as f:
        f.write('static const char screen[] = "%s";\n' % c_literal(screen))
    source = os.path.join(into, "first_screen_ref.c")
    with open(source, "w") as f:
        f.write(FIRST_SCREEN_REF)
    out = os.path.join(into, "first_screen_ref")
    cc = shutil.which("cc") or shutil.which("gcc") or "cc"
    subprocess.run([cc, "-O2", "-static", source, "-o", out], check=True)
    return out, screen


def first_screen_runs(programs, pairs):
    """Spawn to the last byte of the first screen, once the program waits for a key, for each of
    `programs` ({name: argv}) in turn, the order rotating each round, each in a fresh pty; the
    first round warms the caches and is dropped. Returns {name: [seconds]} and {name: bytes}."""
    work = tempfile.mkdtemp(prefix="grelm-bench-")
    times = {name: [] for name in programs}
    screens = {}
    names = list(programs)
    try:
        for i in range(pairs + 1):
            order = names[i % len(names):] + names[:i % len(names)]
            for name in order:
                p = Pty(programs[name], work)
                try:
                    out, last = p.settle()
                finally:
                    p.close()
                if i:
                    times[name].append(last - p.started)
                    screens[name] = out
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return times, screens


def door_syscalls(grelm, expected_form):
    """A door call on a loopback TCP socket (telnet, DOOR32.SYS comm type 2) with the typical run
    typed ahead, under `strace -f -c`. Returns {"total", "polls", "writes", "status", "form_same"},
    or None without strace."""
    strace = shutil.which("strace")
    if not strace:
        return None
    script = b"".join(line + ENTER for line in answer_lines())
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    conn, _ = listener.accept()
    listener.close()
    work = tempfile.mkdtemp(prefix="grelm-bench-door-")
    try:
        with open(os.path.join(work, "door32.sys"), "w") as f:
            f.write("\r\n".join(["2", str(conn.fileno()), "38400", "Bench", "1", "Caller", "Caller", "30", "0",
                                 "1", "1"]) + "\r\n")
        caller.sendall(CLIENT_ANSWERS + script)
        log = os.path.join(work, "strace.txt")
        proc = subprocess.Popen([strace, "-f", "-c", "-o", log, grelm, "--door", "door32.sys", "--idle", "0",
                                 "--forms", work], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(conn.fileno(),))
        conn.close()
        caller.settimeout(0.5)
        while proc.poll() is None:
            try:
                if not caller.recv(1 << 16):
                    break
            except socket.timeout:
                pass
            except OSError:
                break
        status = proc.wait(timeout=30)
        counts = {}
        with open(log) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 5 and parts[-1] != "total" and parts[3].isdigit():
                    counts[parts[-1]] = int(parts[3])
        form_same = door_forms(work) == expected_form
    finally:
        caller.close()
        shutil.rmtree(work, ignore_errors=True)
    return {"total": sum(counts.values()), "polls": counts.get("poll", 0) + counts.get("ppoll", 0),
            "writes": counts.get("write", 0), "status": status, "form_same": form_same}


def limit_figures(grelm, form, pairs, into):
    ref, screen = build_first_screen_ref(grelm, into)
    times, screens = first_screen_runs({"grelm": [grelm], "ref": [ref]}, pairs)
    return {"first_screen": times, "first_screen_same": screens.get("grelm") == screen,
            "door_calls": door_syscalls(grelm, form)}


def limit_report(limits, piped):
    """The rows measured against the limit, and their notes."""
    rows, notes = [], []
    times = limits["first_screen"]
    ratio = median(times["grelm"]) / median(times["ref"])
    pair_ratio = median([g / r for g, r in zip(times["grelm"], times["ref"])])
    rows.append(("start-up to the last byte of the first screen, as a ratio to a static C program that writes "
                 "the same bytes in one write", "<= 1.2",
                 "%.2f (grelm %.3f ms, the C program %.3f ms; median of %d alternating pairs; median pair ratio "
                 "%.2f; same bytes: %s)" % (ratio, median(times["grelm"]) * 1e3, median(times["ref"]) * 1e3,
                                            len(times["grelm"]), pair_ratio,
                                            "yes" if limits["first_screen_same"] else "NO"),
                 verdict(ratio <= 1.2 and limits["first_screen_same"])))
    w = median(piped["writes"])
    rows.append(("writes for a whole piped run of docs/answers-example.txt, against the limit", "<= 24",
                 "%d (the C program: 2)" % w, verdict(w <= 24)))
    ratio = median(piped["grelm"]) / median(piped["ref"])
    rows.append(("piped run wall time, as a ratio to the static C program, against the limit", "<= 1.5",
                 "%.2f (the pairs above)" % ratio, verdict(ratio <= 1.5 and piped["same"])))
    calls = limits["door_calls"]
    if calls is None:
        rows.append(("door: system calls of a call with the typical run typed ahead", "<= 200",
                     "not measured: strace is not installed", "**no**"))
    else:
        ok = calls["status"] == 0
        rows.append(("door: system calls of a telnet call with the typical run typed ahead (strace -f -c)",
                     "<= 200", "%d (%d poll, %d write); exit %d, form %s"
                     % (calls["total"], calls["polls"], calls["writes"], calls["status"],
                        "the piped run's" if calls["form_same"] else "DIFFERENT"),
                     verdict(calls["total"] <= 200 and ok and calls["form_same"])))
    notes.append("How the figures against the limit are taken: *first screen*: `posix_spawn` to the last byte of "
                 "the first screen once the program waits for a key, grelm alternating with a static C program "
                 "(`cc -O2 -static`) that writes the bytes of grelm's own first screen in one write and then "
                 "reads a key, each in a fresh 80x25 pty, the first pair dropped; *door system calls*: `strace -f "
                 "-c` of one call on a loopback TCP socket (DOOR32.SYS comm type 2), the client's telnet answers "
                 "and every key of the typical run written before the door starts, no idle limit.")
    return rows, notes


# --- the report ---------------------------------------------------------------------------------

def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return "%d CPUs (nproc), %s, Linux %s" % (os.cpu_count() and len(os.sched_getaffinity(0)), model,
                                                 platform.release())


def mib(kib):
    return kib / 1024.0


def verdict(ok):
    return "yes" if ok else "**no**"


def show(data):
    """Bytes as a markdown code span."""
    if not data:
        return "nothing"
    return "`%s`" % repr(bytes(data))[2:-1].replace("|", "\\|")


def report(grelm, runs, starts, ahead, pastes, piped, calls, bare_cmd, args, door=None, bce=None, rss=None):
    rows, notes = [], []

    # Characters typed at the end of an entry.
    per_run = [sum(n for n, _ in r["typed"]) / len(r["typed"]) for r in runs]
    worst = max(max(n for n, _ in r["typed"]) for r in runs)
    writes = max(max(w for _, w in r["typed"]) for r in runs)
    v = median(per_run)
    rows.append(("bytes written per typed ASCII character, at the end of an entry", "1.00",
                 "%.2f (40 characters; at most %d byte(s) and %d write(s) for any one)" % (v, worst, writes),
                 verdict(v <= 1.0 and worst == 1)))

    # Home, Ins, one character at the start of a 40-character entry.
    r0 = runs[0]
    totals = [len(r["home"][0]) + len(r["insert"][0]) + len(r["insert_char"][0]) for r in runs]
    v = median(totals)
    rows.append(("bytes for Home, Ins and one character typed at the start of a 40-character entry",
                 "at most 16 in all",
                 "%d (Home %d, Ins %d, character %d)" % (v, len(r0["home"][0]), len(r0["insert"][0]),
                                                         len(r0["insert_char"][0])),
                 verdict(v <= 16)))
    notes.append("Home: %s; Ins: %s; the character: %s." % (
        show(r0["home"][0]), show(r0["insert"][0]), show(r0["insert_char"][0])))

    # One scroll of the text area.
    scroll_rows = []
    for r in runs:
        for out, w, touched, text in r["scrolls"]:
            scroll_rows.append((out, w, touched, text))
    if scroll_rows:
        sizes = [len(out) for out, _, _, _ in scroll_rows]
        out, w, touched, text = scroll_rows[0]
        toggles = 6 * (out.count(b"\x1b[?25l") + out.count(b"\x1b[?25h"))
        extra = len(out) - 2 - len(text) - toggles
        repaint = bool(touched - {ROWS - 2}) or extra > 0
        if repaint:
            meets = "**no**: rows %s written" % sorted(touched)
        elif toggles:
            meets = "no repaint; but +%d bytes of cursor hide/show" % toggles
        else:
            meets = "yes"
        rows.append(("bytes for one scroll of the text area", "the line feed and the new row's text, no repaint",
                     "%d = CR LF + %d of the new row's text + %d of cursor hide/show + %d other"
                     % (len(out), len(text), toggles, extra), meets))
        notes.append("A scroll by Enter on the text area's last row, the next prompt below it: %s "
                     "(%d writes); %d such scrolls per run, %d to %d bytes each."
                     % (show(out), w, len(scroll_rows) // len(runs), min(sizes), max(sizes)))
    typed = [r.get("typed_scroll") for r in runs if r.get("typed_scroll")]
    if typed:
        out, w, touched = typed[0]
        notes.append("A scroll by typing into the last column of the text area's last row: %s "
                     "(%d bytes, %d write; rows written: %s)." % (show(out), len(out), w,
                                                                  ", ".join(str(t + 1) for t in sorted(touched))))

    # Backspace at the end of an entry.
    v = median([len(r["backspace"][0]) for r in runs])
    rows.append(("bytes for Backspace at the end of an entry", "at most 3",
                 "%d (%s)" % (v, show(r0["backspace"][0])), verdict(v <= 3)))

    # Start-up.
    bare_t, grelm_t, screen_t = starts
    ratio = median(grelm_t) / median(bare_t)
    pair_ratio = median([g / b for g, b in zip(grelm_t, bare_t)])
    rows.append(("start-up to the first screen, as a ratio to a bare C++ program that prints one line",
                 "<= 1.1",
                 "%.2f (grelm %.2f ms, bare %.2f ms to the first byte; median of %d alternating pairs; "
                 "median pair ratio %.2f)" % (ratio, median(grelm_t) * 1e3, median(bare_t) * 1e3,
                                              len(grelm_t), pair_ratio),
                 verdict(ratio <= 1.1)))
    ratio = median(screen_t) / median(bare_t)
    rows.append(("start-up to the last byte of the first screen, as a ratio to a bare dynamic C++ program",
                 "<= 0.65",
                 "%.2f (grelm %.2f ms to the whole first screen, bare %.2f ms to its line; the same %d pairs)"
                 % (ratio, median(screen_t) * 1e3, median(bare_t) * 1e3, len(screen_t)),
                 verdict(ratio <= 0.65)))
    first = [r["first_screen_writes"] for r in runs]
    rows.append(("writes for the first screen", "1", "%d (most in any run %d)" % (median(first), max(first)),
                 verdict(max(first) <= 1)))

    # Memory.
    hwm = median([r["hwm"] for r in runs])
    bare_hwm = median([r["bare_hwm"] for r in runs])
    rows.append(("peak resident memory (the process's own VmHWM)", "<= 3.5 MiB",
                 "%.2f MiB (bare C++ program %.2f MiB, side by side; difference %.2f MiB)"
                 % (mib(hwm), mib(bare_hwm), mib(hwm - bare_hwm)), verdict(mib(hwm) <= 3.5)))
    hwm_first = median([r["hwm_first_entry"] for r in runs])
    rows.append(("peak resident memory (VmHWM) at the first entry", "<= 1.5 MiB",
                 "%.2f MiB (at the first prompt, after the banner's pause)" % mib(hwm_first),
                 verdict(mib(hwm_first) <= 1.5)))
    parts = runs[0]["rss_parts"]
    notes.append("VmHWM read at the last pause, the bare program's while it waits after its line; grelm's "
                 "RSS then: RssAnon %d KiB, RssFile %d KiB (the binary and the shared libraries)."
                 % (parts["RssAnon"], parts["RssFile"]))

    # Idle.
    def idle_text(key):
        ticks = max(r[key][0] for r in runs)
        switches = max(r[key][1] for r in runs)
        return ticks, switches
    t1, s1 = idle_text("idle_prompt")
    t2, s2 = idle_text("idle_key")
    rows.append(("CPU and wake-ups over %g s idle at a prompt and at a key wait" % args.idle,
                 "0 ticks, 0 context switches",
                 "prompt: %d ticks, %d switches; key wait: %d ticks, %d switches (worst of %d runs)"
                 % (t1, s1, t2, s2, len(runs)),
                 verdict(t1 == s1 == t2 == s2 == 0)))

    # Typed ahead.
    seconds = [t for t, _, _ in ahead]
    complete = all(os.WIFEXITED(s) and os.WEXITSTATUS(s) == 0 for _, s, _ in ahead)
    same = all(f for _, _, f in ahead)
    rows.append(("the keys of a whole typical run written to the pty before the program starts",
                 "the run completes, same form",
                 "%s; %s (%d runs)" % ("completes, exit 0" if complete else "does not complete",
                                       "same form as the piped run" if same else "form differs", len(ahead)),
                 verdict(complete and same)))
    v = median(seconds)
    rows.append(("a whole typical run typed ahead in one write, wall time to exit", "< 20 ms",
                 "%.2f ms (median of %d; %.2f to %.2f)" % (v * 1e3, len(seconds), min(seconds) * 1e3,
                                                           max(seconds) * 1e3),
                 verdict(v < 0.020)))

    # Lone Esc.
    esc = [t for r in runs for t in r["esc"]]
    v = median(esc)
    rows.append(("a lone Esc in an entry, time until the entry is blanked", "<= 50 ms",
                 "%.1f ms (median of %d; %.1f to %.1f)" % (v * 1e3, len(esc), min(esc) * 1e3, max(esc) * 1e3),
                 verdict(v <= 0.050)))

    # Paste.
    t = {size: median([x["seconds"] for x in pastes[size]]) for size in PASTE_SIZES}
    per_kib = {size: t[size] / size * 1e6 for size in PASTE_SIZES}
    # Linear: the cost of a KiB does not grow with the paste (a fixed cost makes it shrink).
    linear = per_kib[64] <= 1.5 * per_kib[16]
    rows.append(("decoding a 64 KiB paste into an entry", "linear, < 5 ms",
                 "%.1f ms (16 KiB %.1f ms, 32 KiB %.1f ms; %.0f, %.0f and %.0f us per KiB: %s)" % (
                     t[64] * 1e3, t[16] * 1e3, t[32] * 1e3, per_kib[16], per_kib[32], per_kib[64],
                     "linear" if linear else "not linear"),
                 verdict(linear and t[64] < 0.005)))
    p64 = pastes[64][0]
    notes.append("The 64 KiB paste: %d bytes written back in %d writes (%d of them BEL) for %d reads; "
                 "the entry keeps 255 characters." % (p64["bytes"], p64["writes"], p64["bells"], p64["reads"]))

    # The piped run.
    w = median(piped["writes"])
    rows.append(("writes for a whole piped run of docs/answers-example.txt", "<= 40",
                 "%d (%d to %d)" % (w, min(piped["writes"]), max(piped["writes"])), verdict(w <= 40)))
    ratio = median(piped["grelm"]) / median(piped["ref"])
    rows.append(("piped run wall time, as a ratio to a static C program that writes the same transcript "
                 "and form%s" % (" (tmpfs)" if piped["on_tmpfs"] else " (no tmpfs: a disk directory)"),
                 "<= 2.5",
                 "%.2f (grelm %.2f ms, the C program %.2f ms, spawn to exit; median of %d alternating pairs; "
                 "same bytes: %s)" % (ratio, median(piped["grelm"]) * 1e3, median(piped["ref"]) * 1e3,
                                     len(piped["grelm"]), "yes" if piped["same"] else "NO"),
                 verdict(ratio <= 2.5 and piped["same"])))

    # Instructions per key.
    if calls:
        rows.append(("instructions per typed key at the end of an entry (valgrind callgrind, deterministic)",
                     "<= {:,}".format(KEY_GOALS["per_key"]),
                     "{:,.0f} (40 characters at the end of the sysop name entry: {:,} instructions in the run "
                     "that types them, {:,} in the one that does not)".format(
                         calls["per_key"], calls["typed"], calls["base"]),
                     verdict(calls["per_key"] <= KEY_GOALS["per_key"])))
        rows.append(("instructions per key, 'a' and Backspace alternating at an entry (callgrind)",
                     "<= {:,}".format(KEY_GOALS["per_key_alternating"]),
                     "{:,.0f} (20 of each at the empty sysop name entry: {:,} instructions, against the same "
                     "{:,})".format(calls["per_key_alternating"], calls["alternating"], calls["base"]),
                     verdict(calls["per_key_alternating"] <= KEY_GOALS["per_key_alternating"])))
    else:
        rows.append(("instructions per typed key (valgrind callgrind, deterministic)", "<= 4,000 / <= 5,000",
                     "not measured: valgrind is not installed", "**no**"))

    if bce:
        ratio = bce["screen"][0] / bce["xterm"][0]
        rows.append(("bytes of the typical run under TERM=%s (no background-colour erase), as a ratio to "
                     "TERM=xterm" % SCREEN_TERM, "<= %.1f" % SCREEN_GOAL,
                     "%.2f (%d bytes in %d writes against %d in %d, key by key; both exit 0 with the piped run's "
                     "form: %s)" % (ratio, bce["screen"][0], bce["screen"][1], bce["xterm"][0], bce["xterm"][1],
                                    "yes" if bce["xterm_ok"] and bce["screen_ok"] else "NO"),
                     verdict(ratio <= SCREEN_GOAL and bce["xterm_ok"] and bce["screen_ok"])))
    if rss:
        rows.append(("peak resident memory (VmHWM) at the first entry, the static release program",
                     "<= {:,} kB".format(RSS_GOAL_KIB),
                     "{:,.0f} kB (median of {}; {:,} to {:,})".format(median(rss), len(rss), min(rss), max(rss)),
                     verdict(median(rss) <= RSS_GOAL_KIB)))

    if door:
        local = median(starts[2])
        rows.append(("door: start-up to the whole first screen on the telnet socket (telnet opening included)",
                     "<= 5 ms",
                     "%.2f ms (first byte %.2f ms; median of %d; a local run's whole first screen on a pty: %.2f ms)"
                     % (median(door["start_whole"]) * 1e3, median(door["start"]) * 1e3, len(door["start"]),
                        local * 1e3), verdict(median(door["start_whole"]) <= 0.005)))
        rows.append(("door: bytes sent to the caller for the typical run, key by key (telnet opening included)",
                     "<= a pty run's + 5%",
                     "%d in %d writes (the same run on a pty, TERM=xterm: %d in %d writes); exit %s, form %s"
                     % (door["door_bytes"], door["door_writes"], door["pty_bytes"], door["pty_writes"],
                        os.WEXITSTATUS(door["door_status"]) if door["door_status"] is not None else "?",
                        "the piped run's" if door["door_form_same"] else "DIFFERENT"),
                     verdict(door["door_bytes"] <= door["pty_bytes"] * 1.05 and door["door_form_same"])))
        rows.append(("door: 50 telnet calls at once on 50 nodes, each typed ahead, wall time to the last closing prompt",
                     "< 2 s", "%.2f s (every call exit 0 with its form: %s)"
                     % (door["fifty"], "yes" if door["fifty_ok"] else "NO"),
                     verdict(door["fifty"] < 2 and door["fifty_ok"])))

    forms_ok = all(r["form_same"] for r in runs) and all(
        os.WIFEXITED(r["status"]) and os.WEXITSTATUS(r["status"]) == 0 for r in runs)
    notes.append("Every key-by-key run completed with exit 0 and the piped run's form: %s."
                 % ("yes" if forms_ok else "NO"))
    notes.append("Bare program built with: `%s`." % " ".join(bare_cmd))
    notes.append("How the figures added for the release are taken: *whole first screen*: from `posix_spawn` to "
                 "the last byte of grelm's first screen once it waits for a key, beside the bare program (linked "
                 "dynamically, however grelm is) to its one line, in the same alternating pairs; *writes*: "
                 "`syscw` of `/proc/PID/io`, at the first key wait, and for the piped run (stdin the answers "
                 "file, stdout a file) read from the exited process before it is reaped; *memory at the first "
                 "entry*: `VmHWM` at the first prompt, after the banner's pause; *instructions per key*: three "
                 "runs under `valgrind --tool=callgrind` in a pty that go to the sysop name entry and end with "
                 "BREAK and a key, one typing 40 characters there one at a time, one typing 'a' and Backspace "
                 "in turn 40 times, one typing nothing: each difference over 40; *bytes without bce*: the "
                 "typical run typed key by key (each key once the program waits again) in a fresh pty under "
                 "`TERM=" + SCREEN_TERM + "` and under `TERM=xterm`, every byte read off the master; *memory "
                 "at the first entry, the static release program*: `VmHWM` at the first prompt after the "
                 "banner's pause in each of %d fresh runs, the median; *piped floor*: `bench/piped_ref.c`, "
                 "built `-O2 -static` around the bytes of grelm's own piped run, reads its input to the end and "
                 "writes the transcript and the form in one write each; both run in a directory on tmpfs "
                 "(`/dev/shm`), alternating, the first pair dropped, spawn to exit." % args.rss_runs)

    table = ["| figure | target | measured | meets |", "| --- | --- | --- | --- |"]
    table += ["| %s | %s | %s | %s |" % row for row in rows]
    return table, notes


def load_text(load):
    return "/".join("%.2f" % x for x in load)


def header(grelm, args):
    cache = read_cache(os.path.dirname(os.path.abspath(grelm)))
    compiler = cache.get("CMAKE_CXX_COMPILER", "?")
    try:
        version = subprocess.run([compiler, "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        version = compiler
    return [
        "Date: %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "Machine: %s; load average (1, 5, 15 min) %s at the start, %s at the end" % (
            machine(), load_text(args.load_at_start), load_text(os.getloadavg())),
        "Binary: `%s` (build type %s, %s)" % (args.grelm, cache.get("CMAKE_BUILD_TYPE", "?") or "none", version),
        "Command: `python3 bench/run_bench.py %s`%s" % (args.grelm, "" if args.runs == 5 else
                                                      " (with `--runs %d`)" % args.runs),
        "Runs: %d key-by-key runs, %d start-up pairs, %d typed-ahead runs, %d pastes of each size"
        % (args.runs, args.pairs, args.ahead, args.pastes),
    ]


def write_doc(lines):
    block = BEGIN + "\n" + "\n".join(lines) + "\n" + END
    if os.path.exists(DOC):
        with open(DOC) as f:
            text = f.read()
        if BEGIN in text and END in text:
            text = text[: text.index(BEGIN)] + block + text[text.index(END) + len(END):]
        else:
            text = text.rstrip("\n") + "\n\n" + block + "\n"
    else:
        text = "# Performance\n\n" + block + "\n"
    with open(DOC, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("grelm", help="the program, e.g. build/grelm")
    parser.add_argument("--runs", type=int, default=5, help="key-by-key runs (default 5)")
    parser.add_argument("--pairs", type=int, default=40, help="alternating start-up pairs (default 40)")
    parser.add_argument("--ahead", type=int, default=9, help="typed-ahead runs (default 9)")
    parser.add_argument("--pastes", type=int, default=5, help="pastes of each size (default 5)")
    parser.add_argument("--rss-runs", type=int, default=11, help="runs for the memory at the first entry "
                        "(default 11)")
    parser.add_argument("--idle", type=float, default=5.0, help="seconds of each idle period (default 5)")
    parser.add_argument("--no-doc", action="store_true", help="print only; leave docs/performance.md alone")
    args = parser.parse_args()
    args.load_at_start = os.getloadavg()
    grelm = os.path.abspath(args.grelm)
    if not os.access(grelm, os.X_OK):
        sys.exit("no program at %s" % args.grelm)
    build_type = read_cache(os.path.dirname(grelm)).get("CMAKE_BUILD_TYPE", "")
    if build_type and build_type != "Release":
        print("warning: %s is a %s build; the figures are meant for Release" % (args.grelm, build_type),
              file=sys.stderr)

    temp = tempfile.mkdtemp(prefix="grelm-bench-bare-")
    try:
        bare, bare_cmd = build_bare(grelm, temp)
        form = piped_form(grelm)
        if not form:
            sys.exit("the piped run of %s wrote no form" % ANSWERS)
        runs = []
        for i in range(args.runs):
            print("key-by-key run %d of %d..." % (i + 1, args.runs), file=sys.stderr)
            runs.append(interactive_run(grelm, bare, args.idle, form))
        print("start-up...", file=sys.stderr)
        starts = startup(grelm, bare, args.pairs)
        print("typed ahead...", file=sys.stderr)
        ahead = [typed_ahead(grelm, form) for _ in range(args.ahead)]
        print("pastes...", file=sys.stderr)
        pastes = paste_run(grelm, args.pastes)
        print("piped runs...", file=sys.stderr)
        ref, transcript, forms = build_piped_ref(grelm, temp)
        piped = piped_runs(grelm, ref, args.pairs, (transcript, forms))
        print("instructions per key (valgrind)...", file=sys.stderr)
        calls = instructions_per_key(grelm)
        print("door...", file=sys.stderr)
        door = door_runs(grelm, form, max(5, args.pairs // 2))
        print("bytes without background-colour erase...", file=sys.stderr)
        bce = bce_bytes(grelm, form)
        print("memory at the first entry...", file=sys.stderr)
        rss = first_entry_rss(grelm, args.rss_runs)
        print("against the limit...", file=sys.stderr)
        limits = limit_figures(grelm, form, args.pairs, temp)
    finally:
        shutil.rmtree(temp, ignore_errors=True)

    table, notes = report(grelm, runs, starts, ahead, pastes, piped, calls, bare_cmd, args, door, bce, rss)
    limit_rows, limit_notes = limit_report(limits, piped)
    table += ["| %s | %s | %s | %s |" % row for row in limit_rows]
    notes += limit_notes
    lines = header(grelm, args) + [""] + table + [""] + ["- " + n for n in notes]
    print("\n".join(lines))
    if not args.no_doc:
        write_doc(lines)


if __name__ == "__main__":
    main()
