// The rows of a long list, drawn only near the visible part of the box that scrolls them: rows
// more than a screen above or below it are empty space of their measured (or expected) height,
// so the list scrolls as if every row were there, and a day of hundreds of worklogs holds the
// elements of a few screens. A short list draws every row.
//
// The list tells assistive technology its whole length (each row's place among all of them), and
// keyboard focus walks every row: the first and last rows are always drawn, so that focus can
// enter the list from either side, and so are the neighbours of the row holding focus, so that
// Tab and Shift+Tab always find the next row drawn.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type FocusEvent, type ReactNode } from "react";

/** Lists shorter than this draw every row. */
export const WINDOW_FROM = 40;
/** The height a row is expected to take before it has been drawn once. */
export const ROW_ESTIMATE_PX = 56;
/** Rows drawn before the list has been measured: a screen of expected rows from its top. */
const firstRows = () => Math.max(1, Math.ceil(window.innerHeight / ROW_ESTIMATE_PX));

export type Segment = { kind: "row"; index: number } | { kind: "gap"; index: number; height: number };

/**
 * What to draw of rows of these heights when the part from `from` to `to` (in the list's own
 * coordinates) should be drawn: the rows that reach into it, the pinned rows wherever they are,
 * and gaps in place of the rest.
 */
export function rowSegments(
  heights: readonly number[],
  from: number,
  to: number,
  pinned: readonly number[],
): Segment[] {
  const out: Segment[] = [];
  let y = 0;
  let gap: { index: number; height: number } | null = null;
  for (let index = 0; index < heights.length; index++) {
    const h = heights[index];
    const drawn = (y + h > from && y < to) || pinned.includes(index);
    y += h;
    if (!drawn) {
      if (gap) gap.height += h;
      else gap = { index, height: h };
      continue;
    }
    if (gap) out.push({ kind: "gap", ...gap });
    gap = null;
    out.push({ kind: "row", index });
  }
  if (gap) out.push({ kind: "gap", ...gap });
  return out;
}

function scrollingBox(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === "auto" || overflow === "scroll" || overflow === "overlay") return p;
  }
  return null;
}

type Span = { from: number; to: number } | "all";

export function WindowedRows({
  keys,
  pinned,
  label,
  render,
}: {
  keys: readonly string[];
  /** A row drawn wherever it is (the selected one, which may take focus). */
  pinned: string | null;
  /** The accessible name of the list. */
  label?: string;
  render: (index: number) => ReactNode;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const [heights, setHeights] = useState<ReadonlyMap<string, number>>(() => new Map());
  const [span, setSpan] = useState<Span | null>(null);
  const [focused, setFocused] = useState<string | null>(null);
  const windowed = keys.length >= WINDOW_FROM;

  // Whether the list has been measured once: its first measure waits for the frame that lays
  // it out, so that drawing a long list and laying out the page are tasks of their own.
  const measured = useRef(false);
  /** The box that scrolls the list, found when the list starts following it. */
  const boxRef = useRef<HTMLElement | null>(null);
  const measure = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    measured.current = true;
    const box = boxRef.current;
    const view = box ? box.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const height = view.bottom - view.top;
    // No layout (a page without one, or a list not shown): everything once, else as it was.
    if (height <= 0) return setSpan((s) => s ?? "all");
    const top = list.getBoundingClientRect().top;
    // A screen above and below the visible part, in steps of a row, so that scrolling a few
    // pixels draws nothing again.
    const step = ROW_ESTIMATE_PX;
    const from = Math.floor((view.top - top - height) / step) * step;
    const to = Math.ceil((view.bottom - top + height) / step) * step;
    setSpan((s) => (s !== "all" && s?.from === from && s.to === to ? s : { from, to }));
  }, []);

  const observer = useMemo(
    () =>
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver((entries) =>
            setHeights((known) => {
              let next: Map<string, number> | null = null;
              for (const e of entries) {
                const key = (e.target as HTMLElement).dataset.rowKey;
                const h = e.borderBoxSize?.[0]?.blockSize ?? e.contentRect.height;
                if (key === undefined || h <= 0 || known.get(key) === h) continue;
                next ??= new Map(known);
                next.set(key, h);
              }
              return next ?? known;
            }),
          ),
    [],
  );
  const slotRef = useCallback(
    (el: HTMLDivElement | null) => {
      if (!el || !observer) return;
      observer.observe(el);
      return () => observer.unobserve(el);
    },
    [observer],
  );
  useLayoutEffect(() => () => observer?.disconnect(), [observer]);

  useLayoutEffect(() => {
    if (!windowed) return;
    const list = listRef.current;
    if (!list) return;
    let frame = 0;
    const later = () => {
      if (!frame) frame = requestAnimationFrame(() => ((frame = 0), measure()));
    };
    let stop = () => cancelAnimationFrame(frame);
    const follow = () => {
      const box = (boxRef.current = scrollingBox(list));
      const target: HTMLElement | Window = box ?? window;
      target.addEventListener("scroll", later, { passive: true });
      const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(later);
      resized?.observe(box ?? document.documentElement);
      stop = () => {
        target.removeEventListener("scroll", later);
        resized?.disconnect();
        cancelAnimationFrame(frame);
      };
      measure();
    };
    // A list measured before follows its box at once; a new one from the frame that lays it out.
    if (measured.current) follow();
    else frame = requestAnimationFrame(() => ((frame = 0), follow()));
    return () => stop();
  }, [windowed, measure]);
  // The list's place in its box moves with what stands above it.
  useLayoutEffect(() => {
    if (windowed && measured.current) measure();
  });

  const segments = useMemo(() => {
    if (!windowed || span === "all") return null;
    const known = [...heights.values()];
    const expected = known.length ? known.reduce((a, b) => a + b, 0) / known.length : ROW_ESTIMATE_PX;
    const sizes = keys.map((k) => heights.get(k) ?? expected);
    const held = focused === null ? -1 : keys.indexOf(focused);
    const kept = [0, keys.length - 1, keys.indexOf(pinned ?? ""), held - 1, held, held + 1];
    const { from, to } = span ?? { from: 0, to: firstRows() * ROW_ESTIMATE_PX };
    return rowSegments(sizes, from, to, held < 0 ? kept.slice(0, 3) : kept);
  }, [windowed, span, keys, pinned, focused, heights]);

  const slotOf = (target: EventTarget | null) =>
    target instanceof Element ? (target.closest("[data-row-key]") as HTMLElement | null) : null;
  const onFocus = (e: FocusEvent<HTMLDivElement>) => {
    const key = slotOf(e.target)?.dataset.rowKey;
    if (key !== undefined) setFocused(key);
  };
  const onBlur = (e: FocusEvent<HTMLDivElement>) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(null);
  };

  const last = keys.length - 1;
  const slot = (index: number) => (
    <div
      key={keys[index]}
      ref={slotRef}
      role="listitem"
      aria-setsize={keys.length}
      aria-posinset={index + 1}
      data-row-key={keys[index]}
      data-last-row={index === last ? "" : undefined}
      style={{ display: "flow-root" }}
    >
      {render(index)}
    </div>
  );
  return (
    <div ref={listRef} role="list" aria-label={label} onFocus={onFocus} onBlur={onBlur}>
      {segments
        ? segments.map((s) =>
            s.kind === "row" ? slot(s.index) : <div key={`gap-${s.index}`} aria-hidden style={{ height: s.height }} />,
          )
        : keys.map((_, index) => slot(index))}
    </div>
  );
}
