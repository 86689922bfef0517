// The page end to end in a real headless Chromium, served from its static
// folder on localhost: the first picture, the figure a few seconds on, the
// pace at several monitor rates, the ways to end it, the sign-off, and that
// it asks for nothing but its own files and logs no error.
//
//   node page_test.mjs SITE_DIR NODE_DIR VECTORS_TSV SIGN_OFF_PROGRAM
//
// Exit status 0 when every check passed, 1 when one failed, 77 when the test
// cannot run here (no Chromium, no built page, no playwright-core): skipped.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, resolve } from 'node:path';

const [siteDir, nodeDir, vectorsPath, signOffProgram] = process.argv.slice(2).map((p) => resolve(p));
const chromiumPath = process.env.ROSETTE_CHROMIUM || '/usr/bin/chromium';
const skipStatus = 77;

function skip(why) {
  console.log(`SKIP: ${why}`);
  process.exit(skipStatus);
}

const siteFiles = ['index.html', 'page.css', 'page.js', 'rosette.js', 'rosette.wasm'];
for (const file of siteFiles) {
  if (!existsSync(join(siteDir, file))) skip(`the page is not built (${join(siteDir, file)} missing): run make web`);
}
if (!existsSync(chromiumPath)) skip(`no Chromium at ${chromiumPath} (install Debian's chromium, or set ROSETTE_CHROMIUM)`);
let chromium;
try {
  ({ chromium } = createRequire(join(nodeDir, 'package.json'))('playwright-core'));
} catch (error) {
  skip(`playwright-core is not installed in ${nodeDir} (npm ci there): ${error.message.split('\n')[0]}`);
}

const modelledHz = 25175000 / (800 * 449);
const expectedSignOff = execFileSync(signOffProgram, { encoding: 'latin1' });

// frame number -> FNV-1a 64 of the picture as grey bytes, from the reference table.
const referenceHashes = (() => {
  const [header, ...rows] = readFileSync(vectorsPath, 'utf8').trim().split('\n').map((l) => l.split('\t'));
  const frame = header.indexOf('frame');
  const hash = header.indexOf('fnv1a64_grey');
  return new Map(rows.map((r) => [Number(r[frame]), r[hash]]));
})();

// The page's own folder, and a log of every path asked for.
const served = [];
const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
  const path = new URL(request.url, 'http://localhost').pathname;
  served.push(path);
  const file = path === '/' ? 'index.html' : path.slice(1);
  if (!siteFiles.includes(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[extname(file)], 'Cache-Control': 'no-store' });
  response.end(readFileSync(join(siteDir, file)));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${server.address().port}`;

let browser;
try {
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    // As root Chromium refuses its sandbox; nothing but our own page is loaded.
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
    timeout: 30000,
  });
} catch (error) {
  server.close();
  skip(`Chromium at ${chromiumPath} cannot be started: ${error.message.split('\n')[0]}`);
}

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed += 1;
  else failed += 1;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ` (${detail})` : ''}`);
}

// Installed before the page's own scripts: keeps a grey copy of every picture
// put on the canvas with the frame count the page had then, and, when asked,
// replaces the browser's animation frames by a timer at a monitor rate.
function instrument({ monitorHz }) {
  window.capturedPictures = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    put.call(this, image, ...rest);
    if (window.capturedPictures.length < 600) {
      const grey = new Uint8Array(image.width * image.height);
      const channels = new Set();
      for (let i = 0; i < grey.length; ++i) {
        const [r, g, b] = [image.data[4 * i], image.data[4 * i + 1], image.data[4 * i + 2]];
        grey[i] = r;
        if (r !== g || g !== b) channels.add('not grey');
      }
      window.capturedPictures.push({ at: performance.now(), frames: window.rosette.frames, grey, colour: channels.size > 0 });
    }
  };
  if (monitorHz) {
    const period = 1000 / monitorHz;
    let next = performance.now();
    window.requestAnimationFrame = (callback) => {
      next = Math.max(next + period, performance.now());
      return setTimeout(() => callback(next), Math.max(0, next - performance.now()));
    };
  }
}

