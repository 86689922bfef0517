#!/usr/bin/python3
"""The page end to end in Debian's headless Chromium, served from its static
folder on 127.0.0.1: the first pictures, the figure a few seconds on, every
picture against the reference, the pace on the browser's own animation frames
and on simulated 60, 120 and 144 Hz monitors, the ways to end it and the
sign-off, and that it asks for nothing but its own files and logs no error.

    page_test.py SITE_DIR VECTORS_TSV SIGN_OFF_PROGRAM

Exit status 0 when every check passed, 1 when one failed or a step hung,
77 when the test cannot run here (no Chromium, chromedriver or selenium, or
no built page): skipped. No wall-clock figure decides anything; the rate of
the real frames is for scripts/measure-web to print."""

import sys

sys.dont_write_bytecode = True  # nothing written into the source tree

import base64
import json
import math
import os
import signal
import struct
import subprocess
import zlib
from pathlib import Path

from headless_chromium import Browser, Hang, Unavailable, find_tools
from site_server import SITE_FILES, SiteServer, missing_site_files

SKIP = 77
FRAME_MS = 800 * 449 * 1000 / 25_175_000  # one frame of the modelled clock
INSTRUMENT = Path(__file__).with_name('page_instrument.js').read_text()
SIMULATED_S = 5


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def __call__(self, name, ok, detail=''):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print(f'{"ok  " if ok else "FAIL"} {name}{f" ({detail})" if detail else ""}', flush=True)


def reference_hashes(path):
    """Frame number -> FNV-1a 64 of the picture as grey bytes, from the reference table."""
    header, *rows = [line.split('\t') for line in Path(path).read_text().strip().split('\n')]
    frame, digest = header.index('frame'), header.index('fnv1a64_grey')
    return {int(row[frame]): row[digest] for row in rows}


