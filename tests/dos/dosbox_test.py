#!/usr/bin/python3
"""ROSETTE.COM in DOSBox, an independent PC, checked against our model frame by frame.

dosbox_test.py SOURCE_DIR WORK_DIR ROSETTE_RECORD [CYCLES [MACHINE]]. Builds ROSETTE.COM with `make dos`
into WORK_DIR, runs it in DOSBox (a 386 at fixed cycles, 100000 unless told, with the VGA of MACHINE:
svga_s3, an S3 card, unless told, or vgaonly) on an X server of its own, records a few seconds with
DOSBox's own video capture (its key bound by a mapper file, pressed with xdotool), then ends the demo
with Ctrl+C. The same batch runs it four times more: ended by F11, then at once by the scan code F11
left in DOS's buffer, then by the Right arrow, then at once by its scan code. Every captured frame must
be a frame of the model, consecutive, one per retrace; each run's sign-off, redirected to a file inside
DOS, must be the program's, each LF as CR LF; each exit status 10.
Before it, TABLES.COM compares the two sine tables (integer and x87) on the emulated 386 itself.
Exit status 0 when every check held, 1 with one line per fault, 77 when a tool is missing.
"""

import functools
import glob
import hashlib
import os
import select
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from harness import Failed, Hung, wait_for  # noqa: E402
from harness import run as run_tool  # noqa: E402
from xvfb import start_xvfb  # noqa: E402

SKIP = 77
TOOL_SECONDS = 30      # any one run of xdpyinfo, xdotool, ffprobe
BUILD_SECONDS = 240    # make dos
APPEAR_SECONDS = 60    # the X server's display number, DOSBox's window
SETTLE_SECONDS = 0.5   # from the mode set to the capture: past the first frames
CAPTURE_SECONDS = 3.0  # a few seconds of frames
END_SECONDS = 90       # from the key to DOSBox's exit
DECODE_SECONDS = 120   # ffmpeg, and the model's frames
MODEL_FRAMES = 12000   # the capture must begin within the first 171 s of the program's frames
WIDTH, HEIGHT = 320, 200
FRAME_BYTES = WIDTH * HEIGHT * 3
CAPTURE_KEY = "F9"     # SDL 1.2 key 290, bound below
SIGN_OFF = b"Rosette: a thousand points on a rosette path, three planes deep. By the rosette developers.\r\n\r\n"


run = functools.partial(run_tool, seconds=TOOL_SECONDS)


def read_or_none(path):
    return open(path, "rb").read() if os.path.exists(path) else b"(none)"


def capture_closed(captures):
    videos = glob.glob(os.path.join(captures, "*.avi"))
    return len(videos) == 1 and b"idx1" in open(videos[0], "rb").read()


def run_lines(n):
    """Batch lines: run n of the program, its output in OUTn.TXT, its exit status in STATUSn.TXT."""
    return f"""ROSETTE.COM > OUT{n}.TXT
if errorlevel 255 goto s255_{n}
if errorlevel 11 goto other_{n}
if errorlevel 10 goto s10_{n}
echo below 10 > STATUS{n}.TXT
goto end_{n}
:s10_{n}
echo 10 > STATUS{n}.TXT
goto end_{n}
:s255_{n}
echo 255 > STATUS{n}.TXT
goto end_{n}
:other_{n}
echo 11 to 254 > STATUS{n}.TXT
:end_{n}
"""


# The runs of one batch, each with the key that ends it; None: ended at once by the scan code the key
# before it left in DOS's buffer, without a key of its own.
RUNS = ((1, "ctrl+c"), (2, "F11"), (3, None), (4, "Right"), (5, None))
MACHINES = ("svga_s3", "vgaonly")


def dosbox_config(drive, captures, mapper, cycles, machine):
    # One batch: the program run after run, each with its output in a file and its exit status, bracketed by errorlevel.
    return f"""[sdl]
fullscreen=false
output=surface
usescancodes=false
mapperfile={mapper}
[dosbox]
machine={machine}
captures={captures}
memsize=4
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cputype=386
cycles=fixed {cycles}
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[autoexec]
mount c "{drive}"
c:
TABLES.COM > TABLES.TXT
{"".join(run_lines(n) for n, _ in RUNS)}exit
"""


