"""grelm as a door, driven by the BBS stand-in of bbs.py: the typical run over each connection and
with each Enter form, the ends (BREAK, hang-up, idle, time limit), a caller who never reads, a
fuzzed telnet stream, bad drop files and command lines, and 50 calls at once."""
import os
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs import (AYT, BINARY, BRK, CLOSING_PROMPT, DO, DONT, ECHO, IAC, IP, NAWS, PACKAGE_FILES, RECEIPT, SB,  # noqa: E402
                 SE, SGA, WILL, WONT, Bbs, Terminal, answers, callinfo, chain, door32, doorsys, dorinfo, golden_form,
                 pcboard, pyte)
import harness  # noqa: E402
from harness import require  # noqa: E402  (bbs puts the terminal tests' folder on the path)
from test_slow_line import typed_answers  # noqa: E402

BINARY_PATH = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
HOOKED = os.path.join(os.path.dirname(BINARY_PATH), "grelm_hooked")
ENTERS = {"CR": "\r", "CR LF": "\r\n", "CR NUL": "\r\0", "LF": "\n"}
LAST_LINE = "Vandrel, Zorva Admissions Administrator"


class DoorCase(unittest.TestCase):
    def setUp(self):
        self.bbs = Bbs(BINARY_PATH)

    def tearDown(self):
        self.bbs.close()
        shutil.rmtree(self.bbs.work, ignore_errors=True)

    def assertForms(self, expected):
        """`expected`: the forms' bytes, in call order."""
        found = self.bbs.forms_written()
        self.assertEqual(list(found.values()), expected, "forms: %s" % list(found))
        for path in found:
            mode = os.stat(os.path.join(self.bbs.forms, os.path.dirname(path))).st_mode & 0o777
            self.assertEqual(mode, 0o700, path)
            self.assertRegex(path, r"^\d{8}-\d{6}-\d+(-\d+)?/APPLY\.FRM$")

    def assertReceipt(self, call):
        """The row above the closing prompt names the folder of one of the forms written."""
        folders = sorted(os.path.dirname(path) for path in self.bbs.forms_written())
        self.assertIn(call.row_above_the_prompt(), [RECEIPT % folder for folder in folders], call.term.text())

    def typical(self, call, enter="\r", together=False, close=True):
        call.wait_for("Press any key to continue...")
        call.type_lines(answers(), enter, together)
        status = call.leave(close=close)
        self.assertEqual(status, 0, call.term.text())
        self.assertIn(LAST_LINE, call.term.text())
        self.assertReceipt(call)
        self.assertTrue(call.term.agree(), "the CTerm-wrap and VT models differ")
        return status


