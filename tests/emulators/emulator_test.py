#!/usr/bin/python3
"""rosette in real terminal emulators, each on an X server of its own, seen as a person sees it.

One case a run: emulator_test.py ROSETTE CASE SHOTS_DIR. The emulator runs a small shell that prints a
line, runs rosette and writes its exit status to a file; keys are typed into the emulator's window with
xdotool and the picture and the text are read back from screenshots (and, inside tmux or screen, from
the multiplexer's own copy of the screen). The text after the end is compared with a reference run: the
same emulator and geometry, whose shell printed the same text without rosette.
Exit status 0 when every check held, 1 with one line per fault, 77 when a tool is missing.
"""

import functools
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from harness import Failed, Hung, Seen, wait_for  # noqa: E402
from harness import run as run_tool  # noqa: E402
from xvfb import start_xvfb  # noqa: E402
from dataclasses import dataclass, field

SKIP = 77
MARKER = "before-rosette"
TYPED = "echo typed-ok"
TOOL_SECONDS = 20       # any one run of xdotool, import, xprop, tmux or screen
APPEAR_SECONDS = 60     # the emulator's window, then rosette's first lit frame
SETTLE_SECONDS = 40     # the exit status, then the screen after the end
CASE_SECONDS = 170      # the whole case, under CTest's TIMEOUT so that clean-up still runs
SHOTS = 5               # screenshots of the running picture


@dataclass
class Case:
    emulator: str                 # xterm, mlterm or kitty
    args: list                    # the emulator's own options (geometry, terminal type)
    mux: str = ""                 # "", "tmux" or "screen": a multiplexer between emulator and shell
    run_seconds: float = 3.0      # how long rosette runs before the key
    min_figure_px: int = 0        # the least height of the lit figure on screen, in pixels
    screen: str = "1600x1200x24"
    shrink_px: tuple = ()         # (width, height): the window shrunk to this while rosette runs, then grown back

    def border(self):
        """The emulator's own frame around the cells, in its background colour, not rosette's to paint."""
        return {"xterm": 2, "mlterm": 2, "kitty": 0}[self.emulator]


VT340 = ["-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*sixelScrolling: true",
         "-xrm", "XTerm*numColorRegisters: 256"]
KITTY = ["--config", "NONE", "-o", "cursor_blink_interval=0", "-o", "remember_window_size=no",
         "-o", "initial_window_width=100c", "-o", "initial_window_height=36c"]

# xterm's default font is 6 x 13 pixels: 160 x 57 cells hold 960 x 720 pixels of picture and a row.
CASES = {
    "xterm_sixel_x1": Case("xterm", VT340 + ["-geometry", "100x36"], min_figure_px=120),
    "xterm_sixel_x3": Case("xterm", VT340 + ["-geometry", "160x57"], min_figure_px=3 * 120),
    "xterm_256": Case("xterm", ["-tn", "xterm-256color", "-geometry", "100x36"], min_figure_px=120),
    # xterm moves the shell's screen by the alternate screen's cursor when it shrinks.
    "xterm_shrunk": Case("xterm", ["-tn", "xterm-256color", "-geometry", "100x36"], min_figure_px=120, shrink_px=(500, 360)),
    # mlterm was once left unusable by a run cut off mid-frame after some seconds: run past that.
    "mlterm_sixel": Case("mlterm", ["--geometry", "100x36", "--sbmod=none"], run_seconds=7.0, min_figure_px=120),
    "kitty_graphics": Case("kitty", KITTY, min_figure_px=120),
    "tmux_in_xterm": Case("xterm", ["-geometry", "100x36"], mux="tmux", min_figure_px=120),
    "screen_in_xterm": Case("xterm", ["-geometry", "100x36"], mux="screen", min_figure_px=120),
    "tmux_in_kitty": Case("kitty", KITTY, mux="tmux", min_figure_px=120),
}

# The lit figure is 0.79 to 0.88 times as wide as it is tall when shown at 4:3 (every frame from the
# 20th to the 1400th of rosette-record --aspect); 5:6 pixels shown square would make it 0.95 to 1.05.
FIGURE_WIDTH_PER_HEIGHT = (0.74, 0.93)


