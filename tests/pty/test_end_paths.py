"""Every way a run can end, in a real 80x25 terminal, and pasted control bytes in an entry."""
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from typing import Callable, Optional

import harness
from harness import Session

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
HOOKED = os.path.join(os.path.dirname(BINARY), "grelm_hooked")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ANSWERS = os.path.join(ROOT, "docs", "answers-example.txt")
FULL_PIPE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "full_pipe.py")

with open(ANSWERS) as _f:
    A = _f.read().split("\n")[:-1]  # one entry per line; "" is a key struck at a pause
BBS_NAME, BBS_CITY, SOFTWARE, OPERATION, DESCRIPTION = 19, 20, 24, 25, 40

PAUSE = "Press any key to continue..."
CLOSING = "Hit any key to return to system"
DOC_QUESTION = "Let's begin: Have you read GRELM.DOC (Y/N)? "


def typed(*answers):
    """Answers as typed: each followed by Enter, a pause taking the Enter as its key."""
    return "".join(a + "\r" for a in answers)


def reference_form():
    with tempfile.TemporaryDirectory() as d:
        with open(ANSWERS, "rb") as stdin:
            subprocess.run([BINARY], stdin=stdin, stdout=subprocess.DEVNULL, cwd=d, timeout=20, check=True)
        with open(os.path.join(d, "APPLY.FRM"), "rb") as f:
            return f.read()


def report(message):
    """The screen rows of a fatal error's report, which wraps after 80 characters."""
    line = message + " in line No line number in module GRELM    at address ####:####"
    return [re.compile(re.escape(line[i:i + 80]).replace("\\#", "#").replace("#", "[0-9A-F]"))
            for i in range(0, len(line), 80)]


# --- How each row drives the program to its end. The banner's pause is showing; `pid` is the
# program's process id (None when its input is a file and it may be gone already).

def answer_all(s, pid):
    s.type(typed(*A))


def answer_until(index, last):
    """The answers before entry `index`, then `last` in its place."""
    return lambda s, pid: s.type(typed(*A[:index], last))


def typing(text):
    return lambda s, pid: s.type(text)


def at_entry(prompt, index, text):
    """Answers up to entry `index`, then types `text` into it and waits for it to show."""
    def drive(s, pid):
        s.type(typed(*A[:index]))
        s.wait_for(lambda rows: any(r.startswith(prompt.rstrip()) for r in rows))
        s.type(text)
        s.wait_for(prompt + text)
    return drive


def at_entry_cursor_moved(prompt, index, text, rights=0):
    """Answers up to entry `index`, types `text` (one or two rows), then Home and `rights` times
    Right, and waits for the cursor to stand there."""
    def drive(s, pid):
        s.type(typed(*A[:index]))
        rows = s.wait_for(lambda rows: any(r.startswith(prompt.rstrip()) for r in rows))
        row = next(i for i, r in enumerate(rows) if r.startswith(prompt.rstrip()))
        s.type(text)
        s.wait_for(lambda rows: ("\n".join(rows)).replace("\n", "").find(prompt + text) >= 0)
        s.keys("Home", *["Right"] * rights)
        wait_until("the cursor moved", lambda: s.cursor() == (row, len(prompt) + rights))
    return drive


def then(*steps):
    def drive(s, pid):
        for step in steps:
            step(s, pid)
    return drive


def chord(*names):
    return lambda s, pid: s.keys(*names)


def kill(sig):
    return lambda s, pid: os.kill(pid, sig)


def wait_text(text):
    return lambda s, pid: s.wait_for(text)


def wait_until(what, condition, timeout=5.0):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.01)


def at_welcome_pause(s, pid):
    s.type(typed(*A[:6]))
    s.wait_for(lambda rows: PAUSE in rows and "the sole discretion of Zorva admissions." in rows)


def form_being_written(s, pid):
    s.type(typed(*A[:DESCRIPTION + 1]))
    s.wait_for("APPLY.FRM will now be created in the current directory.")
    path = os.path.join(s.cwd, "APPLY.FRM")
    deadline = time.time() + 5
    while not (os.path.exists(path) and os.path.getsize(path) > 0):
        if time.time() > deadline:
            raise AssertionError("the form file did not grow")
        time.sleep(0.01)


