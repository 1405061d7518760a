"""grelm as a door the way a real BBS package of today starts it: ENiGMA½'s own drop files (byte
copies in tests/data/door-samples/) and its way of running doors, on a pseudo-terminal sized to the
caller's window with the BBS's TERM=xterm and UTF-8 locale, the caller's bytes passed through."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs import SAMPLES, Bbs, answers, golden_form, pyte  # noqa: E402
from harness import require  # noqa: E402  (bbs puts the terminal tests' folder on the path)
import harness  # noqa: E402

BINARY_PATH = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
LAST_LINE = "Vandrel, Zorva Admissions Administrator"


def enigma_door32(comm=None, handle=None, emulation=None):
    """ENiGMA½'s DOOR32.SYS as it wrote it, with lines 1, 2 and 10 rewritten where given."""
    with open(os.path.join(SAMPLES, "enigma", "door32.sys"), "rb") as f:
        lines = f.read().split(b"\r\n")
    for number, value in ((1, comm), (2, handle), (10, emulation)):
        if value is not None:
            lines[number - 1] = str(value).encode()
    return b"\r\n".join(lines)


def enigma_door_sys(graphics=None):
    """ENiGMA½'s DOOR.SYS as it wrote it (line 1 `COM1:`: the caller on standard input and
    output), with line 20 rewritten where given."""
    with open(os.path.join(SAMPLES, "enigma", "DOOR.SYS"), "rb") as f:
        lines = f.read().split(b"\r\n")
    if graphics is not None:
        lines[19] = graphics
    return b"\r\n".join(lines)


# The ways that BBS hands a door its caller on the pseudo-terminal: its DOOR32.SYS with --stdio,
# and its DOOR.SYS.
ENIGMA_CALLS = {
    "door32.sys": (enigma_door32, ["--stdio"]),
    "DOOR.SYS": (enigma_door_sys, []),
}


def named_form(name):
    """The typical run's form with the primary sysop's name (bytes of code page 437) replaced."""
    return golden_form().replace(b"\r\nMarta Kessler\r\n", b"\r\n" + name + b"\r\n", 1)


class RealBbsCase(unittest.TestCase):
    def setUp(self):
        self.bbs = Bbs(BINARY_PATH)

    def tearDown(self):
        self.bbs.close()
        shutil.rmtree(self.bbs.work, ignore_errors=True)

    def fresh_forms(self):
        shutil.rmtree(self.bbs.forms)
        os.makedirs(self.bbs.forms)

    def run_typical(self, call, name=None):
        """Types the typical run's answers (`name`, bytes, for the primary sysop's) and waits for the end."""
        call.wait_for("Press any key to continue...")
        lines = [line.encode() for line in answers()]
        if name is not None:
            lines[lines.index(b"Marta Kessler")] = name
        for line in lines:
            call.send(line + b"\r")
            call.wait_output()
        status = call.leave()
        self.assertEqual(status, 0, call.term.text())
        self.assertIn(LAST_LINE, call.term.text())
        return status

    def assertAnsiBbsScreen(self, raw):
        """What a BBS terminal is sent: autowrap off for the call and on at its end, and none of the
        controls of an xterm (no OSC, no cursor-key mode)."""
        self.assertIn(b"\x1b[?7l", raw[:200])
        self.assertTrue(raw.rstrip(b"\r\n").endswith(b"\x1b[?7h"), raw[-40:])
        self.assertNotIn(b"\x1b]", raw)
        self.assertNotIn(b"\x1b[?1l", raw)