class TypicalRun(DoorCase):
    def test_telnet_with_each_enter_form(self):
        require(pyte, "pyte")
        for number, (name, enter) in enumerate(ENTERS.items(), start=1):
            for together in (False, True):
                with self.subTest(enter=name, together=together):
                    shutil.rmtree(self.bbs.forms)
                    os.makedirs(self.bbs.forms)
                    call = self.bbs.start("telnet", node=number)
                    self.typical(call, enter, together)
                    self.assertForms([golden_form()])
                    (path,) = self.bbs.forms_written()
                    self.assertEqual(call.log.decode(),
                                     "grelm: form written to %s/%s\n" % (self.bbs.forms, path))
                    # The opening requests, before the first screen.
                    self.assertEqual(call.telnet.commands[:6], [(WILL, ECHO), (WILL, SGA), (DO, SGA), (DO, NAWS),
                                                                (WILL, BINARY), (DO, BINARY)])
                    self.assertEqual(self.bbs.forms_written()[path], golden_form())
                    # The BBS terminals' screen: autowrap off for the call and on again at its end, no OSC.
                    self.assertTrue(call.term.raw.startswith(b"\x1b[?7l") or b"\x1b[?7l" in call.term.raw[:80])
                    self.assertTrue(call.term.raw.rstrip(b"\r\n").endswith(b"\x1b[?7h"), call.term.raw[-40:])
                    self.assertNotIn(b"\x1b]", call.term.raw)

    def test_stdio_and_door_sys(self):
        require(pyte, "pyte")
        for how in ("stdio", "doorsys"):
            for name in ENTERS:
                with self.subTest(how=how, enter=name):
                    shutil.rmtree(self.bbs.forms)
                    os.makedirs(self.bbs.forms)
                    call = self.bbs.start(how, node=7)
                    self.typical(call, ENTERS[name])
                    self.assertForms([golden_form()])
                    self.assertIn(b"grelm: form written to ", call.log)
                    self.assertNotIn(b"\xff\xfb", call.term.raw, "no telnet on standard input and output")

    def test_code_page_437_both_ways_and_utf8(self):
        # The name typed as a CP437 terminal sends it, and as a UTF-8 one with --utf8: the form holds
        # the record's code page 437 bytes either way; the echo is the caller's own bytes.
        cp437 = b"J\x81rgen K\x94hler"
        utf8 = "Jürgen Köhler".encode()
        for typed, args in ((cp437, []), (utf8, ["--utf8"])):
            with self.subTest(args=args):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                call = self.bbs.start("telnet", node=14, args=args)
                call.wait_for("Press any key to continue...")
                lines = [line.encode() for line in answers()]
                lines[lines.index(b"Marta Kessler")] = typed
                call.send(b"".join(line + b"\r" for line in lines))
                self.assertEqual(call.leave(), 0)
                expected = golden_form().replace(b"\r\nMarta Kessler\r\n", b"\r\n" + cp437 + b"\r\n", 1)
                self.assertForms([expected])
                self.assertIn(typed, call.term.raw)
                # Beside the question about the caller's character set (auto), which is erased.
                raw = call.term.raw.replace(b"\r\xc3\xa9\x1b[6n\r\x1b[K", b"", 1)
                high = bytes(b for b in raw if b >= 0x80)
                self.assertEqual(high.replace(bytes(b for b in typed if b >= 0x80), b""), b"",
                                 "no other byte 0x80-0xFF goes out")

    def test_the_bbs_packages_drop_files(self):
        """A DORINFOx.DEF (the node from its name), a CHAIN.TXT, a PCBOARD.SYS and a CALLINFO.BBS (node
        1: they give none) put the caller on standard input and output with the full screen."""
        require(pyte, "pyte")
        # --node replaces whatever node the file gives, or the 1 of a file that gives none.
        for how, node, folder_node, args in (("dorinfo", 3, 3, []), ("chain", 6, 1, []), ("pcboard", 6, 1, []),
                                             ("callinfo", 6, 1, []), ("dorinfo", 3, 42, ["--node", "42"]),
                                             ("chain", 6, 17, ["--node=17"])):
            with self.subTest(how=how, args=args):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                call = self.bbs.start(how, node=node, args=args)
                self.typical(call, "\r")
                self.assertForms([golden_form()])
                (path,) = self.bbs.forms_written()
                self.assertTrue(path.split("/")[0].endswith("-%d" % folder_node), path)
                self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.bbs.forms, path))
                self.assertIn(b"\x1b[?7l", call.term.raw[:80], "the BBS terminals' screen")
                self.assertNotIn(b"\xff\xfb", call.term.raw, "no telnet on standard input and output")

    def test_the_plain_display_and_stdio_with_every_format(self):
        """Each format's no-ANSI value draws the plain display; a local file with --stdio still puts
        the caller on standard input and output as a door's caller (the BBS terminals' screen)."""
        plain = {"dorinfo": dorinfo(emulation=1), "chain": chain(ansi=0), "pcboard": pcboard(graphics="N"),
                 "callinfo": callinfo(graphics="MONO")}
        local = {"dorinfo": dorinfo(port="COM0"), "chain": chain(rate="KB", port=0),
                 "pcboard": pcboard(connect="Local"), "callinfo": callinfo(where="LOCAL")}
        for how in PACKAGE_FILES:
            with self.subTest(how=how, display="plain"):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                call = self.bbs.start(how, node=4, drop=plain[how])
                call.wait_for("Press any key to continue...")
                call.type_lines(answers(), "\r")
                self.assertEqual(call.leave(), 0)
                self.assertNotIn(b"\x1b", call.term.raw)
                self.assertForms([golden_form()])
            with self.subTest(how=how, local="--stdio"):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                call = self.bbs.start(how, node=4, drop=local[how], args=["--stdio"])
                self.typical(call, "\r")
                self.assertForms([golden_form()])
                self.assertIn(b"\x1b[?7l", call.term.raw[:80])

    def test_a_long_entry_across_column_80(self):
        require(pyte, "pyte")
        call = self.bbs.start("telnet", node=15)
        call.wait_for("Press any key to continue...")
        lines = answers()
        call.type_lines(lines[:lines.index("Marta Kessler")], "\r")
        call.wait_for("Primary Sysop Name:")
        for chunk in ("x" * 59, "y" * 1, "z" * 80, "w" * 115):  # to column 80, past it, two rows on
            call.send(chunk)
            call.wait_output()
            self.assertTrue(call.term.agree(), "the CTerm-wrap and VT models differ")
        call.send("\x1b[H\x1b[@Q\x7f\x08")  # Home, Ins, a character, Del, Backspace
        call.wait_output()
        self.assertTrue(call.term.agree())
        call.hang_up()
        self.assertEqual(call.finish(), 129)

    def test_serial_line_and_a_terminal_on_standard_input(self):
        require(pyte, "pyte")
        for how in ("serial", "doorsys-pty", "local"):
            with self.subTest(how=how):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                call = self.bbs.start(how, node=2)
                call.wait_for("Press any key to continue...")
                during = call.line_settings_now()
                self.assertNotEqual(during, call.line_settings, "the program's mode taken")
                # The line's own settings (its control flags, its speeds) stay as the BBS set them.
                self.assertEqual(during[2], call.line_settings[2])
                self.assertEqual(during[4:6], call.line_settings[4:6])
                self.typical(call, "\r", close=False)
                self.assertForms([golden_form()])
                # The caller is still on the line; its settings are the BBS's again.
                self.assertEqual(call.line_settings_now(), call.line_settings)
                call.hang_up()

    def test_a_serial_line_at_300_baud(self):
        """The drop file's rate is the line's: the keys typed at 300 baud, a character every 33 ms,
        on a line the BBS set to 2400, with CR LF and CR NUL, arrows, End and F-keys on the way
        (those of the terminal tests' slow line), give the typical form."""
        require(pyte, "pyte")
        for how, enter in (("serial", b"\r\n"), ("doorsys-pty", b"\r\0")):
            with self.subTest(how=how, enter=enter):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                call = self.bbs.start(how, node=2, rate=300)
                call.wait_for("Press any key to continue...")
                for data, pause in typed_answers(enter):
                    call.type_at(data, 300)
                    paused = time.monotonic() + pause
                    while pause and time.monotonic() < paused:
                        call.pump(paused - time.monotonic())
                self.assertEqual(call.leave(), 0, call.term.text())
                self.assertForms([golden_form()])

    def test_the_window_size_from_naws(self):
        require(pyte, "pyte")
        call = self.bbs.start("telnet", node=2, size=(100, 30))
        self.typical(call, "\r\n")
        self.assertForms([golden_form()])
        # From the first clear after the report on, the text area is the window's 29 rows.
        self.assertIn(b"\x1b[1;29r", call.term.raw)

    def test_ascii_emulation_draws_the_dumb_display(self):
        call = self.bbs.start("telnet", node=3, emulation=0)
        call.wait_for("Press any key to continue...")
        call.type_lines(answers(), "\r")
        self.assertEqual(call.leave(), 0)
        self.assertNotIn(b"\x1b", call.term.raw)
        self.assertForms([golden_form()])

    def test_two_calls_on_one_node_in_one_second_get_two_directories(self):
        calls = [self.bbs.start("telnet", node=5, line=line) for line in range(2)]
        for call in calls:
            call.wait_for("Press any key to continue...")
            call.type_lines(answers(), "\r", together=True)
        for call in calls:
            self.assertEqual(call.leave(), 0)
        self.assertForms([golden_form(), golden_form()])


    def test_a_typed_ahead_call_looks_for_break_without_a_poll_a_step(self):
        # The dialogue's steps come many times a millisecond; a look at the input that found it
        # empty need not be made again at once. Before: some 320 polls that wait for nothing.
        strace = shutil.which("strace")
        require(strace, "strace (package strace)")
        log = os.path.join(self.bbs.work, "trace")
        call = self.bbs.start("telnet", node=6, wrap=[strace, "-f", "-qq", "-e", "trace=poll,ppoll", "-o", log],
                              env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        call.wait_for("Press any key to continue...")
        call.type_lines(answers(), "\r", together=True)
        self.assertEqual(call.leave(), 0)
        self.assertForms([golden_form()])
        with open(log) as f:
            trace = f.read()
        at_once = len(re.findall(r"\bp?poll\(.*\], \d+, (?:0|\{tv_sec=0, tv_nsec=0\})", trace))
        self.assertLess(at_once, 60, trace)

class Ends(DoorCase):
    def at_entry(self, call, prompt="Primary Sysop Name: "):
        call.wait_for("Press any key to continue...")
        lines = answers()
        upto = lines.index("Marta Kessler")
        call.type_lines(lines[:upto], "\r")
        call.wait_for(prompt)
        call.send("Mar")
        call.wait_for(prompt + "Mar")

    def test_break_from_the_caller(self):
        for how, key in (("telnet", b"\x1c"), ("telnet", bytes([IAC, IP])), ("telnet", bytes([IAC, BRK])),
                         ("telnet", b"\x03"),  # Ctrl+C in an entry
                         ("stdio", b"\x1c"), ("doorsys", b"\x1c"), ("serial", b"\x1c"), ("doorsys-pty", b"\x1c"),
                         ("local", b"\x1c")):
            with self.subTest(how=how, key=key):
                call = self.bbs.start(how, node=4)
                self.at_entry(call)
                call.send(key)
                call.wait_for("Hit any key to return to system")
                self.assertIn("Primary Sysop Name: Mar*Break*", call.term.text())
                call.wait_output(0.7)  # the closing prompt's pause
                call.send("x")
                self.assertEqual(call.finish(), 0)
                self.assertForms([])
                self.assertEqual(call.log.decode(), "grelm: no form written (BREAK)\n")

    def test_idle_at_the_closing_prompt(self):
        call = self.bbs.start("telnet", node=4, args=["--idle", "1"])
        self.at_entry(call)
        call.send(b"\x1c")
        call.wait_for("Hit any key to return to system")
        call.wait_for("Hit any key to return to system*Timeout*", timeout=5)
        self.assertEqual(call.finish(), 0)
        self.assertEqual(call.log.decode(), "grelm: no form written (BREAK)\n")

    def test_ctrl_z_is_refused_and_stops_nobody(self):
        call = self.bbs.start("telnet", node=4)
        self.at_entry(call)
        with open("/proc/%d/status" % call.proc.pid) as f:
            ignored = int(re.search(r"SigIgn:\s*([0-9a-f]+)", f.read()).group(1), 16)
        self.assertTrue(ignored & (1 << (signal.SIGTSTP - 1)), "SIGTSTP is ignored")
        call.send(b"\x1a")
        call.wait_output()
        self.assertIn(b"\x07", call.term.raw[-20:], "refused with a beep")
        self.assertIn("Primary Sysop Name: Mar", call.term.text())
        # Still running, and this process (the BBS, in the same process group) was never stopped.
        call.send("tha\r")
        call.wait_for("Co-Sysop: ")
        call.hang_up()
        self.assertEqual(call.finish(), 129)

    def test_hang_up(self):
        for how in ("telnet", "stdio", "doorsys", "serial", "doorsys-pty", "local"):
            with self.subTest(how=how, at="entry"):
                call = self.bbs.start(how, node=6)
                self.at_entry(call)
                call.hang_up()
                started = time.monotonic()
                self.assertEqual(call.finish(), 129)
                self.assertLess(time.monotonic() - started, 2.0)
                self.assertForms([])
                self.assertEqual(call.log.decode(), "grelm: no form written (the caller hung up)\n")
        with self.subTest(how="telnet", at="review"):
            call = self.bbs.start("telnet", node=6)
            call.wait_for("Press any key to continue...")
            lines = answers()
            call.type_lines(lines[:lines.index("(216) 555-0190") + 1], "\r")
            call.wait_for("Is the above information correct (Y/N)? ")
            call.hang_up()
            self.assertEqual(call.finish(), 129)
            self.assertForms([])

    def test_hang_up_while_the_form_is_written(self):
        call = self.bbs.start("telnet", node=8, binary=HOOKED, env=dict(os.environ, GRELM_TEST_WRITE_DELAY_MS="150"))
        call.wait_for("Press any key to continue...")
        call.type_lines(answers(), "\r", together=True)
        call.wait_for("will now be created")
        # A few of the form's lines are on disk (each write waits 150 ms): the caller drops then.
        deadline = time.monotonic() + 10
        while sum(len(f) for f in self.bbs.forms_written().values()) < 200 and time.monotonic() < deadline:
            time.sleep(0.02)
        call.hang_up()
        self.assertEqual(call.finish(), 129)
        # The caller had given every answer: the form is written whole all the same.
        (path, form), = self.bbs.forms_written().items()
        self.assertEqual(form, golden_form())
        self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.bbs.forms, path))

    def test_a_caller_who_never_reads(self):
        call = self.bbs.start("telnet", node=9, args=["--idle", "2"], small_buffers=True)
        # Typed at once and never read: each refused reply's "Redo from start" and question again
        # fill the buffers until the door's output stops.
        call.type_lines(["", "", "y,n"] + ["y,n"] * 5000, "\r", together=True)
        started = time.monotonic()
        while call.proc.poll() is None and time.monotonic() - started < 15:
            time.sleep(0.05)
        took = time.monotonic() - started
        self.assertEqual(call.finish(), 129)
        self.assertGreater(took, 1.5)
        self.assertLess(took, 8)
        self.assertIn(b"the caller hung up", call.log)

    def test_idle(self):
        for how in ("telnet", "stdio", "doorsys", "serial", "doorsys-pty", "local"):
            with self.subTest(how=how):
                call = self.bbs.start(how, node=10, args=["--idle", "1"])
                started = time.monotonic()
                self.at_entry(call)
                call.wait_for("*Timeout*", timeout=5)
                self.assertIn("Primary Sysop Name: Mar*Timeout*", call.term.text())
                self.assertEqual(call.finish(), 0)
                self.assertLess(time.monotonic() - started, 6)
                self.assertNotIn("Hit any key", call.term.text())
                self.assertForms([])
                self.assertEqual(call.log.decode(), "grelm: no form written (no key for 1 seconds)\n")

    def test_time_limit_from_door_sys_seconds(self):
        for how in ("doorsys", "doorsys-pty", "local"):
            with self.subTest(how=how):
                call = self.bbs.start(how, node=11, seconds=2, args=["--idle", "0"])
                started = time.monotonic()
                call.wait_for("Press any key to continue...")
                # Keys keep coming: only the BBS's limit ends the call.
                call.type_until_timeout(answers())
                self.assertEqual(call.finish(), 0)
                took = time.monotonic() - started
                self.assertIn("*Timeout*", call.term.text())
                self.assertGreater(took, 1.8)
                self.assertLess(took, 5)
                self.assertForms([])
                self.assertEqual(call.log.decode(), "grelm: no form written (the caller's time ran out)\n")

    def test_idle_after_the_form_keeps_it(self):
        call = self.bbs.start("telnet", node=12, args=["--idle", "1"])
        call.wait_for("Press any key to continue...")
        lines = answers()
        call.type_lines(lines[:-1], "\r")  # the last pause is never answered
        call.wait_for("*Timeout*", timeout=5)
        self.assertEqual(call.finish(), 0)
        self.assertForms([golden_form()])
        self.assertIn(b"grelm: form written to", call.log)


