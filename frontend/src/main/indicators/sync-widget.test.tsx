import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSyncProgress } from "../../hooks/use-sync-progress";
import { ConnectivityProvider } from "../../offline/connectivity";
import { FakeCore } from "../../test/fake-core";
import { queryWrapper } from "../../test/query-wrapper";
import { renderInTheme } from "../../test/render";
import { ARC_LENGTH, CYCLE_LENGTH, CYCLE_MS, positionAt, SEGMENT_LENGTH, segmentAt, shortCount } from "./sync-ring";
import { SyncWidget, syncTooltip, type SyncWidgetProps } from "./sync-widget";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

const base: SyncWidgetProps = { count: null, isSyncing: false, lastSyncedAt: null, error: null, onTrigger: () => {} };

function renderWidget(props: Partial<SyncWidgetProps>) {
  const onTrigger = vi.fn();
  const view = renderInTheme(<SyncWidget {...base} onTrigger={onTrigger} {...props} />, "main");
  const q = (sel: string) => view.container.querySelector(sel);
  const look = () => ({
    track: q('[data-ring="track"]')?.getAttribute("stroke") ?? null,
    full: q('[data-ring="full"]')?.getAttribute("stroke") ?? null,
    segment: q('[data-ring="segment"]') !== null,
    centre: q("[data-centre]")?.getAttribute("data-centre") ?? null,
    count: q("[data-count]")?.textContent ?? null,
  });
  return { onTrigger, view, look };
}

const WHITE_TRACK = "rgba(255,255,255,0.1)";
const ORANGE_TRACK = "rgba(249,115,22,0.2)";
const PRIMARY = "var(--joy-palette-primary-500)";
const ERROR = "oklch(65% 0.15 25)";

describe("SyncWidget states", () => {
  // Each row: the properties, the tooltip, and what the ring and the centre draw.
  const cases: [
    name: string,
    props: Partial<SyncWidgetProps>,
    tooltip: string,
    drawn: { track: string; full: string | null; segment: boolean; centre: string | null; count: string | null },
  ][] = [
    [
      "loading before the status is read",
      { count: null },
      "Loading…",
      { track: WHITE_TRACK, full: null, segment: false, centre: null, count: null },
    ],
    [
      "not indexed",
      { count: 0 },
      "Not indexed — click to start",
      { track: WHITE_TRACK, full: null, segment: false, centre: "cloud", count: null },
    ],
    [
      "indexed, a plain number",
      { count: 999 },
      "999 issues indexed — click to re-index",
      { track: WHITE_TRACK, full: PRIMARY, segment: false, centre: "cloud", count: "999" },
    ],
    [
      "indexed, thousands with one decimal",
      { count: 1234 },
      "1234 issues indexed — click to re-index",
      { track: WHITE_TRACK, full: PRIMARY, segment: false, centre: "cloud", count: "1.2k" },
    ],
    [
      "indexed, whole thousands",
      { count: 12345 },
      "12345 issues indexed — click to re-index",
      { track: WHITE_TRACK, full: PRIMARY, segment: false, centre: "cloud", count: "12k" },
    ],
    [
      "re-indexing",
      { count: 40, isSyncing: true },
      "Indexing Jira issues…",
      { track: WHITE_TRACK, full: null, segment: true, centre: "syncing", count: null },
    ],
    [
      "failed with issues still counted",
      { count: 100, error: "API error (500)" },
      "Sync error — click to retry",
      { track: ORANGE_TRACK, full: ERROR, segment: false, centre: "error", count: null },
    ],
    [
      "failed with nothing counted",
      { count: 0, error: "API error (500)" },
      "Sync error — click to retry",
      { track: ORANGE_TRACK, full: null, segment: false, centre: "error", count: null },
    ],
    [
      "re-indexing again after a failure keeps the segment",
      { count: 0, isSyncing: true, error: "API error (500)" },
      "Sync error — click to retry",
      { track: ORANGE_TRACK, full: null, segment: true, centre: "syncing", count: null },
    ],
  ];
  it.each(cases)("%s", (_name, props, tooltip, drawn) => {
    const { look, onTrigger } = renderWidget(props);
    expect(look()).toEqual(drawn);
    const button = screen.getByRole("button", { name: tooltip });
    fireEvent.click(button);
    expect(onTrigger).toHaveBeenCalledTimes(1);
  });

  it("is dimmed and ignores clicks without a Jira connection", () => {
    const { view, onTrigger } = renderWidget({ count: 500, noConnection: true });
    const button = screen.getByRole("button", { name: "No Jira connection" });
    fireEvent.click(button);
    expect(onTrigger).not.toHaveBeenCalled();
    expect(view.container.querySelector("[data-ring]")).toBeNull();
    expect(syncTooltip({ count: 5, isSyncing: true, error: "x", noConnection: true })).toBe("No Jira connection");
  });

  it("says that the core's writes are held for their account, not that they fail", async () => {
    const core = window.__QUILLO_BRIDGE__ as FakeCore;
    renderInTheme(
      <ConnectivityProvider>
        <SyncWidget {...base} count={12} />
      </ConnectivityProvider>,
      "main",
    );
    await advance(0);
    act(() => core.emit("pending-writes-changed", { count: 2, failed: 0, held: true }));
    expect(
      screen.getByRole("button", {
        name: "12 issues indexed — click to re-index · 2 changes held for its account, not sent",
      }),
    ).toBeTruthy();
    act(() => core.emit("pending-writes-changed", { count: 2, failed: 0, held: false }));
    expect(screen.getByRole("button", { name: "12 issues indexed — click to re-index" })).toBeTruthy();
  });

  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0k"],
    [1999, "1.9k"],
    [9999, "9.9k"],
    [10000, "10k"],
    [12345, "12k"],
  ])("shortens %i to %s", (count, text) => expect(shortCount(count)).toBe(text));
});

