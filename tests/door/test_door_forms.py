"""The door's form, driven by the BBS stand-in of bbs.py: written whole or not at all and only in the
call's own folder (another user swapping the folder, any umask, a slow disk with the caller gone or
the BBS ending the call meanwhile, every fault of the folder and the form), and a forms directory
that cannot take a form refused before the caller sees anything.

The mounts (a small or read-only tmpfs) and the other user (nobody) need root: the test process
takes a mount namespace of its own, so nothing it mounts outlives it. Without root these cases
skip, and fail under CI=true."""
import ctypes
import os
import pwd
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs import Bbs, door32, golden_form  # noqa: E402
from bbs import answers as typical_answers  # noqa: E402
import harness  # noqa: E402  (bbs puts the terminal tests' folder on the path)

BINARY_PATH = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
HOOKED = os.path.join(os.path.dirname(BINARY_PATH), "grelm_hooked")
CLONE_NEWNS = 0x00020000
NOBODY = None
PRIVATE_MOUNTS = False


def setUpModule():
    global NOBODY, PRIVATE_MOUNTS
    try:
        NOBODY = pwd.getpwnam("nobody")
    except KeyError:
        NOBODY = None
    if os.geteuid() == 0 and shutil.which("mount"):
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNS) == 0:
            subprocess.run(["mount", "--make-rprivate", "/"], check=True)
            PRIVATE_MOUNTS = True


def need(test, present, what):
    if present:
        return
    if os.environ.get("CI") == "true":
        test.fail("%s (CI=true: a missing tool fails)" % what)
    raise unittest.SkipTest(what)


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY.pw_gid)
    os.setuid(NOBODY.pw_uid)


def everything_below(path):
    found = []
    for top, dirs, files in os.walk(path):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(top, name), path))
    return sorted(found)


class FormCase(unittest.TestCase):
    def setUp(self):
        self.bbs = Bbs(BINARY_PATH)

    def tearDown(self):
        self.bbs.close()
        shutil.rmtree(self.bbs.work, ignore_errors=True)

    def mount_tmpfs(self, path, options):
        need(self, PRIVATE_MOUNTS, "root and mount, for a tmpfs of the test's own")
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", path])

    def failed(self, call):
        """The run-time error's report and its closing prompt, taken with a key."""
        call.wait_for("Hit any key to return to system")
        call.wait_output(0.7)  # the closing prompt's pause
        call.send("x")
        return call.finish()

    def ended(self, call):
        """The run to its end, an error's closing prompt taken with a key if there is one."""
        deadline = time.monotonic() + 20
        while call.proc.poll() is None and time.monotonic() < deadline:
            if "Hit any key to return to system" in call.term.text():
                return self.failed(call)
            if not call.pump(0.05):
                break
        return call.finish()

    def answered(self, call, announced=True):
        """The whole questionnaire answered; returns once the form is announced."""
        call.wait_for("Press any key to continue...")
        call.type_lines(typical_answers(), "\r", together=True)
        if announced:
            call.wait_for("will now be created")


