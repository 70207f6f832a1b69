import { act, render } from "@testing-library/react";
import { useEffect } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../test/fake-core";
import { useCoreEvent } from "../hooks/use-core-event";
import { listen, listenWhileMounted, type Unlisten } from "./events";

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
});

const settle = () =>
  act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });

function SavedListener({ onSaved, subscribeFn }: { onSaved: (ms: number) => void; subscribeFn?: typeof listen }) {
  useEffect(() => listenWhileMounted("worklog-saved", (e) => onSaved(e.payload), subscribeFn), [onSaved, subscribeFn]);
  return null;
}

describe("listen", () => {
  it("hands the handler an event object carrying the payload", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen("pending-writes-changed", (e) => seen.push(e));
    core.emit("pending-writes-changed", { count: 2, failed: 0 });
    expect(seen).toEqual([{ event: "pending-writes-changed", payload: { count: 2, failed: 0 } }]);
    unlisten();
    unlisten();
    core.emit("pending-writes-changed", { count: 3, failed: 0 });
    expect(seen).toHaveLength(1);
  });
});

describe("the listener pattern", () => {
  it("receives events while mounted and unsubscribes on unmount", async () => {
    const onSaved = vi.fn();
    const view = render(<SavedListener onSaved={onSaved} />);
    await settle();
    core.emit("worklog-saved", 1700000000000);
    expect(onSaved).toHaveBeenCalledWith(1700000000000);
    view.unmount();
    expect(core.listenerCount("worklog-saved")).toBe(0);
  });

  it("unsubscribes a listener unmounted before its subscription resolved", async () => {
    const onSaved = vi.fn();
    const view = render(<SavedListener onSaved={onSaved} />);
    view.unmount(); // same tick: the subscription has not resolved yet
    await settle();
    expect(core.listenerCount("worklog-saved")).toBe(0);
    core.emit("worklog-saved", 1);
    expect(onSaved).not.toHaveBeenCalled();
  });

  it("unsubscribes at once when a slow subscription resolves after unmount", async () => {
    let resolveSubscription!: (fn: Unlisten) => void;
    const unlisten = vi.fn();
    let deliver: ((ms: number) => void) | null = null;
    const slow = ((_event: string, handler: (e: { event: string; payload: number }) => void) => {
      deliver = (ms) => handler({ event: "worklog-saved", payload: ms });
      return new Promise<Unlisten>((resolve) => (resolveSubscription = resolve));
    }) as unknown as typeof listen;
    const onSaved = vi.fn();
    const view = render(<SavedListener onSaved={onSaved} subscribeFn={slow} />);
    view.unmount();
    await settle();
    expect(unlisten).not.toHaveBeenCalled();
    resolveSubscription(unlisten);
    await settle();
    expect(unlisten).toHaveBeenCalledTimes(1);
    deliver!(5);
    expect(onSaved).not.toHaveBeenCalled();
  });
});

describe("useCoreEvent", () => {
  function Counter({ onSeen }: { onSeen: (n: number) => void }) {
    useCoreEvent("daily-goal-changed", (e) => onSeen(e.payload));
    return null;
  }

  it("keeps one subscription across renders and drops it on unmount", async () => {
    const seen: number[] = [];
    const view = render(<Counter onSeen={(n) => seen.push(n)} />);
    await settle();
    view.rerender(<Counter onSeen={(n) => seen.push(n * 10)} />);
    await settle();
    expect(core.listenerCount("daily-goal-changed")).toBe(1);
    core.emit("daily-goal-changed", 6);
    expect(seen).toEqual([60]);
    view.unmount();
    expect(core.listenerCount("daily-goal-changed")).toBe(0);
  });
});