class Page:
    """One load of the page, instrumented before its scripts run, at a device
    pixel ratio and with less motion asked for or not."""

    def __init__(self, browser, server, monitor_hz, ratio=1, reduced_motion=False):
        self.browser = browser
        self.server = server
        self.served_from = len(server.served)
        driver = browser.driver
        # What earlier pages logged is not this page's.
        browser.run('reading the browser logs', lambda: (driver.get_log('browser'), driver.get_log('performance')))
        browser.cdp('Emulation.setDeviceMetricsOverride', {'width': 1000, 'height': 700, 'deviceScaleFactor': ratio,
                                                           'mobile': False})
        browser.cdp('Emulation.setEmulatedMedia', {'features': [
            {'name': 'prefers-reduced-motion', 'value': 'reduce' if reduced_motion else 'no-preference'}]})
        script = browser.cdp('Page.addScriptToEvaluateOnNewDocument', {'source': f'({INSTRUMENT})({monitor_hz});'})
        browser.run(f'loading {server.origin}/', lambda: driver.get(f'{server.origin}/'))
        browser.cdp('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})

    def summaries(self):
        return self.browser.script('hashing the pictures shown', 'return window.rosetteTest.summaries(0);')

    def problems_and_requests(self):
        driver = self.browser.driver
        logs = self.browser.run('reading the browser logs',
                                lambda: (driver.get_log('browser'), driver.get_log('performance')))
        problems = [f'{e["level"]}: {e["message"]}' for e in logs[0] if e['level'] in ('SEVERE', 'WARNING')]
        requests = []
        for entry in logs[1]:
            message = json.loads(entry['message'])['message']
            if message['method'] == 'Network.requestWillBeSent':
                requests.append(message['params']['request']['url'])
        return problems, requests


def decode_png(data):
    """A screenshot's (width, height, rows of RGB bytes): 8-bit RGB or RGBA, not interlaced."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    at, idat = 8, b''
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, f'PNG depth {depth} colour {colour}'
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        previous = line
        rows.append(bytes(line[x * channels + k] for x in range(width) for k in range(3)) if channels == 4
                    else bytes(line))
    return width, height, rows


def nearest_four_by_three(sx, sy):
    """Whether no other whole width of a pixel sy tall brings 320 x 200 nearer 4:3."""
    off = lambda x: abs(math.log(320 * x / (200 * sy) / (4 / 3))) if x > 0 else math.inf
    return sy > 0 and off(sx) <= off(sx - 1) and off(sx) <= off(sx + 1)


def next_frame(browser, what):
    """Returns once the browser has drawn a frame since the call: a resize is laid out by then."""
    browser.async_script(what, """
        const done = arguments[0];
        requestAnimationFrame(() => requestAnimationFrame(() => done(true)));""", seconds=30)


def canvas_box(browser, what):
    return browser.script(what, """
        const r = document.getElementById('canvas').getBoundingClientRect();
        return { x: r.x, y: r.y, w: r.width, h: r.height, ratio: window.devicePixelRatio,
                 rendering: getComputedStyle(document.getElementById('canvas')).imageRendering,
                 hintBottom: document.getElementById('hint').getBoundingClientRect().bottom };""")


def check_even_pixels(check, browser, label):
    """A screenshot of the still picture: every VGA pixel exactly sx x sy device pixels of
    its own grey, on black, with sx and sy whole numbers."""
    box = canvas_box(browser, f'measuring the canvas ({label})')
    ratio = box['ratio']
    grey = browser.script(f'reading the canvas ({label})', """
        const data = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 320, 200).data;
        const grey = new Array(320 * 200);
        for (let i = 0; i < grey.length; ++i) grey[i] = data[4 * i];
        return grey;""")
    shot = browser.cdp('Page.captureScreenshot', {'format': 'png'})
    width, height, rows = decode_png(base64.b64decode(shot['data']))
    x0, y0 = round(box['x'] * ratio), round(box['y'] * ratio)
    w, h = round(box['w'] * ratio), round(box['h'] * ratio)
    if w % 320 or h % 200 or not w or not h:
        check(f'every VGA pixel the same whole number of device pixels ({label})', False,
              f'{w} x {h} device pixels at ratio {ratio}')
        return
    sx, sy = w // 320, h // 200
    bad, first = 0, None
    for y in range(max(y0 - 1, 0), min(y0 + h + 1, height)):
        row = rows[y]
        for x in range(max(x0 - 1, 0), min(x0 + w + 1, width)):
            inside = x0 <= x < x0 + w and y0 <= y < y0 + h
            want = grey[(y - y0) // sy * 320 + (x - x0) // sx] if inside else 0
            if row[3 * x:3 * x + 3] != bytes((want, want, want)):
                bad += 1
                first = first or (x, y, tuple(row[3 * x:3 * x + 3]), want)
    lit = sum(1 for g in grey if g)
    check(f'each VGA pixel exactly {sx} x {sy} device pixels of its grey, on black, at ratio {ratio} ({label})',
          bad == 0 and lit > 0 and width == round(1000 * ratio),
          f'{bad} device pixels differ, the first at {first}; {lit} lit; screenshot {width} x {height}')


def press(browser, how):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    def act():
        chain = ActionChains(browser.driver)
        if how == 'click':
            chain.click(browser.driver.find_element(By.ID, 'canvas'))
        elif how == 'Shift':
            chain.key_down(Keys.SHIFT).key_up(Keys.SHIFT)
        else:
            chain.send_keys({'ArrowUp': Keys.ARROW_UP, 'Enter': Keys.ENTER}.get(how, how))
        chain.perform()
    browser.run(f'giving the page {how}', act)


def check_sign_off(check, browser, how, ended, sign_off):
    shown = browser.script('reading the screen', """
        return { text: document.getElementById('text').textContent,
                 textVisible: !document.getElementById('text').hidden,
                 canvasHidden: document.getElementById('canvas').hidden,
                 signOff: window.rosette.text };""")
    check(f'{how} ends the demo and the sign-off is shown where the canvas was',
          ended and shown['text'] == sign_off and shown['signOff'] == sign_off and shown['textVisible']
          and shown['canvasHidden'],
          json.dumps(shown['text']) if ended else 'the demo did not end')
    # A screen reader is told: the sign-off lands whole in a live region that is
    # in the accessibility tree (out of sight is fine, not display: none).
    announced = browser.script('reading the live region', """
        return [...document.querySelectorAll('[aria-live]')].map((e) => ({
                 live: e.getAttribute('aria-live'), text: e.textContent,
                 displayed: getComputedStyle(e).display !== 'none' && !e.closest('[hidden],[aria-hidden="true"]') }));""")
    check(f'{how}: the sign-off is announced in a polite live region',
          any(r['live'] in ('polite', 'assertive') and r['displayed'] and r['text'] == sign_off.strip()
              for r in announced), json.dumps(announced))


def check_own_files_and_quiet(check, page, label):
    problems, requests = page.problems_and_requests()
    own = {f'{page.server.origin}/'} | {f'{page.server.origin}/{f}' for f in SITE_FILES}
    # A data: URL (the page's empty icon) is no request to anyone.
    foreign = [url for url in requests if url not in own and not url.startswith('data:')]
    foreign += page.server.foreign_paths(page.served_from)
    check(f'the page asks for nothing beyond its own files ({label})', not foreign, ' '.join(foreign))
    check(f'the console shows no error or warning ({label})', not problems, '; '.join(problems))


def check_against_reference(check, pictures, reference, label, at_least):
    compared = [p for p in pictures if p['frames'] - 1 in reference]
    wrong = [p for p in compared if p['hash'] != reference[p['frames'] - 1]]
    # The picture shown when the count says n frames is image n - 1 of the reference.
    check(f'every picture is the reference image of its frame ({len(compared)} compared, {label})',
          not wrong and len(compared) >= at_least,
          f'frame {wrong[0]["frames"] - 1}: {wrong[0]["hash"]}, reference {reference[wrong[0]["frames"] - 1]}'
          if wrong else f'at least {at_least} wanted' if len(compared) < at_least else '')
    check(f'each picture is newer than the one before it ({label})',
          all(b['frames'] > a['frames'] for a, b in zip(pictures, pictures[1:])))


def browser_frames(check, browser, server, reference, sign_off):
    """The browser's own animation frames: the real clock, so no rate is judged,
    only what load cannot change."""
    page = Page(browser, server, 0)
    browser.wait_for('a first picture on the canvas', 'window.capturedPictures.length > 0', 60)
    # Five seconds of the modelled clock, and a hundred pictures to compare.
    browser.wait_for('the 351st frame and a hundred pictures',
                     'window.rosette.frames > 350 && window.capturedPictures.length > 100', 120)
    pictures = page.summaries()
    first = pictures[0]
    check('the first picture is the black screen the mode set leaves', first['frames'] == 0 and first['lit'] == 0,
          f'{first["frames"]} frames, {first["lit"]} lit')

    later = next(p for p in pictures if p['frames'] > 350)
    levels = sorted(int(level) for level in later['levels'])
    check('seconds later, hundreds of lit pixels at the three greys and black only',
          later['lit'] > 300 and not later['colour'] and levels == [0, 85, 170, 255],
          f'frame {later["frames"] - 1}: {later["levels"]}')
    check_against_reference(check, pictures, reference, "the browser's frames", 100)

    # However slow the real frames, a picture never runs ahead of the clock:
    # shown by the frame stamped t, it holds at most (t - first stamp) / 14.27 ms frames.
    origin = browser.script('reading the first stamp', 'return window.rosetteTest.firstFrameMs;')
    ahead = [p for p in pictures if p['frames'] > math.floor((p['frameMs'] - origin) / FRAME_MS + 1e-6)]
    check("no picture runs ahead of the modelled clock on the browser's frames", not ahead,
          f'{ahead[0]["frames"]} frames shown {ahead[0]["frameMs"] - origin:.1f} ms in' if ahead else '')

    # Even pixels as near 4:3 as whole numbers allow, centred, sharp, following
    # the window and its device pixel ratio: the device pixels the canvas takes.
    for width, height, ratio, want in (
            (1000, 700, 1, (960, 600)),     # 3 x 3
            (1920, 1080, 1, (1280, 1000)),  # 4 x 5 in a 1080-line fullscreen
            (1700, 1300, 1, (1600, 1200)),  # 5 x 6: exactly 4:3
            (960, 540, 2, (1280, 1000)),    # the same screen at twice the density
            (1280, 720, 1.5, (1280, 1000)),
            (1000, 700, 1.25, (960, 800)),  # 3 x 4
            (500, 900, 1, (320, 200)),
            (1600, 600, 1, (640, 400))):
        label = f'{width}x{height} at ratio {ratio}'
        browser.cdp('Emulation.setDeviceMetricsOverride',
                    {'width': width, 'height': height, 'deviceScaleFactor': ratio, 'mobile': False})
        browser.wait_for(f'the new size at {label}', f'window.devicePixelRatio === {ratio} && '
                         f'window.innerWidth === {width} && window.innerHeight === {height}', 10)
        next_frame(browser, f'a frame drawn at {label}')
        box = canvas_box(browser, f'measuring the canvas at {label}')
        # Layout keeps sizes in 1/64ths of a CSS pixel: at 1.5 a device pixel is no such step.
        w, h = box['w'] * ratio, box['h'] * ratio
        sx, sy = round(w) // 320, round(h) // 200
        check(f'at {label} the canvas is {want[0]} x {want[1]} device pixels ({sx} x {sy} a VGA pixel, nearest '
              '4:3), centred, pixelated, with the hint in view',
              abs(w - want[0]) < 0.05 and abs(h - want[1]) < 0.05 and nearest_four_by_three(sx, sy)
              and abs(box['x'] + box['w'] / 2 - width / 2) <= 1 and box['rendering'] == 'pixelated'
              and box['hintBottom'] <= height + 1, json.dumps(box))
    # Too small for one device pixel a VGA pixel: plain 4:3, filling what there is.
    browser.cdp('Emulation.setDeviceMetricsOverride', {'width': 300, 'height': 200, 'deviceScaleFactor': 1,
                                                       'mobile': False})
    browser.wait_for('the new size at 300x200', 'window.innerWidth === 300 && window.devicePixelRatio === 1', 10)
    next_frame(browser, 'a frame drawn at 300x200')
    box = canvas_box(browser, 'measuring the canvas at 300x200')
    check('at 300x200 the canvas is 4:3 as large as fits', abs(box['w'] / box['h'] - 4 / 3) < 0.01
          and (abs(box['w'] - 300) <= 1 or abs(box['hintBottom'] - 200) <= 1), json.dumps(box))
    browser.cdp('Emulation.setDeviceMetricsOverride', {'width': 1000, 'height': 700, 'deviceScaleFactor': 1,
                                                       'mobile': False})
    named = browser.script('reading the canvas as a screen reader would', """
        const c = document.getElementById('canvas');
        return { role: c.getAttribute('role'), label: c.getAttribute('aria-label') || '' };""")
    check('the canvas is an image with a name', named['role'] == 'img' and len(named['label']) > 10, json.dumps(named))
    hint = browser.script('reading the hint', "return document.getElementById('hint').textContent;")
    check('a line under the canvas says how to end it',
          'key' in hint.lower() and ('click' in hint.lower() or 'tap' in hint.lower()), hint)

    shot = os.environ.get('ROSETTE_WEB_SCREENSHOT')
    if shot:
        browser.run('taking a screenshot', lambda: browser.driver.save_screenshot(shot))
    press(browser, 'Shift')
    now = browser.script('reading the frame count', 'return window.rosette.frames;')
    browser.wait_for('ten more frames after Shift', f'window.rosette.frames >= {now + 10} || window.rosette.ended', 30)
    check('Shift on its own types nothing: the demo goes on',
          not browser.script('reading whether it ended', 'return window.rosette.ended;'))
    press(browser, 'x')
    browser.wait_for('the demo to end and write its sign-off',
                     'window.rosette.ended && window.rosette.text.length > 0', 30)
    check_sign_off(check, browser, 'x', True, sign_off)
    if shot:
        browser.run('taking a screenshot', lambda: browser.driver.save_screenshot(shot.replace('.png', '-text.png')))

    work = browser.script('reading the work time',
                          'return { ms: window.rosette.workMs, frames: window.rosette.frames };')
    print(f'main-thread time in the program: {work["ms"] / work["frames"]:.3f} ms a frame over {work["frames"]} frames')
    check_own_files_and_quiet(check, page, "the browser's frames")


def simulated_monitor(check, browser, server, reference, sign_off, monitor_hz, how, ratio):
    """A monitor whose frames the test stamps: the pace is exact, whatever the machine's load."""
    page = Page(browser, server, monitor_hz, ratio)
    label = f'{monitor_hz} Hz'
    browser.wait_for('the program to ask for its first animation frame', 'window.simulatedMonitor.asking()', 60)
    count = SIMULATED_S * monitor_hz
    given = browser.async_script(f'giving the program {count} frames of a {label} monitor',
                                 'window.simulatedMonitor.run(arguments[0]).then(arguments[1]);', count)
    pictures = page.summaries()

    period_ms = 1000 / monitor_hz
    # At each monitor frame the newest frame of the modelled clock is shown, if it is new.
    expected = []
    for k in range(count):
        frames = math.floor(k * period_ms / FRAME_MS)
        if not expected or expected[-1][0] != frames:
            expected.append((frames, 1000 + k * period_ms))
    shown = [(p['frames'], p['frameMs']) for p in pictures]
    mismatch = next((i for i, (a, b) in enumerate(zip(shown, expected))
                     if a[0] != b[0] or abs(a[1] - b[1]) > 1e-6), None)
    if mismatch is None and len(shown) != len(expected):
        mismatch = min(len(shown), len(expected))
    rate = pictures[-1]['frames'] * 1000 / (pictures[-1]['frameMs'] - 1000) if len(pictures) > 1 else 0
    check(f'a {label} monitor: frame n on the monitor frame of its moment, {rate:.2f} a second in simulated time',
          given == count and mismatch is None,
          f'{given} of {count} monitor frames taken' if given != count else
          f'picture {mismatch}: shown {shown[mismatch:mismatch + 2]}, wanted {expected[mismatch:mismatch + 2]}'
          if mismatch is not None else '')

    after = next((p for p in pictures if p['frames'] > 0), None)
    check(f'the first frame is the dot at the centre of the screen ({label})',
          after is not None and after['frames'] == 1 and after['lit'] == 1 and after['litAt'][0] == [160, 100],
          f'frame {after["frames"] - 1}: {after["lit"]} lit at {after["litAt"]}' if after else 'no frame shown')
    check_against_reference(check, pictures, reference, label, 100)
    # The picture stands still between the monitor's frames: read it back.
    check_even_pixels(check, browser, label)

    press(browser, how)
    ended = browser.async_script(f'running the {label} monitor until the demo ends', """
        const [limit, done] = arguments;
        (async () => {
          for (let i = 0; i < limit && !window.rosette.ended; ++i)
            if (await window.simulatedMonitor.run(1) === 0) break;
          done(window.rosette.ended && window.rosette.text.length > 0);
        })();""", monitor_hz)
    check_sign_off(check, browser, how, ended, sign_off)
    check_own_files_and_quiet(check, page, label)


