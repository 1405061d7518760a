"""The shell completions of grelm and grelm-form as `cmake --install` puts them where Debian's bash
(bash-completion), zsh and fish look: each shell, completing a real command line, offers every option
that --help lists (the programs' option tables), grelm-form's commands and each command's options,
file names for a FILE value or operand and directory names for a DIR value."""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pty"))
from harness import skip_or_fail  # noqa: E402

GRELM = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/grelm")
GRELM_FORM = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(GRELM),
                                                                                 "grelm-form"))
BUILD = os.path.dirname(GRELM)
del sys.argv[1:]

# Where each shell's files go below the prefix, as Debian's shells look for them.
INSTALLED = {
    "bash": ["share/bash-completion/completions/grelm", "share/bash-completion/completions/grelm-form"],
    "zsh": ["share/zsh/vendor-completions/_grelm", "share/zsh/vendor-completions/_grelm-form"],
    "fish": ["share/fish/vendor_completions.d/grelm.fish", "share/fish/vendor_completions.d/grelm-form.fish"],
}
BUILT = {"bash": ["bash/grelm", "bash/grelm-form"], "zsh": ["zsh/_grelm", "zsh/_grelm-form"],
         "fish": ["fish/grelm.fish", "fish/grelm-form.fish"]}
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# The files a value completes to, in the directory the shells run in.
FILES = ["alpha.FRM", "with space.FRM"]
DIRECTORY = "forms.d"


def cmake():
    cache = os.path.join(BUILD, "CMakeCache.txt")
    with open(cache) as f:
        for line in f:
            if line.startswith("CMAKE_COMMAND:"):
                return line.split("=", 1)[1].strip()
    return shutil.which("cmake") or "cmake"