def hang_up(s, pid):
    s.hang_up()
    took = s.wait_state(pid, None, timeout=5)
    # The terminal is gone: the program must notice at once instead of waiting or spinning on it.
    assert took < 1.0, "still running %.2f s after the hang-up" % took


def suspend_and_resume(s, pid):
    """Ctrl+Z at the shell's prompt, then fg: the shell gets its terminal back in between."""
    screen, cursor, shown = s.screen(), s.cursor(), s.cursor_flag()
    s.keys("C-z")
    s.wait_state(pid, "T")
    s.wait_for("Stopped")
    assert s.terminal_reset(), "cursor hidden or scroll region left set while stopped"
    s.line("fg")
    wait_until("the screen as it was before the stop, cursor %s %s" % (cursor, shown),
               lambda: s.screen() == screen and (s.cursor(), s.cursor_flag()) == (cursor, shown))


def stopped_then(command):
    """Ctrl+Z, then `command` at the shell's prompt (`kill %1` sends the signal, then SIGCONT):
    the run ends at once from the background, and `wait` gives its status. Until the shell has
    seen the job continue, `wait` returns at once with the stop's 148."""
    def drive(s, pid):
        s.keys("C-z")
        s.wait_state(pid, "T")
        s.wait_for("Stopped")
        s.line(command + "; wait %1; s=$?; while [ $s = 148 ]; do wait %1; s=$?; done; (exit $s)")
        s.wait_state(pid, None, timeout=5)
    return drive


def into_the_middle(s, pid):
    s.keys("Left", "IC")
    wait_until("the cursor on the O", lambda: s.cursor()[1] == len(DOC_QUESTION) + 1)


def typing_goes_on(s, pid):
    # The cursor stood in the middle of "NO" with insert on: the typing goes in there.
    s.type("PE")
    row = s.wait_for(DOC_QUESTION + "NPEO").index(DOC_QUESTION + "NPEO")
    wait_until("the cursor after NPE", lambda: s.cursor() == (row, len(DOC_QUESTION) + 3))
    s.keys("Home", "C-End")
    s.type(typed("N"))


def nothing(s, pid):
    """The answers file drives the program."""


def blocked_end(sig):
    """The program's output is stuck in a full pipe; `sig` must end it within 3 s all the same."""
    def drive(s, pid):
        time.sleep(0.5)  # the full pipe was ready before the program started: it is waiting now
        assert s.process_state(pid) == "S"
        started = time.time()
        if sig is None:
            s.keys("C-\\")
        else:
            os.kill(pid, sig)
        s.wait_state(pid, None, timeout=5)
        took = time.time() - started
        assert took < 3.0, "ended %.2f s after the signal" % took
    return drive


def stop_where_nobody_stops(s, pid):
    """Ctrl+Z where the kernel drops the stop (the wrapper's group is orphaned): at once back."""
    screen = s.screen()
    s.keys("C-z")
    wait_until("the screen again", lambda: s.screen() == screen and s.terminal_reset() is False)
    assert s.process_state(pid) != "T"


def signals_ignored(s, pid):
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1):
        os.kill(pid, sig)
    time.sleep(0.3)
    assert s.process_state(pid) not in (None, "T")
    assert "*Break*" not in s.text()


def in_entry_refused_ctrl_z(s, pid):
    at_entry(DOC_QUESTION, 1, "N")(s, pid)
    s.keys("C-z")
    time.sleep(0.2)
    s.keys("Enter")


def banner_unstaired(s, pid):
    """While the program runs, `tee` writes to the same terminal: its lines start in column 1."""
    s.wait_for(lambda rows: shows(rows, ["You may hit the BREAK key at any time to exit from this program.", " ",
                                         PAUSE]))


def wait_closing_then(sig):
    def drive(s, pid):
        s.wait_for(CLOSING)
        os.kill(pid, sig)
    return drive


def mode_is(mode):
    def check(test, cwd):
        test.assertEqual(os.stat(os.path.join(cwd, "APPLY.FRM")).st_mode & 0o7777, mode)
    return check


def output_holds(*texts):
    def check(test, cwd):
        with open(os.path.join(cwd, "out"), "rb") as f:
            data = f.read().decode("cp437")
        for text in texts:
            test.assertIn(text, data)
    return check


def socket_named_apply(cwd):
    import socket
    with socket.socket(socket.AF_UNIX) as sock:
        sock.bind(os.path.join(cwd, "sock"))
    os.symlink("sock", os.path.join(cwd, "APPLY.FRM"))


