#!/usr/bin/python3
"""rosette as a terminal multiplexer's lock screen, as the README sets it up: tmux's lock-command, and GNU
screen's LOCKPRG. The multiplexer's client runs in a pane of an outer tmux, whose screen is the client's
terminal as a person sees it. Locked, that terminal shows the figure; a key ends it, and the client shows
its session again exactly as before (panes, status line, title), with nothing left in the shell's input.

Test: lock_screen_test.py ROSETTE CASE (tmux or screen). Exit status 0 when every check held, 1 with one
line per fault, 77 when a program it needs is missing. Nothing passes or fails on a time; every wait has a
generous bound.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TOOL_SECONDS = 20   # any one run of tmux or screen
WAIT_SECONDS = 40   # the session, the figure, the session again
PROMPT = "prompt$ "
SHELL = f"env PS1='{PROMPT}' bash --norc --noprofile -i"


class Failed(Exception):
    pass


def run(argv, env):
    try:
        p = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=TOOL_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failed(f"{' '.join(argv)} hung for {TOOL_SECONDS} s")
    if p.returncode != 0:
        raise Failed(f"{' '.join(argv)} failed: {p.stderr.decode(errors='replace').strip()}")
    return p.stdout.decode(errors="replace")


class Terminal:
    """The client's terminal: the one pane of an outer tmux server of its own, 100 x 30."""

    def __init__(self, work, env, command):
        self.sock = os.path.join(work, "outer.sock")
        self.env = env
        self.tmux("new-session", "-d", "-x", "100", "-y", "30", "-s", "outer", command)

    def tmux(self, *args):
        return run(["tmux", "-S", self.sock, "-f", "/dev/null", *args], self.env)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "outer")

    def title(self):
        return self.tmux("display", "-p", "-t", "outer", "#{pane_title}")

    def key(self, name):
        self.tmux("send-keys", "-t", "outer", name)

    def stop(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TOOL_SECONDS, check=False)


def wait_for(what, probe, shown):
    end = time.monotonic() + WAIT_SECONDS
    while not probe():
        if time.monotonic() >= end:
            raise Failed(f"waited {WAIT_SECONDS} s for {what}; the terminal reads {shown()[-600:]!r}")
        time.sleep(0.05)


def has_figure(text):
    return sum(1 for c in text if 0x2800 < ord(c) <= 0x28FF) > 20


class Tmux:
    """tmux with rosette as its lock command, exactly as the README's lines set it."""

    def __init__(self, work, env, rosette):
        self.sock = os.path.join(work, "inner.sock")
        self.env = env
        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as f:
            # The README's line, and a status line without the clock, which would change on its own
            # (as the window's name would, but for the one given it).
            f.write("set -g lock-command 'rosette --terminal'\n")
            f.write("set -g status-right '#{session_name}'\n")
        self.client = f"tmux -S {self.sock} -f {conf} new-session -s inner -n shell \"{SHELL}\""

    def lock(self):
        run(["tmux", "-S", self.sock, "lock-client"], self.env)

    def pane(self):
        return run(["tmux", "-S", self.sock, "capture-pane", "-p", "-t", "inner"], self.env)

    def stop(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TOOL_SECONDS, check=False)


class Screen:
    """GNU screen with rosette as its lock program: a path in LOCKPRG, run with no arguments."""

    def __init__(self, work, env, rosette):
        self.env = dict(env, SCREENDIR=os.path.join(work, "screens"))
        os.mkdir(self.env["SCREENDIR"], 0o700)
        # The README's script and variable.
        lock = os.path.join(work, "bin", "rosette-lock")
        with open(lock, "w") as f:
            f.write("#!/bin/sh\nexec rosette --terminal\n")
        os.chmod(lock, 0o755)
        self.client = f"env LOCKPRG={lock} screen -c /dev/null -S inner {SHELL}"

    def lock(self):
        run(["screen", "-S", "inner", "-X", "lockscreen"], self.env)

    def pane(self):
        return None  # screen's windows are read through the terminal alone

    def stop(self):
        subprocess.run(["screen", "-S", "inner", "-X", "quit"], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TOOL_SECONDS, check=False)


CASES = {"tmux": Tmux, "screen": Screen}


def run_case(rosette, name):
    work = tempfile.mkdtemp(prefix="rosette-lock-")
    os.mkdir(os.path.join(work, "bin"))
    os.symlink(rosette, os.path.join(work, "bin", "rosette"))  # on the PATH, as installed
    env = {"PATH": os.path.join(work, "bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work,
           "LANG": "C.UTF-8", "TMUX_TMPDIR": work, "TERM": "screen"}
    for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if var in os.environ:
            env[var] = os.environ[var] + ":log_path=" + os.path.join(work, "sanitizer")
    inner = CASES[name](work, env, rosette)
    terminal = None
    try:
        terminal = Terminal(work, inner.env, inner.client)
        wait_for("the shell's prompt", lambda: PROMPT.rstrip() in terminal.screen(), terminal.screen)
        terminal.tmux("send-keys", "-t", "outer", "-l", "echo before-$((6*7))")
        terminal.key("Enter")
        wait_for("the shell's answer", lambda: "\nbefore-42" in terminal.screen(), terminal.screen)
        time.sleep(0.5)  # the multiplexer's own redraw settles
        before, title, pane = terminal.screen(), terminal.title(), inner.pane()

        inner.lock()
        wait_for("the figure in the client's terminal", lambda: has_figure(terminal.screen()), terminal.screen)
        terminal.key("q")
        try:
            wait_for("the session again", lambda: terminal.screen() == before, terminal.screen)
        except Failed as e:
            raise Failed(f"{e}; before the lock it read {before!r}")
        if terminal.title() != title:
            raise Failed(f"the title was {title!r} and is {terminal.title()!r}")
        if pane is not None and inner.pane() != pane:
            raise Failed(f"the pane was {pane!r} and is {inner.pane()!r}")
        # Nothing the lock screen left in the input reaches the shell: the next line is exactly what is typed.
        terminal.tmux("send-keys", "-t", "outer", "-l", "echo after-$((6*7))")
        terminal.key("Enter")
        wait_for("the shell's next answer", lambda: "\nafter-42" in terminal.screen(), terminal.screen)
        lines = terminal.screen().split("\n")
        typed = [l for l in lines if "after-" in l and l.startswith(PROMPT.rstrip())]
        if typed != [PROMPT + "echo after-$((6*7))"]:
            raise Failed(f"the shell read {typed!r} after the lock")
        reports = [n for n in os.listdir(work) if n.startswith("sanitizer")]
        if reports:
            raise Failed("sanitizer reports: " + ", ".join(reports))
    finally:
        inner.stop()
        if terminal is not None:
            terminal.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(f"usage: {sys.argv[0]} ROSETTE CASE; cases: {', '.join(CASES)}", file=sys.stderr)
        return 2
    name = sys.argv[2]
    missing = [t for t in ("tmux", "bash", name) if shutil.which(t) is None]
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed (Debian packages: scripts/packages-test.txt)")
        return SKIP
    try:
        run_case(os.path.abspath(sys.argv[1]), name)
    except Failed as e:
        print(f"FAIL {name}: {e}")
        return 1
    print(f"{name}: the figure showed while locked, and a key gave the session back as it was")
    return 0


if __name__ == "__main__":
    sys.exit(main())
