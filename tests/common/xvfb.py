"""An Xvfb for a test, on a display number it picks itself, shared by the harnesses in Python."""

import os
import select
import subprocess
import time


def _launch(screen, seconds, procs, hung, failed):
    """Starts Xvfb with a screen of `screen` (e.g. "1024x768x24") and appends ("Xvfb", process) to `procs`
    for the caller to end. Returns its display name once it takes connections; raises `hung` when no
    display number came within `seconds`, `failed` when Xvfb ended first."""
    r, w = os.pipe()
    # -noreset: by default Xvfb resets whenever its last client leaves, and each short xdotool run is
    # such a client; a program that connects during a reset is dropped and never shows a window.
    p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-noreset", "-screen", "0", screen, "-nolisten", "tcp"],
                         pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(w)
    procs.append(("Xvfb", p))
    # -displayfd: Xvfb writes the display's number once it takes connections.
    number = b""
    end = time.monotonic() + seconds
    try:
        while not number.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([r], [], [], left)[0]:
                raise hung(f"Xvfb gave no display number in {seconds} s")
            chunk = os.read(r, 16)
            if not chunk:
                raise failed("Xvfb ended before it took connections")
            number += chunk
    finally:
        os.close(r)
    return ":" + number.decode().strip()


def _holds_its_abstract_socket(pid, number):
    """Whether Xvfb `pid` holds the abstract socket of display `number`, or no server does. That
    socket is shared by every root on this network (a chroot or container beside this one, with lock
    files of its own), and clients try it first: where another root's server holds it, this test's
    clients reach that server."""
    name = f"@/tmp/.X11-unix/X{number}"
    try:
        with open("/proc/net/unix") as table:
            inodes = {f"socket:[{f[6]}]" for f in (line.split() for line in table)
                      if len(f) >= 8 and f[7] == name and f[3] == "00010000"}
        if not inodes:
            return True
        held = set()
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                held.add(os.readlink(f"/proc/{pid}/fd/{fd}"))
            except OSError:
                pass
    except OSError:
        return True
    return bool(inodes & held)


def start_xvfb(screen, seconds, procs, hung=TimeoutError, failed=RuntimeError):
    """Starts Xvfb with a screen of `screen` (e.g. "1024x768x24") and appends ("Xvfb", process) to `procs`
    for the caller to end. Returns its display name once it takes connections; raises `hung` when no
    display number came within `seconds`, `failed` when Xvfb ended first."""
    # A server whose number another root holds is kept running until one is found, so that each
    # next one picks another number.
    aside = []
    try:
        for _ in range(8):
            display = _launch(screen, seconds, aside, hung, failed)
            if _holds_its_abstract_socket(aside[-1][1].pid, display[1:]):
                procs.append(aside.pop())
                return display
        raise failed("every display Xvfb picked was another root's")
    finally:
        for _, p in aside:
            p.terminate()
            try:
                p.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