class TheCallerSeesTheEnd(DoorCase):
    """Every end of the questionnaire waits at the closing prompt in a door, so the caller reads it
    before the BBS clears the screen: the form written (its receipt above the prompt), each refusal
    and a run-time error; the prompt waits for the idle time or the time left at most, and a hang-up
    there ends the call at once, the form kept."""

    def up_to_the_software_menu(self):
        lines = answers()
        return lines[:lines.index("(216) 555-0163") + 2]

    def refusals(self):
        """(what, the keys, the refusal screen's last line)"""
        menus = self.up_to_the_software_menu()
        return [
            ("GRELM.DOC not read", ["", "n"], "long) before filling out this application.  Thanks."),
            ("requirements not met", ["", "Y", "N"],
             "requirements.  As a result, the application form will not be generated."),
            ("nothing to do", ["", "Y", "Y", "N", "n"], "program, is there?"),
            ("unsupported software", menus + ["4"], "application form will not be generated."),
            ("too short in operation", menus + ["1", "1"], "application form will not be generated."),
        ]

    def assertLeft(self, call, status):
        """The door waited at its prompt, past the pause, until the caller struck a key; then it ended
        with `status`."""
        self.assertEqual(call.leave(), status)
        self.assertTrue(call.waited_at_prompt, "the door ended without waiting for a key")

    def test_the_form_written_ends_at_the_prompt_with_its_receipt(self):
        require(pyte, "pyte")
        for how in ("telnet", "doorsys", "serial"):
            with self.subTest(how=how):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                call = self.bbs.start(how, node=40)
                call.wait_for("Press any key to continue...")
                call.type_lines(answers(), "\r", together=True)
                call.wait_for(CLOSING_PROMPT)
                (path,) = self.bbs.forms_written()
                rows = call.term.rows()
                at = rows.index(CLOSING_PROMPT)
                self.assertEqual(rows[at - 2:at + 1], [LAST_LINE, RECEIPT % os.path.dirname(path), CLOSING_PROMPT])
                self.assertLeft(call, 0)
                self.assertForms([golden_form()])
                self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.bbs.forms, path))

    def test_each_refusal_ends_at_the_prompt(self):
        require(pyte, "pyte")
        for what, keys, last in self.refusals():
            with self.subTest(what=what):
                call = self.bbs.start("telnet", node=41)
                call.wait_for("Press any key to continue...")
                call.type_lines(keys, "\r")
                call.wait_for(CLOSING_PROMPT)
                rows = call.term.rows()
                at = rows.index(CLOSING_PROMPT)
                self.assertIn(last, rows[at - 3:at - 1])
                self.assertEqual(rows[at - 1], "", "no receipt without a form")
                self.assertLeft(call, 0)
                self.assertForms([])
                self.assertEqual(call.log.decode(), "grelm: no form written (the interview ended without one)\n")

    def test_an_error_ends_at_the_prompt_as_before(self):
        call = self.bbs.start("telnet", node=42, binary=HOOKED, env=dict(os.environ, GRELM_TEST_FAIL="write:ENOSPC"))
        call.wait_for("Press any key to continue...")
        call.type_lines(answers(), "\r", together=True)
        call.wait_for(CLOSING_PROMPT)
        self.assertIn("Disk full in line No line number in module GRELM", call.term.text())
        self.assertEqual(call.row_above_the_prompt(), "")
        self.assertLeft(call, 61)
        self.assertForms([])
        self.assertEqual(call.log.decode(), "grelm: no form written (Disk full)\n")

    def test_a_hang_up_at_the_prompt_ends_at_once_and_keeps_the_form(self):
        cases = [("telnet", True), ("doorsys-pty", True), ("stdio", True), ("telnet", False)]
        for how, form in cases:
            with self.subTest(how=how, form=form):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                call = self.bbs.start(how, node=43)
                call.wait_for("Press any key to continue...")
                call.type_lines(answers() if form else ["", "n"], "\r", together=form)
                call.wait_for(CLOSING_PROMPT)
                call.wait_quiet(0.7)  # the prompt waits for its key
                call.hang_up()
                started = time.monotonic()
                self.assertEqual(call.finish(), 129)
                self.assertLess(time.monotonic() - started, 2.0)
                if form:
                    self.assertForms([golden_form()])
                    (path,) = self.bbs.forms_written()
                    self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.bbs.forms, path))
                else:
                    self.assertForms([])
                    self.assertEqual(call.log.decode(), "grelm: no form written (the caller hung up)\n")

    def test_the_prompt_waits_sixty_seconds_the_idle_time_or_the_time_left_at_most(self):
        # With neither an idle time nor a time limit the prompt waits 60 s; that call waits while the
        # shorter ones run, on a BBS of its own.
        other = Bbs(BINARY_PATH)
        self.addCleanup(shutil.rmtree, other.work, ignore_errors=True)
        self.addCleanup(other.close)
        unbounded = other.start("telnet", node=45, args=["--idle", "0"], minutes=0)
        unbounded.wait_for("Press any key to continue...")
        unbounded.type_lines(answers(), "\r", together=True)
        unbounded.wait_for(CLOSING_PROMPT)
        shown = time.monotonic()
        # (how, the door's extra arguments, the DOOR.SYS seconds left, the prompt's longest wait)
        cases = [("telnet", ["--idle", "2"], "", 2.0), ("doorsys", ["--idle", "0"], 8, 8.0)]
        for how, args, seconds, wait in cases:
            with self.subTest(how=how, args=args):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                started = time.monotonic()
                call = self.bbs.start(how, node=44, args=args, seconds=seconds)
                call.wait_for("Press any key to continue...")
                call.type_lines(answers(), "\r", together=True)
                call.wait_for(CLOSING_PROMPT)
                call.wait_for(CLOSING_PROMPT + "*Timeout*", timeout=wait + 5)
                self.assertEqual(call.finish(), 0)
                took = time.monotonic() - started
                self.assertGreater(took, wait - 0.5)
                self.assertLess(took, wait + 5)
                self.assertForms([golden_form()])
                self.assertIn(b"grelm: form written to ", call.log)
        with self.subTest(how="telnet", args=["--idle", "0"]):
            unbounded.wait_for(CLOSING_PROMPT + "*Timeout*", timeout=70)
            self.assertEqual(unbounded.finish(), 0)
            self.assertGreater(time.monotonic() - shown, 59)
            self.assertLess(time.monotonic() - shown, 66)
            (path, form), = other.forms_written().items()
            self.assertEqual(form, golden_form())
            self.assertEqual(unbounded.log.decode(), "grelm: form written to %s/%s\n" % (other.forms, path))