// FNV-1a 64 of the grey bytes, as 16 hex digits; in the page, so the pictures stay there.
function hashPictures() {
  return window.capturedPictures.map(({ frames, grey, at, colour }) => {
    let lo = 0x84222325;
    let hi = 0xcbf29ce4;
    for (const b of grey) {
      lo = (lo ^ b) >>> 0;
      // (hi:lo) * (2^40 + 0x1b3) mod 2^64
      const low = lo * 0x1b3;
      const carry = Math.floor(low / 0x100000000);
      hi = (Math.imul(hi, 0x1b3) + carry + (lo << 8)) >>> 0;
      lo = low >>> 0;
    }
    const levels = {};
    let lit = 0;
    const litAt = [];
    for (let i = 0; i < grey.length; ++i) {
      levels[grey[i]] = (levels[grey[i]] || 0) + 1;
      if (grey[i] !== 0) {
        lit += 1;
        if (litAt.length < 4) litAt.push([i % 320, Math.floor(i / 320)]);
      }
    }
    const hex = hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
    return { frames, at, colour, hash: hex, levels, lit, litAt };
  });
}

async function openPage(monitorHz) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  const page = await context.newPage();
  const problems = [];
  const requests = [];
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('request', (r) => requests.push(r.url()));
  await page.addInitScript(instrument, { monitorHz });
  await page.goto(`${origin}/`);
  return { context, page, problems, requests };
}

async function frameRate(page, ms) {
  const sample = () => page.evaluate(() => ({ t: performance.now(), frames: window.rosette.frames }));
  const a = await sample();
  await page.waitForTimeout(ms);
  const b = await sample();
  return ((b.frames - a.frames) * 1000) / (b.t - a.t);
}

const ended = (page) => page.waitForFunction(() => window.rosette.ended && window.rosette.text.length > 0, null, { timeout: 5000 })
  .then(() => true, () => false);

async function endsWith(page, how) {
  if (how === 'click') await page.click('#canvas');
  else await page.keyboard.press(how);
  const done = await ended(page);
  const shown = await page.evaluate(() => ({
    text: document.getElementById('text').textContent,
    textVisible: !document.getElementById('text').hidden,
    canvasHidden: document.getElementById('canvas').hidden,
    signOff: window.rosette.text,
  }));
  check(`${how} ends the demo and the sign-off is shown where the canvas was`,
    done && shown.text === expectedSignOff && shown.signOff === expectedSignOff && shown.textVisible && shown.canvasHidden,
    done ? JSON.stringify(shown.text) : 'the demo did not end');
}

