#!/usr/bin/python3
"""The page end to end in Debian's headless Chromium, served from its static
folder on 127.0.0.1: the first pictures, the figure a few seconds on, every
picture against the reference, the pace on the browser's own animation frames
and on simulated 60, 120 and 144 Hz monitors, the ways to end it and the
sign-off, and that it asks for nothing but its own files and logs no error.

    page_test.py SITE_DIR VECTORS_TSV SIGN_OFF_PROGRAM LAYOUT_PROGRAM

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
import re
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
# The test's Chromium has no GPU and composites in software, so it reads each
# WebGL picture back to the CPU and says so on the page's console: a note on
# the browser's own set-up, which a browser with a GPU never makes.
COMPOSITOR_READBACK = re.compile(r'GL Driver Message \(OpenGL, Performance, [^)]*\): GPU stall due to ReadPixels')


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

    def __init__(self, browser, server, monitor_hz, ratio=1, reduced_motion=False, query='', webgl=True):
        self.browser = browser
        self.server = server
        self.served_from = len(server.served)
        self.query = query
        driver = browser.driver
        # What earlier pages logged is not this page's.
        browser.run('reading the browser logs', lambda: (driver.get_log('browser'), driver.get_log('performance')))
        browser.cdp('Emulation.setDeviceMetricsOverride', {'width': 1000, 'height': 700, 'deviceScaleFactor': ratio,
                                                           'mobile': False})
        browser.cdp('Emulation.setEmulatedMedia', {'features': [
            {'name': 'prefers-reduced-motion', 'value': 'reduce' if reduced_motion else 'no-preference'}]})
        instrument = f'({INSTRUMENT})({monitor_hz}, {"true" if webgl else "false"});'
        script = browser.cdp('Page.addScriptToEvaluateOnNewDocument', {'source': instrument})
        browser.run(f'loading {server.origin}/{query}', lambda: driver.get(f'{server.origin}/{query}'))
        browser.cdp('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})

    def summaries(self):
        return self.browser.script('hashing the pictures shown', 'return window.rosetteTest.summaries(0);')

    def problems_and_requests(self):
        driver = self.browser.driver
        logs = self.browser.run('reading the browser logs',
                                lambda: (driver.get_log('browser'), driver.get_log('performance')))
        problems = [f'{e["level"]}: {e["message"]}' for e in logs[0] if e['level'] in ('SEVERE', 'WARNING')
                    and not COMPOSITOR_READBACK.search(e['message'])]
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
    grey = browser.script(f'reading the last picture ({label})', """
        return Array.from(window.capturedPictures[window.capturedPictures.length - 1].grey);""")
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


def run_until_ended(browser, what, limit):
    """Gives the program simulated monitor frames until the demo ends, at most `limit`; whether it
    ended with its text shown."""
    return browser.async_script(what, """
        const [limit, done] = arguments;
        (async () => {
          for (let i = 0; i < limit && !window.rosette.ended; ++i)
            if (await window.simulatedMonitor.run(1) === 0) break;
          done(window.rosette.ended && window.rosette.text.length > 0);
        })();""", limit)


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
    own = {f'{page.server.origin}/', f'{page.server.origin}/{page.query}'} | {f'{page.server.origin}/{f}' for f in SITE_FILES}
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
    check_renderer(check, browser, True, "the browser's frames")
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


# The canvas's pixels as data (through a copy of its own, read once, so the page's canvas is never
# read back) and the grey screen of the last picture the program handed it.
READ_CANVAS = """
    const c = document.getElementById('canvas');
    const copy = document.createElement('canvas');
    copy.width = c.width;
    copy.height = c.height;
    const copyContext = copy.getContext('2d', { willReadFrequently: true });
    copyContext.drawImage(c, 0, 0);
    const data = copyContext.getImageData(0, 0, c.width, c.height).data;
    const grey = window.capturedPictures[window.capturedPictures.length - 1].grey;
