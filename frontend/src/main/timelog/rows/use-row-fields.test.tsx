// One write of a row at a time: while one is saved the row is busy, and leaving its fields again
// starts no second write.
import { act, renderHook } from "@testing-library/react";
import type { FocusEvent } from "react";
import { describe, expect, it, vi } from "vitest";
import { useRowFields } from "./use-row-fields";

const leftForOutside = {
  relatedTarget: null,
  currentTarget: { contains: () => false },
} as unknown as FocusEvent<HTMLElement>;

describe("a row's writes", () => {
  it("a second commit while the first write runs starts nothing", async () => {
    let release = () => undefined as void;
    const held = new Promise<null>((r) => (release = () => r(null)));
    const save = vi.fn(() => held);
    const { result } = renderHook(() =>
      useRowFields({
        stored: { startMs: Date.UTC(2026, 11, 15, 9), durationSec: 3600 },
        externalBusy: false,
        save,
        onSaved: () => undefined,
        onMoved: () => undefined,
        onFailed: () => undefined,
      }),
    );
    act(() => result.current.onType("duration", "2h"));
    act(() => result.current.onGroupBlur(leftForOutside));
    expect(save).toHaveBeenCalledTimes(1);
    expect(result.current.busy).toBe(true);
    act(() => result.current.onType("duration", "3h"));
    act(() => result.current.onGroupBlur(leftForOutside));
    expect(save).toHaveBeenCalledTimes(1);
    await act(async () => release());
    expect(result.current.busy).toBe(false);
  });
});
