#!/usr/bin/python3
"""The page in Debian's headless Chromium, measured against the real clock:
its main-thread time a frame (from each animation frame to the program's next
wait, performance.now() in the page) with the shares of it in putImageData,
texSubImage2D and drawImage, the CPU time of all of Chromium's processes a
frame (what the frame costs the machine, wherever the browser does the work),
and the frames a second it keeps on the browser's own animation frames and on
monitors of other rates (animation frames from a timer); first in the
browser's default window, then each ?pixels= choice and ?look=crt in a
1920 x 1080 window.

Given a second built page (--against, today's build say), each measurement
runs for both in turn in the same browser, in the order A B then B A for
each round, and the two are printed side by side with their ratio: the load
of a shared machine falls on both alike.

Chromium may raster a canvas's drawing after the script's turn, so a copy's
full cost can lie partly outside the main-thread figures; the CPU figure
holds it. Printed, never judged.

    measure_page.py SITE_DIR [SECONDS] [--against SITE_DIR] [--rounds N]"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
# The page's browser and server, as its tests drive them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))

import time

from headless_chromium import Browser, Hang, Unavailable, find_tools
from site_server import SiteServer, missing_site_files

MODELLED_HZ = 25_175_000 / (800 * 449)
TICKS = os.sysconf('SC_CLK_TCK')

# Before the page's scripts: time the calls that hand pictures to the canvas
# and, for a monitor rate, stand in for the animation frames with a timer at
# that rate on the real clock.
INSTRUMENT = """(monitorHz) => {
  window.spentMs = { put: 0, upload: 0, draw: 0 };
  const timed = (prototype, name, key) => {
    const call = prototype[name];
    prototype[name] = function (...args) {
      const start = performance.now();
      const result = call.apply(this, args);
      window.spentMs[key] += performance.now() - start;
      return result;
    };
  };
  timed(CanvasRenderingContext2D.prototype, 'putImageData', 'put');
  timed(CanvasRenderingContext2D.prototype, 'drawImage', 'draw');
  timed(WebGLRenderingContext.prototype, 'texSubImage2D', 'upload');
  timed(WebGLRenderingContext.prototype, 'drawArrays', 'draw');
  if (!monitorHz) return;
  const period = 1000 / monitorHz;
  let next = performance.now();
  window.requestAnimationFrame = (callback) => {
    next = Math.max(next + period, performance.now());
    return setTimeout(() => callback(next), Math.max(0, next - performance.now()));
  };
}"""

SAMPLE = """return { t: performance.now(), work: window.rosette.workMs, put: window.spentMs.put,
                  upload: window.spentMs.upload, draw: window.spentMs.draw, frames: window.rosette.frames,
                  pictures: window.rosette.pictures, renderer: window.rosette.renderer };"""


def chromium_cpu(session):
    """CPU seconds of each process of the browser's session (chromedriver's), by pid."""
    cpu = {}
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        # After the name: state ppid pgrp session ... utime (12th) stime (13th).
        if int(fields[3]) == session and int(pid) != session:
            cpu[pid] = (int(fields[11]) + int(fields[12])) / TICKS
    return cpu


def run(browser, origin, monitor_hz, settle_s, seconds, query=''):
    """Two samples seconds apart, once past start-up and the compiler's tiers."""
    script = browser.cdp('Page.addScriptToEvaluateOnNewDocument', {'source': f'({INSTRUMENT})({monitor_hz});'})
    browser.run(f'loading {origin}/{query}', lambda: browser.driver.get(f'{origin}/{query}'))
    browser.cdp('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})
    browser.wait_for('the program to start', 'window.rosette && window.rosette.frames > 0', 60)
    time.sleep(settle_s)
    session = browser.session()
    cpu_a = chromium_cpu(session)
    a = browser.script('sampling the page', SAMPLE)
    time.sleep(seconds)
    b = browser.script('sampling the page', SAMPLE)
    cpu_b = chromium_cpu(session)
    browser.run('leaving the page', lambda: browser.driver.get('about:blank'))
    frames = b['frames'] - a['frames']
    per = lambda key: (b[key] - a[key]) * 1000 / frames  # noqa: E731
    # Only processes alive at both samples: one that came or went is no part of this page.
    cpu_s = sum(cpu_b[pid] - cpu_a[pid] for pid in cpu_b if pid in cpu_a)
    return {'frames': frames, 'hz': frames * 1000 / (b['t'] - a['t']), 'pictures': b['pictures'] - a['pictures'],
            'work': per('work'), 'put': per('put'), 'upload': per('upload'), 'draw': per('draw'),
            'cpu': cpu_s * 1e6 / frames, 'renderer': b['renderer']}


def interleaved(browser, sites, rounds, monitor_hz, settle_s, seconds, query=''):
    """Each site's figures averaged over the rounds, the sites taken A B, then B A, and so on."""
    results = {name: [] for name, _ in sites}
    for r in range(rounds):
        for name, origin in sites if r % 2 == 0 else sites[::-1]:
            results[name].append(run(browser, origin, monitor_hz, settle_s, seconds, query))
    mean = lambda runs, key: sum(x[key] for x in runs) / len(runs)  # noqa: E731
    return {name: {**runs[-1], **{k: mean(runs, k) for k in ('hz', 'work', 'put', 'upload', 'draw', 'cpu')}}
            for name, runs in results.items()}


COLUMNS = (('work', 'main thread'), ('put', 'putImageData'), ('upload', 'texSubImage2D'), ('draw', 'drawImage/GL'),
           ('cpu', 'Chromium CPU'))


def print_table(title, rows, names):
    """rows: (label, {site: figures}); one line a site, then the ratio of the last to the first."""
    print(title)
    print(f'  {"":24}{"":12}' + ''.join(f'{heading:>15}' for _, heading in COLUMNS) + f'{"renderer":>10}')
    for label, figures in rows:
        for i, name in enumerate(names):
            f = figures[name]
            print(f'  {label if i == 0 else "":24}{name:12}' + ''.join(f'{f[k]:13.1f}us' for k, _ in COLUMNS)
                  + f'{f["renderer"] or "2d":>10}')
        if len(names) == 2:
            a, b = figures[names[0]], figures[names[1]]
            ratio = lambda k: f'{b[k] / a[k]:14.2f}x' if a[k] > 0.05 else f'{"-":>15}'  # noqa: E731
            print(f'  {"":24}{"ratio":12}' + ''.join(ratio(k) for k, _ in COLUMNS))


def main():
    parser = argparse.ArgumentParser(description='The page measured in headless Chromium.')
    parser.add_argument('site')
    parser.add_argument('seconds', nargs='?', type=float, default=10.0)
    parser.add_argument('--against', help="another built page, measured beside it (today's build)")
    parser.add_argument('--rounds', type=int, default=2)
    args = parser.parse_args()
    sites_dirs = [('today', args.against), ('this build', args.site)] if args.against else [('this build', args.site)]
    for _, site_dir in sites_dirs:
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
    short_s = max(2.0, args.seconds / 2)
    servers = [(name, SiteServer(site_dir)) for name, site_dir in sites_dirs]
    sites = [(name, server.origin) for name, server in servers]
    names = [name for name, _ in sites]
    runs = args.rounds * len(sites) * (1 + 4) + len(sites) * len(monitors)
    try:
        with Browser(chromium, chromedriver, total_s=120 + runs * (short_s + 8) + args.rounds * len(sites) * args.seconds) as browser:
            own = interleaved(browser, sites, args.rounds, 0, 2, args.seconds)
            print_table("a frame in the browser's default window (1000 x 700, ?pixels=sharp):",
                        [('default', own)], names)
            print(f'frames a second on the real clock (the modelled clock: {MODELLED_HZ:.2f} Hz):')
            rates = [("the browser's own animation frames", {n: own[n]['hz'] for n in names})]
            for monitor_hz in monitors:
                rates.append((f'a {monitor_hz} Hz monitor (a timer)',
                              {n: f['hz'] for n, f in interleaved(browser, sites, 1, monitor_hz, 1, short_s).items()}))
            for label, hz in rates:
                print(f'  {label:40}' + ''.join(f'{hz[n]:8.2f} Hz ({n})' for n in names))
            browser.cdp('Emulation.setDeviceMetricsOverride',
                        {'width': 1920, 'height': 1080, 'deviceScaleFactor': 1, 'mobile': False})
            rows = [(query, interleaved(browser, sites, args.rounds, 0, 1, short_s, f'?{query}'))
                    for query in ('pixels=whole', 'pixels=sharp', 'pixels=square', 'look=crt')]
            print_table('each ?pixels= choice and ?look=crt in a 1920 x 1080 window, a frame:', rows, names)
    except Hang as hang:
        print(f'measure_page: {hang}', file=sys.stderr)
        return 1
    finally:
        for _, server in servers:
            server.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