"""


PICTURE_NOW = READ_CANVAS + """
    const box = (w, h, lit) => {
      let x0 = w, y0 = h, x1 = -1, y1 = -1;
      for (let y = 0; y < h; ++y)
        for (let x = 0; x < w; ++x)
          if (lit(x, y)) { x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y); }
      return { x0, y0, x1, y1 };
    };
    const layout = window.rosette.layout;
    // Where no filter is wanted, each device pixel is the grey of the screen pixel under it.
    let unsharp = 0;
    if (!layout.smooth)
      for (let y = 0; y < c.height; ++y)
        for (let x = 0; x < c.width; ++x) {
          const want = grey[Math.floor(y / layout.prescaleY) * 320 + Math.floor(x / layout.prescaleX)];
          const at = 4 * (y * c.width + x);
          if (data[at] !== want || data[at + 1] !== want || data[at + 2] !== want) unsharp += 1;
        }
    const r = c.getBoundingClientRect();
    return { shown: box(c.width, c.height, (x, y) => data[4 * (y * c.width + x)] !== 0),
             model: box(320, 200, (x, y) => grey[y * 320 + x] !== 0), unsharp,
             canvas: [c.width, c.height], box: { x: r.x, y: r.y, w: r.width, h: r.height },
             ratio: window.devicePixelRatio, inner: [window.innerWidth, window.innerHeight], layout,
             search: location.search };"""


def native_layout(program, across, down, pixels):
    out = subprocess.run([program], input=f'{across} {down} {pixels}\n', capture_output=True, text=True, check=True,
                         timeout=30).stdout.split()
    x, y, w, h, px, py, smooth = (int(v) for v in out)
    return {'x': x, 'y': y, 'w': w, 'h': h, 'prescaleX': px, 'prescaleY': py, 'smooth': smooth == 1}


def check_renderer(check, browser, webgl, label):
    """The page draws with WebGL where the browser has it, else with its 2D canvas."""
    used = browser.script('reading the renderer', 'return window.rosette.renderer;')
    want = 'webgl' if webgl else '2d'
    check(f'the page draws with {want} ({label})', used == want, str(used))


def picture_at_sizes(check, browser, server, layout_program, webgl):
    """Each ?pixels= choice at the viewports and device pixel ratios people have: the
    page's layout is the native hosts' own, the canvas takes exactly those device
    pixels, 4:3 (or 8:5) within one, centred, and the figure is where the model's
    frame, scaled into it, puts it; whole and exact sizes are the screen's pixels exactly.
    By WebGL, or (webgl False) by the 2D canvas of a browser without it."""
    viewports = ((1024, 768), (1366, 768), (1920, 1080))
    cases = {
        'sharp': [(w, h, r) for w, h in viewports for r in (1, 1.25, 1.5, 2, 3)] + [(300, 200, 1), (1700, 1300, 1)],
        'whole': [(1024, 768, 1), (1366, 768, 1.5), (1920, 1080, 2)],
        'square': [(1920, 1080, 1), (1024, 768, 2)],
    }
    for pixels, sizes in cases.items():
        page = Page(browser, server, 60, 1, query=f'?pixels={pixels}', webgl=webgl)
        drawn_by = '' if webgl else ', no WebGL'
        browser.wait_for('the program to ask for its first animation frame', 'window.simulatedMonitor.asking()', 60)
        check_renderer(check, browser, webgl, f'?pixels={pixels}{drawn_by}')
        # Four seconds in, the figure is near its full 188 x 188.
        browser.async_script('giving the program 240 frames of a 60 Hz monitor',
                             'window.simulatedMonitor.run(arguments[0]).then(arguments[1]);', 240)
        for width, height, ratio in sizes:
            label = f'?pixels={pixels} at {width}x{height}, ratio {ratio}{drawn_by}'
            browser.cdp('Emulation.setDeviceMetricsOverride',
                        {'width': width, 'height': height, 'deviceScaleFactor': ratio, 'mobile': False})
            # A new ratio alone is seen at the next picture, if no media query told of it first.
            browser.async_script('giving the program a frame', 'window.simulatedMonitor.run(1).then(arguments[0]);')
            try:
                browser.wait_for(f'the layout at {label}', f"""window.devicePixelRatio === {ratio} &&
                    window.innerWidth === {width} && window.innerHeight === {height} && window.rosette.layout &&
                window.rosette.layout.output[0] === Math.floor({width} * {ratio}) &&
                window.rosette.layout.output[1] ===
                  Math.floor(({height} - document.getElementById('hint').offsetHeight) * {ratio})""", 10)
            except Hang as hang:
                state = browser.script('reading the layout', """return { ratio: window.devicePixelRatio,
                    inner: [window.innerWidth, window.innerHeight], layout: window.rosette.layout,
                    hint: document.getElementById('hint').offsetHeight };""")
                check(f'{label}: the page laid out anew', False, f'{hang}: {json.dumps(state)}')
                continue
            now = browser.script(f'reading the picture ({label})', PICTURE_NOW)
            layout, box, shown, model = now['layout'], now['box'], now['shown'], now['model']
            want = native_layout(layout_program, *layout['output'], pixels)
            same = all(layout[k] == want[k] for k in want)
            check(f'{label}: the layout is the native one, {want["w"]} x {want["h"]} at {want["x"]}, {want["y"]} '
                  f'of {layout["output"][0]} x {layout["output"][1]}', same and now['search'] == f'?pixels={pixels}',
                  f'page {json.dumps(layout)}, native {json.dumps(want)}, address {now["search"]}')
            w, h = box['w'] * ratio, box['h'] * ratio
            across, down = (8, 5) if pixels == 'square' else (4, 3)
            check(f'{label}: the canvas is those device pixels, centred, its shape within one device pixel',
                  now['canvas'] == [want['w'], want['h']] and abs(w - want['w']) <= 1 and abs(h - want['h']) <= 1
                  and (pixels == 'whole' or abs(w * down - h * across) <= across + down)
                  and abs(box['x'] + box['w'] / 2 - width / 2) <= 1,
                  json.dumps(now['canvas']) + ' ' + json.dumps(box))
            if model['x1'] < model['x0']:
                check(f'{label}: a figure to measure', False, 'nothing lit')
                continue
            sx, sy = want['w'] / 320, want['h'] / 200
            # The smoothed copy blends an edge over at most one device pixel.
            edges = (abs(shown['x0'] - model['x0'] * sx), abs(shown['x1'] + 1 - (model['x1'] + 1) * sx),
                     abs(shown['y0'] - model['y0'] * sy), abs(shown['y1'] + 1 - (model['y1'] + 1) * sy))
            figure = ((shown['x1'] - shown['x0'] + 1) / (shown['y1'] - shown['y0'] + 1)) / \
                     ((model['x1'] - model['x0'] + 1) / (model['y1'] - model['y0'] + 1))
            print(f'{label}: picture {want["w"]} x {want["h"]}, figure {shown["x1"] - shown["x0"] + 1} x '
                  f'{shown["y1"] - shown["y0"] + 1} device pixels, w/h {figure:.3f} of the model\'s')
            wanted_figure = {'sharp': 5 / 6, 'square': 1.0, 'whole': (sx / sy) * 200 / 320 * 320 / 200}[pixels]
            check(f'{label}: the figure where the model\'s frame puts it, within 1.5 device pixels, '
                  f'w/h {wanted_figure:.3f} of the model\'s',
                  max(edges) <= 1.5 and (pixels == 'whole' or abs(figure - wanted_figure) <= 0.02)
                  and now['unsharp'] == 0,
                  f'edges off by {edges}, w/h {figure:.3f}, {now["unsharp"]} device pixels unsharp')
        press(browser, 'x')
        run_until_ended(browser, 'running the monitor until the demo ends', 60)
        check_own_files_and_quiet(check, page, f'?pixels={pixels}{drawn_by}')
    browser.cdp('Emulation.setDeviceMetricsOverride', {'width': 1000, 'height': 700, 'deviceScaleFactor': 1,
                                                       'mobile': False})


CRT_NOW = READ_CANVAS + """
    const w = c.width, h = c.height;
    const light = new Array(h).fill(0);
    for (let y = 0; y < h; ++y) for (let x = 0; x < w; ++x) light[y] += data[4 * (y * w + x)];
    // Line k's centre row, as the look defines it: every line centred on a row of its own.
    const centre = (k) => Math.floor((2 * k + 1) * h / 800);
    let lines = 0, wrong = null;
    for (let k = 0; k < 400; k += 2) {
      const a = centre(k), b = centre(k + 1);
      const peak = Math.min(light[a], light[b]);
      if (peak < 255 * 4) continue;
      let gap = peak;
      for (let y = a + 1; y < b; ++y) gap = Math.min(gap, light[y]);
      if (gap * 2 < peak) lines += 2;
      else if (!wrong) wrong = `lines ${k} and ${k + 1} at rows ${a} and ${b}: ${peak} and a gap of ${gap}`;
    }
    // Each grey's mean light at its pixels' centres on their first line.
    const sums = {}, counts = {};
    for (let r = 0; r < 200; ++r)
      for (let x = 0; x < 320; ++x) {
        const g = grey[r * 320 + x];
        if (!g) continue;
        const at = 4 * (centre(2 * r) * w + Math.floor((x + 0.5) * w / 320));
        sums[g] = (sums[g] || 0) + data[at];
        counts[g] = (counts[g] || 0) + 1;
      }
    const means = {};
    for (const g in sums) means[g] = sums[g] / counts[g];
    return { lines, wrong, means, canvas: [w, h], layout: window.rosette.layout, search: location.search };"""


def crt_look(check, browser, server, webgl):
    """?look=crt: 400 scan lines on a picture 1080 device pixels tall, each screen row two
    lines with a dark gap between them, and the three greys in their order; by WebGL's
    shader, or (webgl False) by the 2D canvas's copies."""
    page = Page(browser, server, 60, 1, query='?look=crt', webgl=webgl)
    browser.wait_for('the program to ask for its first animation frame', 'window.simulatedMonitor.asking()', 60)
    drawn_by = '' if webgl else ', no WebGL'
    check_renderer(check, browser, webgl, f'?look=crt{drawn_by}')
    browser.async_script('giving the program 240 frames of a 60 Hz monitor',
                         'window.simulatedMonitor.run(arguments[0]).then(arguments[1]);', 240)
    hint = browser.script('measuring the hint', "return document.getElementById('hint').offsetHeight;")
    browser.cdp('Emulation.setDeviceMetricsOverride',
                {'width': 1920, 'height': 1080 + hint, 'deviceScaleFactor': 1, 'mobile': False})
    browser.wait_for('the layout at 1920 x 1080 for the picture',
                     'window.rosette.layout && window.rosette.layout.output[1] === 1080', 10)
    browser.async_script('giving the program a frame', 'window.simulatedMonitor.run(1).then(arguments[0]);')
    now = browser.script('reading the crt picture', CRT_NOW)
    means = {int(g): m for g, m in now['means'].items()}
    check(f'?look=crt{drawn_by}: a picture 1440 x 1080 whose lit screen rows are two scan lines each, a dark gap between',
          now['canvas'] == [1440, 1080] and now['lines'] >= 300 and now['wrong'] is None
          and now['search'] == '?look=crt', f'{now["lines"]} lines; {now["wrong"]}; {json.dumps(now["canvas"])}')
    check(f'?look=crt{drawn_by}: the three greys keep their order', sorted(means) == [85, 170, 255]
          and means[85] < means[170] < means[255], json.dumps(now['means']))
    press(browser, 'x')
    run_until_ended(browser, 'running the monitor until the demo ends', 60)
    check_own_files_and_quiet(check, page, f'?look=crt{drawn_by}')
    browser.cdp('Emulation.setDeviceMetricsOverride', {'width': 1000, 'height': 700, 'deviceScaleFactor': 1,
                                                       'mobile': False})
    return means