def planted_link(mode):
    """The working directory takes `mode`, and another user (nobody) has left APPLY.FRM there as
    a link to a file of root's."""
    def before(cwd):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root to give a link to another user")
        os.chmod(cwd, mode)
        with open(os.path.join(cwd, "victim"), "w") as f:
            f.write("root's own file\n")
        os.chmod(os.path.join(cwd, "victim"), 0o600)
        os.symlink("victim", os.path.join(cwd, "APPLY.FRM"))
        os.lchown(os.path.join(cwd, "APPLY.FRM"), 65534, 65534)
    return before


def victim_untouched(test, cwd):
    with open(os.path.join(cwd, "victim")) as f:
        test.assertEqual(f.read(), "root's own file\n")


@dataclass
class Row:
    name: str
    drive: Callable
    status: int
    form: str                      # absent, complete, partial, empty or directory
    closing: Optional[bool]        # the closing prompt is shown (and dismissed with one key)
    shows: list = field(default_factory=list)  # blocks of consecutive rows on the last screen
    binary: str = BINARY
    env: dict = field(default_factory=dict)
    stdin: Optional[str] = None
    job_control: bool = False
    hangup: Optional[str] = None    # how the terminal goes: "signal" or "terminal" (see Session)
    before: Optional[Callable] = None  # prepares the working directory
    setup: str = ""                   # shell commands the wrapper runs before the program
    command: Optional[str] = None     # the program's command line in the wrapper ({} the program)
    screen_output: bool = True        # standard output is the terminal: wait for the banner there
    check: Optional[Callable] = None  # further checks: check(test, cwd)


REFUSED = "application form will not be generated."
INTRO_TOP = ["Since you're running this package, we'll assume that you're either a",
             "current Zorva sysop who wants to file an update of board information,"]
