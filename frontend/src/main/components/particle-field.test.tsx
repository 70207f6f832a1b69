import { act, render } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeCore } from "../../test/fake-core";
import { ParticleField, type ParticleFieldHandle } from "./particle-field";

/** A WebGL 1 context that records what the field uploads and draws. */
class RecordingGl {
  readonly uploads: Float32Array[] = [];
  readonly draws: { count: number; size: number }[] = [];
  readonly uniforms = new Map<string, number[]>();
  readonly deleted: string[] = [];
  linkOk = true;
  private size = 0;
  readonly COMPILE_STATUS = 1;
  readonly LINK_STATUS = 2;
  readonly ARRAY_BUFFER = 3;
  readonly DYNAMIC_DRAW = 4;
  readonly POINTS = 5;
  readonly FLOAT = 6;
  readonly BLEND = 7;
  readonly ONE = 8;
  readonly ONE_MINUS_SRC_ALPHA = 9;
  readonly COLOR_BUFFER_BIT = 10;
  readonly VERTEX_SHADER = 11;
  readonly FRAGMENT_SHADER = 12;
  enable() {}
  blendFunc() {}
  createProgram = () => ({});
  createShader = () => ({});
  shaderSource() {}
  compileShader() {}
  getShaderParameter = () => true;
  getShaderInfoLog = () => "";
  attachShader() {}
  linkProgram() {}
  deleteShader() {}
  getProgramParameter = () => this.linkOk;
  getProgramInfoLog = () => "link failed";
  useProgram() {}
  createBuffer = () => ({});
  getAttribLocation = (_p: unknown, name: string) => (name === "a_pos" ? 0 : 1);
  enableVertexAttribArray() {}
  getUniformLocation = (_p: unknown, name: string) => name;
  viewport() {}
  uniform2f = (name: string, x: number, y: number) => this.uniforms.set(name, [x, y]);
  uniform3fv = (name: string, v: number[]) => this.uniforms.set(name, [...v]);
  uniform1f = (name: string, v: number) => {
    this.uniforms.set(name, [v]);
    this.size = v;
  };
  clearColor() {}
  clear() {
    this.draws.length = 0;
    this.uploads.length = 0;
  }
  bindBuffer() {}
  bufferData = (_t: unknown, data: Float32Array) => this.uploads.push(Float32Array.from(data));
  vertexAttribPointer() {}
  drawArrays = (_m: unknown, _first: number, count: number) => this.draws.push({ count, size: this.size });
  deleteBuffer = () => this.deleted.push("buffer");
  deleteProgram = () => this.deleted.push("program");
}

let contexts: RecordingGl[] = [];
let webgl: "ok" | "none" | "link-fails" = "ok";
const original = HTMLCanvasElement.prototype.getContext;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"],
  });
  contexts = [];
  webgl = "ok";
  HTMLCanvasElement.prototype.getContext = function (kind: string) {
    if (kind !== "webgl" || webgl === "none") return null;
    const gl = new RecordingGl();
    gl.linkOk = webgl === "ok";
    contexts.push(gl);
    return gl;
  } as unknown as HTMLCanvasElement["getContext"];
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 1280 });
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 800 });
});

afterEach(() => {
  vi.useRealTimers();
  HTMLCanvasElement.prototype.getContext = original;
  delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
});