def simulated_monitor(check, browser, server, reference, sign_off, monitor_hz, how, ratio, webgl):
    """A monitor whose frames the test stamps: the pace is exact, whatever the machine's load.
    Below 10 Hz it stands for a main thread kept busy between its animation frames."""
    page = Page(browser, server, monitor_hz, ratio, query='?pixels=whole', webgl=webgl)
    label = f'{monitor_hz} Hz, ?pixels=whole{"" if webgl else ", no WebGL"}'
    browser.wait_for('the program to ask for its first animation frame', 'window.simulatedMonitor.asking()', 60)
    check_renderer(check, browser, webgl, label)
    count = round(SIMULATED_S * monitor_hz)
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

    if period_ms < 2 * FRAME_MS:  # slower monitors show the newest of several frames at once
        after = next((p for p in pictures if p['frames'] > 0), None)
        check(f'the first frame is the dot at the centre of the screen ({label})',
              after is not None and after['frames'] == 1 and after['lit'] == 1 and after['litAt'][0] == [160, 100],
              f'frame {after["frames"] - 1}: {after["lit"]} lit at {after["litAt"]}' if after else 'no frame shown')
    check_against_reference(check, pictures, reference, label, min(100, count // 2))
    # The picture stands still between the monitor's frames: read it back.
    check_even_pixels(check, browser, label)

    press(browser, how)
    ended = run_until_ended(browser, f'running the {label} monitor until the demo ends', max(10, round(monitor_hz)))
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
    ended = run_until_ended(browser, 'running the 60 Hz monitor until the demo ends', 60)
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
    if len(sys.argv) != 5:
        print('usage: page_test.py SITE_DIR VECTORS_TSV SIGN_OFF_PROGRAM LAYOUT_PROGRAM', file=sys.stderr)
        return 2
    site_dir, vectors, sign_off_program, layout_program = sys.argv[1:]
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
            for webgl in (True, False):
                picture_at_sizes(check, browser, server, layout_program, webgl)
            shader, copies = (crt_look(check, browser, server, webgl) for webgl in (True, False))
            # The same frame: the shader's light and the 2D canvas's 8-bit copies differ by their rounding only.
            check('?look=crt: the shader and the 2D canvas light each grey alike, within 8 of 255',
                  shader.keys() == copies.keys() and all(abs(shader[g] - copies[g]) <= 8 for g in shader),
                  f'{shader} against {copies}')
            # 6.25 Hz: a page whose main thread is busy 150 ms of every 160 keeps the modelled time.
            for monitor_hz, how, ratio, webgl in ((60, 'click', 1, True), (144, 'ArrowUp', 2, True),
                                                  (120, 'Enter', 1.5, True), (60, 'ArrowUp', 1.5, False),
                                                  (6.25, 'Enter', 1, True)):
                simulated_monitor(check, browser, server, reference, sign_off, monitor_hz, how, ratio, webgl)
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
