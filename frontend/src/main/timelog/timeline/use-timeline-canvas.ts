// Binds the timeline's model to a canvas: pointer and Shift events in, frames out. The model's
// state lives outside React; frames are requested only while a tween runs or something changed.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useStoredValueChange } from "../../../hooks/use-stored-value";
import { PALETTE_STORAGE_KEY } from "../../../theme/storage";
import { readColours, type TimelineColours } from "./colours";
import { drawBase, drawOverlay } from "./draw";
import { CANVAS_HEIGHT, dayOf } from "./geometry";
import { browserClock, type Clock, type TimelineInputs } from "./timeline-layout";
import { TimelineModel } from "./timeline-model";
import type { TimelineCallbacks } from "./timeline-state";

const REPAINT_TODAY_MS = 60_000;

type Surface = HTMLCanvasElement | OffscreenCanvas;

function makeSurface(width: number, height: number): Surface {
  if (typeof OffscreenCanvas !== "undefined") return new OffscreenCanvas(width, height);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

const context2d = (surface: Surface) =>
  surface.getContext("2d") as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;

export interface TimelineCanvas {
  containerRef: (element: HTMLDivElement | null) => void;
  canvasRef: (element: HTMLCanvasElement | null) => void;
  model: TimelineModel;
}

export function useTimelineCanvas(
  inputs: TimelineInputs,
  callbacks: Omit<TimelineCallbacks, "capturePointer">,
  clock: Clock = browserClock,
): TimelineCanvas {
  const [canvas, setCanvas] = useState<HTMLCanvasElement | null>(null);
  const [container, setContainer] = useState<HTMLDivElement | null>(null);
  const canvasEl = useRef<HTMLCanvasElement | null>(null);
  const pointerId = useRef<number | null>(null);
  const callbacksRef = useRef(callbacks);
  useLayoutEffect(() => {
    callbacksRef.current = callbacks;
  });

  // One model for the panel's life; its callbacks read the latest properties through the ref.
  const [model] = useState(
    () =>
      new TimelineModel(
        {
          onGapClick: (s, e) => callbacksRef.current.onGapClick(s, e),
          onBlockSelect: (id) => callbacksRef.current.onBlockSelect(id),
          onArrowClick: (id, s, e) => callbacksRef.current.onArrowClick(id, s, e),
          onOverlapFix: (items) => callbacksRef.current.onOverlapFix(items),
          cue: (pattern) => callbacksRef.current.cue(pattern),
          capturePointer: () => {
            const element = canvasEl.current;
            // A pointer already gone (released, or never active) cannot be captured; the drag goes on.
            try {
              if (element && pointerId.current != null) element.setPointerCapture?.(pointerId.current);
            } catch {
              /* nothing to capture */
            }
          },
        },
        clock,
      ),
  );

  const frame = useRef<{
    pending: number | null;
    colours: TimelineColours | null;
    surface: Surface | null;
    /** The base layer and what it was drawn for. */
    base: Surface | null;
    baseKey: string;
    dpr: number;
  }>({ pending: null, colours: null, surface: null, base: null, baseKey: "", dpr: 1 });

  const draw = useCallback(() => {
    const element = canvasEl.current;
    const state = frame.current;
    if (!element) return;
    const width = model.canvasWidth;
    const dpr = state.dpr;
    const pixelWidth = Math.max(1, Math.round(width * dpr));
    const pixelHeight = Math.round(CANVAS_HEIGHT * dpr);
    if (!state.surface || state.surface.width !== pixelWidth || state.surface.height !== pixelHeight) {
      state.surface = makeSurface(pixelWidth, pixelHeight);
    }
    if (element.width !== pixelWidth) element.width = pixelWidth;
    if (element.height !== pixelHeight) element.height = pixelHeight;
    if (!state.colours) {
      state.colours = readColours();
      state.baseKey = "";
    }
    // The blocks are drawn again only when they change; a drag redraws only what moves.
    const baseKey = `${model.baseVersion}|${model.selection.value}|${model.contentAlpha.value}|${pixelWidth}x${pixelHeight}`;
    if (!state.base || state.baseKey !== baseKey) {
      if (!state.base || state.base.width !== pixelWidth || state.base.height !== pixelHeight)
        state.base = makeSurface(pixelWidth, pixelHeight);
      const base = context2d(state.base);
      if (!base) return;
      base.setTransform(dpr, 0, 0, dpr, 0, 0);
      drawBase(base, model, state.colours, width, CANVAS_HEIGHT);
      state.baseKey = baseKey;
    }
    const off = context2d(state.surface);
    if (!off) return;
    off.setTransform(1, 0, 0, 1, 0, 0);
    off.clearRect(0, 0, pixelWidth, pixelHeight);
    off.drawImage(state.base as CanvasImageSource, 0, 0);
    off.setTransform(dpr, 0, 0, dpr, 0, 0);
    drawOverlay(off, model, state.colours, width);
    // One copy to the visible canvas, so a frame never shows half a drawing. The surfaces are
    // kept and drawn over: handing a bitmap over instead would make a new one every frame, and
    // the engine frees those only when its garbage collector runs.
    const visible = element.getContext("2d");
    if (!visible) return;
    visible.setTransform(1, 0, 0, 1, 0, 0);
    visible.clearRect(0, 0, pixelWidth, pixelHeight);
    visible.drawImage(state.surface as CanvasImageSource, 0, 0);
  }, [model]);

  const requestFrame = useCallback(() => {
    const state = frame.current;
    if (state.pending != null) return;
    state.pending = requestAnimationFrame(function step() {
      state.pending = null;
      const running = model.tick(clock.now());
      model.flushLabel();
      draw();
      if (running) state.pending = requestAnimationFrame(step);
    });
  }, [model, draw, clock]);

  useEffect(() => {
    const state = frame.current;
    model.onInvalidate = requestFrame;
    return () => {
      model.onInvalidate = () => undefined;
      if (state.pending != null) cancelAnimationFrame(state.pending);
      state.pending = null;
    };
  }, [model, requestFrame]);

  useEffect(() => () => model.destroy(), [model]);

  const { day, entries, selectedEntryId, inserting, timer } = inputs;
  useLayoutEffect(() => {
    model.setInputs({ day, entries, selectedEntryId, inserting, timer });
  }, [model, day, entries, selectedEntryId, inserting, timer]);

  // Today: the now line and the running timer follow the clock once a minute.
  const isToday = dayOf(Date.now()) === day;
  useEffect(() => {
    if (!isToday) return;
    const id = window.setInterval(() => model.relayout(), REPAINT_TODAY_MS);
    return () => window.clearInterval(id);
  }, [model, isToday]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Shift") model.setShift(e.type === "keydown");
    };
    const onBlur = () => model.setShift(false);
    window.addEventListener("keydown", onKey);
    window.addEventListener("keyup", onKey);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keyup", onKey);
      window.removeEventListener("blur", onBlur);
    };
  }, [model]);

  // Colours are read again after any change of scheme or palette, at the next frame.
  const staleColours = useCallback(() => {
    frame.current.colours = null;
    requestFrame();
  }, [requestFrame]);
  useStoredValueChange(PALETTE_STORAGE_KEY, staleColours);
  useEffect(() => {
    const observer = new MutationObserver(staleColours);
    observer.observe(document.documentElement, {
      attributes: true,
      attributeFilter: ["data-joy-color-scheme", "class", "style"],
    });
    window.addEventListener("palette-change", staleColours);
    return () => {
      observer.disconnect();
      window.removeEventListener("palette-change", staleColours);
    };
  }, [staleColours]);

  const measure = useCallback(() => {
    if (!container) return;
    frame.current.dpr = window.devicePixelRatio || 1;
    model.setWidth(container.getBoundingClientRect().width);
    // A new size is drawn at once, not at the next frame, so the canvas never shows stretched.
    draw();
  }, [container, model, draw]);

  useLayoutEffect(() => {
    if (!container) return;
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(container);
    return () => observer.disconnect();
  }, [container, measure]);

  // A change of pixel ratio (a move to another screen, zoom) redraws at the new ratio.
  useEffect(() => {
    let query: MediaQueryList | null = null;
    const watch = () => {
      query?.removeEventListener("change", onChange);
      query = window.matchMedia?.(`(resolution: ${window.devicePixelRatio || 1}dppx)`) ?? null;
      query?.addEventListener("change", onChange);
    };
    const onChange = () => {
      measure();
      watch();
    };
    watch();
    return () => query?.removeEventListener("change", onChange);
  }, [measure]);

  useLayoutEffect(() => {
    canvasEl.current = canvas;
    if (!canvas) return;
    const at = (e: PointerEvent) => {
      const rect = canvas.getBoundingClientRect();
      return [e.clientX - rect.left, e.clientY - rect.top] as const;
    };
    const down = (e: PointerEvent) => {
      pointerId.current = e.pointerId ?? null;
      model.pointerDown(...at(e), e.button);
    };
    const move = (e: PointerEvent) => model.pointerMove(...at(e));
    const up = (e: PointerEvent) => {
      model.pointerUp(...at(e));
      if (pointerId.current != null && canvas.hasPointerCapture?.(pointerId.current))
        canvas.releasePointerCapture(pointerId.current);
      pointerId.current = null;
    };
    const leave = () => model.pointerLeave();
    const cancel = () => model.pointerCancel();
    const listeners = [
      ["pointerdown", down],
      ["pointermove", move],
      ["pointerup", up],
      ["pointerleave", leave],
      ["pointercancel", cancel],
    ] as const;
    for (const [type, fn] of listeners) canvas.addEventListener(type, fn as EventListener);
    draw();
    return () => {
      for (const [type, fn] of listeners) canvas.removeEventListener(type, fn as EventListener);
      canvasEl.current = null;
    };
  }, [canvas, model, draw]);

  return { containerRef: setContainer, canvasRef: setCanvas, model };
}
