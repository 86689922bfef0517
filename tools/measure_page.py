#!/usr/bin/python3
"""The page in Debian's headless Chromium, measured against the real clock:
its main-thread time a frame (from each animation frame to the program's next
wait, performance.now() in the page) and the share of it in putImageData, and
the frames a second it keeps on the browser's own animation frames and on
monitors of other rates (animation frames from a timer); then each ?pixels=
choice side by side in a 1920 x 1080 window: whole (one nearest drawImage, the
rule before sharp), sharp and square (a nearest drawImage to the prescale and
a smoothed one to the picture) and ?look=crt (four copies), their main-thread
time and drawImage's share.
Chromium may raster a canvas's drawing after the script's turn, so a copy's
full cost can lie partly outside these figures. Printed, never judged.

    measure_page.py SITE_DIR [SECONDS]"""

import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
# The page's browser and server, as its tests drive them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))

import time

from headless_chromium import Browser, Hang, Unavailable, find_tools
from site_server import SiteServer, missing_site_files

MODELLED_HZ = 25_175_000 / (800 * 449)

# Before the page's scripts: time putImageData and, for a monitor rate, stand
# in for the animation frames with a timer at that rate on the real clock.
INSTRUMENT = """(monitorHz) => {
  window.putMs = 0;
  window.drawMs = 0;
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    const start = performance.now();
    draw.apply(this, args);
    window.drawMs += performance.now() - start;
  };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    const start = performance.now();
    put.apply(this, args);
    window.putMs += performance.now() - start;
  };
  if (!monitorHz) return;
  const period = 1000 / monitorHz;
  let next = performance.now();
  window.requestAnimationFrame = (callback) => {
    next = Math.max(next + period, performance.now());
    return setTimeout(() => callback(next), Math.max(0, next - performance.now()));
  };
}"""

SAMPLE = """return { t: performance.now(), work: window.rosette.workMs, put: window.putMs, draw: window.drawMs,
                  frames: window.rosette.frames, pictures: window.rosette.pictures };"""


def run(browser, origin, monitor_hz, settle_s, seconds, query=''):
    """Two samples seconds apart, once past start-up and the compiler's tiers."""
    script = browser.cdp('Page.addScriptToEvaluateOnNewDocument', {'source': f'({INSTRUMENT})({monitor_hz});'})
    browser.run(f'loading {origin}/{query}', lambda: browser.driver.get(f'{origin}/{query}'))
    browser.cdp('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})
    browser.wait_for('the program to start', 'window.rosette && window.rosette.frames > 0', 60)
    time.sleep(settle_s)
    a = browser.script('sampling the page', SAMPLE)
    time.sleep(seconds)
    b = browser.script('sampling the page', SAMPLE)
    browser.run('leaving the page', lambda: browser.driver.get('about:blank'))
    return a, b


def main():
    if len(sys.argv) not in (2, 3):
        print('usage: measure_page.py SITE_DIR [SECONDS]', file=sys.stderr)
        return 2
    site_dir = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) == 3 else 10.0
    missing = missing_site_files(site_dir)
    if missing:
        print(f'measure_page: the page is not built ({missing[0]} missing)', file=sys.stderr)
        return 1
    try:
        chromium, chromedriver = find_tools()
    except Unavailable as why:
        print(f'measure_page: {why}', file=sys.stderr)
        return 1
    monitors = (60, 120, 144)
    monitor_s = max(2.0, seconds / 2)
    server = SiteServer(site_dir)
    try:
        with Browser(chromium, chromedriver, total_s=150 + seconds + (len(monitors) + 4) * (monitor_s + 1)) as browser:
            a, b = run(browser, server.origin, 0, 2, seconds)
            frames = b['frames'] - a['frames']
            elapsed_ms = b['t'] - a['t']
            us = lambda ms: f'{ms * 1000 / frames:8.1f}'  # noqa: E731
            print(f'{frames} frames in {elapsed_ms / 1000:.2f} s ({frames * 1000 / elapsed_ms:.2f} Hz), '
                  f'{b["pictures"] - a["pictures"]} pictures')
            print(f'main thread {us(b["work"] - a["work"])} us a frame')
            print(f'  of which putImageData {us(b["put"] - a["put"])} us a frame')
            print(f'frames a second on the real clock (the modelled clock: {MODELLED_HZ:.2f} Hz):')
            own = "the browser's own animation frames"
            print(f'  {own:40}{frames * 1000 / elapsed_ms:8.2f} Hz')
            for monitor_hz in monitors:
                a, b = run(browser, server.origin, monitor_hz, 1, monitor_s)
                rate = (b['frames'] - a['frames']) * 1000 / (b['t'] - a['t'])
                timer = f'a {monitor_hz} Hz monitor (a timer)'
                print(f'  {timer:40}{rate:8.2f} Hz')
            browser.cdp('Emulation.setDeviceMetricsOverride',
                        {'width': 1920, 'height': 1080, 'deviceScaleFactor': 1, 'mobile': False})
            print('each ?pixels= choice and ?look=crt in a 1920 x 1080 window, a frame:')
            print(f'  {"choice":14}{"main thread us":>10}{"drawImage us":>14}{"putImageData us":>17}')
            for pixels in ('pixels=whole', 'pixels=sharp', 'pixels=square', 'look=crt'):
                a, b = run(browser, server.origin, 0, 1, monitor_s, f'?{pixels}')
                n = b['frames'] - a['frames']
                per = lambda key: (b[key] - a[key]) * 1000 / n  # noqa: E731
                print(f'  {pixels:14}{per("work"):10.1f}{per("draw"):14.1f}{per("put"):17.1f}')
    except Hang as hang:
        print(f'measure_page: {hang}', file=sys.stderr)
        return 1
    finally:
        server.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