describe("SyncWidget moving segment", () => {
  const S = SEGMENT_LENGTH;
  const L = ARC_LENGTH;
  // Each row: the position along the cycle and the segment drawn there.
  const cases: [name: string, p: number, segment: { start: number; length: number } | null][] = [
    ["nothing at the start of a cycle", 0, null],
    ["grows out of the arc's start", S / 2, { start: 0, length: S / 2 }],
    ["full length once grown", S, { start: 0, length: S }],
    ["travels at full length", L, { start: L - S, length: S }],
    ["shrinks into the arc's end", L + S / 2, { start: L - S / 2, length: S / 2 }],
    ["gone at the end of the arc", L + S, null],
    ["nothing in the cycle's last stretch", CYCLE_LENGTH * 0.99, null],
  ];
  it.each(cases)("%s", (_name, p, segment) => {
    const got = segmentAt(p);
    if (segment === null) expect(got).toBeNull();
    else {
      expect(got?.start).toBeCloseTo(segment.start, 6);
      expect(got?.length).toBeCloseTo(segment.length, 6);
    }
  });

  it("keeps the arc geometry and the cycle's blank time", () => {
    expect(L).toBeCloseTo(91.63, 2);
    const blankMs = (1 - (L + S) / CYCLE_LENGTH) * CYCLE_MS;
    expect(blankMs).toBeCloseTo(118.5, 1);
    expect(positionAt(CYCLE_MS)).toBe(0);
    expect(positionAt(CYCLE_MS / 2)).toBeCloseTo(CYCLE_LENGTH / 2, 6);
  });

  it("moves on animation frames only while re-indexing", async () => {
    const { view } = renderWidget({ count: 10, isSyncing: true });
    const segment = () => view.container.querySelector('[data-ring="segment"]') as SVGPathElement | null;
    await advance(400);
    const first = segment()!.getAttribute("stroke-dashoffset");
    expect(segment()!.style.visibility).toBe("visible");
    await advance(400);
    expect(segment()!.getAttribute("stroke-dashoffset")).not.toBe(first);
    view.rerender(<SyncWidget {...base} count={10} />);
    expect(segment()).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("SyncWidget with the re-index hook", () => {
  function Harness() {
    const p = useSyncProgress();
    return (
      <SyncWidget
        count={p.liveCount}
        isSyncing={p.isSyncing}
        lastSyncedAt={p.lastSyncedAt}
        error={p.error}
        onTrigger={p.trigger}
      />
    );
  }

  it("re-indexes on a click, counts what the run stored and shows a failure until the next click", async () => {
    const core = new FakeCore().install();
    core.handle("get_sync_status", () => ({ isSyncing: false, lastSyncedAt: 1, cachedCount: 7, error: null }));
    core.refreshPages = [100, 42];
    core.refreshError = "API error (503)";
    const { wrapper: Providers } = queryWrapper();
    const view = renderInTheme(
      <Providers>
        <Harness />
      </Providers>,
      "main",
    );
    await advance(0);
    expect(screen.getByRole("button", { name: "7 issues indexed — click to re-index" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button"));
    await advance(0);
    expect(screen.getByRole("button", { name: "Sync error — click to retry" })).toBeTruthy();
    // The last progress message still counted 100 issues: the ring is full, in the error colour.
    expect(view.container.querySelector('[data-ring="full"]')?.getAttribute("stroke")).toBe(ERROR);
    expect(view.container.querySelector("[data-centre]")?.getAttribute("data-centre")).toBe("error");

    core.refreshError = null;
    fireEvent.click(screen.getByRole("button"));
    await advance(0);
    expect(screen.getByRole("button", { name: "142 issues indexed — click to re-index" })).toBeTruthy();
    expect(core.callsOf("refresh_cache")).toHaveLength(2);
  });
});
