// The page's main-thread time a frame in headless Chromium: the time from
// each animation frame to the program's next wait (performance.now() in the
// page), and the share of it spent in putImageData.
//
//   node measure_page.mjs SITE_DIR NODE_DIR [SECONDS]

import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, resolve } from 'node:path';

const [siteDir, nodeDir] = process.argv.slice(2, 4).map((p) => resolve(p));
const seconds = Number(process.argv[4] || 10);
const { chromium } = createRequire(join(nodeDir, 'package.json'))('playwright-core');

const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
  const path = new URL(request.url, 'http://localhost').pathname;
  const file = path === '/' ? 'index.html' : path.slice(1);
  if (!(extname(file) in types) || file.includes('/')) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[extname(file)] });
  response.end(readFileSync(join(siteDir, file)));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));

const browser = await chromium.launch({
  executablePath: process.env.ROSETTE_CHROMIUM || '/usr/bin/chromium',
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
try {
  const page = await browser.newPage();
  await page.addInitScript(() => {
    window.putMs = 0;
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      const start = performance.now();
      put.apply(this, args);
      window.putMs += performance.now() - start;
    };
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForTimeout(2000);  // past start-up and the compiler's tiers
  const sample = () => page.evaluate(() => ({
    t: performance.now(), work: window.rosette.workMs, put: window.putMs,
    frames: window.rosette.frames, pictures: window.rosette.pictures,
  }));
  const a = await sample();
  await page.waitForTimeout(seconds * 1000);
  const b = await sample();
  const frames = b.frames - a.frames;
  const us = (ms) => ((ms * 1000) / frames).toFixed(1).padStart(8);
  console.log(`${frames} frames in ${((b.t - a.t) / 1000).toFixed(2)} s (${((frames * 1000) / (b.t - a.t)).toFixed(2)} Hz), ` +
    `${b.pictures - a.pictures} pictures`);
  console.log(`main thread ${us(b.work - a.work)} us a frame`);
  console.log(`  of which putImageData ${us(b.put - a.put)} us a frame`);
} finally {
  await browser.close();
  server.close();
}
