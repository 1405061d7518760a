"""The Windows door under wine: the Win32 stand-in BBS (standin_bbs.exe) accepts a loopback caller,
writes DOOR32.SYS with the accepted socket made inheritable and starts grelm.exe with inherited
handles; this side is the caller, over the loopback, with the telnet peer and terminal models of
the door tests. The typical run, BREAK, the hang-up and the idle end, on the socket (comm type 2)
and with the socket as the door's standard handles (--stdio); the caller's character set learnt
on the socket.

    python3 test_windows_door.py BUILD_WINDOWS_DIR"""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "door"))
from bbs import (BRK, CLOSING_PROMPT, DO, IAC, IP, LAST_LINE, NAME_CP437, NAME_UTF8, TTYPE,  # noqa: E402
                 Call, CharsetCaller, CharsetChecks, answers, callinfo, chain, door32, doorsys, dorinfo,
                 expected_form, golden_form, name_lines, pcboard)

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-windows")
GRELM = os.path.join(BUILD, "grelm.exe")
HOOKED = os.path.join(BUILD, "grelm_hooked.exe")  # the tests' hooks: the form's writes slowed
STANDIN = os.path.join(BUILD, "standin_bbs.exe")


class WindowsDoor(CharsetChecks, unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="grelm-windoor-")
        self.forms = os.path.join(self.work, "forms")
        os.makedirs(self.forms)
        self.calls = []
        self.sockets = []

    def tearDown(self):
        for proc in self.calls:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            if proc.stderr and not proc.stderr.closed:
                proc.stderr.close()
        for caller in self.sockets:
            caller.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, args=(), stdio=False, minutes=60, comm=2, forms=None, stderr=subprocess.PIPE,
              small_buffers=False, emulation=1, drop=None, door_stdio=None, reset=False, stdin=None,
              binary=GRELM, env=None):
        """Starts a call. `stdio`: the stand-in hands the socket over as the door's standard handles,
        and the door is given --stdio (unless `door_stdio` says otherwise). `drop`: (name, text), a
        drop file of the test's own for the door instead of the stand-in's DOOR32.SYS. `reset`: the
        caller resets the connection before the door starts. `stdin`: the stand-in's (and so the
        door's, unless the socket is) standard input."""
        node = os.path.join(self.work, "node%d" % (len(self.calls) + 1))
        os.makedirs(node)
        name = "door32.sys"
        if drop:
            name, text = drop
            with open(os.path.join(node, name), "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode("latin-1"))
        bbs = ["--minutes", str(minutes), "--comm", str(comm), "--emulation", str(emulation)]
        bbs += ["--stdio"] if stdio else []
        bbs += ["--small-buffers"] if small_buffers else []
        bbs += ["--after-reset"] if reset else []
        door_stdio = stdio if door_stdio is None else door_stdio
        door = ["--door", name, "--forms", forms or self.forms] + (["--stdio"] if door_stdio else []) + list(args)
        proc = subprocess.Popen(["wine", STANDIN] + bbs + ["--", binary] + door, cwd=node, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=stderr, env=env)
        self.calls.append(proc)
        line = proc.stdout.readline().decode()
        self.assertTrue(line.startswith("port "), "the stand-in says: %r" % line)
        caller = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if small_buffers:
            caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        caller.connect(("127.0.0.1", int(line.split()[1])))
        if reset:
            # Closed with a linger of 0: a reset, not an orderly end.
            caller.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            caller.close()
            caller = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sockets.append(caller)
        return Call(proc, caller.fileno(), True, node, close=caller.close)

    def fresh_forms(self):
        shutil.rmtree(self.forms)
        os.makedirs(self.forms)

    def forms_written(self):
        found = {}
        for folder in sorted(os.listdir(self.forms)):
            for name in os.listdir(os.path.join(self.forms, folder)):
                with open(os.path.join(self.forms, folder, name), "rb") as f:
                    found[folder + "/" + name] = f.read()
        return found

    @staticmethod
    def past_the_closing_pause(call):
        """Reads for longer than the closing prompt's pause, whose keys are thrown away."""
        deadline = time.monotonic() + 0.8
        while time.monotonic() < deadline:
            call.pump(deadline - time.monotonic())

    def at_entry(self, call):
        """Answers up to the primary sysop's name and types three letters of it."""
        call.wait_for("Press any key to continue...", timeout=30)
        lines = answers()
        call.type_lines(lines[:lines.index("Marta Kessler")], "\r")
        call.wait_for("Primary Sysop Name: ")
        call.send("Mar")
        call.wait_for("Primary Sysop Name: Mar")

    def test_typical_run(self):
        for stdio in (False, True):
            with self.subTest(stdio=stdio):
                shutil.rmtree(self.forms)
                os.makedirs(self.forms)
                call = self.start(stdio=stdio)
                call.wait_for("Press any key to continue...", timeout=30)
                call.type_lines(answers(), "\r")
                # A door's call ends at the closing prompt, the form's receipt above it.
                self.assertEqual(call.leave(timeout=60), 0, call.term.text())
                self.assertIn(LAST_LINE, call.term.text())
                self.assertIn("Your form has been received (receipt ", call.term.text())
                self.assertTrue(call.term.agree(), "the CTerm-wrap and VT models differ")
                (path, form), = self.forms_written().items()
                self.assertRegex(path, r"^\d{8}-\d{6}-1/APPLY\.FRM$")
                self.assertEqual(form, golden_form())
                self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.forms, path))
                self.assertNotIn(b"\x1b]", call.term.raw)

    def test_break(self):
        for key in (b"\x1c", bytes([IAC, IP]), bytes([IAC, BRK])):
            with self.subTest(key=key):
                call = self.start()
                self.at_entry(call)
                call.send(key)
                call.wait_for("Hit any key to return to system")
                self.assertIn("Primary Sysop Name: Mar*Break*", call.term.text())
                self.past_the_closing_pause(call)
                call.send("x")
                self.assertEqual(call.finish(), 0)
                self.assertEqual(self.forms_written(), {})
                self.assertEqual(os.listdir(self.forms), [])
                self.assertEqual(call.log.decode(), "grelm: no form written (BREAK)\n")

    def test_hang_up(self):
        for stdio in (False, True):
            with self.subTest(stdio=stdio):
                call = self.start(stdio=stdio)
                self.at_entry(call)
                call.hang_up()
                started = time.monotonic()
                self.assertEqual(call.finish(), 129)
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(os.listdir(self.forms), [])
                self.assertEqual(call.log.decode(), "grelm: no form written (the caller hung up)\n")

    def test_hang_up_while_the_form_is_written(self):
        call = self.start(binary=HOOKED, env=dict(os.environ, GRELM_TEST_WRITE_DELAY_MS="150"))
        call.wait_for("Press any key to continue...", timeout=30)
        call.type_lines(answers(), "\r", together=True)
        call.wait_for("will now be created", timeout=30)
        # A few of the form's lines are on disk (each write waits 150 ms): the caller drops then.
        deadline = time.monotonic() + 10
        while sum(len(f) for f in self.forms_written().values()) < 200 and time.monotonic() < deadline:
            time.sleep(0.02)
        written = sum(len(f) for f in self.forms_written().values())
        self.assertGreaterEqual(written, 200)
        self.assertLess(written, len(golden_form()), "the form was whole before the hang-up")
        call.hang_up()
        self.assertEqual(call.finish(), 129)
        # The caller had given every answer: the form is written whole all the same.
        (path, form), = self.forms_written().items()
        self.assertEqual(form, golden_form())
        self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.forms, path))

    def test_the_closing_prompt_waits_sixty_seconds_the_idle_time_or_the_time_left_at_most(self):
        # With neither an idle time nor a time limit the prompt waits 60 s; that call waits while the
        # shorter ones run.
        unbounded = self.start(args=["--idle", "0"], minutes=0)
        unbounded.wait_for("Press any key to continue...", timeout=30)
        unbounded.type_lines(answers(), "\r", together=True)
        unbounded.wait_for(CLOSING_PROMPT, timeout=30)
        shown = time.monotonic()
        unbounded_forms = set(self.forms_written())
        # (the door's arguments, DOOR.SYS's seconds left or None for the stand-in's DOOR32.SYS, the
        # prompt's longest wait)
        for args, seconds, wait in ((["--idle", "2"], None, 2.0), (["--idle", "0"], 8, 8.0)):
            with self.subTest(args=args, seconds=seconds):
                drop = ("DOOR.SYS", doorsys(1, seconds=seconds)) if seconds else None
                call = self.start(args=args, stdio=bool(drop), door_stdio=False, drop=drop)
                call.wait_for("Press any key to continue...", timeout=30)
                started = time.monotonic()
                call.type_lines(answers(), "\r", together=True)
                call.wait_for(CLOSING_PROMPT, timeout=30)
                call.wait_for(CLOSING_PROMPT + "*Timeout*", timeout=wait + 5)
                self.assertEqual(call.finish(), 0)
                self.assertLess(time.monotonic() - started, wait + 5)
                self.assertIn(b"grelm: form written to ", call.log)
        unbounded.wait_for(CLOSING_PROMPT + "*Timeout*", timeout=70)
        self.assertEqual(unbounded.finish(), 0)
        self.assertGreater(time.monotonic() - shown, 59)
        self.assertLess(time.monotonic() - shown, 66)
        (path,) = unbounded_forms
        self.assertEqual(self.forms_written()[path], golden_form())
        self.assertEqual(unbounded.log.decode(), "grelm: form written to %s/%s\n" % (self.forms, path))

    def test_idle(self):
        call = self.start(args=["--idle", "1"])
        self.at_entry(call)
        started = time.monotonic()
        call.wait_for("*Timeout*", timeout=5)
        self.assertLess(time.monotonic() - started, 4)
        self.assertIn("Primary Sysop Name: Mar*Timeout*", call.term.text())
        self.assertEqual(call.finish(), 0)
        self.assertNotIn("Hit any key", call.term.text())
        self.assertEqual(os.listdir(self.forms), [])
        self.assertEqual(call.log.decode(), "grelm: no form written (no key for 1 seconds)\n")

    def test_a_key_flood_is_bounded_and_break_still_acts(self):
        call = self.start()
        self.at_entry(call)
        # Far more than the type-ahead holds, sent while the door is busy drawing nothing.
        call.send(b"a" * 256 * 1024)
        call.send(b"\x1c")
        call.wait_for("Hit any key to return to system", timeout=30)
        self.assertIn("*Break*", call.term.text())
        # The keys beyond the type-ahead were dropped with one beep, not one each.
        self.assertLess(call.term.raw.count(b"\x07"), 300)
        self.past_the_closing_pause(call)
        call.send("x")
        self.assertEqual(call.finish(), 0)
        self.assertEqual(call.log.decode(), "grelm: no form written (BREAK)\n")

    def test_the_callers_character_set_is_learnt_on_the_socket(self):
        # (the caller's terminal, UTF-8 drawn): a CTerm-style terminal by its type or by the two
        # columns the request's é moved it, an xterm by its type or by one column.
        for caller, utf8 in ((dict(ttype="ANSI-BBS"), False), (dict(column=3), False),
                             (dict(ttype="xterm"), True), (dict(column=2), True)):
            for typed in (NAME_UTF8, NAME_CP437):
                with self.subTest(caller=caller, typed=typed):
                    self.fresh_forms()
                    call = self.start()
                    call.telnet = CharsetCaller(**caller)
                    self.run_name(call, typed, utf8_out=utf8)
                    self.assertEqual(call.telnet.asked, 1, "one cursor request")

    def test_a_caller_who_never_answers_gets_code_page_437(self):
        for first in ("a late answer", "a lone Esc"):
            with self.subTest(first=first):
                self.fresh_forms()
                call = self.start()
                call.telnet = CharsetCaller()
                waited = self.first_screen(call)
                self.assertIsNotNone(waited, "no question was asked")
                self.assertGreater(waited, 0.2)
                self.assertLess(waited, 1.5)
                lines = name_lines(NAME_UTF8)
                if first == "a late answer":
                    # The answer that comes after the wait is no key: the "any key" prompt still waits.
                    shown = call.term.text()
                    call.send(b"\x1b[1;2R")
                    call.wait_quiet(0.7)
                    self.assertEqual(call.term.text(), shown, "the late answer was taken as a key")
                else:
                    # An Esc might begin the answer: once nothing follows it, it is the key.
                    call.send(b"\x1b")
                    call.wait_for("Since you're running this package", timeout=5)
                    lines = lines[1:]
                call.send(b"".join(line + b"\r" for line in lines))
                self.assertEqual(call.leave(timeout=60), 0, call.term.text())
                self.assertEqual(list(self.forms_written().values()), [expected_form()])
                echoed = call.term.raw.split(b"\r\x1b[K", 1)[-1]
                self.assertIn(NAME_CP437, echoed)
                self.assertNotIn(b"\xc3", echoed)

    def test_no_question_where_the_set_is_given_or_the_bbs_converts(self):
        # (door arguments, --stdio, the drop file's emulation, UTF-8 drawn)
        for args, stdio, emulation, utf8 in (([], True, 1, False), (["--charset", "cp437"], False, 1, False),
                                             (["--utf8"], False, 1, True), (["--charset=utf8"], True, 1, True),
                                             ([], False, 0, None)):
            with self.subTest(args=args, stdio=stdio, emulation=emulation):
                self.fresh_forms()
                call = self.start(args=args, stdio=stdio, emulation=emulation)
                call.telnet = CharsetCaller(ttype="xterm", column=2)
                call.wait_for("Press any key to continue...", timeout=30)
                call.send(b"".join(line + b"\r" for line in name_lines(NAME_UTF8 if utf8 else NAME_CP437)))
                self.assertEqual(call.leave(timeout=60), 0, call.term.text())
                self.assertNotIn(b"\x1b[6n", call.term.raw)
                self.assertNotIn((DO, TTYPE), call.telnet.commands)
                self.assertEqual(list(self.forms_written().values()), [expected_form()])
                if utf8 is not None:
                    self.assertIn(NAME_UTF8 if utf8 else NAME_CP437, call.term.raw)
                    self.assertEqual(b"\xc3" in call.term.raw, utf8)

    def typical(self, call):
        """The typical run to its closing prompt; returns the log line of the form written."""
        call.wait_for("Press any key to continue...", timeout=30)
        call.type_lines(answers(), "\r")
        self.assertEqual(call.leave(timeout=60), 0, call.term.text())
        (path, form), = self.forms_written().items()
        self.assertEqual(form, golden_form())
        return "grelm: form written to %s/%s\n" % (self.forms, path)

    def test_door_sys_takes_the_caller_from_its_com_line_or_stdio(self):
        # (DOOR.SYS's COM line, --stdio): the caller on the door's standard handles either way.
        for port, door_stdio in (("COM1:", False), ("COM0:", True)):
            with self.subTest(port=port, stdio=door_stdio):
                self.fresh_forms()
                call = self.start(stdio=True, door_stdio=door_stdio, drop=("DOOR.SYS", doorsys(1, port=port)))
                line = self.typical(call)
                self.assertEqual(call.log.decode(), line)

    def test_the_bbs_packages_drop_files(self):
        # (drop file, --door's extra arguments, the call folder's node): each puts a remote caller
        # on the door's standard handles, and a local one with --stdio; --node replaces the file's.
        cases = (
            (("DORINFO3.DEF", dorinfo()), [], 3, False),
            (("DORINFO3.DEF", dorinfo(port="COM0")), ["--stdio", "--node", "42"], 42, False),
            (("CHAIN.TXT", chain()), [], 1, False),
            (("chain.txt", chain(rate="KB", port=0)), ["--stdio"], 1, False),
            (("PCBOARD.SYS", pcboard()), [], 1, False),
            (("PCBOARD.SYS", pcboard(graphics="N")), ["--node=9"], 9, True),
            (("CALLINFO.BBS", callinfo()), [], 1, False),
            (("CALLINFO.BBS", callinfo(where="LOCAL")), ["--stdio"], 1, False),
        )
        for drop, args, node, plain in cases:
            with self.subTest(drop=drop[0], args=args):
                self.fresh_forms()
                call = self.start(args=args, stdio=True, door_stdio=False, drop=drop)
                line = self.typical(call)
                self.assertEqual(call.log.decode(), line)
                (path,) = self.forms_written()
                self.assertTrue(path.split("/")[0].endswith("-%d" % node), path)
                self.assertEqual(b"\x1b" not in call.term.raw, plain, "the plain display for no graphics")
                self.assertNotIn(b"\xff\xfb", call.term.raw, "no telnet on the standard handles")

    def test_bad_drop_files_of_the_bbs_packages(self):
        cases = (
            (("DORINFO1.DEF", dorinfo(port="LPT1")), r'DORINFO1\.DEF: line 4: the COM port "LPT1" is not 0'),
            (("CHAIN.TXT", chain(ansi="Y")), r'CHAIN\.TXT: line 14: the ANSI flag "Y" is not 1 or 0'),
            (("PCBOARD.SYS", pcboard()[:100]), r"PCBOARD\.SYS: a PCBOARD\.SYS needs 128 bytes, this one has 100"),
            (("CALLINFO.BBS", callinfo(where="MODEM")), r'CALLINFO\.BBS: line 28: "MODEM" is neither LOCAL'),
        )
        for drop, message in cases:
            with self.subTest(drop=drop[0]):
                call = self.start(stdio=True, door_stdio=False, drop=drop)
                self.assertEqual(call.finish(), 2)
                self.assertEqual(call.sent, 0, "the caller saw something")
                self.assertRegex(call.log.decode(), "^grelm: " + message)
                self.assertEqual(os.listdir(self.forms), [])

    def test_a_door32_handle_of_minus_one(self):
        # A BBS that puts its doors' callers on their standard handles writes -1: with --stdio it
        # is never read, and without it the message says to give --stdio.
        drop = ("d32.sys", door32(2, -1, 1))
        call = self.start(stdio=True, door_stdio=True, drop=drop)
        line = self.typical(call)
        self.assertEqual(call.log.decode(), line)
        call = self.start(stdio=True, door_stdio=False, drop=drop)
        self.assertEqual(call.finish(), 2)
        self.assertEqual(call.sent, 0, "the caller saw something")
        self.assertIn("--stdio", call.log.decode())
        self.assertNotIn("not a number", call.log.decode())

    def test_comm_type_0_with_the_caller_on_the_standard_handles(self):
        # A BBS that writes comm type 0 (DOOR32.SYS, or DOOR.SYS's COM0:) for a door whose standard
        # handles are the caller's connection, as ENiGMA½ does since September 2026: no console is
        # there, so the caller is, at a BBS terminal of the drop file's emulation, with the letters
        # of code page 437 kept.
        for drop in (None, ("DOOR.SYS", doorsys(1, port="COM0:"))):
            with self.subTest(drop=drop and drop[0]):
                self.fresh_forms()
                call = self.start(comm=0, stdio=True, door_stdio=False, drop=drop)
                call.wait_for("Press any key to continue...", timeout=30)
                self.assertIn(b"\x1b[2J", call.term.raw, "the full screen")
                call.send(b"".join(line + b"\r" for line in name_lines(NAME_CP437)))
                self.assertEqual(call.leave(timeout=60), 0, call.term.text())
                self.assertIn(NAME_CP437, call.term.raw)
                (path, form), = self.forms_written().items()
                self.assertRegex(path, r"^\d{8}-\d{6}-1/APPLY\.FRM$")
                self.assertEqual(form, expected_form())
                self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.forms, path))

    def test_comm_type_0_at_the_console(self):
        # The sysop at wine's console, in tmux: the run as without --door, within the idle time and
        # the time left, and the log line with the end's reason.
        if shutil.which("tmux") is None:
            if os.environ.get("CI") == "true":
                self.fail("tmux is not installed")
            self.skipTest("tmux is not installed")
        # (the drop file, the door's arguments, the key typed at the first screen, the end shown, the log's reason)
        cases = ((("door32.sys", door32(0, 0, 1)), [], "C-c", "*Break*", "BREAK"),
                 (("door32.sys", door32(0, 0, 1)), ["--idle", "1"], None, "*Timeout*", "no key for 1 seconds"),
                 (("DOOR.SYS", doorsys(1, seconds=2, port="COM0:")), ["--idle", "0"], None, "*Timeout*",
                  "the caller's time ran out"))
        for number, (drop, args, key, end, reason) in enumerate(cases):
            with self.subTest(drop=drop[0], args=args, key=key):
                node = os.path.join(self.work, "console%d" % number)
                os.makedirs(node)
                with open(os.path.join(node, drop[0]), "w", newline="") as f:
                    f.write(drop[1])
                log = os.path.join(node, "log.txt")
                tmux = ["tmux", "-L", "grelm-windoor-%d-%d" % (os.getpid(), number)]
                command = "env WINEPREFIX=%s WINEDEBUG=-all wine %s --door %s --forms %s %s 2>%s; " \
                          "echo GRELM-EXIT-$?; sleep 600" % (os.environ.get("WINEPREFIX", ""), GRELM, drop[0],
                                                            self.forms, " ".join(args), log)
                subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-c", node, command], check=True)
                self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)

                def wait_for(text, timeout=60):
                    # wine's console breaks its lines in odd places under tmux: compared without blanks.
                    deadline = time.monotonic() + timeout
                    while True:
                        shown = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, text=True).stdout
                        if "".join(text.split()) in "".join(shown.split()):
                            return
                        self.assertLess(time.monotonic(), deadline, "%r not shown:\n%s" % (text, shown))
                        time.sleep(0.1)

                wait_for("Press any key to continue...")
                started = time.monotonic()
                if key:
                    subprocess.run(tmux + ["send-keys", key], check=True)
                wait_for(end, timeout=10)
                if key:
                    wait_for("Hit any key to return to system")
                    time.sleep(0.8)  # the prompt's pause
                    subprocess.run(tmux + ["send-keys", "x"], check=True)
                else:
                    self.assertLess(time.monotonic() - started, 5)
                wait_for("GRELM-EXIT-0", timeout=20)
                with open(log) as f:
                    self.assertEqual(f.read(), "grelm: no form written (%s)\n" % reason)
                self.assertEqual(os.listdir(self.forms), [])

    def test_time_limit_from_door_sys_seconds(self):
        call = self.start(stdio=True, door_stdio=False, drop=("DOOR.SYS", doorsys(1, seconds=2)),
                          args=["--idle", "0"])
        started = time.monotonic()
        call.wait_for("Press any key to continue...", timeout=30)
        # Keys keep coming: only the BBS's limit ends the call.
        call.type_until_timeout(answers())
        self.assertEqual(call.finish(), 0)
        took = time.monotonic() - started
        self.assertIn("*Timeout*", call.term.text())
        self.assertGreater(took, 1.5)
        self.assertLess(took, 5)
        self.assertNotIn("Hit any key", call.term.text())
        self.assertEqual(os.listdir(self.forms), [])
        self.assertEqual(call.log.decode(), "grelm: no form written (the caller's time ran out)\n")

    def test_a_caller_who_resets_before_the_start(self):
        call = self.start(reset=True)
        started = time.monotonic()
        self.assertEqual(call.finish(), 129)
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(os.listdir(self.forms), [])
        self.assertEqual(call.log.decode(), "grelm: no form written (the caller hung up)\n")

    def test_log_file_gets_each_calls_line(self):
        path = os.path.join(self.work, "grelm.log")
        with open(path, "w") as f:
            f.write("kept\n")
        call = self.start(args=["--log", path])
        line = self.typical(call)
        self.assertEqual(call.log.decode(), line)
        with open(path) as f:
            self.assertEqual(f.read(), "kept\n" + line)
        # A second call appends, with --log=FILE.
        call = self.start(args=["--log=" + path])
        self.at_entry(call)
        call.send(b"\x1c")
        call.wait_for("Hit any key to return to system")
        self.past_the_closing_pause(call)
        call.send("x")
        self.assertEqual(call.finish(), 0)
        self.assertEqual(call.log.decode(), "grelm: no form written (BREAK)\n")
        with open(path) as f:
            self.assertEqual(f.read(), "kept\n" + line + "grelm: no form written (BREAK)\n")

    def test_log_files_refused(self):
        """A FILE that cannot be opened as a file (a folder, a missing folder): status 2 before the
        first byte, with the system's reason. (wine shows a Unix symbolic link as the file it names,
        not as a reparse point, and every file as this user's: those two refusals are not seen here.)"""
        os.mkdir(os.path.join(self.work, "dir.log"))
        for name in ("dir.log", "missing/grelm.log"):
            with self.subTest(name=name):
                path = os.path.join(self.work, name)
                call = self.start(args=["--log", path])
                self.assertEqual(call.finish(), 2)
                self.assertEqual(call.sent, 0, "the caller saw something")
                self.assertRegex(call.log.decode(), r"^grelm: --log %s: [A-Z][^\n]+\n$" % re.escape(path))
                self.assertEqual(os.listdir(self.forms), [])

    def test_faults_found_before_the_caller_starts(self):
        missing = os.path.join(self.work, "no-such-forms")
        cases = (
            ({"forms": missing}, 'grelm: the forms directory "%s" does not exist\n' % re.escape(missing)),
            # The socket's handle where the drop file says a serial line.
            ({"comm": 1}, r"grelm: door32\.sys: line 2: the handle \d+ is not a serial line \(comm type 1\)\n"),
        )
        for kwargs, message in cases:
            with self.subTest(**kwargs):
                call = self.start(**kwargs)
                self.assertEqual(call.finish(), 2)
                self.assertEqual(call.sent, 0, "the caller saw something")
                self.assertRegex(call.log.decode(), "^%s$" % message)
                self.assertEqual(os.listdir(self.forms), [])

    def test_a_caller_who_never_reads(self):
        call = self.start(args=["--idle", "2"], small_buffers=True)
        # Typed at once and never read: each refused reply's "Redo from start" and question again
        # fill the buffers until the door's output stops.
        call.type_lines(["", "", "y,n"] + ["y,n"] * 5000, "\r", together=True)
        started = time.monotonic()
        while call.proc.poll() is None and time.monotonic() - started < 20:
            time.sleep(0.05)
        took = time.monotonic() - started
        self.assertEqual(call.finish(), 129, (call.log, call.term.text()))
        self.assertGreater(took, 1.5)
        self.assertLess(took, 10)
        self.assertIn(b"the caller hung up", call.log)

    def test_a_full_log_pipe_holds_nothing(self):
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            while True:
                os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(write_end, True)
        try:
            call = self.start(stderr=write_end)
            os.close(write_end)
            write_end = -1
            call.wait_for("Press any key to continue...", timeout=30)
            call.type_lines(answers(), "\r")
            self.assertEqual(call.leave(timeout=60), 0, call.term.text())
            (path, form), = self.forms_written().items()
            self.assertEqual(form, golden_form())
        finally:
            if write_end >= 0:
                os.close(write_end)
            os.close(read_end)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + os.environ.get("TESTS", "").split(), verbosity=2)
