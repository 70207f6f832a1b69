// Entry of the particle script that the desktop tests and the bench evaluate in a page of the
// program: it puts a full-window particle field (or an empty clear loop, the bench's baseline)
// over the page and counts animation frames.
import { mountParticleField } from "../main/components/particle-gl";

interface Run {
  /** Whether a WebGL context draws it. */
  drawing: boolean;
  /** Frames seen and their total time in ms, since the last reset. */
  frames(): { count: number; ms: number };
  reset(): void;
  blowAway(): Promise<void>;
  stop(): void;
}

function overlay(): HTMLCanvasElement {
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;inset:0;z-index:2147483647;background:#fff";
  const canvas = document.createElement("canvas");
  canvas.style.cssText = "position:absolute;inset:0;width:100%;height:100%";
  host.appendChild(canvas);
  document.body.appendChild(host);
  return canvas;
}

function frameCounter() {
  let count = 0;
  let first = 0;
  let last = 0;
  let id = 0;
  const tick = (t: number) => {
    if (count === 0) first = t;
    last = t;
    count += 1;
    id = requestAnimationFrame(tick);
  };
  id = requestAnimationFrame(tick);
  return {
    frames: () => ({ count: Math.max(0, count - 1), ms: last - first }),
    reset: () => (count = 0),
    stop: () => cancelAnimationFrame(id),
  };
}

function field(palette: string): Run {
  const canvas = overlay();
  const mounted = mountParticleField(canvas, { palette: () => palette, onTouch: () => {} });
  const counter = frameCounter();
  return {
    drawing: mounted.drawing,
    frames: counter.frames,
    reset: counter.reset,
    blowAway: () => mounted.blowAway(),
    stop: () => {
      counter.stop();
      mounted.destroy();
      canvas.parentElement?.remove();
    },
  };
}

/** The baseline: the same canvas and context, cleared every frame and nothing drawn. */
function clearLoop(): Run {
  const canvas = overlay();
  const ratio = Math.min(window.devicePixelRatio || 1, 2);
  canvas.width = Math.round(window.innerWidth * ratio);
  canvas.height = Math.round(window.innerHeight * ratio);
  const gl = canvas.getContext("webgl", { alpha: true, premultipliedAlpha: false, antialias: false });
  let id = 0;
  const tick = () => {
    gl?.clearColor(0, 0, 0, 0);
    gl?.clear(gl.COLOR_BUFFER_BIT);
    id = requestAnimationFrame(tick);
  };
  id = requestAnimationFrame(tick);
  const counter = frameCounter();
  return {
    drawing: gl !== null,
    frames: counter.frames,
    reset: counter.reset,
    blowAway: () => Promise.resolve(),
    stop: () => {
      cancelAnimationFrame(id);
      counter.stop();
      canvas.parentElement?.remove();
    },
  };
}

(window as unknown as { __QUILLO_PARTICLE_PAGE__: unknown }).__QUILLO_PARTICLE_PAGE__ = { field, clearLoop };