function mount(palette = "oru") {
  const ref = createRef<ParticleFieldHandle>();
  const view = render(
    <div style={{ position: "relative" }}>
      <ParticleField ref={ref} palette={palette} />
    </div>,
  );
  return { ref, view };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

/** Resolves the returned promise's state after `ms` of fake time. */
async function settledAfter(promise: Promise<void>, ms: number): Promise<boolean> {
  let done = false;
  void promise.then(() => (done = true));
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  return done;
}

describe("ParticleField", () => {
  it("fills its parent, is hidden from assistive technology and takes no pointer events", () => {
    const { view } = mount();
    const canvas = view.container.querySelector("canvas")!;
    expect(canvas.getAttribute("aria-hidden")).toBe("true");
    expect(canvas.style.pointerEvents).toBe("none");
    expect(canvas.style.position).toBe("absolute");
    // The backing store is the displayed size times the pixel ratio (1 in the test page).
    expect([canvas.width, canvas.height]).toEqual([1280, 800]);
  });

  it("draws nine rings a frame, each in one call with its point size", () => {
    mount();
    advance(50);
    const gl = contexts[0];
    expect(gl.draws.map((d) => d.size)).toEqual([8, 6.5, 5.2, 4.2, 3.4, 2.6, 2, 1.5, 1.1]);
    expect(gl.draws.reduce((n, d) => n + d.count, 0)).toBe(843 * 20);
    expect(gl.uniforms.get("u_resolution")).toEqual([1280, 800]);
  });

  it("lays out two fields identically", () => {
    mount();
    mount();
    advance(16);
    expect(contexts).toHaveLength(2);
    expect(contexts[0].uploads.length).toBe(9);
    contexts[0].uploads.forEach((ring, c) => expect(Array.from(ring)).toEqual(Array.from(contexts[1].uploads[c])));
  });

  it("recolours on the next frame when the palette changes; an unknown key draws the default colours", () => {
    const { view } = mount("oru");
    advance(20);
    const gl = contexts[0];
    expect(gl.uniforms.get("u_color")!.map((v) => Math.round(v * 255))).toEqual([0x00, 0xc0, 0xaa]);
    view.rerender(
      <div>
        <ParticleField palette="no-such-palette" />
      </div>,
    );
    advance(20);
    expect(gl.uniforms.get("u_color")!.map((v) => Math.round(v * 255))).toEqual([0xc0, 0xc0, 0x00]);
    expect(gl.uniforms.get("u_core")!.map((v) => Math.round(v * 255))).toEqual([0xe8, 0xe8, 0x40]);
  });

  it("resolves the blow-away in the frame the last ring vanishes, 0.93 s after the start", async () => {
    const { ref } = mount();
    advance(200);
    const started = performance.now();
    let resolvedAt = 0;
    void ref.current!.blowAway().then(() => (resolvedAt = performance.now()));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1100);
    });
    expect((resolvedAt - started) / 1000).toBeGreaterThan(0.91);
    expect((resolvedAt - started) / 1000).toBeLessThan(0.95);
    // After it the canvas stays clear.
    advance(50);
    expect(contexts[0].draws).toEqual([]);
  });

  it("resolves a first and a second blow-away together", async () => {
    const { ref } = mount();
    advance(100);
    const first = ref.current!.blowAway();
    advance(300);
    const second = ref.current!.blowAway();
    expect(
      await settledAfter(
        Promise.all([first, second]).then(() => {}),
        700,
      ),
    ).toBe(true);
  });

  it("calls for haptic feedback when the pointer first touches a particle", () => {
    mount();
    advance(20);
    const core = window.__QUILLO_BRIDGE__ as unknown as FakeCore;
    // Sweep the pointer across the window: it meets many particles.
    for (let x = 0; x < 1280; x += 4) {
      window.dispatchEvent(new MouseEvent("mousemove", { clientX: x, clientY: 400 }));
      advance(17);
    }
    const calls = core.callsOf("haptic_feedback");
    expect(calls.length).toBeGreaterThan(0);
    expect(calls.every((c) => c.args?.pattern === "generic")).toBe(true);
    // At most one call per 80 ms of sweeping.
    expect(calls.length).toBeLessThanOrEqual(Math.ceil((320 * 17) / 80));
  });

  it("deletes its program and buffers and stops drawing when unmounted", () => {
    const { view } = mount();
    advance(20);
    view.unmount();
    const gl = contexts[0];
    expect(gl.deleted.filter((d) => d === "buffer")).toHaveLength(9);
    expect(gl.deleted).toContain("program");
    gl.draws.length = 0;
    advance(100);
    expect(gl.draws).toEqual([]);
  });
});

describe("ParticleField without WebGL", () => {
  // Each row: how drawing fails. The wizard waits for the promise, so it must resolve.
  const cases: [name: string, setUp: () => void][] = [
    ["no context", () => (webgl = "none")],
    ["a program that does not link", () => (webgl = "link-fails")],
  ];
  it.each(cases)("with %s draws nothing and still resolves the blow-away after 0.93 s", async (_name, setUp) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    setUp();
    const { ref } = mount();
    advance(100);
    expect(contexts.every((gl) => gl.draws.length === 0)).toBe(true);
    const first = ref.current!.blowAway();
    const second = ref.current!.blowAway();
    expect(await settledAfter(first, 800)).toBe(false);
    expect(
      await settledAfter(
        Promise.all([first, second]).then(() => {}),
        200,
      ),
    ).toBe(true);
  });

  it("resolves a blow-away whose context is lost midway", async () => {
    const { ref, view } = mount();
    advance(100);
    const promise = ref.current!.blowAway();
    advance(200);
    view.container.querySelector("canvas")!.dispatchEvent(new Event("webglcontextlost"));
    expect(await settledAfter(promise, 750)).toBe(true);
  });

  it("resolves a blow-away asked after the context was lost, by its clock", async () => {
    const { ref, view } = mount();
    view.container.querySelector("canvas")!.dispatchEvent(new Event("webglcontextlost"));
    advance(2000);
    const promise = ref.current!.blowAway();
    expect(await settledAfter(promise, 900)).toBe(false);
    expect(await settledAfter(promise, 40)).toBe(true);
  });
});