class Connection(DoorCase):
    """The telnet stage between the socket and the keys: answers queued, never written from inside a
    read; the NVT's CR NUL folded only outside BINARY; the window size before the first screen."""

    def at_prompt(self, call, enter="\r"):
        call.wait_for("Press any key to continue...")
        lines = answers()
        call.type_lines(lines[:lines.index("Marta Kessler")], enter)
        call.wait_for("Primary Sysop Name: ")

    def test_keys_read_while_an_answer_waits_for_room(self):
        # Replies typed ahead and never read fill the small buffers; then a negotiation arrives with
        # A, and B 0.7 s later while the door's output is still blocked.
        call = self.bbs.start("telnet", node=30, small_buffers=True)
        call.wait_for("Press any key to continue...")
        # Each refused reply's "Redo from start" and question again fill the buffers.
        call.type_lines(["", "", "y,n"] + ["y,n"] * 300, "\r", together=True)
        time.sleep(0.5)
        call.send(bytes([IAC, DO, 24]) + b"A")
        time.sleep(0.7)
        call.send(b"B")
        time.sleep(0.3)
        call.wait_for("AB", timeout=8)
        self.assertNotIn("BB", call.term.text())
        call.hang_up()
        self.assertEqual(call.finish(), 129)

    def test_a_doorway_key_after_a_bare_cr_in_binary(self):
        require(pyte, "pyte")
        call = self.bbs.start("telnet", node=31)
        self.at_prompt(call)
        time.sleep(1.0)  # long after the bare CR that answered the last question
        call.send(b"\x00\x47" + b"Mar")  # doorway Home, then text
        call.wait_for("Primary Sysop Name: Mar")
        self.assertNotIn("Primary Sysop Name: GMar", call.term.text())
        call.send(b"\x00\x47" + b"X")  # Home again, at once: the X types over the first letter
        call.wait_for("Primary Sysop Name: Xar")
        call.hang_up()
        self.assertEqual(call.finish(), 129)

    def test_cr_nul_and_cr_lf_split_over_a_second_outside_binary(self):
        # A client that never agrees to BINARY: its Enter is CR NUL or CR LF however the two bytes
        # come apart, the NVT's rule.
        for tail in (b"\x00", b"\n"):
            with self.subTest(tail=tail):
                call = self.bbs.start("telnet", node=32)
                call.telnet.answer = lambda verb, option, base=call.telnet.answer: (
                    bytes([IAC, DONT if verb == WILL else WONT, option]) if option == BINARY else base(verb, option))
                call.wait_for("Press any key to continue...")
                lines = answers()
                for line in lines[:lines.index("Marta Kessler")]:
                    call.send(line.encode() + b"\r")
                    call.pump(0.3)  # ten Esc waits
                    call.send(tail)
                    call.pump(0.1)
                call.wait_for("Primary Sysop Name: ")
                call.send(b"Mar")
                call.wait_for("Primary Sysop Name: Mar")
                call.hang_up()
                self.assertEqual(call.finish(), 129)

    def test_the_first_screen_is_laid_out_at_the_naws_size(self):
        require(pyte, "pyte")
        call = self.bbs.start("telnet", node=33, size=(100, 30))
        call.wait_for("Press any key to continue...")
        first = call.term.raw
        regions = re.findall(rb"\x1b\[1;(\d+)r", first)
        self.assertTrue(regions, first[:200])
        self.assertEqual(set(regions), {b"29"}, "the first screen's text area")
        call.hang_up()
        self.assertEqual(call.finish(), 129)

    def test_a_caller_without_naws_waits_a_moment_at_most(self):
        for naws in (False, None):  # WONT NAWS; silence
            with self.subTest(naws=naws):
                call = self.bbs.start("telnet", node=34)
                if naws is None:
                    call.telnet.answer = lambda verb, option: b""
                else:
                    call.telnet.naws = False
                started = time.monotonic()
                call.wait_for("Press any key to continue...")
                self.assertLess(time.monotonic() - started, 3.0)
                self.assertIn(b"\x1b[1;24r", call.term.raw)
                call.hang_up()
                self.assertEqual(call.finish(), 129)