ROWS = [
    Row("normal end", answer_all, 0, "complete", False,
        [["Thanks again for your interest in Zorva!", " ", "Vandrel, Zorva Admissions Administrator"]]),
    Row("documentation not read", answer_until(1, "N"), 0, "absent", False,
        [["GRELM.DOC contains important information about Zorva, including the"]]),
    Row("requirements not met", answer_until(2, "N"), 0, "absent", False,
        [["requirements.  As a result, the application form will not be generated."]]),
    Row("nothing to do", answer_until(4, "N"), 0, "absent", False,
        [["program, is there?"]]),
    Row("unsupported software", answer_until(SOFTWARE, "4"), 0, "absent", False,
        [["Zorva currently supports only PCBoard, Wildcat! and RemoteAccess.  Since",
          "you have indicated that you run some other bulletin board software, the", REFUSED]]),
    Row("too short operation", answer_until(OPERATION, "1"), 0, "absent", False,
        [["current software.  Since your system does not meet that requirement, the", REFUSED]]),

    Row("BREAK at a key wait", then(at_welcome_pause, chord("C-\\")), 0, "absent", True,
        [[PAUSE, "*Break*", CLOSING]]),
    Row("BREAK in a line entry", then(at_entry("Primary Sysop Name: ", 8, "Marta"), chord("C-\\")),
        0, "absent", True, [["Primary Sysop Name: Marta*Break*", CLOSING]]),
    Row("BREAK while the form is written", then(form_being_written, chord("C-\\")), 0, "partial", True,
        [["APPLY.FRM will now be created in the current directory.", "*Break*", CLOSING]],
        binary=HOOKED, env={"GRELM_TEST_WRITE_DELAY_MS": "300"}),
    # From outside the entry (the chord, a signal) "*Break*" stands at the cursor, over the entry.
    Row("BREAK after Home", then(at_entry_cursor_moved(DOC_QUESTION, 1, "abcdefghij"), chord("C-\\")),
        0, "absent", True, [[DOC_QUESTION + "*Break*hij", CLOSING]]),
    Row("SIGINT after Home", then(at_entry_cursor_moved(DOC_QUESTION, 1, "abcdefghij"), kill(signal.SIGINT)),
        0, "absent", True, [[DOC_QUESTION + "*Break*hij", CLOSING]]),
    Row("SIGQUIT after Home", then(at_entry_cursor_moved(DOC_QUESTION, 1, "abcdefghij"), kill(signal.SIGQUIT)),
        0, "absent", True, [[DOC_QUESTION + "*Break*hij", CLOSING]]),
    Row("SIGTERM after Home", then(at_entry_cursor_moved(DOC_QUESTION, 1, "abcdefghij"), kill(signal.SIGTERM)),
        143, "absent", False, [[re.compile(re.escape(DOC_QUESTION + "*Break*") + "(hij|Terminated)")]]),
    Row("BREAK on the first row of a two-row entry",
        then(at_entry_cursor_moved("Primary Sysop Name: ", 8, "m" * 60 + "n" * 40, 10), chord("C-\\")),
        0, "absent", True, [["Primary Sysop Name: " + "m" * 10 + "*Break*" + "m" * 43, CLOSING + "n" * 9]]),
    Row("Ctrl+C in a line entry",
        then(at_entry("BBS City: ", BBS_CITY, "Harrow Falls"), chord("Left", "Left", "C-c")),
        0, "absent", True, [["BBS City: Harrow Falls*Break*", CLOSING]]),
    Row("SIGINT at a key wait", kill(signal.SIGINT), 0, "absent", True, [[PAUSE, "*Break*", CLOSING]]),
    Row("SIGQUIT in a line entry", then(at_entry(DOC_QUESTION, 1, "Y"), kill(signal.SIGQUIT)),
        0, "absent", True, [[DOC_QUESTION + "Y*Break*", CLOSING]]),
    Row("SIGTERM at a key wait", kill(signal.SIGTERM), 143, "absent", False,
        [[PAUSE, re.compile(r"\*Break\*(Terminated)?")]]),  # the shell may add its word
    # Closing the window: the shell dies of the hang-up and the kernel passes SIGHUP on.
    Row("hang-up in a line entry", then(at_entry("Primary Sysop Name: ", 8, "Mar"), hang_up),
        129, "absent", None, hangup="signal"),
    Row("hang-up while the form is written", then(form_being_written, hang_up), 129, "partial", None,
        binary=HOOKED, env={"GRELM_TEST_WRITE_DELAY_MS": "300"}, hangup="signal"),
    # No signal at all, only a terminal that reads end of file and refuses output.
    Row("hang-up in a line entry, no SIGHUP", then(at_entry("Primary Sysop Name: ", 8, "Mar"), hang_up),
        129, "absent", None, hangup="terminal"),

    Row("Ctrl+Z and fg at a key wait",
        then(suspend_and_resume, chord("Enter"), wait_text(DOC_QUESTION.rstrip()), typing(typed("N"))),
        0, "absent", False, [["GRELM.DOC contains important information about Zorva, including the"]],
        job_control=True),
    Row("Ctrl+Z and fg in a line entry",
        then(at_entry(DOC_QUESTION, 1, "NO"), into_the_middle, suspend_and_resume, typing_goes_on),
        0, "absent", False, [["GRELM.DOC contains important information about Zorva, including the"]],
        job_control=True),
    # A stopped job ended from the shell: it leaves the shell's terminal alone.
    Row("Ctrl+Z, then kill %1, in a line entry", then(at_entry(DOC_QUESTION, 1, "NO"), stopped_then("kill %1")),
        143, "absent", False, job_control=True),
    Row("Ctrl+Z, then kill -HUP %1, at a key wait", stopped_then("kill -HUP %1"), 129, "absent", False,
        job_control=True),

    Row("form path is a directory", answer_all, 75, "directory", True,
        [["APPLY.FRM will now be created in the current directory.", " "] + report("Path/File access error")
         + [" ", CLOSING]],
        before=lambda cwd: os.mkdir(os.path.join(cwd, "APPLY.FRM"))),
    Row("form write fails", answer_all, 57, "empty", True,
        [["APPLY.FRM will now be created in the current directory.", " "] + report("Device I/O error")
         + [" ", CLOSING]],
        binary=HOOKED, env={"GRELM_TEST_FAIL": "write:EIO"}),
    Row("piped input ends in an entry", nothing, 62, "absent", False,
        [[re.compile(re.escape("Is your BBS currently a member of Zorva (Y/N)?") + ".*")]
         + report("Input past end of file")],
        stdin=typed(*A[0:3]).replace("\r", "\n")),

    # The emergency restore keeps the cursor: the shell's word goes below the entry, not over row 2.
    Row("SIGSEGV in a line entry", then(at_entry(DOC_QUESTION, 1, "Y"), kill(signal.SIGSEGV)),
        139, "absent", False, [INTRO_TOP, [DOC_QUESTION + "Y"]]),
    Row("SIGSEGV at a key wait", kill(signal.SIGSEGV), 139, "absent", False),  # the cursor is hidden there
    Row("SIGABRT in a line entry", then(at_entry(DOC_QUESTION, 1, "Y"), kill(signal.SIGABRT)),
        134, "absent", False, [INTRO_TOP, [DOC_QUESTION + "Y"]]),
    Row("SIGSYS in a line entry", then(at_entry(DOC_QUESTION, 1, "Y"), kill(signal.SIGSYS)),
        159, "absent", False, [INTRO_TOP, [DOC_QUESTION + "Y"]]),
    Row("SIGTRAP in a line entry", then(at_entry(DOC_QUESTION, 1, "Y"), kill(signal.SIGTRAP)),
        133, "absent", False, [INTRO_TOP, [DOC_QUESTION + "Y"]]),

    # The BREAK key and Ctrl+Z are read in-band: nothing else in the process group is signalled.
    Row("wrapper shell survives BREAK", then(at_welcome_pause, chord("C-\\")), 0, "absent", True,
        [[PAUSE, "*Break*", CLOSING, "wrapper survived 0"]], command="sh -c '{}; echo wrapper survived $?'"),
    Row("wrapper shell survives Ctrl+Z, which nothing stops", then(stop_where_nobody_stops,
        chord("Enter"), wait_text(DOC_QUESTION.rstrip()), typing(typed("N"))), 0, "absent", False,
        [["GRELM.DOC contains important information about Zorva, including the"], ["wrapper survived 0"]],
        command="sh -c '{}; echo wrapper survived $?'"),
    Row("Ctrl+Z refused when SIGTSTP was ignored", in_entry_refused_ctrl_z, 0, "absent", False,
        [["GRELM.DOC contains important information about Zorva, including the"]], setup="trap '' TSTP"),
    # Output that nobody reads holds no end hostage.
    Row("blocked output ended by SIGTERM", blocked_end(signal.SIGTERM), 143, "absent", None,
        setup="setsid python3 %s out & while [ ! -e out.ready ]; do sleep 0.01; done" % FULL_PIPE,
        command="{} > out", screen_output=False),
    Row("blocked output ended by BREAK", blocked_end(None), 0, "absent", None,
        setup="setsid python3 %s out & while [ ! -e out.ready ]; do sleep 0.01; done" % FULL_PIPE,
        command="{} > out", screen_output=False),
    # `kill -HUP` leaves the terminal working: the run ends as after SIGTERM, screen restored.
    Row("kill -HUP at a key wait", kill(signal.SIGHUP), 129, "absent", False,
        [[PAUSE, re.compile(r"\*Break\*(Hangup)?")]]),
    Row("kill -HUP in a line entry", then(at_entry("Primary Sysop Name: ", 8, "Mar"), kill(signal.SIGHUP)),
        129, "absent", False, [[re.compile(r"Primary Sysop Name: Mar\*Break\*(Hangup)?")]]),
    Row("SIGUSR1 at a key wait", kill(signal.SIGUSR1), 138, "absent", False,
        [[PAUSE, re.compile(r"\*Break\*(User defined signal 1)?")]]),
    Row("inherited SIG_IGN stays", then(signals_ignored, typing(typed("", "N"))), 0, "absent", False,
        [["GRELM.DOC contains important information about Zorva, including the"]],
        setup="trap '' INT TERM HUP USR1"),
    Row("SIGTERM cuts an error's closing prompt", then(answer_all, wait_closing_then(signal.SIGTERM)), 75,
        "directory", None, [report("Path/File access error") + [" ", CLOSING]],
        before=lambda cwd: os.mkdir(os.path.join(cwd, "APPLY.FRM"))),
    # Descriptors and streams.
    Row("standard input closed", nothing, 0, "absent", None, command="{} <&- > out", screen_output=False,
        check=output_holds("You may hit the BREAK key at any time to exit from this program.", PAUSE)),
    Row("output through tee to the terminal", then(banner_unstaired, answer_until(1, "N")), 0, "absent", None,
        [["GRELM.DOC contains important information about Zorva, including the",
          "minimum application requirements.  Please read the file (it's not very"]],
        command="{} | tee run.log"),
    # The form file.
    Row("file-size limit", answer_all, 61, "cut", True,
        [report("Disk full") + [" ", CLOSING]], setup="ulimit -f 1"),
    Row("form name links to a socket", answer_all, 68, "socket", True,
        [report("Device unavailable") + [" ", CLOSING]], before=socket_named_apply),
    Row("another user's link, everybody's directory", answer_all, 75, "socket", True,
        [report("Path/File access error") + [" ", CLOSING]], before=planted_link(0o777), check=victim_untouched),
    Row("another user's link, group-writable directory", answer_all, 75, "socket", True,
        [report("Path/File access error") + [" ", CLOSING]], before=planted_link(0o775), check=victim_untouched),
    Row("umask 0222", answer_all, 0, "complete", False, setup="umask 0222", check=mode_is(0o644)),
    Row("umask 0777", answer_all, 0, "complete", False, setup="umask 0777", check=mode_is(0o600)),
    Row("form name is a link to itself", answer_all, 75, "loop", True,
        [report("Path/File access error") + [" ", CLOSING]],
        before=lambda cwd: os.symlink("APPLY.FRM", os.path.join(cwd, "APPLY.FRM"))),
]


