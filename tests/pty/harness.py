"""Drives build/grelm in a real terminal: a private tmux server with one 80x25 pane.

Every wait is synchronised on what the terminal shows, on a file the wrapper writes or on the
program's exit, never on a fixed sleep. The wrapper records `stty -g` before and after the run and the exit status.
"""
import itertools
import os
import sys
import unittest
import pty
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

_counter = itertools.count()


class Session:
    job_control = False

    def __init__(self, binary, width=80, height=25, cwd=None, env=None, stdin=None, stdout=None,
                 args="", job_control=False, setup="", hangup_proof=False, hangup_signal=False):
        """`setup`: shell commands run before the program. `hangup_proof`: the wrapper ignores
        SIGHUP and exits after the program, so it outlives the pane to record the status and
        leaves nothing behind (for hang-up tests; not with job_control). As the session leader
        it alone is sent the hang-up's SIGHUP, so the program learns of it from the terminal;
        with `hangup_signal` an outer shell leads the session and dies of the hang-up, and the
        kernel then sends SIGHUP to the program as well, as when a terminal window is closed."""
        self.binary = binary
        self.width = width
        self.height = height
        self.work = tempfile.mkdtemp(prefix="grelm-pty-")
        self.cwd = cwd or self.work
        self.socket = "grelm-%d-%d" % (os.getpid(), next(_counter))
        redirect = ""
        if stdin:
            redirect += " < " + shlex.quote(stdin)
        if stdout:
            redirect += " > " + shlex.quote(stdout)
        exports = "".join("export %s=%s; " % (k, shlex.quote(v)) for k, v in (env or {}).items())
        if setup:
            exports += setup + "; "
        w = shlex.quote(self.work)
        # The wrapper shares the program's process group, as a shell without job control would.
        # It catches (rather than ignores) the signals it must survive, so the program starts
        # with their default actions, as from a user's shell.
        script = (
            "trap : INT QUIT TSTP%s; %sstty -g > %s/before; echo $$ > %s/shell; %s %s%s; echo $? > %s/status.tmp; "
            "stty -g > %s/after; mv %s/status.tmp %s/status%s"
            % (" HUP" if hangup_proof else "", exports, w, w, shlex.quote(binary), args, redirect, w, w, w, w,
               "" if hangup_proof else "; exec sleep 3600"))
        if hangup_signal:
            script = "trap : INT QUIT TSTP; sh -c %s" % shlex.quote(script)
        self._session = None
        if not job_control:
            self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                       "-c", self.cwd, "sh", "-c", script)
            self._tmux("set-option", "-g", "status", "off")
            return
        # An interactive shell with job control runs the program as a foreground job in its own
        # process group, so Ctrl+Z stops it and `fg` resumes it, as at a user's prompt.
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                   "-c", self.cwd, "env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i")
        self._tmux("set-option", "-g", "status", "off")
        # The program is the shell's own child, typed as a command of its own: a list or a
        # subshell would go on (or report the job stopped) before the program itself stopped.
        self.job_control = True
        self.wait_for("$")
        self.line("%sstty -g > %s/before; echo $$ > %s/shell" % (exports, w, w))
        self.read_file("shell", wait=True)
        self.line("%s %s%s" % (shlex.quote(binary), args, redirect))

    def _tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if check and result.returncode != 0:
            raise AssertionError("tmux %s failed (%d): %s" % (args[0] if args[0] != "-f" else args[2],
                                                               result.returncode, result.stderr.strip()))
        return result

    # Input
    def type(self, text):
        """Types text literally (no key names)."""
        if text:
            self._tmux("send-keys", "-t", "0", "-l", text)

    def keys(self, *names):
        """Strikes named keys: Enter, Home, End, Left, C-c, 'C-\\\\', Escape, IC (Insert), DC (Delete)."""
        self._tmux("send-keys", "-t", "0", *names)

    def line(self, text):
        self.type(text)
        self.keys("Enter")

    def paste(self, data):
        """Writes bytes to the program unchanged, in one go (NUL and invalid UTF-8 included; no
        bracketed paste, no LF to CR)."""
        path = os.path.join(self.work, "paste.buffer")
        with open(path, "wb") as f:
            f.write(data)
        self._tmux("load-buffer", "-b", "grelm", path)
        self._tmux("paste-buffer", "-r", "-d", "-b", "grelm", "-t", "0")

    # Output
    def screen(self):
        out = self._tmux("capture-pane", "-p", "-t", "0").stdout.split("\n")
        rows = [r.rstrip() for r in out[: self.height]]
        rows += [""] * (self.height - len(rows))
        return rows

    def screen_with_attributes(self):
        """The pane's rows with the escape sequences of their colours and attributes."""
        return self._tmux("capture-pane", "-e", "-p", "-t", "0").stdout

    def text(self):
        return "\n".join(self.screen())

    def cursor(self):
        x, y = self._tmux("display", "-p", "-t", "0", "#{cursor_x} #{cursor_y}").stdout.split()
        return int(y), int(x)  # row, column from 0

    def cursor_flag(self):
        return self._tmux("display", "-p", "-t", "0", "#{cursor_flag}").stdout.strip()

    def pane(self, fmt):
        """A tmux format of the pane, e.g. "#{pane_title}"."""
        return self._tmux("display", "-p", "-t", "0", fmt).stdout.rstrip("\n")

    def terminal_reset(self):
        """True when the cursor shows and no scroll region is set (the whole screen scrolls)."""
        return self.pane("#{cursor_flag} #{scroll_region_upper},#{scroll_region_lower}") == \
            "1 0,%d" % (self.height - 1)

    def pid(self):
        """The program's process id (the wrapper shell's child)."""
        shell = self.read_file("shell", wait=True).strip()
        deadline = time.time() + 5
        while time.time() < deadline:
            out = subprocess.run(["pgrep", "-P", shell], stdout=subprocess.PIPE, text=True).stdout.split()
            for pid in out:
                try:
                    with open("/proc/%s/comm" % pid) as f:
                        if f.read().strip().startswith(os.path.basename(self.binary)[:15]):
                            return int(pid)
                except OSError:
                    pass
            time.sleep(0.01)
        raise AssertionError("program not running")

    def shell_pid(self):
        return int(self.read_file("shell", wait=True).strip())

    def session(self):
        """The session id of the pane's processes; call it once while the wrapper still runs."""
        if self._session is None:
            with open("/proc/%d/stat" % self.shell_pid()) as f:
                self._session = int(f.read().rsplit(")", 1)[1].split()[3])
        return self._session

    def session_processes(self):
        """Live processes of the pane's session other than the wrapper shell (or the job-control shell)."""
        shell = self.shell_pid()
        session = self.session()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == shell:
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except (OSError, IndexError):
                continue
            if fields[0] != "Z" and int(fields[3]) == session:
                found.append(int(entry))
        return found

    @staticmethod
    def process_state(pid):
        """The state letter of /proc/PID/stat ("R", "S", "T", ...), or None once it is gone."""
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            return None
        return None if state == "Z" else state

    def wait_state(self, pid, wanted, timeout=5.0):
        """Waits until the process is in state `wanted` ("T" stopped, None gone); returns the seconds taken."""
        started = time.time()
        while self.process_state(pid) != wanted:
            if time.time() - started > timeout:
                screen = self._tmux("capture-pane", "-p", "-t", "0", check=False).stdout  # the pane may be gone
                raise AssertionError("process %d not %s; screen:\n%s" % (pid, wanted or "gone", screen))
            time.sleep(0.005)
        return time.time() - started

    def wait_for(self, what, timeout=5.0):
        """Waits until `what` (a text, or a function of the screen rows) shows; returns the rows."""
        deadline = time.time() + timeout
        while True:
            rows = self.screen()
            ok = what(rows) if callable(what) else what in "\n".join(rows)
            if ok:
                return rows
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %r; screen:\n%s" % (what, "\n".join(rows)))
            time.sleep(0.01)

    def read_file(self, name, wait=False, timeout=10.0):
        path = os.path.join(self.work, name)
        deadline = time.time() + timeout
        while wait and not os.path.exists(path):
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %s; screen:\n%s" % (name, self.text()))
            time.sleep(0.01)
        with open(path) as f:
            return f.read()

    def wait_exit(self, timeout=10.0):
        """The exit status as the shell saw it (128+n after signal n)."""
        if self.job_control and not os.path.exists(os.path.join(self.work, "status")):
            shell = self.read_file("shell").strip()
            deadline = time.time() + timeout
            while subprocess.run(["pgrep", "-P", shell], stdout=subprocess.PIPE).stdout.strip():
                if time.time() > deadline:
                    raise AssertionError("program still running; screen:\n%s" % self.text())
                time.sleep(0.01)
            w = shlex.quote(self.work)
            self.line("echo $? > %s/status.tmp; stty -g > %s/after; mv %s/status.tmp %s/status" % (w, w, w, w))
        return int(self.read_file("status", wait=True, timeout=timeout).strip())

    def exited(self):
        if self.job_control:
            shell = self.read_file("shell", wait=True).strip()
            return not subprocess.run(["pgrep", "-P", shell], stdout=subprocess.PIPE).stdout.strip()
        return os.path.exists(os.path.join(self.work, "status"))

    def dismiss_closing_prompt(self, key="x", timeout=10.0):
        """Strikes `key` at the closing prompt until the program takes it and exits. The prompt's
        pause throws away the keys struck during it and shows nothing when it is over, so a key
        that was thrown away is followed by another."""
        deadline = time.time() + timeout
        while not self.exited():
            if time.time() > deadline:
                raise AssertionError("the closing prompt took no key; screen:\n%s" % self.text())
            self.keys(key)
            strike_end = time.time() + 0.1
            while time.time() < strike_end and not self.exited():
                time.sleep(0.01)
        if self.job_control:
            self.keys("C-u")  # a strike that came after the exit went to the shell's line

    def settings_restored(self):
        return self.read_file("before", wait=True) == self.read_file("after", wait=True)

    def kill_pane(self):
        self._tmux("kill-server", check=False)

    def hang_up(self):
        """Closes the pane as a closed terminal window would: the program's terminal hangs up."""
        self._tmux("kill-pane", "-t", "0", check=False)

    def close(self):
        self._tmux("kill-server", check=False)
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()