class Faults(DoorCase):
    def test_fuzzed_telnet_stream(self):
        rng = random.Random(18)
        for round_ in range(6):
            with self.subTest(round=round_):
                call = self.bbs.start("telnet", node=13)
                call.wait_for("Press any key to continue...")
                stream = bytearray()
                for _ in range(400):
                    pick = rng.random()
                    if pick < 0.3:
                        stream += bytes([IAC, rng.choice([WILL, 252, DO, 254]), rng.randrange(256)])
                    elif pick < 0.4:
                        stream += bytes([IAC, SB, rng.randrange(256)]) + bytes(rng.randrange(256) for _ in range(rng.randrange(8)))
                        if rng.random() < 0.8:
                            stream += bytes([IAC, SE])
                    elif pick < 0.45:
                        stream += bytes([IAC, rng.randrange(236, 256)])
                    elif pick < 0.5:
                        stream += bytes([IAC, AYT])
                    else:
                        stream += bytes([rng.choice(b"YNabc 123\r\n\x7f\x08")])
                stream = stream.replace(b"\x1c", b"")
                for i in range(0, len(stream), 37):
                    call.send(bytes(stream[i:i + 37]))
                    call.pump(0)
                call.hang_up()
                status = call.finish()
                self.assertIn(status, (0, 129), "no crash")
                # Nothing of a command ever reached the screen as typed text.
                self.assertNotIn("\xff", call.term.text())

    def test_bad_drop_files_and_command_lines(self):
        tty_master, tty_slave = os.openpty()
        self.addCleanup(os.close, tty_master)
        self.addCleanup(os.close, tty_slave)
        cases = [
            ("missing file", None, ["--door", "nowhere.sys"], r"nowhere\.sys: cannot be read: No such file"),
            ("too few lines", "2\r\n5\r\n", None, r"door32\.sys: a DOOR32\.SYS needs 11 lines, this one has 2"),
            ("comm type", door32(3, 0, 1), None, r"door32\.sys: line 1: the comm type 3 is not 0, 1 or 2"),
            ("handle not open", door32(2, 999, 1), None, r"door32\.sys: line 2: the handle 999 is not an open"),
            ("handle not a socket", door32(2, tty_slave, 1), None, r"line 2: the handle %d is not a socket" % tty_slave),
            ("handle not a line", door32(1, "SOCKET", 1), None, r"line 2: the handle \d+ is not a serial line"),
            ("node", door32(2, "SOCKET", "x"), None, r"line 11: the node \"x\" is not a number"),
            ("emulation", door32(2, "SOCKET", 1, emulation=9), None, r"line 10: the emulation"),
            ("door.sys node", doorsys("?"), None, r"line 4: the node"),
            ("node out of range", door32(2, "SOCKET", 100000), None,
             r"line 11: the node \"100000\" is out of range \(0 to 99999\)"),
            ("door.sys node out of range", doorsys(100000), None,
             r"line 4: the node \"100000\" is out of range \(0 to 99999\)"),
            ("door.sys graphics", doorsys(1, graphics="XX"), None, r"line 20: the graphics mode"),
            ("over 64 KiB", door32(2, "SOCKET", 1) + "x" * 65536 + "\r\n", None,
             r"door32\.sys: cannot be read: too large for a drop file"),
            ("no FILE", None, ["--door"], r"grelm: --door needs a value"),
            ("unknown option", door32(2, "SOCKET", 1), ["--door", "door32.sys", "--colour"], r"unknown option \"--colour\""),
            ("idle", door32(2, "SOCKET", 1), ["--door", "door32.sys", "--idle", "x"], r"--idle takes a number"),
        ]
        for what, text, args, message in cases:
            with self.subTest(what=what):
                caller, conn = self.bbs.connect()
                node = self.bbs.node_dir(1)
                if text is not None:
                    text = text.replace("SOCKET", str(conn.fileno()))
                    with open(os.path.join(node, "door32.sys"), "w", newline="") as f:
                        f.write(text)
                proc = subprocess.run([BINARY_PATH] + (args or ["--door", "door32.sys"]), cwd=node,
                                      pass_fds=[conn.fileno(), tty_slave], stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=10)
                conn.close()
                caller.settimeout(2)
                sent = caller.recv(100)
                caller.close()
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertRegex(proc.stderr.decode(), message)
                self.assertEqual(proc.stdout, b"")
                self.assertEqual(sent, b"", "nothing written to the caller")

    def test_bad_drop_files_of_the_bbs_packages(self):
        """A bad file of each format ends with status 2 and a message naming the file and the line
        (the byte offset in PCBOARD.SYS's record), before anything reaches the caller."""
        cases = [
            ("DORINFO1.DEF", dorinfo(port="LPT1"), r"DORINFO1\.DEF: line 4: the COM port \"LPT1\" is not 0, COM0 or COMn"),
            ("dorinfo2.def", dorinfo(emulation=7), r"dorinfo2\.def: line 10: the emulation \"7\" is not 0"),
            ("DORINFO0.DEF", dorinfo(), r"DORINFO0\.DEF: the node \"0\" in the name is not 1 to 9 or A to Z"),
            ("CHAIN.TXT", chain(ansi="Y"), r"CHAIN\.TXT: line 14: the ANSI flag \"Y\" is not 1 or 0"),
            ("chain.txt", chain(port="COM1"), r"chain\.txt: line 21: the COM port \"COM1\" is not a number"),
            ("PCBOARD.SYS", pcboard(graphics="X"), r"PCBOARD\.SYS: offset 11: the graphics mode \"X\" is not Y, N or 7"),
            ("PCBOARD.SYS", pcboard()[:100], r"PCBOARD\.SYS: a PCBOARD\.SYS needs 128 bytes, this one has 100"),
            ("CALLINFO.BBS", callinfo(graphics="ANSI"), r"CALLINFO\.BBS: line 6: the graphics mode \"ANSI\" is not COLOR"),
            ("CALLINFO.BBS", callinfo(where="MODEM"), r"CALLINFO\.BBS: line 28: \"MODEM\" is neither LOCAL nor REMOTE"),
        ]
        for name, text, message in cases:
            with self.subTest(name=name, message=message):
                caller, conn = self.bbs.connect()
                node = self.bbs.node_dir(1)
                with open(os.path.join(node, name), "wb") as f:
                    f.write(text if isinstance(text, bytes) else text.encode("latin-1"))
                proc = subprocess.run([BINARY_PATH, "--door", name, "--forms", self.bbs.forms], cwd=node,
                                      stdin=conn, stdout=conn, capture_output=False, stderr=subprocess.PIPE,
                                      timeout=10)
                conn.close()
                os.remove(os.path.join(node, name))
                caller.settimeout(2)
                sent = caller.recv(100)
                caller.close()
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertRegex(proc.stderr.decode(), "^grelm: " + message)
                self.assertEqual(sent, b"", "nothing written to the caller")
                self.assertForms([])

    def test_help_lists_every_door_option(self):
        out = subprocess.run([BINARY_PATH, "--help"], capture_output=True, timeout=10).stdout.decode()
        for option in ("--door FILE", "--stdio", "--forms DIR", "--idle SECONDS", "--utf8", "--log FILE"):
            self.assertIn(option, out)

    def test_no_log_line_when_standard_error_is_the_connection(self):
        caller, conn = self.bbs.connect()
        node = self.bbs.node_dir(1)
        with open(os.path.join(node, "DOOR.SYS"), "w", newline="") as f:
            f.write(doorsys(1))
        proc = subprocess.Popen([BINARY_PATH, "--door", "DOOR.SYS", "--forms", self.bbs.forms, "--idle", "1"],
                                cwd=node, stdin=conn, stdout=conn, stderr=conn)
        conn.close()
        seen = b""
        caller.settimeout(10)
        while True:
            data = caller.recv(65536)
            if not data:
                break
            seen += data
        self.assertEqual(proc.wait(10), 0)
        self.assertIn(b"*Timeout*", seen)
        self.assertNotIn(b"grelm:", seen)


