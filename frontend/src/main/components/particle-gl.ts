// The particle field's drawing, without React: a canvas, a WebGL 1 context and the animation
// frames that step the motion of particle-sim.ts and draw it. The React component mounts it;
// the desktop tests and the frame-time bench load this module alone into the program's view.
import { FLOATS_PER_POINT, ParticleSim, particleColors, POINTER_ABSENT, rgbOf } from "./particle-sim";

export interface ParticleFieldOptions {
  /** The palette key, read on every frame. */
  palette: () => string;
  /** Called when the pointer first touches a particle (at most once per 80 ms). */
  onTouch: () => void;
}

export interface MountedParticleField {
  /** Resolves once every particle has faded out; always resolves (see ParticleFieldHandle). */
  blowAway(): Promise<void>;
  /** Whether a WebGL context draws the field. */
  readonly drawing: boolean;
  /** Stops drawing and frees the context's program and buffers. */
  destroy(): void;
}

const VERTEX_SHADER = `
attribute vec2 a_pos;
attribute float a_alpha;
uniform vec2 u_resolution;
uniform float u_size;
varying float v_alpha;
void main() {
  vec2 clip = a_pos / u_resolution * 2.0 - 1.0;
  gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);
  gl_PointSize = u_size;
  v_alpha = a_alpha;
}`;

// Premultiplied output: with ONE / ONE_MINUS_SRC_ALPHA blending, faint trail points keep their
// colour on a light background instead of fading toward white.
const FRAGMENT_SHADER = `
precision mediump float;
uniform vec3 u_color;
uniform vec3 u_core;
varying float v_alpha;
void main() {
  vec2 p = gl_PointCoord * 2.0 - 1.0;
  float s = dot(p, p);
  float halo = 1.0 - smoothstep(0.3, 1.0, s);
  float coreWeight = 1.0 - smoothstep(0.0, 0.18, s);
  vec3 colour = mix(u_color, u_core, coreWeight);
  float a = halo * v_alpha;
  gl_FragColor = vec4(colour * a, a);
}`;

/** A blow-away that frames cannot finish (a hidden window gets none) still ends this late. */
const FRAMELESS_MARGIN_MS = 250;
const MAX_PIXEL_RATIO = 2;
const STRIDE = FLOATS_PER_POINT * 4;

interface Gl {
  gl: WebGLRenderingContext;
  program: WebGLProgram;
  buffers: WebGLBuffer[];
  aPos: number;
  aAlpha: number;
  uResolution: WebGLUniformLocation | null;
  uSize: WebGLUniformLocation | null;
  uColor: WebGLUniformLocation | null;
  uCore: WebGLUniformLocation | null;
}

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) console.error("[particles]", gl.getShaderInfoLog(shader));
  return shader;
}

/** The context and program, or null when nothing can be drawn. */
function setUpGl(canvas: HTMLCanvasElement, ringCount: number): Gl | null {
  let gl: WebGLRenderingContext | null;
  try {
    gl = canvas.getContext("webgl", { alpha: true, premultipliedAlpha: false, antialias: false });
  } catch {
    gl = null;
  }
  if (!gl || typeof gl.createProgram !== "function") return null;
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
  const program = gl.createProgram();
  const vertex = compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER);
  const fragment = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER);
  if (!program || !vertex || !fragment) return null;
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.linkProgram(program);
  gl.deleteShader(vertex);
  gl.deleteShader(fragment);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.error("[particles]", gl.getProgramInfoLog(program));
    gl.deleteProgram(program);
    return null;
  }
  gl.useProgram(program);
  const buffers: WebGLBuffer[] = [];
  for (let c = 0; c < ringCount; c++) {
    const buffer = gl.createBuffer();
    if (buffer) buffers.push(buffer);
  }
  const aPos = gl.getAttribLocation(program, "a_pos");
  const aAlpha = gl.getAttribLocation(program, "a_alpha");
  if (aPos >= 0) gl.enableVertexAttribArray(aPos);
  if (aAlpha >= 0) gl.enableVertexAttribArray(aAlpha);
  return {
    gl,
    program,
    buffers,
    aPos,
    aAlpha,
    uResolution: gl.getUniformLocation(program, "u_resolution"),
    uSize: gl.getUniformLocation(program, "u_size"),
    uColor: gl.getUniformLocation(program, "u_color"),
    uCore: gl.getUniformLocation(program, "u_core"),
  };
}

