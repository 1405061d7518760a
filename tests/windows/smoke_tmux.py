#!/usr/bin/env python3
"""Types a few answers into the Windows build running in wine's console inside tmux.

wine's console re-renders the screen for the Unix terminal and counts the bytes of cursor moves
as printed characters, so its lines break in odd places under tmux; the checks therefore compare
the screen's text with every line break and blank taken out. Usage: smoke_tmux.py GRELM.EXE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time


def skip_or_fail(message):
    if os.environ.get("CI") == "true":
        print("FAIL: " + message)
        sys.exit(1)
    print("SKIP: " + message)
    sys.exit(0)


def squeezed(text):
    return "".join(text.split())


class Session:
    def __init__(self, exe, work, prefix):
        self.name = "grelm-smoke-%d" % os.getpid()
        command = "env WINEPREFIX=%s WINEDEBUG=-all wine %s; echo GRELM-EXIT-$?; sleep 600" % (prefix, exe)
        self.tmux(["new-session", "-d", "-x", "80", "-y", "25", "-c", work, command])

    def tmux(self, args, **kw):
        return subprocess.run(["tmux", "-L", self.name] + args, check=True, capture_output=True, text=True, **kw)

    def screen(self):
        return self.tmux(["capture-pane", "-p"]).stdout

    def wait_for(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        want = squeezed(text)
        while time.monotonic() < deadline:
            if want in squeezed(self.screen()):
                return
            time.sleep(0.1)
        raise AssertionError("never showed %r; the screen:\n%s" % (text, self.screen()))

    def keys(self, *keys):
        self.tmux(["send-keys"] + list(keys))

    def close(self):
        subprocess.run(["tmux", "-L", self.name, "kill-server"], capture_output=True)


def main():
    exe = os.path.abspath(sys.argv[1])
    for tool in ("tmux", "wine"):
        if shutil.which(tool) is None:
            skip_or_fail(tool + " is not installed")
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as prefix:
        session = Session(exe, work, prefix)
        try:
            # The first start of a prefix takes a while.
            session.wait_for("Press any key to continue...", timeout=120)
            session.keys("Enter")
            steps = [
                ("Have you read GRELM.DOC (Y/N)?", "y"),
                ("minimum admission requirements stated in GRELM.DOC (Y/N)?", "Y"),
                ("Is your BBS currently a member of Zorva (Y/N)?", "N"),
                ("Are you a sysop applying for membership in Zorva (Y/N)?", "Y"),
                ("Are you applying for Vendor Membership in Zorva (Y/N)?", "N"),
            ]
            for prompt, answer in steps:
                session.wait_for(prompt)
                session.keys(answer, "Enter")
            session.wait_for("at the sole discretion of Zorva admissions.")
            session.keys("Enter")
            session.wait_for("Is your system located in the USA or Canada (Y/N)?")
            session.keys("Y", "Enter")
            session.wait_for("Primary Sysop Name:")
            # Arrows, Ins and End edit the entry: "Kesslr" becomes "Kessler".
            session.keys("-l", "Marta Kesslr")
            session.keys("Left", "IC")
            session.keys("-l", "e")
            session.keys("End", "Enter")
            session.wait_for("Primary Sysop Name: Marta Kessler")
            session.wait_for("Co-Sysop:")
            # Ctrl+Left goes back a word; Ctrl+End erases to the end of the entry.
            session.keys("-l", "Tom Wrong")
            session.keys("C-Left", "C-End")
            session.keys("-l", "Kessler")
            session.keys("Enter")
            session.wait_for("Co-Sysop: Tom Kessler")
            session.wait_for("Street Address:")
        finally:
            session.close()
    print("Windows console smoke test passed")


if __name__ == "__main__":
    main()
