"""What the Python harnesses share: a tool run within a bound, a wait for something to show, and the
two ways a case goes wrong."""

import os
import subprocess
import time


class Failed(Exception):
    """What was checked did not hold, or a tool failed: the case fails with this message."""


class Hung(Exception):
    """A tool, or the case itself, outlived its bound."""


class Seen:
    """A probe's 'not yet', with what it saw instead."""

    def __init__(self, text):
        self.text = text

    def __bool__(self):
        return False


def run(argv, display=None, env=None, seconds=20, check=True, what=None):
    """Runs a tool to its end within a bound, standard input closed; its standard output. Hung when it
    outlives the bound; Failed, with the last lines it wrote, when check and it exits with a failure."""
    e = dict(env if env is not None else os.environ)
    if display:
        e["DISPLAY"] = display
    name = what or argv[0]
    try:
        p = subprocess.run(argv, env=e, stdin=subprocess.DEVNULL, capture_output=True, timeout=seconds)
    except subprocess.TimeoutExpired:
        raise Hung(f"{name} hung for {seconds} s: {' '.join(argv)}")
    if check and p.returncode != 0:
        err = (p.stderr or p.stdout).decode(errors="replace").strip().splitlines()
        raise Failed(f"{name} failed ({p.returncode}): {' | '.join(err[-5:])}")
    return p.stdout


def wait_for(what, seconds, probe, interval=0.25):
    """Calls probe until it gives something true (a Seen is not); Failed, naming what it waited for and
    what the last probe saw."""
    end = time.monotonic() + seconds
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() >= end:
            raise Failed(f"waited {seconds} s for {what}" + (f"; {last.text}" if isinstance(last, Seen) else ""))
        time.sleep(interval)
