import { act } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { UDS_KEYS, udsReady, udsSet } from "../../api/uds";
import { ConnectivityProvider, OFFLINE_DEBOUNCE_MS, ONLINE_DEBOUNCE_MS } from "../../offline/connectivity";
import { enqueueCreate } from "../../offline/draft-queue";
import { ToastProvider } from "../../shared/components/toast";
import type { FakeCore } from "../../test/fake-core";
import { renderInTheme } from "../../test/render";
import { OfflineBadge } from "./offline-badge";
import { useConnectivityToasts } from "./use-connectivity-toasts";

let core: FakeCore;
beforeAll(async () => {
  await udsReady;
});
beforeEach(() => {
  udsSet(UDS_KEYS.PENDING_DRAFTS, []);
  vi.useFakeTimers();
  // The page's own core: the user-data store that the draft queue writes to lives in it.
  core = window.__QUILLO_BRIDGE__ as FakeCore;
});
afterEach(() => {
  vi.useRealTimers();
  Object.defineProperty(navigator, "onLine", { value: true, configurable: true });
});

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

function Toasts() {
  useConnectivityToasts();
  return null;
}

async function mount() {
  renderInTheme(
    <ConnectivityProvider>
      <ToastProvider>
        <Toasts />
        <OfflineBadge />
      </ToastProvider>
    </ConnectivityProvider>,
    "main",
  );
  await advance(0);
}

const badge = () => document.body.querySelector("[data-offline-badge]")?.textContent ?? null;
/** The notice on screen, without its sign. */
const toast = () => document.body.querySelector(".MuiSnackbar-root")?.textContent?.replace(/^[✓⚠]/, "") ?? null;
const coreOnline = (online: boolean) => act(() => core.emit("connectivity-changed", { online, since: 1 }));

describe("OfflineBadge and the connectivity toasts", () => {
  it("show nothing for a drop shorter than 800 ms", async () => {
    await mount();
    coreOnline(false);
    await advance(OFFLINE_DEBOUNCE_MS - 1);
    coreOnline(true);
    await advance(ONLINE_DEBOUNCE_MS * 2);
    expect(badge()).toBeNull();
    expect(toast()).toBeNull();
  });

  it("go offline 800 ms after the drop and back 3000 ms after the return", async () => {
    await mount();
    coreOnline(false);
    await advance(OFFLINE_DEBOUNCE_MS - 1);
    expect(badge()).toBeNull();
    await advance(1);
    expect(badge()).toBe("Offline");
    expect(toast()).toBe("You're offline — changes will sync later");
    const pill = document.body.querySelector("[data-offline-badge]")!;
    expect(pill.parentElement).toBe(document.body);
    expect(getComputedStyle(pill).pointerEvents).toBe("none");

    coreOnline(true);
    await advance(ONLINE_DEBOUNCE_MS - 1);
    expect(badge()).toBe("Offline");
    await advance(1);
    expect(badge()).toBeNull();
    expect(toast()).toBe("Back online");
  });

  // Each row: waiting worklog writes in the core, drafts queued offline, the badge and the toast.
  const counts: [name: string, writes: number, drafts: number, badge: string, back: string][] = [
    ["one write and two drafts count 3, plural", 1, 2, "Offline · 3 pending", "Back online — syncing 3 changes…"],
    ["exactly one change is singular", 0, 1, "Offline · 1 pending", "Back online — syncing 1 change…"],
  ];
  it.each(counts)("%s", async (_name, writes, drafts, badgeText, back) => {
    await mount();
    coreOnline(false);
    act(() => {
      core.emit("pending-writes-changed", { count: writes, failed: 0 });
      for (let i = 0; i < drafts; i++)
        enqueueCreate({ startedAtMs: 1_700_000_000_000 + i, durationSec: 60, comment: null });
    });
    await advance(OFFLINE_DEBOUNCE_MS);
    expect(badge()).toBe(badgeText);
    coreOnline(true);
    await advance(ONLINE_DEBOUNCE_MS);
    expect(toast()).toBe(back);
  });

  // Each row: whether the core is offline, its waiting writes held for their account, drafts, the badge.
  const held: [name: string, offline: boolean, writes: number, drafts: number, badge: string | null][] = [
    ["held writes are shown while online, as held", false, 2, 0, "2 changes held for its account"],
    ["offline, held writes are not counted as pending", true, 1, 0, "Offline · 1 change held for its account"],
    ["drafts stay pending beside held writes", true, 1, 2, "Offline · 2 pending · 1 change held for its account"],
    ["an empty held queue shows nothing while online", false, 0, 0, null],
  ];
  it.each(held)("%s", async (_name, offline, writes, drafts, badgeText) => {
    await mount();
    act(() => {
      core.emit("pending-writes-changed", { count: writes, failed: 0, held: true });
      for (let i = 0; i < drafts; i++)
        enqueueCreate({ startedAtMs: 1_700_000_000_000 + i, durationSec: 60, comment: null });
    });
    if (offline) coreOnline(false);
    await advance(OFFLINE_DEBOUNCE_MS);
    expect(badge()).toBe(badgeText);
  });

  it("announce nothing for the state the window starts in", async () => {
    Object.defineProperty(navigator, "onLine", { value: false, configurable: true });
    await mount();
    expect(badge()).toBe("Offline");
    await advance(OFFLINE_DEBOUNCE_MS * 2);
    expect(toast()).toBeNull();
  });
});