def shows(rows, block):
    """True when `block` (texts or patterns) matches consecutive screen rows; " " is an empty row."""
    def match(row, want):
        if isinstance(want, re.Pattern):
            return want.fullmatch(row) is not None
        return row == want.rstrip()
    return any(all(match(rows[i + j], w) for j, w in enumerate(block)) for i in range(len(rows) - len(block) + 1))


def pen_at(s, text):
    """The colours (foreground, background; None for the default) the pane's cells of `text` have."""
    out = s.screen_with_attributes()
    fg = bg = None
    for params in re.findall(r"\x1b\[([0-9;]*)m", out[:out.index(text)]):
        for p in (int(v or 0) for v in params.split(";")):
            if p == 0:
                fg = bg = None
            elif 30 <= p <= 37 or 90 <= p <= 97:
                fg = p
            elif p == 39:
                fg = None
            elif 40 <= p <= 47 or 100 <= p <= 107:
                bg = p
            elif p == 49:
                bg = None
    return fg, bg


class EndPaths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.form = reference_form()
        assert cls.form.count(b"\r\n") == 36

    def test_every_end(self):
        passed = 0
        for row in ROWS:
            with self.subTest(row.name):
                self.run_row(row)
                passed += 1
        print("\nend paths passed: %d of %d" % (passed, len(ROWS)), file=sys.stderr)

    def run_row(self, row):
        with tempfile.TemporaryDirectory() as files:
            stdin = None
            if row.stdin is not None:
                stdin = os.path.join(files, "answers")
                with open(stdin, "w") as f:
                    f.write(row.stdin)
            binary, args = row.binary, ""
            if row.command:
                # The wrapper runs the command line instead: `sh`, then the rest.
                line = row.command.format(shlex.quote(row.binary))
                binary, args = line.split(" ", 1)[0], " " + line.split(" ", 1)[1]
            with Session(binary, env=row.env, stdin=stdin, job_control=row.job_control,
                         hangup_proof=row.hangup is not None, hangup_signal=row.hangup == "signal",
                         setup="ulimit -c 0" + ("; " + row.setup if row.setup else ""), args=args) as s:
                if row.before:
                    row.before(s.cwd)
                pid = None
                try:
                    if stdin is None and row.screen_output:
                        s.wait_for(PAUSE)
                    if stdin is None and row.drive is not nothing:
                        pid = self.program_pid(s, row.binary)
                    s.session()
                    self.drive(s, row, pid)
                finally:
                    if pid is not None and s.process_state(pid) is not None:
                        os.kill(pid, signal.SIGKILL)  # a failed row leaves no program behind
                    filler = os.path.join(s.cwd, "out.pid")
                    if os.path.exists(filler):
                        with open(filler) as f:
                            os.kill(int(f.read()), signal.SIGKILL)

                if row.hangup:
                    s.wait_state(s.shell_pid(), None)  # the wrapper goes once it has recorded the status
                    self.assertEqual(s.session_processes(), [], "left behind after the hang-up")
                else:
                    self.assertEqual(s.session_processes(), [], "left behind")
                    self.assertTrue(s.settings_restored(), "stty -g differs after the run")
                    self.assertTrue(s.terminal_reset(), "cursor hidden or scroll region still set")
                    rows = s.screen()
                    for block in row.shows:
                        self.assertTrue(shows(rows, block), "%r not on the screen:\n%s" % (block, "\n".join(rows)))
                    if row.closing is not None:
                        # The prompt may stand over the second row of an entry.
                        self.assertEqual(any(r.startswith(CLOSING) for r in rows), row.closing, "\n".join(rows))
                    if row.job_control:
                        # What the shell writes next is in the terminal's own colours.
                        self.assertEqual(pen_at(s, "$ echo $?"), (None, None))
                self.check_form(s.cwd, row.form)
                if row.check:
                    row.check(self, s.cwd)

    @staticmethod
    def program_pid(s, binary):
        """The program's process id, wherever below the wrapper it runs."""
        name = os.path.basename(binary)[:15]
        deadline = time.time() + 5
        while time.time() < deadline:
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open("/proc/%s/comm" % entry) as f:
                        comm = f.read().strip()
                    with open("/proc/%s/stat" % entry) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if comm == name and fields[0] != "Z" and int(fields[3]) == s.session():
                    return int(entry)
            time.sleep(0.01)
        raise AssertionError("program not running")

    def drive(self, s, row, pid):
        row.drive(s, pid)
        if row.closing:
            s.wait_for(CLOSING)
            wait_until("the cursor hidden at the closing prompt", lambda: s.cursor_flag() == "0")
            s.dismiss_closing_prompt()
        self.assertEqual(s.wait_exit(), row.status)
        if pid is not None:
            self.assertIsNone(s.process_state(pid), "the program is still there")

    def check_form(self, cwd, state):
        path = os.path.join(cwd, "APPLY.FRM")
        forms = sorted(n for n in os.listdir(cwd) if n.endswith(".FRM"))
        if state == "absent":
            self.assertEqual(forms, [])
            return
        if state == "socket":  # or any other link that is left as it was
            self.assertTrue(os.path.islink(path))
            return
        if state == "loop":
            self.assertEqual(os.readlink(path), "APPLY.FRM")
            return
        self.assertEqual(forms, ["APPLY.FRM"])
        if state == "directory":
            self.assertTrue(os.path.isdir(path))
            self.assertEqual(os.listdir(path), [])
            return
        with open(path, "rb") as f:
            data = f.read()
        if state == "complete":
            self.assertEqual(data, self.form)
        elif state == "empty":
            self.assertEqual(data, b"")
        elif state == "cut":
            # As much as the size limit let through, and not all of it.
            self.assertTrue(data and self.form.startswith(data), data)
            self.assertLess(len(data), len(self.form))
        elif state == "partial":
            # Whole lines only, each as the complete form has it, and not all of them.
            self.assertTrue(self.form.startswith(data), data)
            self.assertTrue(data.endswith(b"\r\n"), data)
            self.assertLess(data.count(b"\r\n"), 36)
        else:
            self.fail("unknown form state " + state)