try {
  // The browser's own animation frames.
  {
    const { context, page, problems, requests } = await openPage(0);
    await page.waitForFunction(() => window.capturedPictures.length > 0, null, { timeout: 5000 }).catch(() => {});
    await page.waitForTimeout(3000);
    const rate = await frameRate(page, 3000);
    check(`the browser's animation frames: ${rate.toFixed(2)} frames a second, within 5% of ${modelledHz.toFixed(2)}`,
      Math.abs(rate - modelledHz) <= 0.05 * modelledHz);

    // The screen as the mode set left it comes first, then frame 0: the dot.
    const pictures = await page.evaluate(hashPictures);
    const first = pictures.find((p) => p.frames > 0);
    check('the first frame is shown within a second of the page opening',
      first !== undefined && first.at < 1000, first ? `${first.at.toFixed(0)} ms` : 'no picture');
    check('the first frame is the dot at the centre of the screen',
      first !== undefined && first.lit === 1 && first.litAt[0][0] === 160 && first.litAt[0][1] === 100,
      first ? `${first.lit} lit at ${JSON.stringify(first.litAt)}` : 'no picture');

    const last = pictures[pictures.length - 1];
    const levels = last ? Object.keys(last.levels).map(Number).sort((x, y) => x - y) : [];
    check('seconds later, hundreds of lit pixels at the three greys and black only',
      last !== undefined && last.lit >= 300 && !last.colour && levels.join() === '0,85,170,255',
      last ? `frame ${last.frames}: ${JSON.stringify(last.levels)}` : 'no picture');

    // Each picture is the frame it says it is, pixel for pixel: the picture
    // shown when the count says n frames is image n - 1 of the reference.
    const wrong = pictures.filter((p) => referenceHashes.has(p.frames - 1) && referenceHashes.get(p.frames - 1) !== p.hash);
    const compared = pictures.filter((p) => referenceHashes.has(p.frames - 1)).length;
    check(`every picture matches the reference image of its frame (${compared} compared)`,
      wrong.length === 0 && compared >= 100,
      wrong.length ? `frame ${wrong[0].frames - 1}: ${wrong[0].hash}, reference ${referenceHashes.get(wrong[0].frames - 1)}` : '');
    const increasing = pictures.every((p, i) => i === 0 || p.frames > pictures[i - 1].frames);
    check('each picture is newer than the one before it', increasing);

    // 4:3, centred, sharp, following the window.
    for (const [width, height] of [[1000, 700], [500, 900], [1600, 600]]) {
      await page.setViewportSize({ width, height });
      const box = await page.evaluate(() => {
        const r = document.getElementById('canvas').getBoundingClientRect();
        return { x: r.x, y: r.y, w: r.width, h: r.height, rendering: getComputedStyle(document.getElementById('canvas')).imageRendering };
      });
      const hint = await page.evaluate(() => document.getElementById('hint').getBoundingClientRect().bottom);
      check(`at ${width}x${height} the canvas is 4:3, centred, pixelated, with the hint in view`,
        Math.abs(box.w / box.h - 4 / 3) < 0.01 && Math.abs(box.x + box.w / 2 - width / 2) <= 1 &&
          (Math.abs(box.w - width) <= 1 || box.h >= height * 0.85) && box.rendering === 'pixelated' && hint <= height + 1,
        JSON.stringify(box));
    }
    const hint = await page.textContent('#hint');
    check('a line under the canvas says how to end it', /key/i.test(hint) && /click|tap/i.test(hint), hint);

    if (process.env.ROSETTE_WEB_SCREENSHOT) await page.screenshot({ path: process.env.ROSETTE_WEB_SCREENSHOT });
    await page.keyboard.press('Shift');
    await page.waitForTimeout(300);
    check('Shift on its own types nothing: the demo goes on', !(await page.evaluate(() => window.rosette.ended)));
    await endsWith(page, 'x');
    if (process.env.ROSETTE_WEB_SCREENSHOT) await page.screenshot({ path: process.env.ROSETTE_WEB_SCREENSHOT.replace(/\.png$/, '-text.png') });

    const work = await page.evaluate(() => ({ ms: window.rosette.workMs, frames: window.rosette.frames }));
    console.log(`main-thread time in the program: ${(work.ms / work.frames).toFixed(3)} ms a frame over ${work.frames} frames`);

    const foreign = requests.filter((url) => !siteFiles.some((f) => url === `${origin}/${f}`) && url !== `${origin}/`);
    check('the page asks for nothing beyond its own files', foreign.length === 0 && served.every((p) => p === '/' || siteFiles.includes(p.slice(1))),
      foreign.join(' '));
    check('the console shows no error or warning', problems.length === 0, problems.join('; '));
    await context.close();
  }

  // The same pace on monitors of other rates; a click or an extended key ends it.
  for (const [monitorHz, how] of [[60, 'click'], [144, 'ArrowUp'], [120, 'Enter']]) {
    const { context, page, problems } = await openPage(monitorHz);
    await page.waitForTimeout(1500);
    const rate = await frameRate(page, 2500);
    check(`a ${monitorHz} Hz monitor: ${rate.toFixed(2)} frames a second, within 5% of ${modelledHz.toFixed(2)}`,
      Math.abs(rate - modelledHz) <= 0.05 * modelledHz);
    await endsWith(page, how);
    check(`the console shows no error or warning (${monitorHz} Hz)`, problems.length === 0, problems.join('; '));
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