# Only these bindings exist once a mapper file is read: the capture key, Ctrl and C, F11 and the Right
# arrow (SDL 1.2 keys).
MAPPER = 'hand_video "key 290"\nkey_lctrl "key 306"\nkey_c "key 99"\nkey_f11 "key 292"\nkey_right "key 275"\n'


class Session:
    def __init__(self, work):
        self.work = work
        self.procs = []

    def start_xvfb(self):
        return start_xvfb("1024x768x24", APPEAR_SECONDS, self.procs, hung=Failed, failed=Failed)

    def start(self, name, argv, env, log):
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                             start_new_session=True)
        self.procs.append((name, p))
        return p

    def close(self):
        for name, p in reversed(self.procs):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()


# DOSBox may draw in 16-bit colour, which keeps 5 or 6 bits of each 8-bit level: on a plain VGA it draws and
# captures the 16-colour modes so. Such pictures are told by the top five bits of each level, which still
# part the program's four greys (00h, 55h, AAh, FFh).
COARSE = bytes(v & 0xF8 for v in range(256))


def coarse(image):
    return image.translate(COARSE)


def model_frames(record):
    """Model frame number by the hash of its rgb24 image, from the recorder's raw output; and the same by the
    hash of the image in five bits a level."""
    seen, seen_coarse = {}, {}
    p = subprocess.Popen([record, "--format", "rgb", "--frames", str(MODEL_FRAMES), "--out", "-"],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    end = time.monotonic() + DECODE_SECONDS
    try:
        for n in range(MODEL_FRAMES):
            if time.monotonic() > end:
                raise Failed(f"rosette-record took over {DECODE_SECONDS} s for {MODEL_FRAMES} frames")
            image = p.stdout.read(FRAME_BYTES)
            if len(image) != FRAME_BYTES:
                raise Failed(f"rosette-record ended after {n} frames: {p.stderr.read().decode(errors='replace')}")
            seen.setdefault(hashlib.sha1(image).digest(), n)
            seen_coarse.setdefault(hashlib.sha1(coarse(image)).digest(), n)
    finally:
        p.kill()
        p.wait()
    return seen, seen_coarse


def picture(image):
    """The 320 x 200 picture in an rgb24 image DOSBox drew: as it is (an S3 card), or drawn with every pixel
    doubled across and down at 640 x 400 (a plain VGA); None for any other image, text among them."""
    if len(image) == FRAME_BYTES:
        return image
    if len(image) != 4 * FRAME_BYTES:
        return None
    row = 2 * WIDTH * 3
    even = b"".join(image[y * row:(y + 1) * row] for y in range(0, 2 * HEIGHT, 2))
    odd = b"".join(image[y * row:(y + 1) * row] for y in range(1, 2 * HEIGHT, 2))
    # A row's pixel pairs never straddle rows: six bytes a pair.
    if even != odd or any(even[k::6] != even[k + 3::6] for k in range(3)):
        return None
    halved = bytearray(FRAME_BYTES)
    for k in range(3):
        halved[k::3] = even[k::6]
    return bytes(halved)


def captured_frames(avi, env):
    """The capture's pictures as rgb24 images, each 320 x 200, and its frame rate."""
    info = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                "stream=width,height,r_frame_rate", "-of", "default=noprint_wrappers=1", avi], env=env,
               what="ffprobe")
    fields = dict(line.split("=", 1) for line in info.decode().split())
    size = (int(fields["width"]), int(fields["height"]))
    if size not in ((WIDTH, HEIGHT), (2 * WIDTH, 2 * HEIGHT)):
        raise Failed(f"the capture is {size[0]} x {size[1]}, not {WIDTH} x {HEIGHT} or twice that")
    raw = run(["ffmpeg", "-v", "error", "-i", avi, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], env=env,
              seconds=DECODE_SECONDS, what="ffmpeg")
    image_bytes = size[0] * size[1] * 3
    if len(raw) % image_bytes:
        raise Failed(f"ffmpeg gave {len(raw)} bytes, not whole {size[0]} x {size[1]} frames")
    # None for a doubled picture whose two scans of a line differ: drawn between them, while shown.
    return [picture(raw[i:i + image_bytes]) for i in range(0, len(raw), image_bytes)], fields["r_frame_rate"]


