'use strict';
// The page around the program: it shows the pictures the program hands it,
// queues the keys and taps a person gives it for the program's keyboard, and
// turns the screen to text when the program sets text mode. window.rosette
// tells what has happened so far (frames drawn, time spent, the text shown).
(function () {
  const canvas = document.getElementById('canvas');
  const text = document.getElementById('text');
  const hint = document.getElementById('hint');
  const start = document.getElementById('start');
  const said = document.getElementById('said');
  const context = canvas.getContext('2d', { alpha: false });
  const keys = [];
  let inGraphics = true;
  let workStart = null;

  // Every VGA pixel the same whole number of device pixels across and down:
  // a pixel sy tall is as wide as the whole number nearest 5/6 of sy (the
  // 4:3 of the monitors it was made for), the largest that fits beside the
  // line beneath, centred on black. Smaller than 320 x 200 device pixels, the
  // style sheet's plain 4:3 stays.
  const root = document.documentElement.style;
  function layOut() {
    const ratio = window.devicePixelRatio || 1;
    const across = Math.floor(window.innerWidth * ratio);
    const down = Math.floor((window.innerHeight - hint.offsetHeight) * ratio);
    for (let sy = Math.floor(down / 200); sy >= 1; --sy) {
      const sx = Math.floor((5 * sy + 3) / 6);
      if (sx * 320 <= across) {
        root.setProperty('--screen-width', `${sx * 320 / ratio}px`);
        root.setProperty('--screen-height', `${sy * 200 / ratio}px`);
        return;
      }
    }
    root.removeProperty('--screen-width');
    root.removeProperty('--screen-height');
  }
  layOut();
  window.addEventListener('resize', layOut);
  // A zoom or a move to another monitor changes the ratio, not always the size.
  (function watchRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
      layOut();
      watchRatio();
    }, { once: true });
  })();

  // Where less motion is asked for, the first frame stays still until the
  // person starts the animation; a key or a tap still ends the demo.
  let held = matchMedia('(prefers-reduced-motion: reduce)').matches;
  let release = null;
  function go() {
    held = false;
    start.hidden = true;
    if (release) release();
    release = null;
  }
  if (held) {
    document.getElementById('hint-text').textContent =
      'Still, as less motion is asked for. Any key, or a click or tap on the picture, ends the demo.';
    start.hidden = false;
    start.addEventListener('click', go);
  }

  const status = window.rosette = {
    frames: 0,       // frames the program had drawn in the picture last shown
    pictures: 0,     // pictures put on the canvas (one an animation frame at most)
    workMs: 0,       // main-thread time in the program, from animation frame to wait
    ended: false,    // text mode is back
    text: '',        // what the program wrote to standard output
    held: false,     // the first frame is held still until the person starts it
    error: null,
  };
  let announcing = false;

  // Keys that would scroll or leave the page: here they are only keys.
  const pageKeys = new Set([' ', 'Tab', 'Backspace', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
                            'PageUp', 'PageDown', 'Home', 'End']);

  document.addEventListener('keydown', (event) => {
    if (!inGraphics || event.isComposing) return;
    // Enter or space on the start button press it, and are no key for the program.
    if (event.target === start && !start.hidden) return;
    keys.push({ key: event.key, code: event.code, ctrl: event.ctrlKey, alt: event.altKey });
    if (pageKeys.has(event.key) && !event.ctrlKey && !event.metaKey) event.preventDefault();
    if (held) go();  // the program runs on to read it
  });
  // Phones have no keyboard: a click or tap is the space bar.
  canvas.addEventListener('pointerdown', (event) => {
    if (!inGraphics) return;
    keys.push({ key: ' ', code: 'Space', ctrl: false, alt: false });
    event.preventDefault();
    if (held) go();
  });

  const page = {
    present(rgba, frames) {
      status.frames = frames;
      status.pictures += 1;
      const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
      context.putImageData(new ImageData(pixels, 320, 200), 0, 0);
    },
    // Resolves with the next animation frame's time stamp; the program's
    // work runs from then until it asks again.
    nextAnimationFrame() {
      if (workStart !== null) status.workMs += performance.now() - workStart;
      workStart = null;
      // Held, once the first frame is on the canvas; the pacer starts its clock
      // afresh after so long a wait, so nothing bursts when it goes on.
      const ready = held && status.frames >= 1 ? new Promise((resolve) => { release = resolve; }) : null;
      const frame = () => new Promise((resolve) => {
        requestAnimationFrame((frameMs) => {
          workStart = performance.now();
          resolve(frameMs);
        });
      });
      status.held = ready !== null;
      return ready ? ready.then(() => { status.held = false; return frame(); }) : frame();
    },
    nextKey() {
      return keys.shift() || null;
    },
    textMode() {
      inGraphics = false;
      keys.length = 0;
      if (workStart !== null) status.workMs += performance.now() - workStart;
      workStart = null;
      canvas.hidden = true;
      text.hidden = false;
      text.textContent = '';
      hint.textContent = 'The demo has ended. Reload the page to see it again.';
      status.ended = true;
    },
    write(chunk) {
      status.text += chunk;
      text.textContent += chunk;
      // Announced once, whole, after the program's writes of this turn.
      if (!announcing) {
        announcing = true;
        setTimeout(() => {
          announcing = false;
          said.textContent = status.text.trim();
        }, 0);
      }
    },
  };

  createRosette({ page }).catch((error) => {
    status.error = String(error);
    canvas.hidden = true;
    text.hidden = false;
    hint.textContent = 'The demo could not start.';
    text.classList.add('message');
    text.textContent = 'The demo could not start: ' + error +
      (location.protocol === 'file:' ? '\nA page opened as a file cannot load its WebAssembly: serve this folder' +
        ' with a web server and open it through http://localhost/.' : '');
    console.error('rosette: could not start:', error);
  });
})();