def reduced_motion(check, browser, server, reference, sign_off):
    """Less motion asked for: the first frame stays, with a visible button to start;
    Enter on the button starts the animation and is no key for the program."""
    page = Page(browser, server, 60, reduced_motion=True)
    browser.wait_for('the program to ask for its first animation frame', 'window.simulatedMonitor.asking()', 60)
    given = browser.async_script('giving the program 120 frames of a 60 Hz monitor',
                                 'window.simulatedMonitor.run(arguments[0]).then(arguments[1]);', 120)
    held = browser.script('reading the held page', """
        const b = document.getElementById('start'), r = b.getBoundingClientRect();
        return { frames: window.rosette.frames, held: window.rosette.held, pictures: window.capturedPictures.length,
                 button: !b.hidden && r.width > 0 && r.height > 0 && r.bottom <= window.innerHeight
                         && getComputedStyle(b).visibility === 'visible',
                 label: b.textContent };""")
    pictures = page.summaries()
    check('less motion: the first frame, the dot at the centre, stays on the canvas',
          given < 120 and held['held'] and held['frames'] == 1 and pictures[-1]['frames'] == 1
          and pictures[-1]['lit'] == 1 and pictures[-1]['litAt'][0] == [160, 100], json.dumps(held))
    check('less motion: a visible button starts the animation', held['button'] and 'start' in held['label'].lower(),
          json.dumps(held))

    def enter_on_button():
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        browser.driver.find_element(By.ID, 'start').send_keys(Keys.ENTER)
    browser.run('pressing Enter on the start button', enter_on_button)
    browser.wait_for('the program to ask for a frame after the start', 'window.simulatedMonitor.asking()', 30)
    given = browser.async_script('giving the program 300 frames of a 60 Hz monitor',
                                 'window.simulatedMonitor.run(arguments[0]).then(arguments[1]);', 300)
    running = browser.script('reading the running page', """
        return { frames: window.rosette.frames, ended: window.rosette.ended, held: window.rosette.held,
                 button: !document.getElementById('start').hidden };""")
    pictures = page.summaries()
    check('less motion: once started it runs on, the start button gone, and Enter ended nothing',
          given == 300 and not running['ended'] and not running['held'] and not running['button']
          and running['frames'] > 300, json.dumps(running))
    check_against_reference(check, pictures, reference, 'less motion, started', 100)
    press(browser, 'x')
    ended = browser.async_script('running the 60 Hz monitor until the demo ends', """
        const [limit, done] = arguments;
        (async () => {
          for (let i = 0; i < limit && !window.rosette.ended; ++i)
            if (await window.simulatedMonitor.run(1) === 0) break;
          done(window.rosette.ended && window.rosette.text.length > 0);
        })();""", 60)
    check_sign_off(check, browser, 'x after the start', ended, sign_off)
    check_own_files_and_quiet(check, page, 'less motion')


