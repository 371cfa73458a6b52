// The preview of an HDR video: the stage's picture drawn again through the export's tone
// operator, so the colours on screen are the colours the export will have. The web view
// hands a video's frames to WebGL as the signal they were coded with (BT.2020 R'G'B', HLG
// or PQ), which shown as it is looks flat and pale. The operator is sampled into a 3D
// table once per video; the shader only looks up each pixel in it.
import { $ } from '../dom.js';
import { onVideoFacts } from '../facts.js';
import { vid, onPlayer } from '../player.js';
import { vRect } from './view.js';
import { overlayPixels } from './stageMath.js';
import { sourcePeak, toneTable } from './toneMath.js';

/** Entries of the table per axis: between them the GPU interpolates linearly. */
const TABLE = 33;

const VERTEX = `#version 300 es
in vec2 corner;
out vec2 uv;
void main() {
  uv = vec2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5);
  gl_Position = vec4(corner, 0.0, 1.0);
}`;

// The table's entries lie at the texel centres: map 0..1 onto them.
const FRAGMENT = `#version 300 es
precision highp float;
precision highp sampler3D;
uniform sampler2D picture;
uniform sampler3D table;
in vec2 uv;
out vec4 color;
void main() {
  vec3 signal = texture(picture, uv).rgb;
  vec3 at = (signal * float(${TABLE - 1}) + 0.5) / float(${TABLE});
  color = vec4(texture(table, at).rgb, 1.0);
}`;

/**
 * The WebGL pieces of the view, made on first need: null where the engine has no WebGL2.
 * @type {{gl: WebGL2RenderingContext, picture: WebGLTexture, table: WebGLTexture}|null|undefined}
 */
let gpu;
/** Whether the stage's video is HDR and drawn through the operator. */
let active = false;
/** The video element whose events the view follows. @type {HTMLVideoElement|null} */
let followed = null;
/** Whether a draw is already asked for. */
let asked = false;
/** Whether the view draws frame after frame while the video plays. */
let playing = false;
/** The transfer the view was last set up for (undefined before the first facts). @type {string|null|undefined} */
let shownHdr;
/** The transfer the table holds now, so that it is sampled once per kind of video. @type {string|null} */
let tableOf = null;

const canvas = () => /** @type {HTMLCanvasElement} */ ($('hdr'));

/**
 * @param {WebGL2RenderingContext} gl @param {number} type @param {string} source
 * @returns {WebGLShader}
 */
function shader(gl, type, source) {
  const s = /** @type {WebGLShader} */ (gl.createShader(type));
  gl.shaderSource(s, source);
  gl.compileShader(s);
  if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s) || 'shader');
  return s;
}

/** Sets up WebGL2 on the view's canvas: the program, a quad over the canvas, two textures. */
function setUp() {
  const gl = canvas().getContext('webgl2', { alpha: false, antialias: false, preserveDrawingBuffer: true });
  if (!gl) return null;
  const program = /** @type {WebGLProgram} */ (gl.createProgram());
  gl.attachShader(program, shader(gl, gl.VERTEX_SHADER, VERTEX));
  gl.attachShader(program, shader(gl, gl.FRAGMENT_SHADER, FRAGMENT));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program) || 'program');
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(program, 'corner');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  /** @param {number} unit @param {number} target */
  const texture = (unit, target) => {
    const t = /** @type {WebGLTexture} */ (gl.createTexture());
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(target, t);
    for (const wrap of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T, gl.TEXTURE_WRAP_R]) gl.texParameteri(target, wrap, gl.CLAMP_TO_EDGE);
    gl.texParameteri(target, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(target, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    return t;
  };
  const picture = texture(0, gl.TEXTURE_2D);
  const table = texture(1, gl.TEXTURE_3D);
  gl.uniform1i(gl.getUniformLocation(program, 'picture'), 0);
  gl.uniform1i(gl.getUniformLocation(program, 'table'), 1);
  return { gl, picture, table };
}

/** The WebGL pieces, or null (the preview then shows the signal as it is). */
function pieces() {
  if (gpu === undefined) {
    try {
      gpu = setUp();
    } catch (e) {
      console.warn('The HDR preview could not start:', e);
      gpu = null;
    }
  }
  return gpu;
}

/** Draws the video's current frame through the operator, at the canvas's size on screen. */
function draw() {
  asked = false;
  const v = vid();
  const g = pieces();
  if (!active || !g || v.readyState < HTMLMediaElement.HAVE_CURRENT_DATA) return;
  const c = canvas();
  const px = overlayPixels(vRect(), globalThis.devicePixelRatio);
  if (c.width !== px.w) c.width = px.w;
  if (c.height !== px.h) c.height = px.h;
  const { gl } = g;
  gl.viewport(0, 0, c.width, c.height);
  gl.activeTexture(gl.TEXTURE0);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, v);
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
}

/** Asks for one draw on the next animation frame. */
function redraw() {
  if (!active || asked) return;
  asked = true;
  requestAnimationFrame(draw);
}

/** Draws every new frame while the video plays; one chain of draws at a time. */
function follow() {
  if (playing) return;
  playing = true;
  const next = () => {
    const v = vid();
    if (!active || v.paused || v.ended) {
      playing = false;
      return;
    }
    draw();
    if (typeof v.requestVideoFrameCallback === 'function') v.requestVideoFrameCallback(next);
    else requestAnimationFrame(next);
  };
  next();
}

/** Events of the stage's video after which the picture has changed. */
const CHANGING = ['loadeddata', 'seeked', 'pause'];

/** Follows the events of the video now on the stage, and leaves the one before. */
function followVideo() {
  if (followed) {
    for (const type of CHANGING) followed.removeEventListener(type, redraw);
    followed.removeEventListener('play', follow);
  }
  followed = vid();
  playing = false; // a frame callback asked of the element before never comes
  for (const type of CHANGING) followed.addEventListener(type, redraw);
  followed.addEventListener('play', follow);
}

/**
 * Turns the view on for an HDR video (its operator sampled into the table) and off for
 * any other.
 * @param {import('../facts.js').VideoFacts} facts
 */
function showFacts(facts) {
  if (facts.hdr === shownHdr) return;
  shownHdr = facts.hdr;
  const g = facts.hdr ? pieces() : null;
  active = g !== null;
  canvas().hidden = !active;
  if (!g || !facts.hdr) return;
  if (tableOf !== facts.hdr) {
    const { gl } = g;
    gl.activeTexture(gl.TEXTURE1);
    gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA8, TABLE, TABLE, TABLE, 0, gl.RGBA, gl.UNSIGNED_BYTE,
      toneTable(facts.hdr, sourcePeak(facts.hdr), TABLE));
    tableOf = facts.hdr;
  }
  redraw();
  follow();
}

/** Binds the view to each video element on the stage, to the video facts and to the canvas's size. */
export function bindToneView() {
  onPlayer(followVideo);
  onVideoFacts(showFacts);
  if (typeof ResizeObserver === 'function') new ResizeObserver(redraw).observe(canvas());
}
