import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../test/fake-core";
import {
  ConnectivityProvider,
  OFFLINE_DEBOUNCE_MS,
  ONLINE_DEBOUNCE_MS,
  RECONNECT_EVENT,
  useConnectivity,
  type ConnectivityValue,
} from "./connectivity";
import { CHANGED_EVENT } from "./draft-queue";

let core: FakeCore;
let result: { current: ConnectivityValue };

beforeEach(() => {
  vi.useFakeTimers();
  core = new FakeCore().install();
  core.handle("get_pending_writes_summary", () => ({ count: 2, failed: 0 }));
});
afterEach(() => vi.useRealTimers());

async function mount() {
  result = renderHook(useConnectivity, { wrapper: ConnectivityProvider }).result;
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

describe("ConnectivityProvider", () => {
  it("goes offline 800 ms after the core does, back 3000 ms after, and announces the return once", async () => {
    const reconnects = vi.fn();
    window.addEventListener(RECONNECT_EVENT, reconnects);
    await mount();
    act(() => core.emit("connectivity-changed", { online: false, since: 1 }));
    expect(result.current.rawIsOffline).toBe(true);
    await advance(OFFLINE_DEBOUNCE_MS - 1);
    expect(result.current.isOffline).toBe(false);
    await advance(1);
    expect(result.current.isOffline).toBe(true);
    act(() => core.emit("connectivity-changed", { online: true, since: 2 }));
    await advance(ONLINE_DEBOUNCE_MS - 1);
    expect(result.current.isOffline).toBe(true);
    await advance(1);
    expect(result.current.isOffline).toBe(false);
    await advance(10_000);
    window.removeEventListener(RECONNECT_EVENT, reconnects);
    expect(reconnects).toHaveBeenCalledTimes(1);
  });

  it("keeps its value while the announced counts stay the same", async () => {
    await mount();
    const before = result.current;
    expect(before.jiraPendingCount).toBe(2);
    act(() => core.emit("pending-writes-changed", { count: 2, failed: 0 }));
    expect(result.current).toBe(before);
    act(() => core.emit("pending-writes-changed", { count: 3, failed: 0 }));
    expect(result.current.jiraPendingCount).toBe(3);
  });

  it("ignores a blip shorter than the debounce", async () => {
    await mount();
    act(() => void window.dispatchEvent(new Event("offline")));
    await advance(OFFLINE_DEBOUNCE_MS / 2);
    act(() => void window.dispatchEvent(new Event("online")));
    await advance(OFFLINE_DEBOUNCE_MS * 2);
    expect(result.current.isOffline).toBe(false);
  });

  it("counts the core's waiting writes and the queued drafts", async () => {
    await mount();
    expect(result.current.jiraPendingCount).toBe(2);
    act(() => void window.dispatchEvent(new CustomEvent(CHANGED_EVENT, { detail: 3 })));
    expect(result.current).toMatchObject({ draftPendingCount: 3, pendingCount: 5 });
    act(() => core.emit("pending-writes-changed", { count: 0, failed: 0 }));
    expect(result.current.pendingCount).toBe(3);
  });
});
