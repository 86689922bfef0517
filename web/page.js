'use strict';
// The page around the program: it shows the pictures the program hands it,
// queues the keys and taps a person gives it for the program's keyboard, and
// turns the screen to text when the program sets text mode. window.rosette
// tells what has happened so far (frames drawn, time spent, the text shown).
(function () {
  const canvas = document.getElementById('canvas');
  const text = document.getElementById('text');
  const hint = document.getElementById('hint');
  const context = canvas.getContext('2d', { alpha: false });
  const keys = [];
  let inGraphics = true;
  let workStart = null;

  const status = window.rosette = {
    frames: 0,       // frames the program had drawn in the picture last shown
    pictures: 0,     // pictures put on the canvas (one an animation frame at most)
    workMs: 0,       // main-thread time in the program, from animation frame to wait
    ended: false,    // text mode is back
    text: '',        // what the program wrote to standard output
    error: null,
  };

  // Keys that would scroll or leave the page: here they are only keys.
  const pageKeys = new Set([' ', 'Tab', 'Backspace', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
                            'PageUp', 'PageDown', 'Home', 'End']);

  document.addEventListener('keydown', (event) => {
    if (!inGraphics || event.isComposing) return;
    keys.push({ key: event.key, code: event.code, ctrl: event.ctrlKey, alt: event.altKey });
    if (pageKeys.has(event.key) && !event.ctrlKey && !event.metaKey) event.preventDefault();
  });
  // Phones have no keyboard: a click or tap is the space bar.
  canvas.addEventListener('pointerdown', (event) => {
    if (!inGraphics) return;
    keys.push({ key: ' ', code: 'Space', ctrl: false, alt: false });
    event.preventDefault();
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
      return new Promise((resolve) => {
        requestAnimationFrame((frameMs) => {
          workStart = performance.now();
          resolve(frameMs);
        });
      });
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
    },
  };

  createRosette({ page }).catch((error) => {
    status.error = String(error);
    canvas.hidden = true;
    text.hidden = false;
    hint.textContent = 'The demo could not start.';
    text.textContent = 'The demo could not start: ' + error +
      (location.protocol === 'file:' ? '\nA page opened as a file cannot load its WebAssembly: serve this folder' +
        ' with a web server and open it through http://localhost/.' : '');
    console.error('rosette: could not start:', error);
  });
})();