def help_text(program):
    r = subprocess.run([program, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    assert r.returncode == 0, r.stderr
    return r.stdout.decode()


def grelm_options():
    """grelm's options from --help: {name: value name or ""}."""
    found = {}
    for m in re.finditer(r"(?m)^  (--[a-z0-9-]+)(?: ([A-Z]+))?", help_text(GRELM)):
        found[m.group(1)] = m.group(2) or ""
    return found


def grelm_form_table():
    """grelm-form's program options, and each command's options, from --help."""
    program, commands, command = [], {}, None
    for line in help_text(GRELM_FORM).split("\n"):
        m = re.match(r"^  ([a-z]+) FILE\.\.\.", line)
        if m:
            command = m.group(1)
            commands[command] = []
            continue
        if line == "  every command:":
            command = None  # the options below belong to every command
            continue
        m = re.match(r"^    (-[-a-z0-9]+)(?:, (-[a-z0-9]))?", line)
        if m:
            for name in ([command] if command else commands):
                commands[name] += [n for n in m.groups() if n]
            continue
        m = re.match(r"^  (--[a-z0-9-]+)(?:, (-[a-z]))?", line)
        if m:
            program += [n for n in m.groups() if n]
    return program, commands


def cases():
    """(command line, the words it must complete to): every option, command and value kind."""
    table = []
    options = grelm_options()
    assert {"--help", "--version", "--door", "--forms", "--log"} <= set(options), options
    table.append(("grelm --", set(options)))
    for name, value in options.items():
        if value == "FILE":
            table.append(("grelm %s w" % name, {"with space.FRM"}))
            table.append(("grelm %s=a" % name, {"alpha.FRM"}))
        elif value == "DIR":
            table.append(("grelm %s " % name, {DIRECTORY}))
        elif value:
            table.append(("grelm %s " % name, set()))  # a number: nothing to offer
    program, commands = grelm_form_table()
    assert set(commands) == {"check", "json", "csv"} and "--version" in program, (program, commands)
    table.append(("grelm-form ", set(commands)))
    table.append(("grelm-form -", set(program)))
    for command, command_options in commands.items():
        table.append(("grelm-form %s --" % command, {o for o in command_options if o.startswith("--")}))
        table.append(("grelm-form %s -" % command, set(command_options)))
        table.append(("grelm-form %s a" % command, {"alpha.FRM"}))
        table.append(("grelm-form %s -- a" % command, {"alpha.FRM"}))
    return table


def bash_words(line):
    """COMP_WORDS as bash splits `line`: at blanks, and around each = (in COMP_WORDBREAKS)."""
    words = []
    for word in line.split(" "):
        parts = word.split("=")
        for i, part in enumerate(parts):
            if i:
                words.append("=")
            if part or i == 0 or i == len(parts) - 1:
                words.append(part)
    return [w for i, w in enumerate(words) if w or i == len(words) - 1]


BASH_DRIVER = r'''
if [[ $MODE == bash-completion ]]; then
    source "$BASH_COMPLETION" || exit 3
    _completion_loader "$1" >/dev/null 2>&1
else
    source "$COMPLETION_FILE" || exit 3
fi
binding=$(complete -p "$1") || exit 4
fn=${binding#*-F }
fn=${fn%% *}
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE=$LINE
COMP_POINT=${#LINE}
COMPREPLY=()
"$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''

# zsh offers each match through compadd: the wrapper writes the matches of every call that adds
# some to $HITS, then lets the real one add them.
ZSH_SETUP = r'''fpath=(%s $fpath); autoload -Uz compinit; compinit -u -D
compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"
  (( $#hits )) && print -rl -- $hits >> $HITS
  builtin compadd "$@"
}
'''


class Completions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="grelm-completions-")
        cls.destdir = os.path.join(cls.root, "dest")
        cls.work = os.path.join(cls.root, "work")
        cls.home = os.path.join(cls.root, "home")
        for d in (cls.work, os.path.join(cls.work, DIRECTORY), cls.home):
            os.makedirs(d)
        for name in FILES:
            open(os.path.join(cls.work, name), "w").close()
        cls.install = subprocess.run([cmake(), "--install", BUILD, "--prefix", "/usr"],
                                     env=dict(os.environ, DESTDIR=cls.destdir), stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=120)
        cls.prefix = os.path.join(cls.destdir, "usr")
        cls.cases = cases()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def environment(self):
        """Nothing of the caller's shell setup: a home of its own, the installed tree first."""
        return {"PATH": os.path.join(self.prefix, "bin") + ":/usr/bin:/bin", "HOME": self.home, "TERM": "xterm",
                "LANG": "C.UTF-8", "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
                "XDG_DATA_HOME": os.path.join(self.home, "data"),
                "XDG_DATA_DIRS": os.path.join(self.prefix, "share") + ":/usr/share"}

    def require(self, tool):
        if shutil.which(tool) is None:
            skip_or_fail(self, "%s is not installed" % tool)

    def check(self, shell, offered):
        """`offered`: command line -> the words the shell completed it to."""
        for line, expected in self.cases:
            with self.subTest(shell=shell, line=line):
                self.assertEqual(offered[line], expected)

    def test_installed_where_the_shells_look(self):
        self.assertEqual(self.install.returncode, 0, self.install.stdout.decode(errors="replace"))
        for shell, paths in INSTALLED.items():
            for installed, built in zip(paths, BUILT[shell]):
                with self.subTest(path=installed):
                    with open(os.path.join(self.prefix, installed), "rb") as a, \
                            open(os.path.join(BUILD, "completions", built), "rb") as b:
                        self.assertEqual(a.read(), b.read())

    def bash_offers(self, mode):
        offered = {}
        for line, _ in self.cases:
            words = bash_words(line)
            program = words[0]
            env = dict(self.environment(), MODE=mode, LINE=line, BASH_COMPLETION=BASH_COMPLETION,
                       COMPLETION_FILE=os.path.join(self.prefix, "share/bash-completion/completions", program))
            r = subprocess.run(["bash", "--norc", "--noprofile", "-c", BASH_DRIVER, "bash"] + words, cwd=self.work,
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
            self.assertEqual(r.returncode, 0, (line, r.stderr.decode(errors="replace")))
            offered[line] = {w for w in r.stdout.decode().split("\n") if w}
        return offered

    def test_bash_with_bash_completion(self):
        """As Debian's bash runs it: bash-completion loads it from the installed tree on first use."""
        self.require("bash")
        if not os.path.exists(BASH_COMPLETION):
            skip_or_fail(self, "bash-completion is not installed")
        self.check("bash", self.bash_offers("bash-completion"))

    def test_bash_on_its_own(self):
        """Sourced into a bash without bash-completion: compgen does the file names."""
        self.require("bash")
        self.check("bash", self.bash_offers("plain"))

    def test_fish(self):
        self.require("fish")
        lines = [line for line, _ in self.cases]
        script = "for line in $argv; complete -C $line; echo @@end@@; end"
        # fish looks in the installed vendor_completions.d (through XDG_DATA_DIRS) for a command
        # it finds on PATH; its configuration is the system's and an empty one of its own.
        r = subprocess.run(["fish", "-c", script] + lines, cwd=self.work, env=self.environment(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        results = r.stdout.decode().split("@@end@@\n")
        offered = {}
        for line, result in zip(lines, results):
            words = set()
            for w in result.split("\n"):
                w = w.split("\t")[0]
                w = re.sub(r"^--[a-z0-9-]+=", "", w) if "=" in line else w
                if w:
                    words.add(w.rstrip("/"))
            offered[line] = words
        self.check("fish", offered)

    def test_zsh(self):
        """compinit finds them in the installed vendor-completions folder; each line is typed into
        an interactive zsh on a pseudo-terminal and completed with Tab."""
        self.require("zsh")
        master, slave = os.openpty()
        p = subprocess.Popen(["zsh", "-f", "-i"], stdin=slave, stdout=slave, stderr=slave, cwd=self.work,
                             env=self.environment(), start_new_session=True)
        os.close(slave)

        def drain(timeout):
            while select.select([master], [], [], timeout)[0]:
                try:
                    if not os.read(master, 1 << 16):
                        return
                except OSError:
                    return

        marker = os.path.join(self.root, "zsh-done")
        offered = {}
        try:
            setup = ZSH_SETUP % os.path.join(self.prefix, "share/zsh/vendor-completions")
            os.write(master, setup.encode())

            def wait(i, what):
                deadline = time.monotonic() + 20
                while True:
                    drain(0.02)
                    try:
                        with open(marker) as f:
                            if f.read().strip() == str(i):
                                return
                    except OSError:
                        pass
                    self.assertLess(time.monotonic(), deadline, "zsh did not get through %r" % what)
                    self.assertIsNone(p.poll(), "zsh ended")
            # Keys typed before the line editor first starts are not all its own: wait for it.
            os.write(master, b"print -r -- setup >| %s\n" % marker.encode())
            wait("setup", "compinit")
            drain(0.2)
            for i, (line, _) in enumerate(self.cases):
                hits = os.path.join(self.root, "zsh-hits-%d" % i)
                os.write(master, b"HITS=%s\n" % hits.encode())
                # Tab completes; Ctrl+U drops the line; the marker says the shell got that far.
                os.write(master, line.encode() + b"\t\x15print -r -- %d >| %s\n" % (i, marker.encode()))
                wait(i, line)
                words = set()
                if os.path.exists(hits):
                    with open(hits) as f:
                        words = {re.sub(r"\\(.)", r"\1", w) for w in f.read().split("\n") if w}
                offered[line] = words
        finally:
            p.kill()
            p.wait()
            os.close(master)
        self.check("zsh", offered)


if __name__ == "__main__":
    unittest.main(verbosity=2)