def could_not_start(check, browser, site_dir):
    """Where the WebAssembly cannot load (a server without it, or the page opened as a
    file, whose longer message once broke "we/b"), the page says so in words, each whole
    on its line."""
    server = SiteServer(site_dir, missing=('rosette.wasm',))
    try:
        for label, load in (('a server without rosette.wasm', lambda: Page(browser, server, 0)),
                            ('the page opened as a file', lambda: browser.run(
                                'loading the page as a file', lambda: browser.driver.get(
                                    Path(site_dir).resolve().joinpath('index.html').as_uri())))):
            load()
            browser.wait_for(f'the page to say it could not start ({label})',
                             "document.getElementById('text').textContent.includes('could not start')", 60)
            said = browser.script('finding the words the message breaks', """
                const text = document.getElementById('text'), node = text.firstChild, range = document.createRange();
                const split = [];
                for (const m of node.textContent.matchAll(/\\S+/g)) {
                  range.setStart(node, m.index);
                  range.setEnd(node, m.index + m[0].length);
                  if (new Set([...range.getClientRects()].map(r => Math.round(r.top))).size > 1) split.push(m[0]);
                }
                return { split, text: node.textContent, hidden: text.hidden };""")
            check(f'{label}: the page says it could not start, wrapped between words', not said['hidden']
                  and said['text'].startswith('The demo could not start') and not said['split'], json.dumps(said))
    finally:
        server.close()