function draw(g: Gl, sim: ParticleSim, palette: string) {
  const { gl, aPos, aAlpha } = g;
  const colours = particleColors(palette);
  gl.uniform3fv(g.uColor, rgbOf(colours.colour));
  gl.uniform3fv(g.uCore, rgbOf(colours.core));
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
  sim.rings.forEach((state, c) => {
    const buffer = g.buffers[c];
    if (!sim.visible[c] || !buffer) return;
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, state.vertices, gl.DYNAMIC_DRAW);
    if (aPos >= 0) gl.vertexAttribPointer(aPos, 2, gl.FLOAT, false, STRIDE, 0);
    if (aAlpha >= 0) gl.vertexAttribPointer(aAlpha, 1, gl.FLOAT, false, STRIDE, 8);
    gl.uniform1f(g.uSize, state.ring.ptSize);
    gl.drawArrays(gl.POINTS, 0, state.vertices.length / FLOATS_PER_POINT);
  });
}

export function mountParticleField(canvas: HTMLCanvasElement, options: ParticleFieldOptions): MountedParticleField {
  const sim = new ParticleSim(performance.now(), options.onTouch);
  let g = setUpGl(canvas, sim.rings.length);
  let pointerX = POINTER_ABSENT;
  let pointerY = POINTER_ABSENT;
  let frame = 0;
  let settling = 0;
  const ratio = Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO);

  // Every waiting blow-away resolves at once: in the frame that finds no ring visible, at its
  // end time when no frame can do it, or at unmount.
  let waiting: (() => void)[] = [];
  let backstop: ReturnType<typeof setTimeout> | undefined;
  const settle = () => {
    clearTimeout(backstop);
    const done = waiting;
    waiting = [];
    done.forEach((resolve) => resolve());
  };
  const armBackstop = () => {
    const end = sim.blowAwayEnd;
    if (end === null || waiting.length === 0) return;
    clearTimeout(backstop);
    const margin = g ? FRAMELESS_MARGIN_MS : 0;
    backstop = setTimeout(settle, Math.max(0, end + margin - performance.now()));
  };

  const resize = () => {
    const parent = canvas.parentElement;
    const width = parent ? parent.clientWidth : window.innerWidth;
    const height = parent ? parent.clientHeight : window.innerHeight;
    if (!sim.resize(width, height)) return;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    if (g) {
      g.gl.viewport(0, 0, canvas.width, canvas.height);
      g.gl.uniform2f(g.uResolution, width, height);
    }
  };

  const tick = (t: number) => {
    frame = requestAnimationFrame(tick);
    if (!g) return;
    if (sim.width === 0) {
      resize();
      return;
    }
    const anyVisible = sim.step({ t, pointerX, pointerY });
    draw(g, sim, options.palette());
    if (sim.blowingAway && !anyVisible && waiting.length > 0) settle();
  };

  const onMove = (event: MouseEvent) => {
    const rect = canvas.getBoundingClientRect();
    pointerX = event.clientX - rect.left;
    pointerY = event.clientY - rect.top;
  };
  const onLeave = () => {
    pointerX = POINTER_ABSENT;
    pointerY = POINTER_ABSENT;
  };
  // A lost context draws nothing more; a waiting blow-away then ends by its clock.
  const onLost = () => {
    g = null;
    cancelAnimationFrame(frame);
    armBackstop();
  };

  const field: MountedParticleField = {
    get drawing() {
      return g !== null;
    },
    blowAway() {
      sim.blowAway(performance.now());
      const promise = new Promise<void>((resolve) => waiting.push(resolve));
      armBackstop();
      return promise;
    },
    destroy() {
      cancelAnimationFrame(frame);
      cancelAnimationFrame(settling);
      observer?.disconnect();
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseleave", onLeave);
      canvas.removeEventListener("webglcontextlost", onLost);
      if (g) {
        g.buffers.forEach((buffer) => g?.gl.deleteBuffer(buffer));
        g.gl.deleteProgram(g.program);
      }
      settle();
    },
  };

  resize();
  settling = requestAnimationFrame(() => {
    resize();
    settling = requestAnimationFrame(() => resize());
  });
  const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => resize());
  if (observer && canvas.parentElement) observer.observe(canvas.parentElement);
  window.addEventListener("mousemove", onMove, { passive: true });
  window.addEventListener("mouseleave", onLeave);
  canvas.addEventListener("webglcontextlost", onLost);
  if (g) frame = requestAnimationFrame(tick);

  return field;
}