def sanitized(binary):
    """True when the program was built with a sanitizer (bigger, slower, and no place for valgrind)."""
    with open(binary, "rb") as f:
        data = f.read()
    return any(mark in data for mark in (b"__asan_init", b"__tsan_init", b"__msan_init"))


def load_pyte():
    """The pyte terminal emulator, or None; Debian's python3-pyte where the interpreter on PATH is
    not the system's own."""
    try:
        import pyte
        return pyte
    except ImportError:
        pass
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import pyte
        return pyte
    except ImportError:
        return None


def require(present, what):
    """Skips a test class's case for a missing tool; in CI (CI=true) fails it."""
    if present:
        return
    if os.environ.get("CI") == "true":
        raise AssertionError("%s is missing" % what)
    raise unittest.SkipTest("%s is missing" % what)


# ctest's status for a test file none of whose cases could run here (SKIP_RETURN_CODE).
SKIPPED = 77
LEFT_OUT = []


def left_out(case, reason):
    """Notes a case a test leaves out here while it runs the others; main() lists them."""
    LEFT_OUT.append("%s: %s" % (case, reason))


def main(argv):
    """unittest.main for the terminal tests, telling ctest what did not run: every skipped case
    and every case left out is listed with its reason, and a file none of whose cases ran ends
    with SKIPPED, which ctest reports as skipped rather than passed."""
    result = unittest.main(argv=argv, verbosity=2, exit=False).result
    for test, reason in result.skipped:
        print("skipped: %s: %s" % (test.id(), reason))
    for case in LEFT_OUT:
        print("left out: %s" % case)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        print("skipped: none of this file's cases could run here")
        sys.exit(SKIPPED)
    sys.exit(0)