def main():
    if len(sys.argv) != 4:
        print('usage: page_test.py SITE_DIR VECTORS_TSV SIGN_OFF_PROGRAM', file=sys.stderr)
        return 2
    site_dir, vectors, sign_off_program = sys.argv[1:]
    missing = missing_site_files(site_dir)
    if missing:
        print(f'SKIP: the page is not built ({missing[0]} missing): run make web-site')
        return SKIP
    try:
        chromium, chromedriver = find_tools()
    except Unavailable as why:
        print(f'SKIP: {why}')
        return SKIP
    reference = reference_hashes(vectors)
    sign_off = subprocess.run([sign_off_program], capture_output=True, check=True, timeout=30).stdout.decode('latin-1')

    # A signal ends the run through the finally below, so the browser goes too.
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, lambda n, _: sys.exit(128 + n))
    check = Checks()
    server = SiteServer(site_dir)
    try:
        with Browser(chromium, chromedriver, total_s=300) as browser:
            browser_frames(check, browser, server, reference, sign_off)
            for monitor_hz, how, ratio in ((60, 'click', 1), (144, 'ArrowUp', 2), (120, 'Enter', 1.5)):
                simulated_monitor(check, browser, server, reference, sign_off, monitor_hz, how, ratio)
            reduced_motion(check, browser, server, reference, sign_off)
            could_not_start(check, browser, site_dir)
    except Hang as hang:
        check('the run finished', False, str(hang))
    finally:
        server.close()
        print('served:', ' '.join(server.served))
    print(f'{check.passed} passed, {check.failed} failed')
    return 0 if check.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
