"""One whole piped run under valgrind's memcheck: no leak, no invalid access, the form written."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import sanitized, skip_or_fail

BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
# memcheck cannot follow the allocator of a static program: the build's dynamically linked twin
# of the same program is checked instead.
DYNAMIC = os.path.join(os.path.dirname(BINARY), "grelm_dynamic")
if os.path.exists(DYNAMIC):
    BINARY = DYNAMIC
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ANSWERS = os.path.join(ROOT, "docs", "answers-example.txt")
VALGRIND = shutil.which("valgrind")


def piped_run(command, cwd):
    with open(ANSWERS, "rb") as stdin, open(os.path.join(cwd, "screen.txt"), "wb") as stdout:
        return subprocess.run(command, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=cwd,
                              timeout=300)


class Valgrind(unittest.TestCase):
    @unittest.skipIf(sanitized(BINARY), "the program is built with a sanitizer, which valgrind cannot run")
    def test_piped_run_is_clean(self):
        if not VALGRIND:
            skip_or_fail(self, "valgrind is not installed")
        with tempfile.TemporaryDirectory() as plain, tempfile.TemporaryDirectory() as checked:
            self.assertEqual(piped_run([BINARY], plain).returncode, 0)
            result = piped_run([VALGRIND, "--error-exitcode=99", "--leak-check=full",
                                "--errors-for-leak-kinds=definite,indirect", BINARY], checked)
            report = result.stderr.decode("utf-8", "replace")
            self.assertEqual(result.returncode, 0, report)
            self.assertRegex(report, r"ERROR SUMMARY: 0 errors")
            self.assertNotRegex(report, r"Invalid (read|write|free)|uninitialised|Mismatched free")
            for kind in ("definitely", "indirectly"):
                lost = re.search(r"%s lost: ([\d,]+) bytes" % kind, report)
                self.assertTrue(lost is None or lost.group(1) == "0", report)
            self.assertTrue("All heap blocks were freed" in report or "definitely lost: 0 bytes" in report, report)

            with open(os.path.join(checked, "APPLY.FRM"), "rb") as f:
                form = f.read()
            with open(os.path.join(plain, "APPLY.FRM"), "rb") as f:
                self.assertEqual(form, f.read(), "the form differs from the one of a run without valgrind")
            self.assertTrue(form.endswith(b"\r\n"))
            self.assertIn(form.count(b"\r\n"), (36, 37))
            with open(os.path.join(checked, "screen.txt"), "rb") as f:
                self.assertTrue(f.read().endswith(b"Vandrel, Zorva Admissions Administrator"))


if __name__ == "__main__":
    harness.main(sys.argv[:1])
