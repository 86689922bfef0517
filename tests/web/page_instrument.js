// Installed before the page's own scripts, as (this)(monitorHz, webgl). It
// keeps a grey copy of every picture the page hands its renderer with the
// frame count the page had then and the time stamp of the animation frame
// that showed it. webgl false takes WebGL away, as a browser without it.
//
// monitorHz 0 leaves the browser's own animation frames in place. Otherwise
// the test is the monitor: window.simulatedMonitor.run(n) gives the program n
// animation frames, one whenever it asks, stamped exactly 1000 / monitorHz ms
// apart, however long the real frames take.
(monitorHz, webgl = true) => {
  const captured = window.capturedPictures = [];
  const test = window.rosetteTest = { firstFrameMs: null, frameMs: null };
  const stamp = (frameMs) => {
    if (test.firstFrameMs === null) test.firstFrameMs = frameMs;
    test.frameMs = frameMs;
  };

  // Each picture from index `from` on as FNV-1a 64 of its grey bytes (16 hex
  // digits), with its grey levels and lit pixels: hashed here, so the
  // pictures never leave the page.
  test.summaries = (from) => captured.slice(from).map(({ frames, frameMs, grey, colour }) => {
    let lo = 0x84222325;
    let hi = 0xcbf29ce4;
    const levels = {};
    const litAt = [];
    let lit = 0;
    for (let i = 0; i < grey.length; ++i) {
      const b = grey[i];
      lo = (lo ^ b) >>> 0;
      // (hi:lo) * (2^40 + 0x1b3) mod 2^64
      const low = lo * 0x1b3;
      hi = (Math.imul(hi, 0x1b3) + Math.floor(low / 0x100000000) + (lo << 8)) >>> 0;
      lo = low >>> 0;
      levels[b] = (levels[b] || 0) + 1;
      if (b !== 0) {
        lit += 1;
        if (litAt.length < 4) litAt.push([i % 320, Math.floor(i / 320)]);
      }
    }
    const hash = hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
    return { frames, frameMs, colour, hash, levels, lit, litAt };
  });

  // Every picture the page hands its renderer, four bytes a pixel: an
  // ImageData for a 2D canvas, or WebGL's values in their colours.
  const capture = (data, channels) => {
    if (captured.length >= 1500) return;
    const grey = new Uint8Array(320 * 200);
    let colour = false;
    for (let i = 0; i < grey.length; ++i) {
      const [r, g, b] = [data[channels * i], data[channels * i + 1], data[channels * i + 2]];
      grey[i] = r;
      if (r !== g || g !== b) colour = true;
    }
    captured.push({ frames: window.rosette.frames, frameMs: test.frameMs, grey, colour });
  };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    put.call(this, image, ...rest);
    if (image.width === 320 && image.height === 200) capture(image.data, 4);
  };
  // WebGL takes each pixel's value, two to a byte (the even one low), eight
  // to a texel of a 40 x 200 texture,
  // and the 16 colours (16 x 1, RGB) when they change: the picture is those
  // colours looked up here as the shader does; the screenshots check the GPU's.
  const upload = WebGLRenderingContext.prototype.texSubImage2D;
  const colours = new Uint8Array(3 * 16);
  WebGLRenderingContext.prototype.texSubImage2D = function (...args) {
    upload.apply(this, args);
    const [, , , , w, h, , , data] = args;
    if (!ArrayBuffer.isView(data)) return;
    if (w === 16 && h === 1) colours.set(data.subarray(0, colours.length));
    if (w !== 40 || h !== 200) return;
    const rgba = new Uint8Array(320 * 200 * 4);
    for (let i = 0; i < 320 * 200; ++i) {
      const value = (data[i >> 1] >> (4 * (i & 1))) & 15;
      rgba.set(colours.subarray(3 * value, 3 * value + 3), 4 * i);
    }
    capture(rgba, 4);
  };
  // Without WebGL, as in a browser that has none: the page falls back to its
  // 2D canvas. With it, the drawing buffer is kept after it is shown, so that
  // the test can read the canvas back later; what is drawn is the same.
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, attributes, ...rest) {
    if (!/webgl/.test(kind)) return get.call(this, kind, attributes, ...rest);
    return webgl ? get.call(this, kind, { ...attributes, preserveDrawingBuffer: true }, ...rest) : null;
  };

  if (!monitorHz) {
    const real = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => real((frameMs) => { stamp(frameMs); callback(frameMs); });
    return;
  }

  const periodMs = 1000 / monitorHz;
  const waiting = [];
  window.requestAnimationFrame = (callback) => waiting.push(callback);
  // A task of its own, unclamped (unlike a nested setTimeout): the program
  // resumes in microtasks, so after one it has asked for its next frame.
  const channel = new MessageChannel();
  const nextTask = () => new Promise((resolve) => {
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
  const monitor = window.simulatedMonitor = {
    shown: 0,  // animation frames given so far
    asking: () => waiting.length > 0,
    // Resolves with the number given: fewer than n once the program stops asking.
    async run(n) {
      for (let i = 0; i < n; ++i) {
        for (let tries = 0; waiting.length === 0; ++tries) {
          if (tries === 100) return i;
          await nextTask();
        }
        const frameMs = 1000 + monitor.shown * periodMs;
        monitor.shown += 1;
        stamp(frameMs);
        for (const callback of waiting.splice(0)) callback(frameMs);
        await nextTask();
      }
      return n;
    },
  };
}