def skip_or_fail(test, reason):
    """Skips a test for a missing tool; in CI (CI=true), where every tool is installed, fails it."""
    if os.environ.get("CI") == "true":
        test.fail("%s (CI=true: a missing tool fails)" % reason)
    test.skipTest(reason)


# A program on a pseudo-terminal of its own, read directly rather than through tmux.
def spawn(binary, env, cwd):
    """Starts `binary` in `cwd` on a new pseudo-terminal; gives its process id and the terminal."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(binary, [binary], env)
    return pid, fd


def read_ready(fd, timeout):
    """What the program wrote within `timeout` seconds: b"" when nothing came or the terminal is gone."""
    if not select.select([fd], [], [], timeout)[0]:
        return b""
    try:
        return os.read(fd, 1 << 20)
    except OSError:
        return b""


def end(pid, fd):
    """Kills the program if it still runs and closes its terminal."""
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except OSError:
        pass
    os.close(fd)


# What the program has done, from /proc (Linux).
# poll and ppoll on x86-64 and on arm64 (which has only ppoll), for /proc/PID/syscall.
SYS_POLL, SYS_PPOLL = {"x86_64": (7, 271), "aarch64": (-2, 73)}.get(os.uname().machine, (7, 271))


def proc_io(pid, field):
    """A count of /proc/PID/io: "rchar" (bytes read), "syscw" (write calls), ..."""
    with open("/proc/%d/io" % pid) as f:
        return int(next(line for line in f if line.startswith(field + ":")).split()[1])


def read_bytes(pid):
    return proc_io(pid, "rchar")


def waiting_forever(pid):
    """Blocked for input with no time-out: every key sent so far is decoded and acted on."""
    with open("/proc/%d/syscall" % pid) as f:
        parts = f.read().split()
    if not parts or parts[0] in ("running", "-1"):
        return False
    nr = int(parts[0])
    if nr == SYS_POLL:
        return int(parts[3], 16) & 0xFFFFFFFF == 0xFFFFFFFF
    return nr == SYS_PPOLL and int(parts[3], 16) == 0


def count_sent(run, data):
    """Adds `data` to `run.sent`: what the program will have read once it has taken it all."""
    if not run.sent:
        run.sent = read_bytes(run.pid)
    run.sent += len(data)


def settle(run, timeout=5.0):
    """Waits until the program has read all that was sent and waits again with no time-out."""
    deadline = time.time() + timeout
    while not (read_bytes(run.pid) >= run.sent and waiting_forever(run.pid)):
        if time.time() > deadline:
            raise AssertionError("the program did not settle")
        run.pump(0.002)