def check(source, work, record, cycles, machine):
    faults = []
    build = os.path.join(work, "build-dos")
    run(["make", "--no-print-directory", "-C", source, "dos", "dos-tables", f"BUILD_DOS={build}"],
        seconds=BUILD_SECONDS, what="make dos")
    com = os.path.join(build, "ROSETTE.COM")
    print(f"ROSETTE.COM: {os.path.getsize(com)} bytes")

    home = os.path.join(work, "home")  # DOSBox writes its own configuration there
    drive = os.path.join(work, "c")
    captures = os.path.join(work, "capture")
    for d in (home, drive, captures):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    shutil.copy(com, os.path.join(drive, "ROSETTE.COM"))
    shutil.copy(os.path.join(build, "TABLES.COM"), os.path.join(drive, "TABLES.COM"))
    mapper = os.path.join(work, "mapper.map")
    with open(mapper, "w") as f:
        f.write(MAPPER)
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(dosbox_config(drive, captures, mapper, cycles, machine))

    model, model_coarse = model_frames(record)
    session = Session(work)
    try:
        display = session.start_xvfb()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "DISPLAY": display,
               "SDL_AUDIODRIVER": "dummy", "XDG_RUNTIME_DIR": home}
        run(["xdpyinfo"], env=env, what="xdpyinfo (the X server answering)")
        with open(os.path.join(work, "dosbox.log"), "wb") as log:
            dosbox = session.start("dosbox", ["dosbox", "-conf", conf], env, log)

        def window():
            if dosbox.poll() is not None:
                raise Failed(f"DOSBox ended ({dosbox.returncode}) before its window showed; see dosbox.log")
            p = subprocess.run(["xdotool", "search", "--name", "DOSBox"], env=env, capture_output=True,
                               timeout=TOOL_SECONDS)
            return p.stdout.split()[0].decode() if p.returncode == 0 and p.stdout.split() else None

        win = wait_for("DOSBox's window", APPEAR_SECONDS, window)
        run(["xdotool", "windowfocus", "--sync", win], env=env, what="xdotool windowfocus")

        def graphics_mode():
            # The window shows one of the model's frames: neither text nor a picture between two sizes.
            if dosbox.poll() is not None:
                raise Failed(f"DOSBox ended ({dosbox.returncode}) before the program set its mode; see dosbox.log")
            p = subprocess.run(["import", "-window", win, "-depth", "8", "rgb:-"], env=env, capture_output=True,
                               timeout=TOOL_SECONDS)
            image = picture(p.stdout) if p.returncode == 0 else None
            return image is not None and hashlib.sha1(coarse(image)).digest() in model_coarse

        wait_for("the program's graphics mode (a frame of the model in DOSBox's window)", APPEAR_SECONDS,
                 graphics_mode)
        time.sleep(SETTLE_SECONDS)
        run(["xdotool", "key", CAPTURE_KEY], env=env, what="xdotool key (start the capture)")
        time.sleep(CAPTURE_SECONDS)
        run(["xdotool", "key", CAPTURE_KEY], env=env, what="xdotool key (stop the capture)")
        # The capture is closed, its index written last, before the key reaches the program.
        wait_for("DOSBox to close its video capture", END_SECONDS, lambda: capture_closed(captures))
        # Ctrl+C must end the demo as any key does: DOS's break handling would end it in graphics mode.
        run(["xdotool", "key", "ctrl+c"], env=env, what="xdotool key (end the demo)")
        for n, key in RUNS[1:]:
            status_before = os.path.join(drive, f"STATUS{n - 1}.TXT")
            wait_for(f"run {n - 1}'s exit status", END_SECONDS, lambda: os.path.exists(status_before))
            if key is None:
                # No key is pressed: a run that did not find the scan code waiting at its first check would
                # draw until one came, and never end.
                status = os.path.join(drive, f"STATUS{n}.TXT")
                try:
                    wait_for(f"run {n} to end by itself", END_SECONDS, lambda: os.path.exists(status))
                except Failed:
                    raise Failed(f"run {n} did not end by itself: the key that ended run {n - 1} left no scan code "
                                 "in DOS's buffer for it")
                continue
            wait_for(f"run {n}'s graphics mode", APPEAR_SECONDS, graphics_mode)
            time.sleep(SETTLE_SECONDS)
            # F11 only an enhanced keyboard has; the Right arrow is one of its grey keys, which the BIOS
            # marks E0h where DOS hands out 0.
            run(["xdotool", "key", key], env=env, what=f"xdotool key (end run {n})")
        try:
            dosbox.wait(END_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failed(f"DOSBox did not exit within {END_SECONDS} s of the last run: the program did not end")
    finally:
        session.close()

    tables = read_or_none(os.path.join(drive, "TABLES.TXT"))
    if tables != b"every entry the same\r\n":
        faults.append(f"the sine tables on the 386: {tables!r}")
    for n, key in RUNS:
        how = f"run {n}, ended by {key or 'the scan code left before it'}"
        status = read_or_none(os.path.join(drive, f"STATUS{n}.TXT")).strip()
        if status != b"10":
            faults.append(f"{how}: exit status {status.decode(errors='replace')}, not 10")
        out = read_or_none(os.path.join(drive, f"OUT{n}.TXT"))
        if out != SIGN_OFF:
            faults.append(f"{how}: the sign-off was {out!r}, not {SIGN_OFF!r}")

    videos = sorted(glob.glob(os.path.join(captures, "*.avi")))
    if len(videos) != 1:
        faults.append(f"DOSBox wrote {len(videos)} video captures, not one: {videos}")
        return faults
    frames, rate = captured_frames(videos[0], env)
    if machine == "vgaonly":  # captured in 16-bit colour
        model = model_coarse
        frames = [None if image is None else coarse(image) for image in frames]
    print(f"{machine} at {cycles} cycles: captured {len(frames)} frames at {rate} fps (the model: 3146875/44900, "
          f"70.086 Hz), compared in {5 if machine == 'vgaonly' else 8} bits a level")
    if len(frames) < 30:
        faults.append(f"only {len(frames)} frames captured in {CAPTURE_SECONDS} s")
        return faults
    def frame_number(image):
        return None if image is None else model.get(hashlib.sha1(image).digest())

    first = frame_number(frames[0])
    if first is None:
        faults.append(f"the first captured frame is none of the model's first {MODEL_FRAMES}")
        return faults
    for i, image in enumerate(frames):
        n = frame_number(image)
        if n != first + i:
            where = ("a picture drawn while shown (its two scans of a line differ)" if image is None else
                     "none of the model's frames" if n is None else f"model frame {n}")
            faults.append(f"captured frame {i} is {where}, not model frame {first + i}")
            break
    else:
        print(f"every captured frame is the model's: frames {first} to {first + len(frames) - 1}")
    return faults


def main():
    usage = "usage: dosbox_test.py SOURCE_DIR WORK_DIR ROSETTE_RECORD [CYCLES [MACHINE]]"
    if len(sys.argv) not in (4, 5, 6):
        print(usage, file=sys.stderr)
        return 2
    source, work, record = sys.argv[1:4]
    cycles = int(sys.argv[4]) if len(sys.argv) >= 5 else 100000
    machine = sys.argv[5] if len(sys.argv) == 6 else "svga_s3"
    if machine not in MACHINES:
        print(f"{usage}: MACHINE is one of {', '.join(MACHINES)}", file=sys.stderr)
        return 2
    for tool, package in (("dosbox", "dosbox"), ("ffmpeg", "ffmpeg"), ("ffprobe", "ffmpeg"), ("Xvfb", "xvfb"),
                          ("xdotool", "xdotool"), ("xdpyinfo", "x11-utils"), ("import", "imagemagick"),
                          ("make", "make")):
        if not shutil.which(tool):
            print(f"SKIPPED: {tool} (Debian {package}) is not installed")
            return SKIP
    probe = subprocess.run(["g++", "-m16", "-x", "c++", "-fsyntax-only", "-"], input=b"#include <cmath>\n",
                           capture_output=True, timeout=TOOL_SECONDS)
    if probe.returncode != 0:
        print("SKIPPED: the 32-bit headers ROSETTE.COM is built with (Debian g++-multilib) are not installed")
        return SKIP
    os.makedirs(work, exist_ok=True)
    try:
        faults = check(source, work, record, cycles, machine)
    except (Failed, Hung) as e:
        faults = [str(e)]
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
