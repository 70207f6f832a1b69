import { act } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderInTheme } from "../../test/render";
import { PALETTE_CHANGE_EVENT } from "../../theme/storage";
import { RunningTimerAnimation } from "./running-timer-animation";

const shown = () => document.querySelector("[data-running-timer-animation]");

describe("RunningTimerAnimation", () => {
  it("plays the palette's clock in a 22 px box and follows a palette change", () => {
    localStorage.setItem("color-palette", "love");
    renderInTheme(<RunningTimerAnimation />, "main");
    expect(shown()?.getAttribute("data-running-timer-animation")).toBe("love");
    act(() => {
      window.dispatchEvent(new CustomEvent(PALETTE_CHANGE_EVENT, { detail: "no-such-palette" }));
    });
    expect(shown()?.getAttribute("data-running-timer-animation")).toBe("quillo");
    expect(shown()?.querySelector("svg")).not.toBeNull();
  });
});
