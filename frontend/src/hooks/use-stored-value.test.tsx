import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStoredValue, useStoredValueChange } from "./use-stored-value";

// A write of the other window: the store holds the value, then this window hears of it.
const fromOtherWindow = (key: string, value: string | null) => {
  if (value === null) localStorage.removeItem(key);
  else localStorage.setItem(key, value);
  window.dispatchEvent(new StorageEvent("storage", { key, newValue: value }));
};

let reads: ReturnType<typeof vi.spyOn<Storage, "getItem">>;
beforeEach(() => {
  localStorage.clear();
  reads = vi.spyOn(Storage.prototype, "getItem");
});
afterEach(() => reads.mockRestore());
const readsOf = (key: string) => reads.mock.calls.filter(([k]: [string]) => k === key).length;

describe("a stored value followed across windows", () => {
  it("is read once per key, however often the view renders", () => {
    localStorage.setItem("a", "1");
    localStorage.setItem("b", "2");
    const { result, rerender } = renderHook(({ key }) => useStoredValue(key), { initialProps: { key: "a" } });
    rerender({ key: "a" });
    rerender({ key: "a" });
    expect(result.current).toBe("1");
    expect(readsOf("a")).toBe(1);
    rerender({ key: "b" });
    rerender({ key: "b" });
    expect(result.current).toBe("2");
    expect(readsOf("b")).toBe(1);
  });

  it.each([
    ["a new value", "dark", "dark"],
    ["a removed value", null, null],
  ])("follows %s written in the other window, and only its own key", (_name, written, shown) => {
    localStorage.setItem("joy-mode", "light");
    const { result } = renderHook(() => useStoredValue("joy-mode"));
    act(() => fromOtherWindow("widget-time-format", "hh:mm"));
    expect(result.current).toBe("light");
    act(() => fromOtherWindow("joy-mode", written));
    expect(result.current).toBe(shown);
  });

  it("reads every key again when the other window clears the storage", () => {
    localStorage.setItem("show-timeline", "false");
    const { result } = renderHook(() => useStoredValue("show-timeline"));
    act(() => {
      localStorage.clear();
      window.dispatchEvent(new StorageEvent("storage", { key: null }));
    });
    expect(result.current).toBeNull();
  });

  it("tells the latest handler of each change of its key, with one listener", () => {
    const seen: (string | null)[] = [];
    const add = vi.spyOn(window, "addEventListener");
    const { rerender, unmount } = renderHook(
      ({ tag }) => useStoredValueChange("color-palette", (v) => seen.push(`${tag}:${v}`)),
      {
        initialProps: { tag: "first" },
      },
    );
    rerender({ tag: "second" });
    act(() => fromOtherWindow("color-palette", "ocean"));
    act(() => fromOtherWindow("joy-mode", "dark"));
    expect(seen).toEqual(["second:ocean"]);
    expect(add.mock.calls.filter(([type]) => type === "storage")).toHaveLength(1);
    unmount();
    act(() => fromOtherWindow("color-palette", "forest"));
    expect(seen).toEqual(["second:ocean"]);
    add.mockRestore();
  });
});
