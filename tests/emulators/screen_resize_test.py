#!/usr/bin/python3
"""GNU screen, which has no alternate screen by default, resized while rosette runs: the shell's text is
kept, on the screen and in screen's scrollback, and the sign-off follows it.

screen_resize_test.py ROSETTE CASE. screen runs on a pseudo-terminal of the test's own (no X server):
`seq 40` fills its 30 rows, then rosette runs; the terminal is resized while it runs, a key ends it, and
screen's copy of its scrollback and screen (hardcopy -h) must hold 1 to 40 in order, the sign-off after.
Exit status 0 when every check held, 1 with one line per fault, 77 when screen is missing.
"""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from harness import Failed  # noqa: E402

SKIP = 77
TOOL_SECONDS = 20
WAIT_SECONDS = 40
COLS, ROWS = 100, 30

# The rows it is resized to, in turn. (Shrunk alone, screen itself loses the lines it pushes off the
# top, with or without rosette: there is nothing to check.)
# Each with how long it runs after each resize.
CASES = {
    "grown": ([40], 1.5),        # screen brings lines back from its scrollback at the top
    "shrunk_then_grown": ([20, 36], 1.5),
    "grown_as_the_key_comes": ([40], 0.0),  # no frame drawn since: the end finds the text itself
}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(f"usage: {sys.argv[0]} ROSETTE CASE; cases: {', '.join(CASES)}", file=sys.stderr)
        return 2
    if shutil.which("screen") is None:
        print("SKIPPED: screen not installed (Debian packages: scripts/packages-test.txt)")
        return SKIP
    rosette, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix="rosette-screen-resize-")
    screens = os.path.join(work, "screens")
    os.makedirs(screens, mode=0o700)
    status = os.path.join(work, "status")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "LANG": "C.UTF-8", "TERM": "xterm-256color",
           "SCREENDIR": screens}
    for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if var in os.environ:
            env[var] = os.environ[var] + ":log_path=" + os.path.join(work, "sanitizer")
    session = "resize"
    script = f"seq 40; '{rosette}'; echo $? > '{status}.new'; mv '{status}.new' '{status}'; exec sleep 120"
    pid, master = pty.fork()
    if pid == 0:
        os.execvpe("screen", ["screen", "-c", "/dev/null", "-S", session, "sh", "-c", script], env)
    problems = []

    def set_size(rows):
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, COLS, 0, 0))  # SIGWINCH to screen

    seen = bytearray()

    def pump(seconds, until=None):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if until and until():
                return True
            r, _, _ = select.select([master], [], [], 0.02)
            if r:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    return False
                seen.extend(chunk[-4096:])
                del seen[:-8192]
        return bool(until and until())

    def screen_cmd(*args):
        return subprocess.run(["screen", "-S", session, *args], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TOOL_SECONDS, check=False)

    try:
        set_size(ROWS)
        # The figure's braille cells: U+2800 to U+28FF begin E2 A0 to E2 A3.
        if not pump(WAIT_SECONDS, lambda: any(seen[i] == 0xE2 and 0xA0 <= seen[i + 1] <= 0xA3 for i in range(len(seen) - 1))):
            raise Failed(f"waited {WAIT_SECONDS} s for rosette's figure")
        pump(1.0)
        sizes, after = CASES[name]
        for rows in sizes:
            set_size(rows)
            pump(after)
        os.write(master, b"q")
        if not pump(WAIT_SECONDS, lambda: os.path.exists(status)):
            raise Failed(f"waited {WAIT_SECONDS} s for rosette's exit status after the key")
        with open(status) as f:
            if f.read().strip() != "10":
                problems.append("rosette's exit status was not 10")
        pump(0.5)
        copy = os.path.join(work, "hardcopy.txt")
        screen_cmd("-X", "hardcopy", "-h", copy)
        end = time.monotonic() + TOOL_SECONDS
        while not os.path.exists(copy) and time.monotonic() < end:
            pump(0.1)
        if not os.path.exists(copy):
            raise Failed("screen wrote no hardcopy")
        with open(copy, "rb") as f:
            lines = [line.rstrip() for line in f.read().decode(errors="replace").split("\n")]
        # 1 to 40 in order, each once, each a line of its own; the sign-off after 40.
        numbers = [line for line in lines if line.isdigit()]
        if numbers != [str(n) for n in range(1, 41)]:
            missing = [n for n in range(1, 41) if str(n) not in numbers]
            problems.append(f"the shell's lines are not all there in order: missing {missing}, "
                            f"found {' '.join(numbers)}")
        elif not any(line.startswith("Rosette:") for line in lines[lines.index("40") + 1:]):
            problems.append(f"no sign-off after the shell's last line: {lines[lines.index('40'):][:5]}")
        if any(0x2800 <= ord(c) <= 0x28FF for line in lines for c in line):
            problems.append("the picture is left on the screen")
        reports = [n for n in os.listdir(work) if n.startswith("sanitizer")]
        if reports:
            problems.append("sanitizer reports: " + ", ".join(reports))
    except Failed as e:
        problems.append(str(e))
    finally:
        screen_cmd("-X", "quit")
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        os.close(master)
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(f"FAIL {name}: {p}")
    if not problems:
        print(f"{name}: the shell's text and the sign-off after it are all there")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