run = functools.partial(run_tool, seconds=TOOL_SECONDS)


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_ppm(data):
        # P6, width, height, maxval, one whitespace byte, then the pixels.
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        w, h = (int(m.group(1)), int(m.group(2))) if m else (0, 0)
        if not m or len(data) < m.end() + w * h * 3:
            raise Failed(f"import gave no whole 8-bit PPM ({len(data)} bytes)")
        return Image(w, h, data[m.end():m.end() + w * h * 3])

    def save(self, path):
        """As PNG, for a person to open."""
        ppm = f"P6\n{self.width} {self.height}\n255\n".encode() + self.rgb
        try:
            subprocess.run(["convert", "ppm:-", path], input=ppm, timeout=TOOL_SECONDS, check=False)
        except subprocess.TimeoutExpired:
            raise Hung(f"convert hung for {TOOL_SECONDS} s writing {path}")


def grey_lit(r, g, b):
    """A pixel of the figure: grey (the palette's three levels) and not background black."""
    return max(r, g, b) - min(r, g, b) <= 24 and max(r, g, b) >= 40


class Figure:
    """The lit pixels of a screenshot: where they are and their grey levels, leaving out lines a third
    lit or more, which the sparse figure never has: those are solid_lines."""

    def __init__(self, image, border):
        w, h, rgb = image.width, image.height, image.rgb
        self.count = 0
        self.left, self.top, self.right, self.bottom = w, h, -1, -1
        self.levels = {}
        self.solid_lines = []
        for y in range(border, h - border):
            row = rgb[y * w * 3:(y + 1) * w * 3]
            if max(row) < 40:
                continue
            lit = [x for x in range(border, w - border) if grey_lit(row[3 * x], row[3 * x + 1], row[3 * x + 2])]
            if len(lit) * 3 > w - 2 * border:
                self.solid_lines.append(y)
                continue
            if not lit:
                continue
            self.count += len(lit)
            self.left, self.right = min(self.left, lit[0]), max(self.right, lit[-1])
            self.top, self.bottom = min(self.top, y), y
            for x in lit:
                v = (row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) // 3
                self.levels[v] = self.levels.get(v, 0) + 1

    def width(self):
        return self.right - self.left + 1

    def height(self):
        return self.bottom - self.top + 1

    def grey_levels(self):
        """Levels holding at least 0.1% of the lit pixels, neighbours within 16 taken as one. (The
        brightest, where all three frames meet, can be that rare; some frames are all of it.)"""
        groups = []
        for v in sorted(self.levels):
            if groups and v - groups[-1][1] <= 16:
                groups[-1][1] = v
                groups[-1][2] += self.levels[v]
            else:
                groups.append([v, v, self.levels[v]])
        return [(lo, hi) for lo, hi, n in groups if n * 1000 >= self.count]

    def describe(self):
        solid = f", {len(self.solid_lines)} lines a third lit" if self.solid_lines else ""
        if self.count == 0:
            return "no lit pixel" + solid
        return (f"{self.count} lit pixels in {self.width()} x {self.height()} at ({self.left}, {self.top}), "
                f"grey levels {self.grey_levels()}{solid}")


def differing_pixels(a, b):
    if (a.width, a.height) != (b.width, b.height):
        return a.width * a.height
    n = 0
    for i in range(0, len(a.rgb), 3):
        if a.rgb[i:i + 3] != b.rgb[i:i + 3]:
            n += 1
    return n


def first_difference(a, b):
    """The first line (from 1) where two texts differ."""
    for n, (x, y) in enumerate(zip(a.split("\n") + [None], b.split("\n") + [None])):
        if x != y:
            return n + 1
    return 0


def differing_rows(a, b, rows):
    """The text rows (counted from 1, as the window's height divided evenly) where two shots differ."""
    if (a.width, a.height) != (b.width, b.height):
        return f"sizes {a.width}x{a.height} and {b.width}x{b.height}"
    stride = a.width * 3
    bad = sorted({y * rows // a.height + 1 for y in range(a.height)
                  if a.rgb[y * stride:(y + 1) * stride] != b.rgb[y * stride:(y + 1) * stride]})
    return "rows " + ", ".join(map(str, bad))