class OnlyInTheCallsFolder(FormCase):
    watchers = []

    def watch(self, link):
        """Another user (nobody) renames each new call folder and puts, in its place, a link to a
        directory of its own (`link`) or such a directory itself. Returns that directory."""
        need(self, os.geteuid() == 0 and NOBODY is not None, "root and the user nobody")
        os.chmod(self.bbs.work, 0o711)
        os.chmod(self.bbs.forms, 0o777)  # others may write, no sticky bit
        theirs = tempfile.mkdtemp(prefix="grelm-theirs-")
        os.chown(theirs, NOBODY.pw_uid, NOBODY.pw_gid)
        os.chmod(theirs, 0o777)
        self.addCleanup(shutil.rmtree, theirs, ignore_errors=True)
        pid = os.fork()
        if pid == 0:
            try:
                as_nobody()
                seen = set()
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline:
                    for name in os.listdir(self.bbs.forms):
                        if name.startswith(".") or name in seen:
                            continue
                        seen.add(name)
                        path = os.path.join(self.bbs.forms, name)
                        try:
                            os.rename(path, os.path.join(self.bbs.forms, ".moved-" + name))
                            if link:
                                os.symlink(theirs, path)
                            else:
                                os.mkdir(path)
                                os.chmod(path, 0o777)
                        except OSError:
                            pass
                    time.sleep(0.0005)
            finally:
                os._exit(0)

        def stop():
            if pid in self.watchers:
                self.watchers.remove(pid)
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
        self.watchers.append(pid)
        self.addCleanup(stop)
        return theirs, stop

    def test_a_folder_swapped_by_another_user_takes_no_form(self):
        for link in (True, False):
            with self.subTest(link=link):
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)
                theirs, stop = self.watch(link)
                # Each open of the form's calls takes a while: the other user's move comes between
                # the folder's mkdir and the first use of it.
                call = self.bbs.start("telnet", node=3, binary=HOOKED, env=dict(os.environ, GRELM_TEST_SLOW="open:300"))
                self.answered(call)
                status = self.ended(call)
                stop()
                self.assertEqual(everything_below(theirs), [], "nothing in the other user's directory")
                for top, dirs, files in os.walk(self.bbs.forms):
                    if files:
                        info = os.lstat(top)
                        self.assertEqual((info.st_uid, info.st_mode & 0o777), (0, 0o700),
                                         "only the door's own folder holds a form: %s" % files)
                self.assertEqual(status, 75, call.log)
                self.assertEqual(call.log.decode(), "grelm: no form written (Path/File access error)\n")

    def test_the_folder_is_the_owners_whatever_the_umask(self):
        # As root, and as an ordinary user, whom a folder without its owner's bits would lock out.
        need(self, os.geteuid() == 0 and NOBODY is not None and shutil.which("setpriv"),
             "root, the user nobody and setpriv")
        os.chmod(self.bbs.work, 0o711)
        for user in ("root", "nobody"):
            for mask in (0o277, 0o377, 0o777):
                with self.subTest(user=user, umask=oct(mask)):
                    shutil.rmtree(self.bbs.forms)
                    os.makedirs(self.bbs.forms)
                    wrap = []
                    if user == "nobody":
                        os.chown(self.bbs.forms, NOBODY.pw_uid, NOBODY.pw_gid)
                        wrap = ["setpriv", "--reuid=%d" % NOBODY.pw_uid, "--regid=%d" % NOBODY.pw_gid, "--clear-groups"]
                    wrap += ["sh", "-c", 'umask %o; exec "$@"' % mask, "sh"]
                    call = self.bbs.start("telnet", node=4, wrap=wrap)
                    self.answered(call, announced=False)
                    self.assertEqual(call.leave(), 0, call.log)
                    found = self.bbs.forms_written()
                    self.assertEqual(list(found.values()), [golden_form()])
                    (path,) = found
                    folder = os.path.join(self.bbs.forms, os.path.dirname(path))
                    self.assertEqual(os.stat(folder).st_mode & 0o7777, 0o700)
                    self.assertEqual(os.stat(os.path.join(self.bbs.forms, path)).st_mode & 0o600, 0o600)
                    self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.bbs.forms, path))