# --- Pasted input: (bytes pasted, what the entry keeps). Escape and control sequences are taken
# as keys, which are refused; an ESC before a byte that starts no sequence is Alt+that key.
PASTE = [
    (b"Ok:", b"Ok:"),
    (b"\x1b]2;PWNED\x07", b"2;PWNED"),                       # OSC: Alt+], the text, BEL
    (b"\x1b[2J\x1b[31m\x1b[10;10H", b""),                    # CSI: whole sequences
    (b"\x1bPq#0\x1b\\", b"q#0"),                              # DCS: Alt+P, the text, Alt+backslash
    (b"\x1bZ", b""),                                          # ESC and a letter: Alt+Z
    (b"\x07\x00\x04\x0f\x11\x12\x13\x15\x16\x17\x1f", b""),  # BEL, NUL and other controls
    (b"XYZ\x08\x7f", b"X"),                                   # both backspaces
    ("\u009b".encode(), b""),                                 # C1 CSI as UTF-8
    (b"\x9b[2J", b"[2J"),                                     # a lone 8-bit CSI byte
    (b"\x90\x9d\x9c", b""),                                   # 8-bit DCS, OSC, ST
    (b"\xc0\x9b\xe0\x80\x9b\xed\xa0\x80", b""),                 # ESC encoded overlong; a surrogate
    (b"\xc3A", b"A"),                                         # a character cut short
    (b"\x1b[200~\x1b[6n\x1b[?25l", b""),                       # bracketed paste, DSR, DECTCEM
    ("\u4e2d\u0301\u200b\ufeff".encode(), b""),               # wide, combining, zero-width, BOM
    ("\u266a\u263a\u263b\u2302\u25d8\u25cb\u25d9\u2190\u2192\u2022\u00b6\u00a7".encode(), b""),  # control glyphs
    (b"\t", None),                                            # blanks to the next multiple of 8
    ("\u00e9\u00a3\u00a2\u00df\u2500".encode(), b"\x82\x9c\x9b\xe1\xc4"),  # code page 437 proper
    (b"!", b"!"),
]