class EnigmaDoor32(RealBbsCase):
    def test_its_door32_sys_with_stdio(self):
        """Lines 1 and 2 are `2` and `-1`: with --stdio the handle is not read, and the caller on
        the pseudo-terminal gets the typical run; the log line reaches the BBS only through --log,
        since standard error is the caller's terminal."""
        require(pyte, "pyte")
        log = os.path.join(self.bbs.work, "door.log")
        call = self.bbs.start_on_pty("door32.sys", enigma_door32(), args=["--stdio", "--log", log])
        self.run_typical(call)
        (path,) = self.bbs.forms_written()
        self.assertEqual(self.bbs.forms_written()[path], golden_form())
        self.assertRegex(path, r"^\d{8}-\d{6}-1/APPLY\.FRM$")
        with open(log) as f:
            self.assertEqual(f.read(), "grelm: form written to %s/%s\n" % (self.bbs.forms, path))
        self.assertNotIn(b"grelm:", call.term.raw)
        self.assertAnsiBbsScreen(call.term.raw)
        self.assertTrue(call.term.agree(), "the CTerm-wrap and VT models differ")

    def test_comm_type_0_as_its_newer_releases_write_it(self):
        """Comm type 0, handle 0, without --stdio: the caller is still at a BBS terminal, not at
        the BBS's xterm, and the code page 437 letters they type are kept."""
        require(pyte, "pyte")
        call = self.bbs.start_on_pty("door32.sys", enigma_door32(comm=0, handle=0))
        self.run_typical(call, name=b"Marta K\x84ssler")
        self.assertAnsiBbsScreen(call.term.raw)
        self.assertEqual(list(self.bbs.forms_written().values()), [named_form(b"Marta K\x84ssler")])
        self.assertIn(b"Marta K\x84ssler", call.term.raw)  # the echo: the caller's own byte

    def test_no_handle_without_stdio_says_to_give_it(self):
        """Without --stdio, `-1` for a telnet or serial caller is a start-up fault that names
        --stdio; nothing reaches the caller."""
        for comm in (2, 1):
            with self.subTest(comm=comm):
                work = tempfile.mkdtemp(prefix="grelm-door32-", dir=self.bbs.work)
                with open(os.path.join(work, "door32.sys"), "wb") as f:
                    f.write(enigma_door32(comm=comm))
                result = subprocess.run([BINARY_PATH, "--door", "door32.sys", "--forms", self.bbs.forms],
                                        cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=10)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode(),
                                 "grelm: door32.sys: line 2: the handle -1 hands over no connection; "
                                 "for a caller on standard input and output give --stdio\n")


class TheCallersWindow(RealBbsCase):
    def test_laid_out_at_the_ptys_size(self):
        """The pseudo-terminal is sized to the caller's window: the screens use all of it, a
        short one loses no row."""
        require(pyte, "pyte")
        for name, (drop, args) in ENIGMA_CALLS.items():
            for width, height in ((80, 24), (100, 40)):
                with self.subTest(drop=name, size=(width, height)):
                    self.fresh_forms()
                    call = self.bbs.start_on_pty(name, drop(), args=args, size=(width, height))
                    call.wait_for("Press any key to continue...")
                    # The first screen already: the text area is every row but the last.
                    self.assertIn(b"\x1b[1;%dr" % (height - 1), call.term.raw)
                    self.run_typical(call)
                    self.assertEqual(list(self.bbs.forms_written().values()), [golden_form()])
                    regions = {region for region in (b"\x1b[1;%dr" % rows for rows in range(2, 60))
                               if region in call.term.raw}
                    self.assertEqual(regions, {b"\x1b[1;%dr" % (height - 1)})
                    self.assertTrue(call.term.agree(), "the CTerm-wrap and VT models differ")

    def test_a_resized_window(self):
        """The caller's window grows during the call: the BBS resizes the pseudo-terminal, and the
        door lays its screens out anew at the new size."""
        require(pyte, "pyte")
        for name, (drop, args) in ENIGMA_CALLS.items():
            with self.subTest(drop=name):
                self.fresh_forms()
                call = self.bbs.start_on_pty(name, drop(), args=args, size=(80, 24))
                call.wait_for("Press any key to continue...")
                before = len(call.term.raw)
                call.resize(100, 40)
                call.wait_output()
                self.run_typical(call)
                self.assertEqual(list(self.bbs.forms_written().values()), [golden_form()])
                self.assertIn(b"\x1b[1;39r", call.term.raw[before:])
                self.assertTrue(call.term.agree(), "the CTerm-wrap and VT models differ")


class AsciiCallers(RealBbsCase):
    def test_only_ascii_goes_out(self):
        """An ASCII caller (DOOR.SYS `NG`, DOOR32.SYS emulation 0) gets "?" for every cell outside
        ASCII, the echo of their own letters included; the letters typed are kept as the charset
        says (code page 437 bytes, or UTF-8 with --utf8)."""
        cp437 = b"J\x81rgen K\x94hler"
        drops = (("DOOR.SYS", enigma_door_sys(graphics=b"NG"), []),
                 ("door32.sys", enigma_door32(emulation=0), ["--stdio"]))
        for name, text, args in drops:
            for typed, charset in ((cp437, []), ("Jürgen Köhler".encode(), ["--utf8"])):
                with self.subTest(drop=name, args=charset):
                    self.fresh_forms()
                    call = self.bbs.start_on_pty(name, text, args=args + charset)
                    self.run_typical(call, name=typed)
                    self.assertNotIn(b"\x1b", call.term.raw)
                    self.assertEqual(bytes(b for b in call.term.raw if b >= 0x80), b"")
                    self.assertIn(b"J?rgen K?hler", call.term.raw)
                    self.assertEqual(list(self.bbs.forms_written().values()), [named_form(cp437)])


if __name__ == "__main__":
    harness.main([sys.argv[0]] + sys.argv[2:])