class CommandLines(DoorCase):
    def test_door_equals_file(self):
        call = self.bbs.start("telnet", node=30, joined=True, args=["--idle=600"])
        self.typical(call)
        self.assertForms([golden_form()])
        self.assertIn(b"grelm: form written to ", call.log)

    def test_what_is_not_understood_runs_nothing(self):
        """Unknown options, stray arguments and an option where a value belongs, with or without --door:
        status 2, the fault named on standard error, nothing to the caller or the terminal, no form."""
        tty_master, tty_slave = os.openpty()
        self.addCleanup(os.close, tty_master)
        self.addCleanup(os.close, tty_slave)
        forms = self.bbs.forms
        cases = [
            (["--dor", "door32.sys"], 'unknown option "--dor"'),
            (["--dor=door32.sys"], 'unknown option "--dor"'),
            (["-x"], 'unknown option "-x"'),
            (["extra"], 'unexpected argument "extra"'),
            (["--door", "door32.sys", "-x"], 'unknown option "-x"'),
            (["--door", "door32.sys", "extra"], 'unexpected argument "extra"'),
            (["--forms", "--door", "door32.sys"], '--forms needs a value, not the option "--door"'),
            (["--door", "door32.sys", "--forms", "--stdio"], '--forms needs a value, not the option "--stdio"'),
            (["--door", "--forms", forms], '--door needs a value, not the option "--forms"'),
            (["--forms", forms, "--stdio"], "--door FILE is missing"),
        ]
        for args, message in cases:
            for on in ("socket", "terminal"):
                with self.subTest(args=args, on=on):
                    caller, conn = self.bbs.connect()
                    node = self.bbs.node_dir(31)
                    with open(os.path.join(node, "door32.sys"), "w", newline="") as f:
                        f.write(door32(2, conn.fileno(), 31))
                    # On a terminal the program would draw its first screen there at once.
                    where = {"stdin": tty_slave, "stdout": tty_slave} if on == "terminal" else \
                        {"stdin": subprocess.DEVNULL, "stdout": subprocess.PIPE}
                    proc = subprocess.run([BINARY_PATH] + args, cwd=node, pass_fds=[conn.fileno()],
                                          stderr=subprocess.PIPE, timeout=10, **where)
                    conn.close()
                    caller.settimeout(2)
                    sent = caller.recv(100)
                    caller.close()
                    shown = b""
                    while select.select([tty_master], [], [], 0.05)[0]:
                        shown += os.read(tty_master, 4096)
                    self.assertEqual(proc.returncode, 2, proc.stderr)
                    self.assertIn(message, proc.stderr.decode())
                    self.assertIn("Usage: grelm", proc.stderr.decode())
                    self.assertEqual(sent, b"", "nothing written to the caller")
                    self.assertEqual(shown, b"", "nothing written to the terminal")
                    self.assertFalse(proc.stdout, "nothing on standard output")
                    self.assertEqual(sorted(os.listdir(node)), ["door32.sys"])
                    self.assertForms([])