def pasted():
    data, kept = b"", b""
    for sent, keeps in PASTE:
        data += sent
        kept += b" " * (8 - len(kept) % 8) if keeps is None else keeps
    return data, kept


class PastedControls(unittest.TestCase):
    def test_input_never_reaches_the_terminal_as_control(self):
        data, kept = pasted()
        shown = kept.decode("cp437")
        with tempfile.TemporaryDirectory() as d:
            dump = os.path.join(d, "model")
            with Session(HOOKED, env={"GRELM_TEST_MODEL_DUMP": dump}) as s:
                s.wait_for(PAUSE)
                title = s.pane("#{pane_title}")

                def model():
                    with open(dump, "rb") as f:
                        lines = f.read().split(b"\n")
                    row, col, _ = (int(v) for v in lines[0].split())
                    return [r.replace(b"\0", b" ").decode("cp437").rstrip() for r in lines[1:26]], (row, col)

                def paste_into(prompt):
                    before = s.wait_for(lambda rows: rows[s.cursor()[0]] == prompt.rstrip())
                    entry_row = s.cursor()[0]
                    # A bare ESC at the end of what arrives is the Esc key: it clears the entry.
                    for sent, want in ((b"x", prompt + "x"), (b"gone\x1b", prompt.rstrip())):
                        s.paste(sent)
                        deadline = time.time() + 5
                        while model()[0][entry_row] != want:
                            if time.time() > deadline:
                                self.fail("%r: the entry shows %r" % (sent, model()[0][entry_row]))
                            time.sleep(0.005)
                    s.paste(data)
                    want = prompt + shown
                    deadline = time.time() + 5
                    while True:
                        rows, cursor = model()
                        if rows[entry_row] == want and s.screen() == rows and s.cursor() == cursor:
                            break
                        if time.time() > deadline:
                            self.fail("after the paste, terminal, model and rules differ:\n%s\n----\n%s\n%s %s\n%r"
                                      % ("\n".join(s.screen()), "\n".join(rows), s.cursor(), cursor, want))
                        time.sleep(0.01)
                    self.assertEqual(cursor, (entry_row, len(want)))
                    after = s.screen()
                    self.assertEqual(after[:entry_row] + after[entry_row + 1:],
                                     before[:entry_row] + before[entry_row + 1:], "other rows changed")
                    self.assertEqual(s.pane("#{pane_title}"), title)
                    self.assertEqual(s.pane("#{scroll_region_upper},#{scroll_region_lower}"), "0,23")
                    s.keys("Enter")

                s.type(typed(*A[:BBS_NAME]))
                paste_into("BBS Name: ")
                s.type(typed(*A[BBS_NAME + 1:38]))
                s.wait_for("Is the above information correct (Y/N)?")
                self.assertIn("           BBS Name: The " + shown, s.screen())
                s.type(typed(*A[38:DESCRIPTION]))
                paste_into("Description: ")
                s.wait_for(PAUSE)
                s.keys("Enter")
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.pane("#{pane_title}"), title)
                with open(os.path.join(s.cwd, "APPLY.FRM"), "rb") as f:
                    form = f.read()
        self.assertTrue(form.endswith(b"\r\n"))
        lines = form[:-2].split(b"\r\n")
        self.assertEqual(len(lines), 36)
        for line in lines:
            self.assertFalse([b for b in line if b < 0x20 or b == 0x7F], line)
        self.assertEqual(lines[16], kept)
        self.assertEqual(lines[35], kept[:55])


if __name__ == "__main__":
    harness.main(sys.argv[:1])
