#!/usr/bin/env python3
"""A terminal test that can run none of its cases tells ctest so: GNU screen's test, outside CI
and with no screen on the PATH, ends with status 77 (SKIP_RETURN_CODE) and the reason, not with a
pass."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = sys.argv[1] if len(sys.argv) > 1 else "grelm"


class SkipStatus(unittest.TestCase):
    def test_nothing_run_is_skipped_with_the_reason(self):
        env = {k: v for k, v in os.environ.items() if k != "CI"}
        env["PATH"] = os.path.join(HERE, "no-such-folder")
        r = subprocess.run([sys.executable, os.path.join(HERE, "test_gnu_screen.py"), BINARY], env=env,
                           capture_output=True, text=True, timeout=60)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 77, out)
        self.assertIn("GNU screen is missing", out)
        self.assertIn("none of this file's cases could run here", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