class BbsLog(DoorCase):
    def log_path(self, name="grelm.log"):
        return os.path.join(self.bbs.work, name)

    def test_log_file_gets_each_calls_line(self):
        path = self.log_path()
        old = os.umask(0o277)  # the door's log keeps its owner's read and write bits
        try:
            call = self.bbs.start("telnet", node=32, args=["--log", path])
        finally:
            os.umask(old)
        self.typical(call)
        (form,) = self.bbs.forms_written()
        line = "grelm: form written to %s/%s\n" % (self.bbs.forms, form)
        self.assertEqual(call.log.decode(), line)
        with open(path) as f:
            self.assertEqual(f.read(), line)
        info = os.stat(path)
        self.assertEqual(info.st_mode & 0o777, 0o600)
        self.assertEqual(info.st_uid, os.geteuid())
        # A second call appends, with --log=FILE; a caller on standard input and output whose standard
        # error is the connection gets no line, the log file does.
        caller, conn = self.bbs.connect()
        node = self.bbs.node_dir(33)
        with open(os.path.join(node, "DOOR.SYS"), "w", newline="") as f:
            f.write(doorsys(33))
        proc = subprocess.Popen([BINARY_PATH, "--door", "DOOR.SYS", "--forms", self.bbs.forms, "--idle", "1",
                                 "--log=" + path], cwd=node, stdin=conn, stdout=conn, stderr=conn)
        conn.close()
        seen = self.read_all(caller)
        self.assertEqual(proc.wait(10), 0)
        self.assertIn(b"*Timeout*", seen)
        self.assertNotIn(b"grelm:", seen)
        with open(path) as f:
            self.assertEqual(f.read(), line + "grelm: no form written (no key for 1 seconds)\n")

    @staticmethod
    def read_all(sock):
        seen = b""
        sock.settimeout(10)
        while True:
            data = sock.recv(65536)
            if not data:
                return seen
            seen += data

    def test_log_files_refused(self):
        """A FILE that cannot be opened, or is not a regular file of the door's user: status 2 before the
        first byte, nothing followed or changed."""
        work = self.bbs.work
        target = os.path.join(work, "target.log")
        with open(target, "w") as f:
            f.write("kept\n")
        os.symlink(target, os.path.join(work, "link.log"))
        os.mkdir(os.path.join(work, "dir.log"))
        os.mkfifo(os.path.join(work, "fifo.log"))  # nobody reads it: the open must not wait
        cases = [("link.log", "a symbolic link"), ("dir.log", "Is a directory"),
                 ("fifo.log", "No such device or address"), ("missing/grelm.log", "No such file or directory")]
        if os.geteuid() == 0:
            other = os.path.join(work, "other.log")
            with open(other, "w"):
                pass
            os.chown(other, 65534, 65534)
            cases.append(("other.log", "owned by another user"))
        elif os.environ.get("CI") == "true":
            self.fail("the other user's log file needs root")
        for name, reason in cases:
            with self.subTest(name=name):
                path = os.path.join(work, name)
                call = self.bbs.start("telnet", node=34, args=["--log", path])
                started = time.monotonic()
                self.assertEqual(call.finish(timeout=10), 2)
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(call.sent, 0, "nothing reached the caller")
                self.assertEqual(call.log.decode(), "grelm: --log %s: %s\n" % (path, reason))
                self.assertForms([])
        with open(target) as f:
            self.assertEqual(f.read(), "kept\n")
        if os.geteuid() == 0:
            self.assertEqual(os.path.getsize(os.path.join(work, "other.log")), 0)

    def test_a_refusal_reaches_only_the_log_when_standard_error_is_the_connection(self):
        path = self.log_path()
        cases = [
            ("a bad drop file", doorsys("x"), [], 'line 4: the node "x" is not a number'),
            ("a bad command line", doorsys(35), ["--bogus"], 'unknown option "--bogus"'),
        ]
        for what, text, extra, message in cases:
            for how in ("socket", "terminal"):
                for log in (False, True):
                    with self.subTest(what=what, how=how, log=log):
                        if os.path.exists(path):
                            os.unlink(path)
                        node = self.bbs.node_dir(35)
                        with open(os.path.join(node, "DOOR.SYS"), "w", newline="") as f:
                            f.write(text)
                        if how == "socket":
                            caller, conn = self.bbs.connect()
                        else:
                            caller, conn = os.openpty()
                        args = [BINARY_PATH, "--door", "DOOR.SYS", "--forms", self.bbs.forms] + extra
                        if log:
                            args.append("--log=" + path)
                        proc = subprocess.Popen(args, cwd=node, stdin=conn, stdout=conn, stderr=conn)
                        self.assertEqual(proc.wait(10), 2)
                        if how == "socket":
                            conn.close()
                            seen = self.read_all(caller)
                            caller.close()
                        else:
                            seen = b""
                            while select.select([caller], [], [], 0.1)[0]:
                                seen += os.read(caller, 4096)
                            os.close(conn)
                            os.close(caller)
                        self.assertEqual(seen, b"", "the caller sees nothing")
                        if log and what == "a bad drop file":
                            with open(path) as f:
                                self.assertIn(message, f.read())
                        else:
                            # A command line that is not understood opens no log.
                            self.assertFalse(os.path.exists(path))

    def test_a_full_standard_error_pipe_does_not_hold_the_node(self):
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        os.set_blocking(write_end, False)
        try:
            while True:
                os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(write_end, True)
        try:
            call = self.bbs.start("telnet", node=36, stderr=write_end, args=["--log", self.log_path()])
            refused = subprocess.Popen([BINARY_PATH, "--door", "nowhere.sys"], cwd=self.bbs.work,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=write_end)
        finally:
            os.close(write_end)
        call.wait_for("Press any key to continue...")
        call.type_lines(answers(), "\r", together=True)
        self.assertEqual(call.leave(timeout=10), 0, "the door ends although nobody reads its log")
        self.assertForms([golden_form()])
        with open(self.log_path()) as f:
            self.assertIn("grelm: form written to ", f.read(), "the log file still gets its line")
        self.assertEqual(refused.wait(5), 2, "a refusal ends as well")
        # Nothing of the line went into the full pipe: what it holds is what was there.
        os.set_blocking(read_end, False)
        held = b""
        try:
            while chunk := os.read(read_end, 65536):
                held += chunk
        except BlockingIOError:
            pass
        self.assertEqual(held.strip(b"x"), b"")


