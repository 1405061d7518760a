#!/usr/bin/env python3
"""The version a build names, and what tools/release.sh makes of a tree.

Usage: test_version.py GRELM GRELM_FORM

A tree is a release when CHANGELOG.md's top dated heading is the project's version and nothing
is under "## Unreleased"; any other build names <next>~dev+g<12 hex of the commit>. release.sh
refuses a tree with uncommitted changes and a tree that is not a release (unless --snapshot),
before it builds anything: its builds here go to a cmake that fails them.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(ROOT, "cmake", "GrelmVersion.cmake")
GRELM, GRELM_FORM = sys.argv[1:3] if len(sys.argv) >= 3 else (None, None)
GIT_CHECKOUT = (shutil.which("git") is not None and subprocess.run(
    ["git", "-C", ROOT, "rev-parse", "--show-toplevel"], capture_output=True, text=True).stdout.strip()
    == ROOT)
LEFT_OUT = []


def version_of(**defines):
    r = subprocess.run(["cmake"] + ["-D%s=%s" % kv for kv in defines.items()] + ["-P", SCRIPT],
                       capture_output=True, text=True)
    return r.returncode, r.stdout.strip(), r.stderr


class Rules(unittest.TestCase):
    COMMIT = "0123456789abcdef0123456789abcdef01234567"
    CASES = [
        # (what, CHANGELOG.md, project version, version, kind)
        ("dated and nothing unreleased", "## 2.5 - 2026-12-22\n\n- a\n", "2.5", "2.5", "release"),
        ("an empty Unreleased section", "## Unreleased\n\n## 2.5 - 2026-12-22\n- a\n", "2.5", "2.5", "release"),
        ("entries under Unreleased", "## Unreleased\n\n- b\n\n## 2.5 - 2026-12-22\n- a\n", "2.5",
         "2.6~dev+g0123456789ab", "development"),
        ("list characters in an entry", "## Unreleased\n- `ESC [ K`; [x\n## 2.5 - 2026-12-22\n- a\n", "2.5",
         "2.6~dev+g0123456789ab", "development"),
        ("the project's version not dated yet", "## Unreleased\n- b\n## 2.5 - 2026-12-22\n- a\n", "2.6",
         "2.6~dev+g0123456789ab", "development"),
        ("the next version dated, the project's not raised", "## 2.6 - 2027-01-04\n- b\n## 2.5 - 2026-12-22\n",
         "2.5", "2.6~dev+g0123456789ab", "development"),
        ("a raised project version dated", "## 2.6 - 2027-01-04\n- b\n## 2.5 - 2026-12-22\n", "2.6", "2.6",
         "release"),
        ("minor numbers past nine", "## Unreleased\n- c\n## 2.10 - 2027-01-04\n", "2.10",
         "2.11~dev+g0123456789ab", "development"),
    ]

    def test_the_changelog_decides(self):
        with tempfile.TemporaryDirectory() as work:
            changelog = os.path.join(work, "CHANGELOG.md")
            for what, text, project, version, kind in self.CASES:
                with self.subTest(what):
                    with open(changelog, "w") as f:
                        f.write("# Changelog\n\n" + text)
                    rc, out, err = version_of(CHANGELOG=changelog, PROJECT_VERSION=project, COMMIT=self.COMMIT)
                    self.assertEqual((rc, out), (0, "%s %s" % (version, kind)), err)

    def test_a_source_package_builds_the_version_it_recorded(self):
        with tempfile.TemporaryDirectory() as work:
            for name in ("CMakeLists.txt", "CHANGELOG.md"):
                shutil.copy(os.path.join(ROOT, name), work)
            for recorded, kind in (("2.6~dev+g0123456789ab", "development"), ("2.5", "release")):
                with open(os.path.join(work, "VERSION"), "w") as f:
                    f.write(recorded + "\n")
                self.assertEqual(version_of(SOURCE_DIR=work)[:2], (0, "%s %s" % (recorded, kind)))
            os.remove(os.path.join(work, "VERSION"))
            rc, _, err = version_of(SOURCE_DIR=work)
            self.assertNotEqual(rc, 0)
            self.assertIn("neither a git checkout nor a source package", err)


class DebianChangelog(unittest.TestCase):
    """The packages' change log names the build's version, with the Debian revision, at its top."""
    SCRIPT = os.path.join(ROOT, "cmake", "debian_changelog.cmake")
    CASES = [
        # (what, CHANGELOG.md, version, top line, items of the top entry)
        ("a development build", "## Unreleased\n\n- b\n\n## 2.5 - 2026-12-22\n\n- a\n", "2.6~dev+g0123456789ab",
         "grelm (2.6~dev+g0123456789ab-1) UNRELEASED; urgency=medium", ["  * b"]),
        ("no Unreleased section", "## 2.5 - 2026-12-22\n\n- a\n", "2.6~dev+g0123456789ab",
         "grelm (2.6~dev+g0123456789ab-1) UNRELEASED; urgency=medium",
         ["  * A development build, on the way to the next release."]),
        ("a release", "## Unreleased\n\n## 2.5 - 2026-12-22\n\n- a\n", "2.5",
         "grelm (2.5-1) unstable; urgency=medium", ["  * a"]),
    ]

    def test_the_top_entry_is_the_builds(self):
        with tempfile.TemporaryDirectory() as work:
            source, output = os.path.join(work, "CHANGELOG.md"), os.path.join(work, "changelog")
            for what, text, version, top, items in self.CASES:
                with self.subTest(what):
                    with open(source, "w") as f:
                        f.write("# Changelog\n\n" + text)
                    r = subprocess.run(["cmake", "-DINPUT=" + source, "-DOUTPUT=" + output, "-DPACKAGE=grelm",
                                        "-DMAINTAINER=A <a@zorva.invalid>", "-DVERSION=" + version, "-DREVISION=1",
                                        "-DDATE_EPOCH=1767225600", "-P", self.SCRIPT], capture_output=True, text=True)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(output) as f:
                        lines = f.read().splitlines()
                    self.assertEqual(lines[0], top)
                    self.assertEqual([line for line in lines[:lines.index("", 2)] if line.startswith("  *")], items)
                    self.assertNotIn(" * b", "\n".join(lines[1:]) if version == "2.5" else "")
                    if shutil.which("dpkg-parsechangelog"):
                        parsed = subprocess.run(["dpkg-parsechangelog", "-l", output, "-S", "Version"],
                                                capture_output=True, text=True)
                        self.assertEqual(parsed.stdout.strip(), version + "-1", parsed.stderr)
                    elif os.environ.get("CI") == "true":
                        self.fail("dpkg-parsechangelog (dpkg-dev) is missing")


class Programs(unittest.TestCase):
    def test_version_prints_the_trees_version(self):
        rc, out, err = version_of(SOURCE_DIR=ROOT)
        self.assertEqual(rc, 0, err)
        version = out.split()[0]
        if GIT_CHECKOUT:
            head = subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"], capture_output=True, text=True,
                                  check=True).stdout.strip()
            self.assertTrue(version == out.split()[0] and (out.endswith(" release") or
                                                            version.endswith("~dev+g" + head[:12])), out)
        for name, program in (("grelm", GRELM), ("grelm-form", GRELM_FORM)):
            with self.subTest(name):
                r = subprocess.run([program, "--version"], capture_output=True, text=True)
                self.assertEqual((r.returncode, r.stdout), (0, "%s %s\n" % (name, version)))


class ReleaseScript(unittest.TestCase):
    """release.sh in a clone of this checkout; a cmake on PATH fails every build it is asked for."""

    @classmethod
    def setUpClass(cls):
        if not GIT_CHECKOUT:
            LEFT_OUT.append("release.sh's refusals (not a git checkout)")
            raise unittest.SkipTest("not a git checkout")
        cls.work = tempfile.mkdtemp()
        cls.clone = os.path.join(cls.work, "grelm")
        subprocess.run(["git", "clone", "-q", "--no-hardlinks", ROOT, cls.clone], check=True)
        fake = os.path.join(cls.work, "bin")
        os.mkdir(fake)
        with open(os.path.join(fake, "cmake"), "w") as f:
            f.write('#!/bin/sh\ncase $1 in -D*|-P) exec %s "$@" ;; esac\necho "BUILD $*" >&2\nexit 99\n'
                    % shutil.which("cmake"))
        os.chmod(os.path.join(fake, "cmake"), 0o755)
        cls.env = dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def git(self, *args):
        subprocess.run(["git", "-C", self.clone, "-c", "user.name=t", "-c", "user.email=t@t.invalid"] + list(args),
                       check=True, capture_output=True)

    def release(self, *args):
        out = os.path.join(self.work, "out")
        shutil.rmtree(out, ignore_errors=True)
        r = subprocess.run(["sh", os.path.join(self.clone, "tools", "release.sh")] + list(args) + [out],
                           env=self.env, capture_output=True, text=True, timeout=60)
        return r.returncode, r.stdout + r.stderr

    def make_release_commit(self):
        """The clone's HEAD becomes release 9.1: the Unreleased entries dated under it."""
        path = os.path.join(self.clone, "CHANGELOG.md")
        with open(path) as f:
            text = f.read()
        if "## Unreleased" in text:
            text = text.replace("## Unreleased", "## 9.1 - 2027-01-04", 1)
        else:
            text = re.sub(r"^## ", "## 9.1 - 2027-01-04\n\n- A release.\n\n## ", text, count=1, flags=re.M)
        with open(path, "w") as f:
            f.write(text)
        lists = os.path.join(self.clone, "CMakeLists.txt")
        with open(lists) as f:
            text = f.read()
        with open(lists, "w") as f:
            f.write(re.sub(r"project\(grelm VERSION [0-9.]+", "project(grelm VERSION 9.1", text, count=1))
        self.git("commit", "-q", "-a", "-m", "Release 9.1")

    def add_unreleased_entry(self):
        path = os.path.join(self.clone, "CHANGELOG.md")
        with open(path) as f:
            text = f.read()
        if "## Unreleased" in text:
            text = text.replace("## Unreleased\n", "## Unreleased\n\n- A change.\n", 1)
        else:
            text = re.sub(r"^## ", "## Unreleased\n\n- A change.\n\n## ", text, count=1, flags=re.M)
        with open(path, "w") as f:
            f.write(text)
        self.git("commit", "-q", "-a", "-m", "A change")

    def test_refusals_and_what_goes_on_to_build(self):
        # A tree with a changed tracked file, or a new one, is not what the commit says.
        def append(name):
            with open(os.path.join(self.clone, name), "a") as f:
                f.write("x\n")
        for what, change, undo in (
                ("a changed file", lambda: append("README.md"), lambda: self.git("checkout", "README.md")),
                ("a new file", lambda: append("new.cpp"), lambda: os.remove(os.path.join(self.clone, "new.cpp")))):
            with self.subTest(what):
                change()
                for args in ((), ("--snapshot",)):
                    rc, out = self.release(*args)
                    self.assertEqual(rc, 2, out)
                    self.assertIn("uncommitted changes", out)
                    self.assertNotIn("BUILD", out)
                undo()
        self.add_unreleased_entry()
        # A commit on its way to the next version: a snapshot, not a release.
        with self.subTest("a development commit"):
            rc, out = self.release()
            self.assertEqual(rc, 2, out)
            self.assertIn("is not a release", out)
            self.assertNotIn("BUILD", out)
            rc, out = self.release("--snapshot")
            self.assertIn("BUILD --preset release", out)
        self.make_release_commit()
        with self.subTest("a release commit"):
            self.assertEqual(version_of(SOURCE_DIR=self.clone)[1], "9.1 release")
            rc, out = self.release("--snapshot")
            self.assertEqual(rc, 2, out)
            self.assertIn("is release 9.1", out)
            rc, out = self.release()
            self.assertIn("BUILD --preset release", out)
        with self.subTest("a key gpg does not have"):
            rc, out = self.release("--sign", "NO-SUCH-KEY-0000")
            self.assertEqual(rc, 2, out)
            self.assertNotIn("BUILD", out)


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    if LEFT_OUT:
        print("left out: " + "; ".join(LEFT_OUT))
    sys.exit(0 if result.wasSuccessful() else 1)
