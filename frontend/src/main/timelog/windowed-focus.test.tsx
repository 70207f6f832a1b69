// Keyboard focus walks a long list row by row: the rows beside the one holding focus are drawn
// wherever it is, so that Tab and Shift+Tab find the next row.
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { WINDOW_FROM, WindowedRows } from "./windowed-rows";

describe("a long list's focused row", () => {
  it("keeps the rows before and after it drawn", () => {
    const keys = Array.from({ length: WINDOW_FROM * 3 }, (_, i) => `k${i}`);
    const far = WINDOW_FROM * 2;
    render(
      <WindowedRows
        keys={keys}
        pinned={keys[far]}
        label="Rows"
        render={(i) => <button type="button">{`row ${i}`}</button>}
      />,
    );
    const drawn = (i: number) => screen.queryByRole("button", { name: `row ${i}` }) !== null;
    // Far below the drawn part: only the pinned row is there.
    expect([drawn(far - 1), drawn(far), drawn(far + 1)]).toEqual([false, true, false]);
    act(() => screen.getByRole("button", { name: `row ${far}` }).focus());
    expect([drawn(far - 1), drawn(far), drawn(far + 1)]).toEqual([true, true, true]);
  });
});
