import { useQuery } from "@tanstack/react-query";
import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UDS_KEYS, udsReady, udsSet } from "../../api/uds";
import { enqueueCreate, resetFlushedIds } from "../../offline/draft-queue";
import { queryWrapper } from "../../test/query-wrapper";
import { HINT_DELAY_MS, ShortcutHint } from "./shortcut-hint";
import { FLUSH_CHECK_MS, useQueueFlush } from "./use-queue-flush";
import { useShortcuts, type ShortcutActions } from "./use-shortcuts";
import { SETTLE_MS } from "../../shared/page-transitions";
import { ViewSwitcher } from "./view-switcher";
import type { ViewId } from "./views";

const createDraft = vi.hoisted(() => vi.fn());
vi.mock("../../offline/drafts-api", () => ({
  createDraft,
  listDrafts: async () => [],
  draftsBackend: { createDraft, updateDraft: async () => undefined, deleteDraft: async () => undefined },
}));

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

beforeEach(async () => {
  await udsReady;
  udsSet(UDS_KEYS.PENDING_DRAFTS, []);
  udsSet(UDS_KEYS.CONFIG_QUEUE, null);
  resetFlushedIds();
  createDraft.mockReset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("the periodic queue flush", () => {
  it("sends a queued draft again every 45 s without a reconnect", async () => {
    enqueueCreate({ startedAtMs: Date.UTC(2026, 0, 5, 9), durationSec: 600, comment: null });
    createDraft.mockRejectedValue(new TypeError("Failed to fetch"));
    renderHook(() => useQueueFlush(), { wrapper: queryWrapper().wrapper });
    await advance(0);
    expect(createDraft).toHaveBeenCalledTimes(1);
    // Written out rather than taken from the module, so that a changed period shows here.
    await advance(44_999);
    expect(createDraft).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(createDraft).toHaveBeenCalledTimes(2);
    await advance(45_000);
    expect(createDraft).toHaveBeenCalledTimes(3);
  });

  it("calls nothing while the queues are empty", async () => {
    renderHook(() => useQueueFlush(), { wrapper: queryWrapper().wrapper });
    await advance(3 * FLUSH_CHECK_MS);
    expect(createDraft).not.toHaveBeenCalled();
  });
});

describe("the shortcut hint", () => {
  it.each([
    ["a 700 ms hold shows nothing", 700, false],
    ["an 800 ms hold shows the hint", HINT_DELAY_MS, true],
  ])("%s", async (_name, held, shown) => {
    render(<ShortcutHint />);
    fireEvent.keyDown(window, { key: "Control", ctrlKey: true });
    await advance(held);
    expect(!!screen.queryByTestId("shortcut-hint")).toBe(shown);
    fireEvent.keyUp(window, { key: "Control" });
    await advance(HINT_DELAY_MS);
    expect(screen.queryByTestId("shortcut-hint")).toBeNull();
  });

  it("hides when the window loses focus", async () => {
    render(<ShortcutHint />);
    fireEvent.keyDown(window, { key: "Meta", metaKey: true });
    await advance(HINT_DELAY_MS);
    expect(screen.getByTestId("shortcut-hint").textContent).toContain("Ctrl,");
    fireEvent.blur(window);
    expect(screen.queryByTestId("shortcut-hint")).toBeNull();
  });
});

describe("view transitions", () => {
  it("slides the old view out and the new one in for 260 ms", async () => {
    const pages = Object.fromEntries(
      ["timelog", "reports", "calendar", "goals", "settings", "connection"].map((id) => [id, id]),
    ) as Record<ViewId, string>;
    const refs = new Map<ViewId, HTMLElement>();
    const view = render(<ViewSwitcher view="timelog" pages={pages} scrollRefs={refs} />);
    const phase = (id: string) => document.querySelector(`[data-view=${id}]`)?.getAttribute("data-phase");
    expect(refs.size).toBe(6);
    view.rerender(<ViewSwitcher view="goals" pages={pages} scrollRefs={refs} />);
    expect([phase("timelog"), phase("goals"), phase("reports")]).toEqual(["exiting", "entering", "idle"]);
    await advance(SETTLE_MS - 1);
    expect(phase("goals")).toBe("entering");
    await advance(1);
    expect([phase("timelog"), phase("goals")]).toEqual(["idle", "idle"]);
  });
});

describe("keyboard shortcuts", () => {
  function setup(view: ViewId, rangeFails = false, data = queryWrapper()) {
    const actions: ShortcutActions = { view, setView: vi.fn(), reindex: vi.fn(), openNewEntry: vi.fn() };
    const fetched = { count: 0 };
    const hook = renderHook(
      () => {
        useShortcuts(actions);
        useQuery({
          queryKey: ["worklog-range", "2026-01-05", "2026-01-05"],
          queryFn: async () => {
            fetched.count += 1;
            if (rangeFails) throw new Error("core unreachable");
            return [];
          },
          retry: false,
        });
      },
      { wrapper: data.wrapper },
    );
    return { ...actions, fetched, unmount: hook.unmount };
  }
  const press = (key: string, extra: Partial<KeyboardEventInit> = {}) =>
    fireEvent.keyDown(window, { key, ctrlKey: true, ...extra });

  it.each([
    ["Ctrl+, opens the settings", "timelog", ",", "setView"],
    ["Ctrl+I re-indexes", "timelog", "i", "reindex"],
    ["Ctrl+N opens a new entry", "timelog", "n", "openNewEntry"],
  ] as const)("%s", (_name, view, key, action) => {
    const actions = setup(view);
    press(key);
    expect(actions[action]).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["Ctrl+N in the settings", "settings", "n", {}],
    ["Ctrl+N in the calendar", "calendar", "n", {}],
    ["Ctrl+Shift+R", "timelog", "R", { shiftKey: true }],
    ["an R without Ctrl", "timelog", "r", { ctrlKey: false }],
  ] as const)("%s does nothing", async (_name, view, key, extra) => {
    const actions = setup(view);
    press(key, extra);
    await advance(10);
    expect(actions.openNewEntry).not.toHaveBeenCalled();
    expect(screen.queryByText("Refreshing worklogs…")).toBeNull();
  });

  it.each([
    ["reports success when every range came back", false, "Worklogs refreshed"],
    ["reports a failure when a range could not be fetched", true, "Refresh failed"],
  ])("Ctrl+R %s", async (_name, fails, notice) => {
    setup("timelog", fails);
    await advance(10);
    const event = new KeyboardEvent("keydown", { key: "r", ctrlKey: true, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await advance(50);
    expect(screen.getByText(notice)).toBeTruthy();
  });

  it("refreshes once for one Ctrl+R after the shell was unmounted and mounted again", async () => {
    // The window's query cache outlives the shell, as it does across a sign-out and sign-in.
    const data = queryWrapper();
    setup("timelog", false, data).unmount();
    const { fetched } = setup("timelog", false, data);
    await advance(10);
    const before = fetched.count;
    press("r");
    await advance(50);
    expect(fetched.count - before).toBe(1);
  });
});
