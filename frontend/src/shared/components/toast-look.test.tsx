// The notice's look is put in place soon after the start, while the page is small: a new
// animation rule makes the browser restyle the whole document, so the first notice, shown on a big
// page, and its closing must add none.
import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { renderInTheme } from "../../test/render";
import { NOTICE_PREPARE_MS, ToastProvider, useToast } from "./toast";

afterEach(() => vi.useRealTimers());

const animations = () =>
  [...document.styleSheets]
    .flatMap((sheet) => [...sheet.cssRules])
    .filter((rule) => rule.constructor.name === "CSSKeyframesRule").length;

function Notifier() {
  const { showToast } = useToast();
  return (
    <button type="button" onClick={() => showToast("Export downloaded")}>
      notify
    </button>
  );
}

it("writes the notice's animations before the first notice, showing nothing meanwhile", async () => {
  vi.useFakeTimers();
  renderInTheme(
    <ToastProvider>
      <Notifier />
    </ToastProvider>,
  );
  const atStart = animations();
  // It opens after a while, and closes a moment later.
  for (const ms of [NOTICE_PREPARE_MS, 10, 10])
    await act(async () => {
      vi.advanceTimersByTime(ms);
    });
  expect(document.querySelector(".MuiSnackbar-root")).toBeNull();
  const prepared = animations();
  expect(prepared).toBeGreaterThanOrEqual(atStart + 2);

  fireEvent.click(screen.getByText("notify"));
  expect(screen.getByText("Export downloaded")).toBeTruthy();
  await act(async () => {
    vi.advanceTimersByTime(1800);
  });
  await act(async () => {
    vi.advanceTimersByTime(1000); // the exit transition
  });
  expect(screen.queryByText("Export downloaded")).toBeNull();
  expect(animations()).toBe(prepared);
});
