"""An Xvfb for a test, on a display number it picks itself, shared by the harnesses in Python."""

import os
import select
import subprocess
import time


def start_xvfb(screen, seconds, procs, hung=TimeoutError, failed=RuntimeError):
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