class WholeOrAbsent(FormCase):
    def test_the_form_is_written_whole_whatever_the_caller_and_the_bbs_do_meanwhile(self):
        # (slow call, what happens while it takes its time, the status after)
        cases = [
            ("mkdir:2000", "hang-up", 129),
            ("fsync:2000:1", "hang-up", 129),  # the forms directory's sync after the mkdir
            ("mkdir:2000", "SIGTERM", -signal.SIGTERM),
            ("mkdir:2000", "SIGHUP", 129),
            ("mkdir:2000", "BREAK", 0),
        ]
        for slow, what, expected in cases:
            with self.subTest(slow=slow, what=what):
                call = self.bbs.start("telnet", node=8, binary=HOOKED, env=dict(os.environ, GRELM_TEST_SLOW=slow))
                self.answered(call)
                time.sleep(0.5)  # inside the slow call
                started = time.monotonic()
                if what == "hang-up":
                    call.hang_up()
                elif what == "BREAK":
                    call.send(b"\x1c")
                else:
                    call.proc.send_signal(getattr(signal, what))
                if what == "BREAK":
                    call.wait_for("Hit any key to return to system")
                    call.wait_output(0.7)
                    call.send("x")
                status = call.finish()
                self.assertEqual(status, expected, call.log)
                self.assertLess(time.monotonic() - started, 5)
                found = self.bbs.forms_written()
                self.assertEqual(list(found.values()), [golden_form()])
                (path,) = found
                self.assertEqual(call.log.decode(), "grelm: form written to %s/%s\n" % (self.bbs.forms, path))
                shutil.rmtree(self.bbs.forms)
                os.makedirs(self.bbs.forms)

    def test_every_fault_of_the_folder_or_the_form_is_one_outcome_and_leaves_nothing(self):
        # call:errno:number:times. fsync 1 is the forms directory's after the folder is made, 2 the
        # form's, 3 the folder's after the form's close; close 1 is the form's.
        cases = [
            ("write:ENOSPC", 61, "Disk full"),
            ("write:EIO:3", 57, "Device I/O error"),
            ("fsync:EIO:1:1", 57, "Device I/O error"),
            ("fsync:EIO:2:1", 57, "Device I/O error"),
            ("fsync:ENOSPC:2:1", 61, "Disk full"),
            ("fsync:EIO:3:1", 57, "Device I/O error"),
            ("close:EIO:1:1", 57, "Device I/O error"),
            ("mkdir:EACCES", 75, "Path/File access error"),
            ("mkdir:ENOSPC", 67, "Too many files"),
        ]
        for fault, status, reason in cases:
            with self.subTest(fault=fault):
                call = self.bbs.start("telnet", node=5, binary=HOOKED, env=dict(os.environ, GRELM_TEST_FAIL=fault))
                self.answered(call)
                self.assertEqual(self.failed(call), status, call.log)
                self.assertEqual(call.log.decode(), "grelm: no form written (%s)\n" % reason)
                self.assertEqual(everything_below(self.bbs.forms), [])

    def test_a_full_disk(self):
        forms = os.path.join(self.bbs.work, "small")
        self.mount_tmpfs(forms, "size=64k")
        self.bbs.forms = forms
        call = self.bbs.start("telnet", node=5)
        call.wait_for("Press any key to continue...")
        # Full once the call has started: the check before it found room.
        try:
            with open(os.path.join(forms, "filler"), "wb") as f:
                while True:
                    f.write(b"\0" * 4096)
                    f.flush()
        except OSError:
            pass
        call.type_lines(typical_answers(), "\r", together=True)
        self.assertEqual(self.failed(call), 61, call.log)
        self.assertEqual(call.log.decode(), "grelm: no form written (Disk full)\n")
        self.assertEqual(everything_below(forms), ["filler"])

    def test_every_folder_name_of_the_second_taken(self):
        call = self.bbs.start("telnet", node=7, binary=HOOKED, env=dict(os.environ, GRELM_TEST_FAIL="mkdir:EEXIST"))
        self.answered(call)
        self.assertEqual(self.failed(call), 67, call.log)
        self.assertRegex(call.log.decode(), r"^grelm: no form written \(every folder name of \d{8}-\d{6}-7 is taken\)\n$")
        self.assertEqual(everything_below(self.bbs.forms), [])


