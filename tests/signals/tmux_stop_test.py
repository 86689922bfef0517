#!/usr/bin/python3
"""Ctrl+Z and Ctrl+C in an interactive bash under tmux: the shell comes back, and keys typed after it
reach the shell, though the kernel dropped the terminal's queues with the signal.

Test: tmux_stop_test.py ROSETTE CASE. Exit status 0 when every check held, 1 with one line per fault,
77 when tmux or bash is missing. Nothing here passes or fails on a time; every wait has a generous bound.

Measurement: tmux_stop_test.py ROSETTE --measure RUNS prints, for each run, the time from Ctrl+Z to
bash's "Stopped" and from Ctrl+C to its prompt, and whether a line typed 0.3 s after the key reached bash.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from harness import Failed  # noqa: E402

SKIP = 77
TOOL_SECONDS = 20   # any one run of tmux
WAIT_SECONDS = 40   # the figure, the shell's return, the typed line's output
TYPED_AFTER = 0.3   # as a person types on at once after the key
PROMPT = "prompt$ "

CASES = {
    "ctrl_z": "C-z",
    "ctrl_c": "C-c",
}


class Pane:
    """A tmux server of its own running bash -i in one pane, its keys sent and its screen read back."""

    def __init__(self, workdir):
        self.dir = workdir
        self.sock = os.path.join(workdir, "tmux.sock")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": workdir, "LANG": "C.UTF-8",
                    "TMUX_TMPDIR": workdir}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name] + ":log_path=" + os.path.join(workdir, "sanitizer")
        shell = f"env PS1='{PROMPT}' bash --norc --noprofile -i"
        self.tmux("new-session", "-d", "-x", "100", "-y", "30", "-s", "t", shell)

    def tmux(self, *args):
        try:
            p = subprocess.run(["tmux", "-S", self.sock, "-f", "/dev/null", *args], env=self.env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=TOOL_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failed(f"tmux {' '.join(args)} hung for {TOOL_SECONDS} s")
        if p.returncode != 0:
            raise Failed(f"tmux {' '.join(args)} failed: {p.stderr.decode(errors='replace').strip()}")
        return p.stdout.decode(errors="replace")

    def type(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def key(self, name):
        self.tmux("send-keys", "-t", "t", name)

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "t")

    def alternate(self):
        return self.tmux("display", "-p", "-t", "t", "#{alternate_on}").strip() == "1"

    def wait_for(self, what, probe, seconds=WAIT_SECONDS, interval=0.01):
        end = time.monotonic() + seconds
        while not probe():
            if time.monotonic() >= end:
                raise Failed(f"waited {seconds} s for {what}; the pane reads {self.text()[-600:]!r}")
            time.sleep(interval)
        return time.monotonic()

    def stop(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TOOL_SECONDS, check=False)

    def sanitizer_reports(self):
        return [n for n in os.listdir(self.dir) if n.startswith("sanitizer")]


def has_figure(text):
    return any(0x2800 < ord(c) <= 0x28FF for c in text)


def prompts(text):
    return sum(1 for line in text.split("\n") if line.startswith(PROMPT.rstrip()))  # a pane's lines lose trailing blanks


def run_case(rosette, key, measure=False):
    """One run: rosette started from bash, the key, a line typed after it. (seconds to the shell, line reached)"""
    work = tempfile.mkdtemp(prefix="rosette-tmux-stop-")
    pane = Pane(work)
    try:
        pane.wait_for("bash's prompt", lambda: prompts(pane.text()) >= 1)
        pane.type(f"'{rosette}'")
        before = prompts(pane.text())  # the line that runs it among them
        pane.key("Enter")
        pane.wait_for("rosette's figure", lambda: pane.alternate() and has_figure(pane.text()))
        t0 = time.monotonic()
        pane.key(key)
        if key == "C-z":
            back = lambda: "Stopped" in pane.text()
        else:
            back = lambda: not pane.alternate() and prompts(pane.text()) > before
        typed = False
        t_back = None
        if measure:
            # Typed 0.3 s after the key, whether or not the shell is back by then.
            while time.monotonic() < t0 + TYPED_AFTER:
                if t_back is None and back():
                    t_back = time.monotonic()
                time.sleep(0.002)
        else:
            # Once the terminal is the shell's screen again, a little after: a person typing on.
            pane.wait_for("the shell's screen again", lambda: not pane.alternate())
            time.sleep(TYPED_AFTER)
        pane.type("echo typed-$((6*7))")
        pane.key("Enter")
        if t_back is None:
            t_back = pane.wait_for("the shell to come back", back, interval=0.002)
        try:
            pane.wait_for("the typed line's output", lambda: "\ntyped-42" in pane.text(), seconds=3 if measure else WAIT_SECONDS)
            typed = True
        except Failed:
            if not measure:
                raise
        if key == "C-z" and not measure:
            # The job comes back with fg, and a key ends it as ever.
            pane.wait_for("the prompt after the typed line", lambda: pane.text().rstrip().endswith(PROMPT.rstrip()))
            shown = prompts(pane.text())
            pane.type("fg")
            pane.key("Enter")
            pane.wait_for("the figure after fg", lambda: pane.alternate() and has_figure(pane.text()))
            pane.type("q")
            pane.wait_for("the shell after the key", lambda: not pane.alternate() and prompts(pane.text()) > shown)
            pane.type("echo status=$?")
            pane.key("Enter")
            pane.wait_for("rosette's exit status", lambda: "\nstatus=" in pane.text())
            if "\nstatus=10" not in pane.text():
                raise Failed(f"rosette's exit status was not 10: {pane.text()[-300:]!r}")
        reports = pane.sanitizer_reports()
        if reports:
            raise Failed("sanitizer reports: " + ", ".join(reports))
        return t_back - t0, typed
    finally:
        pane.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 3 and not (len(sys.argv) == 4 and sys.argv[2] == "--measure"):
        print(f"usage: {sys.argv[0]} ROSETTE CASE | ROSETTE --measure RUNS; cases: {', '.join(CASES)}", file=sys.stderr)
        return 2
    missing = [t for t in ("tmux", "bash") if shutil.which(t) is None]
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed (Debian packages: scripts/packages-test.txt)")
        return SKIP
    rosette = os.path.abspath(sys.argv[1])
    if sys.argv[2] == "--measure":
        for name, key in CASES.items():
            for n in range(int(sys.argv[3])):
                try:
                    seconds, typed = run_case(rosette, key, measure=True)
                    print(f"{name} run {n + 1}: shell back after {seconds:.3f} s; line typed {TYPED_AFTER} s after "
                          f"the key {'reached' if typed else 'did not reach'} bash", flush=True)
                except Failed as e:
                    print(f"{name} run {n + 1}: {e}", flush=True)
        return 0
    name = sys.argv[2]
    if name not in CASES:
        print(f"unknown case {name}; cases: {', '.join(CASES)}", file=sys.stderr)
        return 2
    try:
        run_case(rosette, CASES[name])
    except Failed as e:
        print(f"FAIL {name}: {e}")
        return 1
    print(f"{name}: the shell came back and every typed key reached it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