class Session:
    """One X server with one emulator on it, and what the test started, stopped in reverse at the end."""

    def __init__(self, case, workdir, rosette):
        self.case, self.dir, self.rosette = case, workdir, rosette
        self.procs = []          # (what, Popen), killed as a process group at the end
        self.display = None
        self.window = None
        self.status_path = os.path.join(workdir, "status")
        self.home = os.path.join(workdir, "home")
        self.sock = os.path.join(workdir, "tmux.sock")
        self.screen_name = "emu"
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)  # makes workdir too
        os.makedirs(os.path.join(self.home, "screens"), mode=0o700)

    def spawn(self, what, argv, env):
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=open(os.path.join(self.dir, what + ".err"), "wb"), start_new_session=True)
        self.procs.append((what, p))
        return p

    def start_x(self):
        self.display = start_xvfb(self.case.screen, APPEAR_SECONDS, self.procs, hung=Hung, failed=Failed)

    def env(self):
        # A person's session, from nothing: no multiplexer or emulator variables of the test's own.
        e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "USER": "tester",
             "SHELL": "/bin/sh", "LANG": "C.UTF-8", "DISPLAY": self.display,
             "XDG_RUNTIME_DIR": os.path.join(self.home, "run"), "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
             "TMUX_TMPDIR": self.home, "SCREENDIR": os.path.join(self.home, "screens"),
             "LIBGL_ALWAYS_SOFTWARE": "1",
             # A sanitizer build's report goes to files read at the end, not over the picture.
             "ASAN_OPTIONS": "log_path=" + os.path.join(self.dir, "asan"),
             "UBSAN_OPTIONS": "print_stacktrace=1:log_path=" + os.path.join(self.dir, "ubsan")}
        return e

    def write_shell(self, reference, sign_off):
        """The shell the emulator runs: a line, rosette (or, for the reference, what it would leave), a prompt."""
        script = os.path.join(self.dir, "run.sh")
        signoff_path = os.path.join(self.dir, "sign-off.txt")
        with open(signoff_path, "wb") as f:
            f.write(sign_off)
        if reference:
            middle = f"cat '{signoff_path}'\nprintf '$ {TYPED}\\n{TYPED[5:]}\\n'\nstatus=10\n"
        else:
            middle = f"unset DISPLAY\n'{self.rosette}'\nstatus=$?\n"
        with open(script, "w") as f:
            f.write(f"printf '{MARKER}\\n'\n{middle}echo $status > '{self.status_path}.new'\n"
                    f"mv '{self.status_path}.new' '{self.status_path}'\nPS1='$ ' exec sh\n")
        return script

    def start_emulator(self, script):
        c = self.case
        inner = ["sh", script]
        if c.mux == "tmux":
            inner = ["tmux", "-S", self.sock, "-f", "/dev/null", "new", "-s", "emu"] + inner
        elif c.mux == "screen":
            inner = ["screen", "-c", "/dev/null", "-S", self.screen_name] + inner
        if c.emulator == "xterm":
            argv = ["xterm"] + c.args + ["-T", "emu-test", "-e"] + inner
        elif c.emulator == "mlterm":
            argv = ["mlterm"] + c.args + ["--title", "emu-test", "-e"] + inner
        else:
            argv = ["kitty"] + c.args + inner
        self.emulator = self.spawn(c.emulator, argv, self.env())

    def find_window(self):
        cls = {"xterm": "^xterm$", "mlterm": "^mlterm$", "kitty": "^kitty$"}[self.case.emulator]

        def probe():
            if self.emulator.poll() is not None:
                with open(os.path.join(self.dir, self.case.emulator + ".err"), "rb") as f:
                    said = f.read().decode(errors="replace").strip().splitlines()[-3:]
                raise Failed(f"{self.case.emulator} ended with status {self.emulator.returncode} before its window "
                             f"showed: {' | '.join(said) or 'nothing on standard error'}")
            out = run(["xdotool", "search", "--onlyvisible", "--class", cls], self.display, check=False)
            ids = out.split()
            return int(ids[0]) if ids else Seen("no window yet")
        self.window = wait_for(f"the {self.case.emulator} window", APPEAR_SECONDS, probe)
        # No window manager: focus follows what is asked, and xdotool's typing goes to the focus.
        run(["xdotool", "mousemove", "--window", str(self.window), "20", "20"], self.display)
        run(["xdotool", "windowfocus", "--sync", str(self.window)], self.display)

    def shot(self):
        capture = os.environ.get("ROSETTE_X_CAPTURE")
        argv = [capture, str(self.window)] if capture else ["import", "-window", str(self.window), "-depth", "8", "ppm:-"]
        return Image.from_ppm(run(argv, self.display))

    def type(self, text):
        run(["xdotool", "windowfocus", "--sync", str(self.window)], self.display)
        run(["xdotool", "type", "--delay", "40", text], self.display)

    def key(self, name):
        run(["xdotool", "key", name], self.display)

    def geometry(self):
        out = run(["xdotool", "getwindowgeometry", "--shell", str(self.window)], self.display).decode()
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def resize(self, width, height):
        """Sizes the window as a person dragging its corner would, and waits until the emulator has taken it."""
        run(["xdotool", "windowsize", str(self.window), str(width), str(height)], self.display)

        def taken():
            w, h = self.geometry()
            # The emulator rounds to whole cells.
            return (abs(w - width) < 16 and abs(h - height) < 24) or Seen(f"the window is {w} x {h}")
        wait_for(f"the window to be {width} x {height}", SETTLE_SECONDS, taken)

    def title(self):
        out = run(["xprop", "-id", str(self.window), "WM_NAME"], self.display).decode(errors="replace")
        return out.split("=", 1)[-1].strip()

    def mux_title(self):
        if self.case.mux == "tmux":
            return run(["tmux", "-S", self.sock, "display", "-p", "-t", "emu", "#{pane_title}"],
                       env=self.env()).decode(errors="replace").strip()
        if self.case.mux == "screen":
            return run(["screen", "-S", self.screen_name, "-Q", "title"], env=self.env()).decode(errors="replace").strip()
        return None

    def mux_text(self):
        """The multiplexer's own copy of the shell's screen, trailing blanks dropped."""
        if self.case.mux == "tmux":
            text = run(["tmux", "-S", self.sock, "capture-pane", "-p", "-t", "emu"], env=self.env())
        else:
            copy = os.path.join(self.dir, "hardcopy.txt")
            if os.path.exists(copy):
                os.unlink(copy)
            run(["screen", "-S", self.screen_name, "-X", "hardcopy", copy], env=self.env())
            wait_for("screen's hardcopy file", TOOL_SECONDS, lambda: os.path.exists(copy) or Seen("none"))
            with open(copy, "rb") as f:
                text = f.read()
        lines = [line.rstrip() for line in text.decode(errors="replace").split("\n")]
        while lines and not lines[-1]:
            lines.pop()
        return "\n".join(lines)

    def status(self):
        if not os.path.exists(self.status_path):
            return None
        with open(self.status_path) as f:
            return f.read().strip()

    def sanitizer_reports(self):
        reports = [n for n in os.listdir(self.dir) if n.startswith(("asan.", "ubsan."))]
        return [open(os.path.join(self.dir, n), errors="replace").read().strip().splitlines()[:6] for n in reports]

    def settled_shot(self):
        """The reference window once its shell has printed everything and two shots agree."""
        wait_for("the reference shell's prompt", SETTLE_SECONDS, lambda: self.status() or Seen("no status file"))
        prev = [None]

        def settled():
            shot = self.shot()
            same = prev[0] is not None and differing_pixels(shot, prev[0]) == 0
            prev[0] = shot
            return shot if same else Seen("still changing")
        return wait_for("the reference window to settle", SETTLE_SECONDS, settled, interval=0.7)


    def rows(self):
        for i, a in enumerate(self.case.args):
            if a in ("-geometry", "--geometry"):
                return int(self.case.args[i + 1].split("x")[1])
        return 36

    def stop(self):
        env = self.env() if self.display else None
        if self.case.mux == "tmux" and env:
            run(["tmux", "-S", self.sock, "kill-server"], env=env, check=False)
        if self.case.mux == "screen" and env:
            run(["screen", "-S", self.screen_name, "-X", "quit"], env=env, check=False)
        for what, p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                    p.wait(timeout=5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(p.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    p.wait()


def check_picture(s, reference, shots, problems):
    """A few seconds in: the figure at 4:3, in three greys, moving, in every screenshot."""
    border = s.case.border()

    def lit():
        fig = Figure(s.shot(), border)
        return fig if fig.count >= 200 else Seen("the window showed " + fig.describe())
    try:
        wait_for("rosette's figure (200 lit grey pixels)", APPEAR_SECONDS, lit)
    except Failed as e:
        s.shot().save(os.path.join(shots, "running-1.png"))
        problems.append(f"picture: {e} (running-1.png)")
        return  # the key and what it leaves are still checked
    time.sleep(max(0.0, s.case.run_seconds - 2.0))
    # Screenshots 0.3 s apart: a person would see whatever most of them show.
    images = []
    for _ in range(SHOTS):
        images.append(s.shot())
        time.sleep(0.3)
    figures = [Figure(i, border) for i in images]
    for n, i in enumerate(images):
        i.save(os.path.join(shots, f"running-{n + 1}.png"))
    shown = [n for n, f in enumerate(figures) if f.count >= 200]
    print("running: " + "; ".join(f"{n + 1}: {f.describe()}" for n, f in enumerate(figures)))
    if len(shown) < SHOTS:
        problems.append(f"picture: {SHOTS - len(shown)} of {SHOTS} screenshots 0.3 s apart show no figure "
                        f"(running-N.png, N = {', '.join(str(n + 1) for n in range(SHOTS) if n not in shown)})")
    if not shown:
        return
    # The fullest screenshot for the shape: a frame caught half drawn would skew it.
    f = max((figures[n] for n in shown), key=lambda x: x.count)
    ratio = f.width() / f.height()
    lo, hi = FIGURE_WIDTH_PER_HEIGHT
    if not lo <= ratio <= hi:
        problems.append(f"picture: the figure is {ratio:.3f} times as wide as tall ({f.width()} x {f.height()} px),"
                        f" not {lo}-{hi} as at 4:3")
    # Such a line is a fault unless the reference has it too: the shell's own text, which stays on
    # screen above the picture where the terminal has no alternate screen.
    w, h, border = reference.width, reference.height, s.case.border()
    stray = sorted({(y - border) * s.rows() // (h - 2 * border) + 1 for n in shown for y in figures[n].solid_lines
                    if images[n].rgb[y * w * 3:(y + 1) * w * 3] != reference.rgb[y * w * 3:(y + 1) * w * 3]})
    if stray:
        problems.append(f"picture: text rows {stray} of {s.rows()} have lines a third lit or more, which neither the"
                        f" sparse figure nor the shell's text has: the emulator's background shows (running-N.png)")
    if f.height() < s.case.min_figure_px:
        problems.append(f"picture: the figure is {f.height()} px tall, under the {s.case.min_figure_px} px"
                        f" this window's picture gives it")
    levels = sorted({level for n in shown for level in figures[n].grey_levels()})
    if len(levels) < 3:
        problems.append(f"picture: {len(levels)} grey levels {levels} in all the screenshots, not the three of the trails")
    if len(shown) >= 2 and differing_pixels(images[shown[0]], images[shown[-1]]) < 20:
        problems.append("picture: the screenshots are all the same: the figure does not move")


def end_and_compare(s, ref, want, shots, problems):
    """After a key: exit status 10, then the shell's text as the reference run shows it, and the title."""
    s.type("q")
    try:
        status = wait_for("rosette's exit status after the key", SETTLE_SECONDS, lambda: s.status() or Seen("none yet"))
        if status != "10":
            problems.append(f"exit status {status}, not 10")
    except Failed as e:
        s.shot().save(os.path.join(shots, "after-key.png"))
        problems.append(f"ending: {e} (screenshot after-key.png)")
        return
    s.type(TYPED + "\n")
    if s.case.mux:
        want_text = wait_for("the reference's text", SETTLE_SECONDS,
                        lambda: (lambda t: t if t.endswith("\n$") else Seen(repr(t)))(ref.mux_text()))
        got = [""]

        def same():
            got[0] = s.mux_text()
            return got[0] == want_text or Seen(f"it differs from line {first_difference(got[0], want_text)} on"
                                          f" (after.txt): {got[0][:300]!r}")
        try:
            wait_for("the pane to read as the reference's", SETTLE_SECONDS, same)
        except Failed as e:
            problems.append(f"text: {e}; the reference reads {want_text!r}")
        with open(os.path.join(shots, "after.txt"), "w") as f:
            f.write(got[0])
        s.shot().save(os.path.join(shots, "after.png"))
        if s.mux_title() != ref.mux_title():
            problems.append(f"title: the {s.case.mux} pane's title is {s.mux_title()!r}, "
                            f"not {ref.mux_title()!r} as without rosette")
    else:
        got = [None]

        def same():
            got[0] = s.shot()
            return differing_pixels(got[0], want) == 0 or Seen(
                f"{differing_pixels(got[0], want)} pixels differ, in {differing_rows(got[0], want, s.rows())}")
        try:
            wait_for("the window to look as the reference run's", SETTLE_SECONDS, same, interval=0.5)
        except Failed as e:
            problems.append(f"text: {e} (after.png beside reference.png)")
        if got[0] is not None:
            got[0].save(os.path.join(shots, "after.png"))
    if s.title() != ref.title():
        problems.append(f"title: the window's title is {s.title()} after the end, not {ref.title()} as without rosette")




def missing_tools(case):
    capture = [] if os.environ.get("ROSETTE_X_CAPTURE") else ["import"]
    tools = ["Xvfb", "xdotool", "convert", "xprop", case.emulator] + capture + ([case.mux] if case.mux else [])
    return [t for t in tools if shutil.which(t) is None]


def sign_off(rosette):
    """What rosette prints at its end. A key already waiting ends it before any frame; it needs a
    terminal of its own to start, here a bare pseudo-terminal that nobody shows."""
    master, slave = os.openpty()
    name = os.ttyname(slave)
    os.close(slave)
    try:
        # In the child, after setsid: opening the terminal makes it the controlling one.
        p = subprocess.Popen([rosette], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True, preexec_fn=lambda: os.close(os.open(name, os.O_RDWR)),
                             env={"PATH": os.environ.get("PATH", ""), "TERM": "xterm", "LANG": "C.UTF-8"})
        try:
            out, err = p.communicate(b"x", timeout=TOOL_SECONDS)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            raise Hung(f"printf x | rosette hung for {TOOL_SECONDS} s")
    finally:
        os.close(master)
    if p.returncode != 10 or not out:
        raise Failed(f"printf x | rosette gave status {p.returncode} and {out!r}: {err.decode(errors='replace').strip()}")
    return out


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in CASES:
        print(f"usage: {sys.argv[0]} ROSETTE CASE SHOTS_DIR; cases: {', '.join(CASES)}", file=sys.stderr)
        return 2
    rosette, name, shots = sys.argv[1], sys.argv[2], sys.argv[3]
    case = CASES[name]
    missing = missing_tools(case)
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed (Debian packages: scripts/packages-test.txt)")
        return SKIP
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    work = tempfile.mkdtemp(prefix=f"rosette-emu-{name}-")
    sessions = []
    problems = []

    # CTest's bound kills without clean-up: end a little before it, naming the stage, and clean up.
    def out_of_time(signum, frame):
        raise Hung(f"the case ran past its own bound of {CASE_SECONDS} s" if signum == signal.SIGALRM
                   else "ended by SIGTERM")
    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, out_of_time)
    signal.alarm(CASE_SECONDS)
    try:
        text = sign_off(rosette)
        ref = Session(case, os.path.join(work, "reference"), rosette)
        s = Session(case, os.path.join(work, "rosette"), rosette)
        sessions = [ref, s]
        for x in sessions:
            x.start_x()
        ref.start_emulator(ref.write_shell(True, text))
        s.start_emulator(s.write_shell(False, text))
        ref.find_window()
        s.find_window()
        print(f"{name}: window {s.window} on {s.display}, title {s.title()} while running")
        reference = ref.settled_shot()
        reference.save(os.path.join(shots, "reference.png"))
        check_picture(s, reference, shots, problems)
        if case.shrink_px:
            # Shrunk while rosette runs, then grown back: the shell's text must come through.
            width, height = s.geometry()
            s.resize(*case.shrink_px)
            time.sleep(1.5)
            s.shot().save(os.path.join(shots, "shrunk.png"))
            s.resize(width, height)
            time.sleep(1.5)
        end_and_compare(s, ref, reference, shots, problems)
    except (Failed, Hung) as e:
        problems.append(str(e))
        try:
            if len(sessions) == 2 and sessions[1].window:
                sessions[-1].shot().save(os.path.join(shots, "at-failure.png"))
        except (Failed, Hung):
            pass
    finally:
        signal.alarm(0)
        for x in reversed(sessions):
            x.stop()
        if len(sessions) == 2:
            problems += ["sanitizer: " + " | ".join(r) for r in sessions[1].sanitizer_reports()]
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(f"FAIL {name}: {p}")
    print(f"screenshots: {shots}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
