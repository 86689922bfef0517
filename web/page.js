'use strict';
// The page around the program: it shows the pictures the program hands it,
// queues the keys and taps a person gives it for the program's keyboard, and
// turns the screen to text when the program sets text mode. window.rosette
// tells what has happened so far (frames drawn, time spent, the text shown).
(function () {
  let canvas = document.getElementById('canvas');
  const text = document.getElementById('text');
  const hint = document.getElementById('hint');
  const start = document.getElementById('start');
  const said = document.getElementById('said');
  const keys = [];
  let inGraphics = true;
  let workStart = null;

  // How the screen's pixels are shown, as rosette --pixels has it: ?pixels=
  // in the page's address, which a reload or a bookmark keeps.
  const pixelChoices = ['sharp', 'whole', 'square'];
  const asked = new URLSearchParams(location.search).get('pixels');
  const pixels = pixelChoices.includes(asked) ? asked : 'sharp';
  // ?look=crt: the picture as the VGA monitor showed it (host/common/picture_look.h).
  const look = new URLSearchParams(location.search).get('look') === 'crt' ? 'crt' : 'plain';

  const hooks = {};
  let layout = null;
  let shown = false;  // a picture has been handed to the renderer
  let layoutRatio = 0;  // the device pixel ratio the layout was made for

  function layoutOf(across, down) {
    const f = hooks._rosette_picture_layout;
    if (!f) return null;
    const choice = pixelChoices.indexOf(pixels);
    const field = (n) => f(across, down, choice, n);
    return { x: field(0), y: field(1), w: field(2), h: field(3), prescaleX: field(4), prescaleY: field(5),
             smooth: field(6) !== 0, output: [across, down], pixels, look };
  }

  // Two ways to put the picture on the canvas, by the same layout. Each takes
  // the program's picture as it comes (upload) and makes the canvas from the
  // last one (paint), and says how many bytes a pixel it takes.
  //
  // WebGL: each screen pixel's value, eight to a texel of a 40 x 200
  // texture, and the 16 colours as a texture of their own, and one shader that
  // makes each device pixel from them, so the main thread only hands over the
  // bytes and the looking up and the enlarging are the GPU's. Sharp and square
  // are the nearest-neighbour prescale then the bilinear copy, in one pass: the
  // two prescaled pixels either side of the device pixel's centre, each the
  // screen pixel it repeats, blended. The crt look is made as the 2D canvas
  // makes it, from a texture of the scan lines' light.
  const vertexSource = `
attribute vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;
  const fragmentSource = `
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D screen;   // 40 x 200: pixel x's value in byte x / 2 mod 4 of texel x / 8, the even one low
uniform sampler2D colours;  // 16 x 1: each pixel value's colour
uniform vec2 size;      // the canvas, in device pixels
uniform vec2 prescale;  // the whole-number enlargement
uniform bool blend;   // the bilinear copy after the prescale
uniform sampler2D beam;  // 256 wide: output row v's scan-line light in texel v mod 256 of row v / 256
uniform float beamRows;
uniform float glow;      // the soft copy's share of the light
const vec2 vga = vec2(320.0, 200.0);
// The screen pixel that pixel k, enlarged by scale, repeats, across and down
// from the top. Half a pixel in keeps the division off the boundary whatever its rounding.
vec2 repeated(vec2 k, vec2 scale) { return floor((k + 0.5) / scale); }
// The colour of the screen pixel s.x across, t.y down. Whole numbers
// throughout, exact in any float.
vec3 at(vec2 s, vec2 t) {
  float texel = floor(s.x / 8.0), pair = floor(s.x / 2.0);
  vec4 lane = vec4(equal(vec4(pair - texel * 4.0), vec4(0.0, 1.0, 2.0, 3.0)));  // the byte: 1 among 0s
  float byte = floor(dot(texture2D(screen, vec2((texel + 0.5) / 40.0, (t.y + 0.5) / 200.0)), lane) * 255.0 + 0.5);
  float high = floor(byte / 16.0);
  float value = s.x > pair * 2.0 ? high : byte - high * 16.0;
  return texture2D(colours, vec2((value + 0.5) / 16.0, 0.5)).rgb;
}
// The screen enlarged by scale, bilinearly at the canvas's size: the two
// enlarged pixels either side of p (their centres at whole numbers), each the
// screen pixel it repeats, blended.
vec3 blended(vec2 p, vec2 scale) {
  vec2 big = vga * scale, k = floor(p), f = p - k;
  vec2 a = repeated(clamp(k, vec2(0.0), big - 1.0), scale), b = repeated(clamp(k + 1.0, vec2(0.0), big - 1.0), scale);
  return mix(mix(at(a, a), at(b, a), f.x), mix(at(a, b), at(b, b), f.x), f.y);
}
// The crt look as the 2D canvas makes it: each screen row soft across and
// repeated down, times the scan lines' light, plus the glow, at most full.
vec3 crtLight(vec2 centre) {
  vec2 p = centre * vga / size - 0.5;
  float t = floor(centre.y * vga.y / size.y);
  float k = floor(p.x), f = p.x - k;
  vec2 a = vec2(clamp(k, 0.0, vga.x - 1.0), t), b = vec2(clamp(k + 1.0, 0.0, vga.x - 1.0), t);
  float v = floor(centre.y);
  float light = texture2D(beam, vec2((mod(v, 256.0) + 0.5) / 256.0, (floor(v / 256.0) + 0.5) / beamRows)).r;
  return min(mix(at(a, a), at(b, b), f) * light + glow * blended(p, vec2(1.0)), 1.0);
}
void main() {
  vec2 centre = vec2(gl_FragCoord.x, size.y - gl_FragCoord.y);  // from the top left
#ifdef CRT
  gl_FragColor = vec4(crtLight(centre), 1.0);  // at the canvas's size, whatever the prescale
  return;
#endif
  if (!blend) {
    vec2 s = repeated(floor(centre), prescale);
    gl_FragColor = vec4(at(s, s), 1.0);
    return;
  }
  gl_FragColor = vec4(blended(centre * vga * prescale / size - 0.5, prescale), 1.0);
}`;

  function webglRenderer(gl) {
    let parts = null;
    const colours = new Uint8Array(3 * 16);  // the last colours, for a rebuilt context
    function build() {
      const shader = (kind, source) => {
        const sh = gl.createShader(kind);
        gl.shaderSource(sh, source);
        gl.compileShader(sh);
        return sh;
      };
      const link = (fragment) => {
        const program = gl.createProgram();
        gl.attachShader(program, shader(gl.VERTEX_SHADER, vertexSource));
        gl.attachShader(program, shader(gl.FRAGMENT_SHADER, fragment));
        gl.bindAttribLocation(program, 0, 'corner');
        gl.linkProgram(program);
        return gl.getProgramParameter(program, gl.LINK_STATUS) ? program : null;
      };
      // The crt look's shader is a program of its own: the plain one keeps no branch for it.
      const program = link(look === 'crt' ? `#define CRT\n${fragmentSource}` : fragmentSource);
      if (!program) return null;
      gl.useProgram(program);
      // One triangle over the whole canvas.
      gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      // Each texture on a unit of its own, bound for good: the values (0) and
      // the colours (1).
      const texture = (unit, format, w, h, data) => {
        const t = gl.createTexture();
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.bindTexture(gl.TEXTURE_2D, t);
        for (const [name, value] of [[gl.TEXTURE_MIN_FILTER, gl.NEAREST], [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
          [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]]) {
          gl.texParameteri(gl.TEXTURE_2D, name, value);
        }
        gl.texImage2D(gl.TEXTURE_2D, 0, format, w, h, 0, format, gl.UNSIGNED_BYTE, data);
        return t;
      };
      texture(1, gl.RGB, 16, 1, colours);
      texture(2, gl.LUMINANCE, 1, 1, null);  // the scan lines', made at each layout
      texture(0, gl.RGBA, 40, 200, null);  // left active: the one uploaded every picture
      const uniform = (name) => gl.getUniformLocation(program, name);
      gl.uniform1i(uniform('screen'), 0);
      gl.uniform1i(uniform('colours'), 1);
      gl.uniform1i(uniform('beam'), 2);
      return { size: uniform('size'), prescale: uniform('prescale'), blend: uniform('blend'),
               beamRows: uniform('beamRows'), glow: uniform('glow'), shown: null };
    }
    parts = build();
    if (!parts) return null;
    // A lost context (the GPU reset) is built again; the next picture fills it.
    canvas.addEventListener('webglcontextlost', (event) => {
      event.preventDefault();
      parts = null;
    });
    canvas.addEventListener('webglcontextrestored', () => {
      parts = build();
      shown = false;
    });
    // The scan lines' light for each output row, by the program's own rule,
    // and the glow's share: at each layout, as the canvas's height decides them.
    function makeBeam() {
      const light = hooks._rosette_crt_light, h = canvas.height, rows = Math.ceil(h / 256);
      const beam = new Uint8Array(256 * rows);
      for (let v = 0; v < h; ++v) beam[v] = light(v, h);
      gl.activeTexture(gl.TEXTURE2);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, 256, rows, 0, gl.LUMINANCE, gl.UNSIGNED_BYTE, beam);
      gl.activeTexture(gl.TEXTURE0);
      gl.uniform1f(parts.beamRows, rows);
      gl.uniform1f(parts.glow, light(-1, 0) / 255);
    }
    let values = null;  // the view of the program's picture, kept while its heap stays
    return {
      name: 'webgl',
      takesValues: true,
      upload(heap, at, bytes, newColours) {
        if (newColours) colours.set(newColours);
        if (!parts) return;
        if (!values || values.buffer !== heap.buffer || values.byteOffset !== at) values = heap.subarray(at, at + bytes);
        // Four bytes a texel: the format the browser copies as it stands.
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 40, 200, gl.RGBA, gl.UNSIGNED_BYTE, values);
        if (newColours) {
          gl.activeTexture(gl.TEXTURE1);
          gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 16, 1, gl.RGB, gl.UNSIGNED_BYTE, colours);
          gl.activeTexture(gl.TEXTURE0);
        }
      },
      paint() {
        if (!parts) return;
        // The viewport and uniforms only when the layout changed: each call is
        // main-thread time, a good part of a small upload's.
        if (parts.shown !== layout) {
          gl.viewport(0, 0, canvas.width, canvas.height);
          gl.uniform2f(parts.size, canvas.width, canvas.height);
          gl.uniform2f(parts.prescale, layout.prescaleX, layout.prescaleY);
          gl.uniform1i(parts.blend, layout.smooth ? 1 : 0);
          if (look === 'crt') makeBeam();
          parts.shown = layout;
        }
        gl.drawArrays(gl.TRIANGLES, 0, 3);
      },
    };
  }

  // The 2D canvas, where WebGL is not to be had: the
  // picture on a 320 x 200 canvas of its own, copied to the page's by
  // drawImage. Sharp and square: nearest neighbour to the whole-number
  // prescale on a third canvas, then one smoothed (bilinear) copy.
  function canvasRenderer(context) {
    const screen = document.createElement('canvas');
    screen.width = 320;
    screen.height = 200;
    const screenContext = screen.getContext('2d', { alpha: false });
    const prescale = document.createElement('canvas');
    const prescaleContext = prescale.getContext('2d', { alpha: false });

    // The crt look in four copies: the rows soft across at the picture's width,
    // repeated down, multiplied by the 400 scan lines' light, and a soft copy
    // added for the glow.
    const rows = document.createElement('canvas');
    const rowsContext = rows.getContext('2d', { alpha: false });
    const lines = document.createElement('canvas');
    const linesContext = lines.getContext('2d', { alpha: false });
    function paintCrt() {
      const light = hooks._rosette_crt_light;
      if (rows.width !== canvas.width || rows.height !== 200) {
        rows.width = canvas.width;
        rows.height = 200;
      }
      if (lines.height !== canvas.height) {
        lines.width = 1;
        lines.height = canvas.height;
        const beam = linesContext.createImageData(1, canvas.height);
        for (let v = 0; v < canvas.height; ++v) {
          const b = light(v, canvas.height);
          beam.data.set([b, b, b, 255], 4 * v);
        }
        linesContext.putImageData(beam, 0, 0);
      }
      rowsContext.imageSmoothingEnabled = true;
      rowsContext.imageSmoothingQuality = 'low';
      rowsContext.drawImage(screen, 0, 0, rows.width, 200);
      context.imageSmoothingEnabled = false;
      context.drawImage(rows, 0, 0, canvas.width, canvas.height);
      context.globalCompositeOperation = 'multiply';
      context.drawImage(lines, 0, 0, canvas.width, canvas.height);
      context.globalCompositeOperation = 'lighter';
      context.globalAlpha = light(-1, 0) / 255;
      context.imageSmoothingEnabled = true;
      context.drawImage(screen, 0, 0, canvas.width, canvas.height);
      context.globalAlpha = 1;
      context.globalCompositeOperation = 'source-over';
    }

    let image = null;  // the program's picture as an ImageData, kept while its heap stays
    return {
      name: '2d',
      takesValues: false,
      upload(heap, at, bytes) {
        if (!image || image.data.buffer !== heap.buffer || image.data.byteOffset !== at) {
          image = new ImageData(new Uint8ClampedArray(heap.buffer, at, bytes), 320, 200);
        }
        screenContext.putImageData(image, 0, 0);
      },
      paint() {
        if (look === 'crt') {
          paintCrt();
        } else if (layout.smooth) {
          const px = layout.prescaleX * 320, py = layout.prescaleY * 200;
          if (prescale.width !== px || prescale.height !== py) {
            prescale.width = px;
            prescale.height = py;
          }
          prescaleContext.imageSmoothingEnabled = false;
          prescaleContext.drawImage(screen, 0, 0, px, py);
          context.imageSmoothingEnabled = true;
          context.imageSmoothingQuality = 'low';  // bilinear: the blend reaches one device pixel, no further
          context.drawImage(prescale, 0, 0, canvas.width, canvas.height);
        } else {
          context.imageSmoothingEnabled = false;
          context.drawImage(screen, 0, 0, canvas.width, canvas.height);
        }
      },
    };
  }

  // WebGL only where a GPU draws it: a browser that would do it in software
  // spends more of the machine on it than the 2D canvas does.
  const glAttributes = { alpha: false, antialias: false, depth: false, stencil: false, powerPreference: 'low-power',
                         failIfMajorPerformanceCaveat: true };
  const gl = canvas.getContext('webgl', glAttributes);
  let renderer = gl && webglRenderer(gl);
  if (!renderer) {
    if (gl) {
      // A canvas keeps the kind of context it was first given: a fresh one for 2D.
      const fresh = canvas.cloneNode();
      canvas.replaceWith(fresh);
      canvas = fresh;
    }
    renderer = canvasRenderer(canvas.getContext('2d', { alpha: false }));
  }

  function paint() {
    if (!layout || !shown || layout.w <= 0 || layout.h <= 0) return;
    renderer.paint();
  }

  // The output is the window's area above the line beneath, in device pixels.
  const root = document.documentElement.style;
  function layOut() {
    const ratio = window.devicePixelRatio || 1;
    layoutRatio = window.devicePixelRatio;
    const across = Math.floor(window.innerWidth * ratio);
    const down = Math.floor((window.innerHeight - hint.offsetHeight) * ratio);
    layout = layoutOf(across, down);
    status.layout = layout;
    if (!layout) return;  // the style sheet's plain 4:3 until the program is loaded
    root.setProperty('--screen-width', `${layout.w / ratio}px`);
    root.setProperty('--screen-height', `${layout.h / ratio}px`);
    if (canvas.width !== layout.w || canvas.height !== layout.h) {
      canvas.width = Math.max(layout.w, 1);
      canvas.height = Math.max(layout.h, 1);
    }
    paint();
  }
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
    layout: null,    // where the picture is, in device pixels, and how it is made
    renderer: renderer.name,  // 'webgl', or '2d' where WebGL is not to be had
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
    // The picture: bytes of the program's heap from at, in row order, the
    // pixels' values two to a byte (with the colours, where they changed) or
    // four bytes of each one's colour, as the renderer takes it; and the frames it holds.
    takesValues: renderer.takesValues,
    present(heap, at, bytes, colours, frames) {
      status.frames = frames;
      status.pictures += 1;
      renderer.upload(heap, at, bytes, colours ? heap.subarray(colours, colours + 3 * 16) : null);
      shown = true;
      if (!layout || layoutRatio !== window.devicePixelRatio) layOut();
      else paint();
    },
    // Calls back with the next animation frame's time stamp, from inside that
    // frame; the program's work runs from then until it asks again.
    nextAnimationFrame(callback) {
      if (workStart !== null) status.workMs += performance.now() - workStart;
      workStart = null;
      const frame = () => requestAnimationFrame((frameMs) => {
        workStart = performance.now();
        callback(frameMs);
      });
      // Held, once the first frame is on the canvas; the pacer starts its clock
      // afresh after so long a wait, so nothing bursts when it goes on.
      status.held = held && status.frames >= 1;
      if (!status.held) {
        frame();
        return;
      }
      release = () => {
        status.held = false;
        frame();
      };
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

  hooks.page = page;
  createRosette(hooks).then(layOut, (error) => {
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