class ManyCalls(DoorCase):
    def test_fifty_calls_at_once(self):
        calls = []
        started = time.monotonic()
        for node in range(1, 51):
            call = self.bbs.start("telnet", node=node)
            call.name = "Caller %02d" % node
            calls.append(call)
        for call in calls:
            call.wait_for("Press any key to continue...", timeout=30)
            call.type_lines(answers(call.name), "\r\n", together=True)
        # Every caller at the closing prompt, past its pause, then each strikes a key.
        for call in calls:
            call.wait_for(CLOSING_PROMPT, timeout=60)
        calls[-1].wait_quiet(0.7)
        for call in calls:
            self.assertEqual(call.leave(timeout=60, paused=True), 0)
        took = time.monotonic() - started
        forms = self.bbs.forms_written()
        self.assertEqual(len(forms), 50)
        by_node = {}
        for path, form in forms.items():
            node = int(path.split("/")[0].split("-")[2])
            by_node[node] = form
        for node in range(1, 51):
            expected = golden_form().replace(b"\r\nMarta Kessler\r\n", b"\r\nCaller %02d\r\n" % node, 1)
            self.assertEqual(by_node[node], expected, node)
        for call in calls:
            self.assertIsNotNone(call.proc.poll())
            self.assertFalse(os.path.exists("/proc/%d" % call.proc.pid) and
                             "zombie" not in open("/proc/%d/status" % call.proc.pid).read().lower())
        print("fifty calls: %.2f s" % took, file=sys.stderr)


class DebianTelnet(DoorCase):
    def test_the_telnet_client_in_tmux(self):
        require(shutil.which("telnet"), "telnet")
        require(shutil.which("tmux"), "tmux")
        sock = "grelm-door-%d" % os.getpid()
        port = self.bbs.listener.getsockname()[1]
        tmux = ["tmux", "-L", sock, "-f", "/dev/null"]
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "26", "telnet", "127.0.0.1", str(port)],
                       check=True, env=dict(os.environ, TERM="xterm"))
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)
        subprocess.run(tmux + ["set-option", "-g", "status", "off"], check=True)
        conn, _ = self.bbs.listener.accept()
        node = self.bbs.node_dir(20)
        with open(os.path.join(node, "door32.sys"), "w", newline="") as f:
            f.write(door32(2, conn.fileno(), 20))
        proc = subprocess.Popen([BINARY_PATH, "--door", "door32.sys", "--forms", self.bbs.forms], cwd=node,
                                pass_fds=[conn.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        conn.close()

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, text=True).stdout

        def wait_for(text, timeout=10):
            deadline = time.monotonic() + timeout
            while text not in screen():
                if time.monotonic() > deadline:
                    raise AssertionError("%r not shown:\n%s" % (text, screen()))
                time.sleep(0.05)

        wait_for("Press any key to continue...")
        for line in answers():
            before = screen()
            if line:
                subprocess.run(tmux + ["send-keys", "-l", line], check=True)
            subprocess.run(tmux + ["send-keys", "Enter"], check=True)
            deadline = time.monotonic() + 5
            while screen() == before and proc.poll() is None and time.monotonic() < deadline:
                time.sleep(0.02)
        wait_for(CLOSING_PROMPT)
        self.assertIn("Your form has been received (receipt ", screen())
        time.sleep(0.7)  # the prompt's pause
        subprocess.run(tmux + ["send-keys", "-l", "x"], check=True)
        self.assertEqual(proc.wait(20), 0, screen())
        self.assertForms([golden_form()])


if __name__ == "__main__":
    harness.main([sys.argv[0]] + sys.argv[2:])