class BeforeTheCallerStarts(FormCase):
    def refused(self, forms, message, preexec=None, node_dir=None, wrap=()):
        """Starts a telnet call with `forms` as --forms; the door must refuse it with status 2 and
        `message` (a pattern) before the caller sees a byte."""
        caller, conn = self.bbs.connect()
        node = node_dir or self.bbs.node_dir(1)
        with open(os.path.join(node, "door32.sys"), "w", newline="") as f:
            f.write(door32(2, conn.fileno(), 1))
        os.chmod(os.path.join(node, "door32.sys"), 0o644)
        proc = subprocess.run(list(wrap) + [BINARY_PATH, "--door", "door32.sys", "--forms", forms, "--idle", "1"],
                              cwd=node, pass_fds=[conn.fileno()], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=20, preexec_fn=preexec)
        conn.close()
        caller.settimeout(2)
        sent = caller.recv(100)
        caller.close()
        self.assertEqual(sent, b"", "nothing written to the caller")
        self.assertEqual(proc.returncode, 2, proc.stderr)
        self.assertRegex(proc.stderr.decode(), r"^grelm: the forms directory \"%s\" %s" % (re.escape(forms), message))

    def test_an_unusable_forms_directory_is_refused_before_the_caller_sees_anything(self):
        missing = os.path.join(self.bbs.work, "missing")
        self.refused(missing, "does not exist")
        self.assertFalse(os.path.exists(missing))
        plain = os.path.join(self.bbs.work, "plain")
        with open(plain, "w") as f:
            f.write("x")
        self.refused(plain, "is not a directory")

    def test_a_forms_directory_the_doors_user_cannot_write_or_search(self):
        need(self, os.geteuid() == 0 and NOBODY is not None, "root and the user nobody")
        os.chmod(self.bbs.work, 0o711)
        node = self.bbs.node_dir(2)
        os.chmod(node, 0o755)
        for mode, what in ((0o755, "write"), (0o772, "search")):
            with self.subTest(cannot=what):
                forms = os.path.join(self.bbs.work, "forms-%o" % mode)
                os.makedirs(forms)
                os.chmod(forms, mode)
                self.refused(forms, "cannot be written and searched by this user", preexec=as_nobody, node_dir=node)
                self.assertEqual(os.listdir(forms), [])

    def test_a_forms_directory_without_room_inodes_or_writes(self):
        cases = [("ro,size=1m", None, "is on a read-only file system"),
                 ("size=4k", "room", "has no room for a form"),
                 ("size=1m,nr_inodes=3", "inodes", "has no inodes left for a form")]
        for options, fill, message in cases:
            with self.subTest(options=options):
                forms = os.path.join(self.bbs.work, "mount-%s" % re.sub(r"\W", "-", options))
                self.mount_tmpfs(forms, options)
                if fill == "room":
                    try:
                        with open(os.path.join(forms, "filler"), "wb") as f:
                            f.write(b"\0" * 4096)
                    except OSError:
                        pass
                elif fill == "inodes":
                    for number in range(5):
                        try:
                            open(os.path.join(forms, "f%d" % number), "w").close()
                        except OSError:
                            break
                before = everything_below(forms)
                self.refused(forms, message)
                self.assertEqual(everything_below(forms), before)

    def test_a_caller_who_reset_the_connection_before_the_start_has_hung_up(self):
        caller, conn = self.bbs.connect()
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        caller.close()  # RST
        time.sleep(0.1)
        node = self.bbs.node_dir(1)
        with open(os.path.join(node, "door32.sys"), "w", newline="") as f:
            f.write(door32(2, conn.fileno(), 1))
        proc = subprocess.run([BINARY_PATH, "--door", "door32.sys", "--forms", self.bbs.forms], cwd=node,
                              pass_fds=[conn.fileno()], stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        conn.close()
        self.assertEqual(proc.returncode, 129, proc.stderr)
        self.assertEqual(proc.stderr.decode(), "grelm: no form written (the caller hung up)\n")
        self.assertEqual(os.listdir(self.bbs.forms), [])


if __name__ == "__main__":
    harness.main(sys.argv[:1] + sys.argv[2:])
